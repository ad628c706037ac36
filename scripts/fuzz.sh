#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, runs every seed corpus once as
# a regression test, then fuzzes each target for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Targets: fuzz/CMakeLists.txt (every one unless named). FUZZ_JOBS=N runs N
# processes per target (default 1). What a run adds to a corpus goes to
# build-fuzz/corpus/TARGET, never into fuzz/corpus; a finding is written to
# build-fuzz/findings/TARGET/ and fails the run: fix it, then add the input
# to fuzz/corpus/TARGET. One line a step; the logs are in build/logs/ (the
# seed runs' results in fuzz-seeds.xml, each target's "pass/fail NAME" in
# fuzz-results.txt) and build-fuzz/findings/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}
dir=build-fuzz

[ -n "${JETPANEL_SETUP_DONE:-}" ] || step setup setup.log scripts/setup.sh
CC=clang CXX=clang++ scripts/build.sh "$dir" -DJETPANEL_FUZZ=ON -DJETPANEL_SANITIZE=ON -DJETPANEL_WINDOWS=OFF \
  -DJETPANEL_TESTS=OFF

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^jetpanel_fuzz_target(\([a-z_]*\)).*/\1/p' fuzz/CMakeLists.txt)
fi

failed=0
results=$JETPANEL_LOGS/fuzz-results.txt
: >"$results"
start=$SECONDS
_steps_label "fuzz seeds"
seeds_junit=$PWD/$JETPANEL_LOGS/fuzz-seeds.xml
if (cd "$dir" && ctest --output-on-failure -j "$(jetpanel_jobs)" -R '^fuzz\.' --output-junit "$seeds_junit") \
    >"$JETPANEL_LOGS/fuzz-seeds.log" 2>&1; then
  echo "every seed input once: ok ($(_steps_time $((SECONDS - start))))"
else
  step_failed "fuzz seeds" "$JETPANEL_LOGS/fuzz-seeds.log"
  failed=1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for t in "${targets[@]}"; do
  _steps_label "fuzz_$t"
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  log=$dir/findings/$t.log
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  if "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "${parallel[@]}" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    echo "ok: ${runs:-?} inputs in $seconds s (${speed:-?}/s)"
    echo "pass fuzz_$t" >>"$results"
  else
    echo "FAILED: a finding in $dir/findings/$t/ (the log: $log)"
    grep -E "ERROR|SUMMARY|runtime error" "$log" | head -5 | sed 's/^/  /' || true
    echo "fail fuzz_$t" >>"$results"
    failed=1
  fi
done
exit $failed
