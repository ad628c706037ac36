#!/usr/bin/env bash
# Configures and builds jetpanel: the art tool, every gauge module (native
# and, where the cross compiler is installed, the Windows .gau files in
# dist/gauges), panelhost and the tests.
#   scripts/build.sh [BUILD_DIR [extra cmake arguments...]]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
