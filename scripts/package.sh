#!/usr/bin/env bash
# The release files, in dist/:
#   jetpanel-gauges-VERSION.zip   for the simulator: Gauges/*.gau, README.txt,
#                                 panel.cfg (with its background bitmaps) and
#                                 panel.png, the panel's picture
#   jetpanel_X.Y_amd64.deb        panelhost with the native modules, the
#                                 panels and the FlightGear protocol
#                                 (apt install ./dist/jetpanel_X.Y_amd64.deb)
# VERSION is git describe's. Builds first (scripts/build.sh), unless told not.
#   scripts/package.sh [--build DIR] [--out DIR] [--no-build] [--no-deb]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build out=dist do_build=1 do_deb=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --no-deb) do_deb=0; shift ;;
    *) echo "usage: scripts/package.sh [--build DIR] [--out DIR] [--no-build] [--no-deb]" >&2; exit 2 ;;
  esac
done
export JETPANEL_LOGS=${JETPANEL_LOGS:-$build/logs}
source scripts/steps.sh

if [ $do_build = 1 ]; then
  step setup setup.log scripts/setup.sh
  scripts/build.sh "$build"
fi
version=$(git describe --tags --always --dirty 2>/dev/null || echo unknown)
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
