#!/usr/bin/env bash
# The main job: set up, build everything, then draw every gauge, the whole
# panel at a telling moment of the demo flight, and the flight as a video,
# into out/. One line a step; the steps' whole output is in build/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
step setup setup.log scripts/setup.sh
scripts/build.sh build
mkdir -p out

# Every built gauge after one update, as JSON, and each drawn at 1:1.
step "gauges' state" summary.log sh -c 'build/panelhost summary build/modules/*.so >out/summary.json'
draw_gauges() {
  for module in build/modules/*.so; do
    build/panelhost render "$module" -o "out/$(basename "$module" .so).png"
  done
}
step "gauges' pictures" render.log draw_gauges

# --skip-missing: a gauge whose module is not built yet is left out (and
# named) rather than stopping the job.
flight=(panels/jetpanel.ini --scenario panels/demo-flight.flight --skip-missing)
# 2:43: climbing through 10000 ft with the TACAN head shown, in the turn.
step "the panel at 2:43" panel.log build/panelhost run "${flight[@]}" --at 163 -o out/panel.png
progress_step "the demo flight video" video.log '\(([0-9]+) %\)$' \
  build/panelhost run "${flight[@]}" --video out/demo-flight.mp4

gauges=$(ls build/modules/*.so | wc -l)
echo
echo "Made:"
echo "  out/panel.png           the panel during the climb (panels/jetpanel.ini at 2:43 of the demo flight)"
echo "  out/demo-flight.mp4     the whole flight (open it in a browser or any video player)"
echo "  out/<module>.png        each of the $gauges gauges at 1:1, no values set; out/summary.json their state"
if compgen -G "dist/gauges/*.gau" >/dev/null; then
  echo "  dist/gauges/            the Windows gauges for the simulator (dist/README.txt lists them and tells how to use them)"
fi
echo "Logs: $JETPANEL_LOGS/"
