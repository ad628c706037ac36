#!/usr/bin/env bash
# The main job: set up, build everything, then draw every gauge and the
# panel into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
mkdir -p out
echo
echo "== Every built gauge after one update =="
build/panelhost summary build/modules/*.so
for module in build/modules/*.so; do
  name=$(basename "$module" .so)
  build/panelhost render "$module" -o "out/$name.png"
done
build/panelhost render --panel panels/jetpanel.ini -o out/panel.png
echo
echo "Pictures: out/panel.png (the panel) and out/<module>.png (each gauge at 1:1, no values set)."
echo "Windows gauges for the simulator: dist/gauges/ (dist/README.txt lists them and tells how to use them)"
