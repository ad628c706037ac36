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
#   scripts/test.sh --arch arm64
#                              the arm64 build's suite under qemu-user, and
#                              the determinism check (scripts/determinism.sh)
#                              against this machine's build
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=20
long=(-LE long)
arch=""
case ${1:-} in
  --full) fuzz_seconds=60; long=() ;;
  --arch)
    arch=${2:-}
    [ "$arch" = arm64 ] || { echo "usage: scripts/test.sh --arch arm64" >&2; exit 2; }
    ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--full | --arch arm64]" >&2; exit 2 ;;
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

if [ -n "$arch" ]; then
  step setup setup.log scripts/setup.sh --arch arm64
  export JETPANEL_SETUP_DONE=1
  scripts/build.sh build
  scripts/build.sh --arch arm64
  # The tests start arm64 programs as they would on the board: the kernel
  # hands them to qemu-user (binfmt_misc), registered here where the
  # machine has not done it at boot.
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    step "qemu-user (binfmt)" binfmt.log sh -c 'mountpoint -q /proc/sys/fs/binfmt_misc ||
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; update-binfmts --enable qemu-aarch64'
  fi
  test_step tests-arm64 build-arm64 JETPANEL_UNDER_QEMU=1
  # Its comparisons count as results of their own.
  log=$JETPANEL_LOGS/determinism.log start=$SECONDS
  _steps_label determinism
  if scripts/determinism.sh >"$log" 2>&1; then
    echo "ok ($(_steps_time $((SECONDS - start))))"
  else
    echo "FAILED"
    grep -E '^FAIL|determinism:' "$log" | sed 's/^/  /'
    failed=1
  fi
  counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" || echo "0 passed, 1 failed")
  read -r pass _ fail _ <<<"${counts//,/}"
  echo
  python3 scripts/test_report.py total --pass "$pass" --fail "$fail" "${junits[@]}" || failed=1
  exit $failed
fi

step setup setup.log scripts/setup.sh
export JETPANEL_SETUP_DONE=1

scripts/build.sh build
test_step tests build

scripts/build.sh build-sanitize -DJETPANEL_SANITIZE=ON -DJETPANEL_WINDOWS=OFF
test_step tests-sanitize build-sanitize ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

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
