#!/usr/bin/env bash
# Configures and builds jetpanel: the art tool, every gauge module (native
# and, where the cross compiler is installed, the Windows .gau files in
# dist/gauges), panelhost and the tests. One line of progress; the whole
# output goes to build/logs/BUILD_DIR.log.
#   scripts/build.sh [BUILD_DIR [extra cmake arguments...]]
# JETPANEL_WERROR=ON (CI) makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
werror=()
[ -n "${JETPANEL_WERROR:-}" ] && werror=(-DJETPANEL_WERROR="$JETPANEL_WERROR")
source scripts/steps.sh
build_step "$(basename "$dir")" "$dir" "${werror[@]}" "$@"
