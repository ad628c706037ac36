#!/usr/bin/env bash
# Configures and builds jetpanel: the art tool, every gauge module (native
# and, where the cross compiler is installed, the Windows .gau files in
# dist/gauges), panelhost and the tests. One line of progress; the whole
# output goes to build/logs/BUILD_DIR.log.
#   scripts/build.sh [BUILD_DIR [extra cmake arguments...]]
#   scripts/build.sh --arch arm64 [BUILD_DIR [extra cmake arguments...]]
#     panelhost, the native modules and the tests for 64-bit ARM (a
#     Raspberry Pi), in build-arm64/ unless told: installs the cross
#     compiler, the :arm64 libraries and qemu-user (scripts/setup.sh
#     --arch arm64), and takes the art tool from the native build in build/
#     (JETPANEL_HOST_BUILD), which it builds as far as needed.
# JETPANEL_WERROR=ON (CI) makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=""
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  shift 2 || true
  [ "$arch" = arm64 ] || { echo "build: --arch takes arm64 (the build machine's own needs none)" >&2; exit 2; }
fi
dir=${1:-build}
[ -n "$arch" ] && dir=${1:-build-$arch}
shift || true
werror=()
[ -n "${JETPANEL_WERROR:-}" ] && werror=(-DJETPANEL_WERROR="$JETPANEL_WERROR")
source scripts/steps.sh
if [ -z "$arch" ]; then
  build_step "$(basename "$dir")" "$dir" "${werror[@]}" "$@"
  exit
fi

[ -n "${JETPANEL_SETUP_DONE:-}" ] || step "setup (arm64)" setup-arm64.log scripts/setup.sh --arch arm64
# The tools the cross build runs, built for this machine.
host=${JETPANEL_HOST_BUILD:-build}
host_tools() {
  [ -f "$host/build.ninja" ] || cmake -S . -B "$host" -G Ninja "${werror[@]}"
  cmake --build "$host" -j "$(jetpanel_jobs)" --target jetpanel-art panelhost
}
step "host tools ($(basename "$host"))" "host-tools-$(basename "$dir").log" host_tools
build_step "$(basename "$dir")" "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DJETPANEL_HOST_TOOLS="$(cd "$host" && pwd)" "${werror[@]}" "$@"
