#!/usr/bin/env bash
# Every test: set up, then build and run the suite twice, as it is and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets:
# every seed input once, and each target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

scripts/build.sh build-sanitize -DJETPANEL_SANITIZE=ON -DJETPANEL_WINDOWS=OFF
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

scripts/fuzz.sh "${JETPANEL_CI_FUZZ_SECONDS:-20}"
