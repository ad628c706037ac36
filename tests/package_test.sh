#!/usr/bin/env bash
# The release files, made and used as a user would (ctest: package.deb,
# package.zip).
#   package_test.sh deb BUILD_DIR WORK_DIR PANELHOST MODULE_DIR
#     cpack's Debian package, unpacked into a scratch root: the installed
#     panelhost draws the installed panel from the installed modules, the
#     same picture as the build's.
#   package_test.sh zip BUILD_DIR WORK_DIR SOURCE_DIR
#     scripts/package.sh's archive: every .gau as built, README.txt, the
#     panel's picture, and panel.cfg with its background bitmaps.
set -euo pipefail
mode=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "package_test: $*" >&2
  exit 1
}

if [ "$mode" = deb ]; then
  panelhost=$4 modules=$5
  cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  debs=("$work"/cpack/jetpanel_*_amd64.deb)
  [ -f "${debs[0]}" ] || fail "cpack wrote no jetpanel_VERSION_amd64.deb: $(ls "$work/cpack")"
  deb=${debs[0]}
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in libcairo2 libfontconfig1 libexpat1 libpng16-16 fonts-liberation fonts-dseg; do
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
  echo "package_test: $(basename "$deb") installs and draws the panel"
elif [ "$mode" = zip ]; then
  source=$4
  out=$work/dist
  "$source/scripts/package.sh" --no-build --build "$build" --out "$out" --no-deb >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "scripts/package.sh failed"; }
  zips=("$out"/jetpanel-gauges-*.zip)
  [ -f "${zips[0]}" ] || fail "no jetpanel-gauges-VERSION.zip in $out"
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
  for f in panel.cfg jetpanel.bmp jetpanel_300.bmp; do
    [ -s "$got/$f" ] || fail "$top/ has no $f"
  done
  echo "package_test: $(basename "$zip") holds $gaus gauges, README.txt, panel.cfg and the panel's picture"
else
  fail "unknown mode $mode"
fi
