#!/usr/bin/env bash
# The release files, made and used as a user would (ctest: package.deb,
# package.zip).
#   package_test.sh deb BUILD_DIR WORK_DIR PANELHOST MODULE_DIR
#     cpack's Debian package, unpacked into a scratch root: the installed
#     panelhost draws the installed panel from the installed modules, the
#     same picture as the build's.
#     Its version is VERSION's, it holds the licence, the changelog,
#     panelhost(1) and the user guides with paths that exist there.
#   package_test.sh lintian WORK_DIR
#     lintian on that package: no error and no warning, unless the
#     package overrides it with a reason (a comment line above it).
#   package_test.sh zip BUILD_DIR WORK_DIR SOURCE_DIR
#     scripts/package.sh's archive: every .gau as built, README.txt, the
#     panel's picture, panel.cfg with its background bitmaps, LICENSE and
#     panelhost.exe; named for VERSION.
set -euo pipefail
mode=$1 build=${2-} work=${3-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$source_dir/VERSION")
if [ "$mode" != lintian ]; then
  rm -rf "$work"
  mkdir -p "$work"
fi
fail() {
  echo "package_test: $*" >&2
  exit 1
}

if [ "$mode" = lintian ]; then
  work=$2
  command -v lintian >/dev/null || { echo "skipped: lintian is not installed (scripts/setup.sh installs it)"; exit 77; }
  debs=("$work"/cpack/jetpanel_*_*.deb)
  [ -f "${debs[0]}" ] || fail "no package in $work/cpack: package.deb makes it"
  # Each override in the package needs its reason on a comment line above it.
  root=$work/lintian-root
  rm -rf "$root"
  dpkg-deb -x "${debs[0]}" "$root"
  overrides=$root/usr/share/lintian/overrides/jetpanel
  if [ -f "$overrides" ]; then
    awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
         !reason { print FILENAME ": override without a reason: " $0; bad = 1 } END { exit bad }' "$overrides" ||
      fail "every lintian override needs a comment above it saying why"
  fi
  report=$work/lintian.txt
  lintian --tag-display-limit 0 --display-info "${debs[0]}" >"$report" 2>&1 || true
  cat "$report"
  if grep -E '^[EW]: ' "$report"; then
    fail "lintian reports errors or warnings on $(basename "${debs[0]}") (above)"
  fi
  echo "package_test: lintian reports no error and no warning on $(basename "${debs[0]}")"
elif [ "$mode" = deb ]; then
  panelhost=$4 modules=$5
  cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  debs=("$work"/cpack/jetpanel_*_*.deb)
  [ -f "${debs[0]}" ] || fail "cpack wrote no jetpanel_VERSION_ARCH.deb: $(ls "$work/cpack")"
  deb=${debs[0]}
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libcairo2 libfontconfig1 libexpat1 libdeflate0 fonts-liberation fonts-dseg; do
    [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
  done

  root=$work/root
  dpkg-deb -x "$deb" "$root"
  share=$root/usr/share/jetpanel
  for f in usr/bin/panelhost usr/share/jetpanel/panels/jetpanel.ini usr/share/jetpanel/panels/demo-flight.flight \
    usr/share/jetpanel/flightgear/jetpanel.xml; do
    [ -f "$root/$f" ] || fail "the package has no /$f"
  done
  built=$(find "$modules" -maxdepth 1 -name '*.so' | wc -l)
  installed=$(find "$root/usr/lib/jetpanel/modules" -maxdepth 1 -name '*.so' | wc -l)
  [ "$built" -eq "$installed" ] || fail "$installed modules in /usr/lib/jetpanel/modules, $built built"
  grep -qa '<html lang="en">' "$root/usr/bin/panelhost" || fail "the installed panelhost carries no live page"

  # Every gauge of the installed panel (no --skip-missing), from the
  # installed modules; run away from the build.
  (cd "$work" && "$root/usr/bin/panelhost" run "$share/panels/jetpanel.ini" \
    --scenario "$share/panels/demo-flight.flight" --at 5 -o "$work/installed.png") ||
    fail "the installed panelhost could not draw the installed panel"
  [ "$(head -c 8 "$work/installed.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "installed.png is not a PNG file"
  "$panelhost" run "$share/panels/jetpanel.ini" --modules "$modules" \
    --scenario "$share/panels/demo-flight.flight" --at 5 -o "$work/built.png"
  cmp -s "$work/installed.png" "$work/built.png" ||
    fail "the installed panel's picture differs from the build's ($work/installed.png, $work/built.png)"

  # One version: the package's, VERSION's and the installed panelhost's.
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), VERSION says $version"
  [ "$("$root/usr/bin/panelhost" --version)" = "panelhost $version" ] ||
    fail "panelhost --version says \"$("$root/usr/bin/panelhost" --version)\", VERSION says $version"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package's section is $(dpkg-deb -f "$deb" Section)"

  # The licence, the changelog, the manual page and the guides.
  doc=$root/usr/share/doc/jetpanel
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "/usr/share/doc/jetpanel/copyright is missing or not machine-readable"
  grep -q "Permission is hereby granted, free of charge" "$doc/copyright" || fail "copyright does not hold the MIT licence"
  [ "$(zcat "$doc/changelog.gz" | head -n 1 | sed 's/^jetpanel (\([^)]*\)).*/\1/')" = "$version" ] ||
    fail "changelog.gz's newest entry is not $version"
  man=$root/usr/share/man/man1/panelhost.1.gz
  [ -f "$man" ] || fail "the package has no /usr/share/man/man1/panelhost.1.gz"
  page=$(MANPATH=$root/usr/share/man MANWIDTH=80 man -P cat panelhost 2>"$work/man-warnings.txt") ||
    fail "man panelhost failed: $(cat "$work/man-warnings.txt")"
  [ ! -s "$work/man-warnings.txt" ] || fail "man panelhost warns: $(cat "$work/man-warnings.txt")"
  for want in "panelhost run" "--serve" "/usr/share/jetpanel/panels/" "panelhost $version"; do
    [[ $page == *"$want"* ]] || fail "man panelhost does not mention \"$want\""
  done
  # Every command that panelhost --help lists, with its options.
  commands=$("$root/usr/bin/panelhost" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
  [ -n "$commands" ] || fail "panelhost --help lists no commands"
  for command in $commands; do
    [[ $page == *"panelhost $command "* ]] || fail "man panelhost has no section for \"panelhost $command\""
    for option in $("$root/usr/bin/panelhost" "$command" --help | grep -oE '^  -[-a-zA-Z0-9,]+' | tr ',' ' '); do
      [ "$option" = -h ] || [ "$option" = --help ] || [[ $page == *"$option"* ]] ||
        fail "man panelhost does not name $command's $option"
    done
  done
  for guide in README.md flightgear.md panel-cfg.md cockpit-builder.md; do
    [ -s "$doc/$guide" ] || fail "the package has no /usr/share/doc/jetpanel/$guide"
  done
  # Each guide whole: its paragraphs as in the source, only the paths
  # changed.
  sources=()
  for guide in "$doc"/*.md; do
    name=$(basename "$guide")
    if [ "$name" = README.md ]; then sources+=("$source_dir/README.md"); else sources+=("$source_dir/docs/$name"); fi
  done
  python3 "$source_dir/tests/scripts/installed_guides.py" "$doc" "${sources[@]}" ||
    fail "an installed guide lacks paragraphs of its source (above)"
  for f in "$share"/panels/*.ini; do
    if grep -n 'build/\|repository root' "$f"; then fail "the installed $(basename "$f") names the source tree (above)"; fi
  done
  for guide in "$doc"/*.md; do
    # No path of the source tree, and every path and link there.
    if grep -nE '(^|[^[:alnum:]_/.])(build|scripts|tests|host|dist)/' "$guide"; then
      fail "$(basename "$guide") names the source tree's files (above); an installed user has none"
    fi
    for path in $(grep -oE '/usr/(share|lib)/jetpanel/[^ `)"]*' "$guide" | sed -E 's/(:[0-9]+)?[.,:;]*$//' | sort -u); do
      [ -e "$root$path" ] || fail "$(basename "$guide") names $path, which the package does not hold"
    done
    for link in $(grep -oE '\]\([^)#: ]+' "$guide" | sed 's/^](//' | sort -u); do
      [ -e "$doc/$link" ] || fail "$(basename "$guide") links to $link, which is not beside it"
    done
  done
  echo "package_test: $(basename "$deb") installs and draws the panel"
elif [ "$mode" = zip ]; then
  source=$4
  out=$work/dist
  "$source/scripts/package.sh" --no-build --build "$build" --out "$out" --no-deb >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "scripts/package.sh failed"; }
  zips=("$out"/jetpanel-gauges-*.zip)
  [ -f "${zips[0]}" ] || fail "no jetpanel-gauges-VERSION.zip in $out"
  [ "$(basename "${zips[0]}")" = "jetpanel-gauges-$version.zip" ] ||
    fail "the archive is $(basename "${zips[0]}"), VERSION says jetpanel-gauges-$version.zip"
  zip=${zips[0]}
  top=$(basename "$zip" .zip)
  mkdir "$work/unzipped"
  (cd "$work/unzipped" && cmake -E tar xf "$zip")
  got=$work/unzipped/$top
  [ -d "$got" ] || fail "$(basename "$zip") has no folder $top/"
  for f in README.txt panel.png; do
    [ -s "$got/$f" ] || fail "$(basename "$zip") has no $top/$f"
  done
  gaus=0
  for gau in "$source"/dist/gauges/*.gau "$source"/dist/gauges/*.GAU; do
    [ -f "$gau" ] || continue
    gaus=$((gaus + 1))
    cmp -s "$gau" "$got/Gauges/$(basename "$gau")" || fail "$top/Gauges/$(basename "$gau") is not the built file"
  done
  [ "$gaus" -gt 0 ] || fail "no .gau files in $source/dist/gauges"
  [ "$(find "$got/Gauges" -type f | wc -l)" -eq "$gaus" ] || fail "$top/Gauges/ holds other files than the .gau files"
  cmp -s "$source/dist/README.txt" "$got/README.txt" || fail "$top/README.txt is not dist/README.txt"
  for f in panel.cfg jetpanel.bmp jetpanel_300.bmp panelhost.exe; do
    [ -s "$got/$f" ] || fail "$top/ has no $f"
  done
  [ "$(tr -d '\r' <"$got/LICENSE.txt")" = "$(cat "$source/LICENSE")" ] ||
    fail "$top/LICENSE.txt is not the project's LICENSE"
  # The texts are read on Windows: every line ends in CRLF, and they name
  # only what the archive holds.
  for f in README.txt LICENSE.txt panel.cfg; do
    if grep -qv $'\r$' "$got/$f"; then fail "$top/$f has a line without CRLF"; fi
  done
  for named in $(grep -oE '[A-Za-z0-9_./-]+\.(ini|flight|cfg|bmp|png|txt|exe)\b' "$got/README.txt" | sort -u); do
    case $named in */*) [ -e "$got/$named" ] || fail "$top/README.txt names $named, which the archive does not hold" ;; esac
  done
  cmp -s "$build/windows/panelhost.exe" "$got/panelhost.exe" || fail "$top/panelhost.exe is not the built one"
  echo "package_test: $(basename "$zip") holds $gaus gauges, README.txt, panel.cfg and the panel's picture"
else
  fail "unknown mode $mode"
fi
