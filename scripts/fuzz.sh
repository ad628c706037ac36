#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, runs every seed corpus once as
# a regression test, then fuzzes each target for SECONDS (default 60).
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Targets: fuzz/CMakeLists.txt (every one unless named). FUZZ_JOBS=N runs N
# processes per target (default 1). What a run adds to a corpus goes to
# build-fuzz/corpus/TARGET, never into fuzz/corpus; a finding is written to
# build-fuzz/findings/TARGET/ and fails the run: fix it, then add the input
# to fuzz/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}
dir=build-fuzz

scripts/setup.sh
CC=clang CXX=clang++ scripts/build.sh "$dir" -DJETPANEL_FUZZ=ON -DJETPANEL_SANITIZE=ON -DJETPANEL_WINDOWS=OFF \
  -DJETPANEL_TESTS=OFF

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^jetpanel_fuzz_target(\([a-z_]*\)).*/\1/p' fuzz/CMakeLists.txt)
fi

echo "== Every seed input once =="
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" -R '^fuzz\.')

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=0
for t in "${targets[@]}"; do
  echo "== fuzz_$t for $seconds s =="
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  if ! "$dir/fuzz/fuzz_$t" "$dir/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "${parallel[@]}" \
      >"$dir/findings/$t.log" 2>&1; then
    echo "fuzz_$t found a fault: $dir/findings/$t/ ($dir/findings/$t.log)"
    grep -E "ERROR|SUMMARY|runtime error" "$dir/findings/$t.log" | head -5 || true
    failed=1
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|^#[0-9]+.*DONE" "$dir/findings/$t.log" | tr -s ' ' || true
done
exit $failed
