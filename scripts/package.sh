#!/usr/bin/env bash
# The release files, in dist/:
#   jetpanel-gauges-VERSION.zip   for the simulator: Gauges/*.gau, README.txt,
#                                 LICENSE.txt, panel.cfg (with its background
#                                 bitmaps), panel.png, the panel's picture, and
#                                 panelhost.exe (info, probe and summary of a
#                                 .gau, on Windows or under Wine)
#   jetpanel_X.Y_amd64.deb        panelhost with the native modules, the
#                                 panels and the FlightGear protocol
#                                 (apt install ./dist/jetpanel_X.Y_amd64.deb)
#   jetpanel_X.Y_arm64.deb        the same for 64-bit ARM (a Raspberry Pi), with
#                                 --arch arm64: from build-arm64/ (scripts/build.sh
#                                 --arch arm64), the .deb alone
# VERSION is the file VERSION's, for both (and panelhost --version's); a
# release is the commit tagged vVERSION. Builds first (scripts/build.sh),
# unless told not.
#   scripts/package.sh [--build DIR] [--out DIR] [--no-build] [--no-deb]
#   scripts/package.sh --arch arm64 [--build DIR] [--out DIR] [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="" out=dist do_build=1 do_deb=1 arch=""
while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      arch=${2:-}
      [ "$arch" = arm64 ] || { echo "package: --arch takes arm64" >&2; exit 2; }
      shift 2 ;;
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --no-deb) do_deb=0; shift ;;
    *) echo "usage: scripts/package.sh [--arch arm64] [--build DIR] [--out DIR] [--no-build] [--no-deb]" >&2; exit 2 ;;
  esac
done
build=${build:-build${arch:+-$arch}}
export JETPANEL_LOGS=${JETPANEL_LOGS:-$build/logs}
source scripts/steps.sh

if [ -n "$arch" ]; then
  # The board's package: the cross build's programs, packaged here
  # (dpkg-shlibdeps reads the :arm64 libraries' dependencies).
  [ $do_build = 0 ] || scripts/build.sh --arch "$arch" "$build"
  mkdir -p "$out"
  make_cross_deb() {
    rm -rf "$build/cpack"
    DEB_HOST_ARCH=$arch cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
    mv "$build"/cpack/jetpanel_*_"$arch".deb "$out/"
  }
  step "Debian package ($arch)" package-deb-$arch.log make_cross_deb
  echo
  echo "Made:"
  echo "  $(ls -t "$out"/jetpanel_*_"$arch".deb | head -n 1)"
  exit 0
fi
if [ $do_build = 1 ]; then
  step setup setup.log scripts/setup.sh
  scripts/build.sh "$build"
fi
version=$(head -n 1 VERSION)
# A release tag must name the version it releases.
for tag in $(git tag --points-at HEAD 2>/dev/null | grep '^v[0-9]' || true); do
  if [ "$tag" != "v$version" ]; then
    echo "package: HEAD is tagged $tag, but VERSION says $version: tag v$version, or set VERSION" >&2
    exit 1
  fi
done
shopt -s nullglob
gaus=(dist/gauges/*.gau dist/gauges/*.GAU)
shopt -u nullglob
if [ ${#gaus[@]} -eq 0 ] || [ ! -f dist/README.txt ]; then
  echo "package: no .gau files or dist/README.txt: the build makes them where the Windows cross compiler" \
    "(i686-w64-mingw32-g++-posix, scripts/setup.sh) is installed" >&2
  exit 1
fi

mkdir -p "$out"
name=jetpanel-gauges-$version
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/Gauges"
cp "${gaus[@]}" "$stage/Gauges/"
cp dist/README.txt "$stage/README.txt"
# Read on Windows, as README.txt: CRLF line ends.
sed 's/\r\{0,1\}$/\r/' LICENSE >"$stage/LICENSE.txt"
if [ ! -f "$build/windows/panelhost.exe" ]; then
  echo "package: no $build/windows/panelhost.exe: the Windows build makes it with the .gau files" >&2
  exit 1
fi
cp "$build/windows/panelhost.exe" "$stage/panelhost.exe"

# The simulator's panel.cfg for the whole panel, with the background
# bitmaps it names (written beside it).
step "panel.cfg" panelcfg.log "$build/panelhost" panelcfg panels/jetpanel.ini -o "$stage/panel.cfg"

# The panel's picture: drawn now, as scripts/run.sh draws it (2:43 of the
# demo flight), so it shows the panel as built.
step "panel.png" package-picture.log "$build/panelhost" run panels/jetpanel.ini \
  --scenario panels/demo-flight.flight --skip-missing --at 163 -o "$stage/panel.png"

zip=$out/$name.zip
zip_path=$(cd "$out" && pwd)/$name.zip
rm -f "$zip"
zip_it() {
  (cd "$build/package" && cmake -E tar cf "$zip_path" --format=zip -- "$name")
}
step "zip archive" package-zip.log zip_it

made=("$zip")
if [ $do_deb = 1 ]; then
  make_deb() {
    rm -rf "$build/cpack"
    cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
    mv "$build"/cpack/jetpanel_*_amd64.deb "$out/"
  }
  step "Debian package" package-deb.log make_deb
  made+=("$(ls -t "$out"/jetpanel_*_amd64.deb | head -n 1)")
fi
echo
echo "Made:"
for f in "${made[@]}"; do echo "  $f"; done
