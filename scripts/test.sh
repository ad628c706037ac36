#!/usr/bin/env bash
# Every test: set up, then build and run the suite twice, as it is and under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets:
# every seed input once, and each target for a short fixed time. One line a
# step (the whole output in build/logs/), a failed test's output, and at the
# end every skipped test with its reason and "N passed, N failed, N skipped".
# .ci/run sets JETPANEL_WERROR=ON: compiler warnings are errors there.
#   scripts/test.sh [--full]   --full: each fuzz target for 60 s, not 20 s
#                              (JETPANEL_CI_FUZZ_SECONDS sets it either way),
#                              and the tests labelled long (minutes each)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=20
long=(-LE long)
case ${1:-} in
  --full) fuzz_seconds=60; long=() ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
esac
source scripts/steps.sh
jobs=$(jetpanel_jobs)
junits=()
failed=0

# ctest in DIR, results in build/logs/LABEL.xml; a failure does not stop
# the other runs.
test_step() {
  local label=$1 dir=$2
  shift 2
  local log=$JETPANEL_LOGS/$label.log junit=$PWD/$JETPANEL_LOGS/$label.xml start=$SECONDS
  rm -f "$junit"
  junits+=("$junit")
  _steps_label "$label"
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" "${long[@]}" --output-junit "$junit") 2>&1 | tee "$log" |
    _steps_progress "$label" '^ *([0-9]+)/([0-9]+) Test ' "" || true
  if [ ! -f "$junit" ]; then
    step_failed "$label" "$log"
    failed=1
    return
  fi
  python3 scripts/test_report.py step "$junit" |
    { read -r line; echo "$line ($(_steps_time $((SECONDS - start))))"; cat; } || failed=1
}

step setup setup.log scripts/setup.sh
export JETPANEL_SETUP_DONE=1

scripts/build.sh build
test_step tests build

scripts/build.sh build-sanitize -DJETPANEL_SANITIZE=ON -DJETPANEL_WINDOWS=OFF
test_step tests-sanitize build-sanitize ASAN_OPTIONS=detect_leaks=1

# The fuzzing: its seed runs are ctest's (build/logs/fuzz-seeds.xml), each
# target's timed run one result more.
fuzz_results=$JETPANEL_LOGS/fuzz-results.txt
rm -f "$fuzz_results" "$JETPANEL_LOGS/fuzz-seeds.xml"
scripts/fuzz.sh "${JETPANEL_CI_FUZZ_SECONDS:-$fuzz_seconds}" || failed=1
junits+=("$PWD/$JETPANEL_LOGS/fuzz-seeds.xml")
fuzz_pass=$(grep -c '^pass ' "$fuzz_results" 2>/dev/null || true)
fuzz_fail=$(grep -c '^fail ' "$fuzz_results" 2>/dev/null || true)

echo
python3 scripts/test_report.py total --pass "${fuzz_pass:-0}" --fail "${fuzz_fail:-0}" "${junits[@]}" || failed=1
exit $failed
