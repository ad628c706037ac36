#!/usr/bin/env bash
# The main job: set up, build everything, then show every gauge.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
echo
echo "== Every built gauge after one update =="
build/panelhost summary build/modules/*.so
