#!/usr/bin/env bash
# The main job: set up, build everything, then draw every gauge, the whole
# panel at a telling moment of the demo flight, and the flight as a video,
# into out/.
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
# --skip-missing: a gauge whose module is not built yet is left out (and
# named) rather than stopping the job.
flight=(panels/jetpanel.ini --scenario panels/demo-flight.flight --skip-missing)
echo
echo "== The demo flight =="
# 2:43: climbing through 10000 ft with the TACAN head shown, in the turn.
build/panelhost run "${flight[@]}" --at 163 -o out/panel.png
build/panelhost run "${flight[@]}" --video out/demo-flight.mp4
echo
echo "Pictures: out/panel.png (the panel during the climb) and out/<module>.png (each gauge at 1:1, no values set)."
echo "The flight: out/demo-flight.mp4 (open it in a browser or any video player)."
echo "Windows gauges for the simulator: dist/gauges/ (dist/README.txt lists them and tells how to use them)"
