#!/usr/bin/env bash
# Builds the frame benchmarks and prints one table: each row's frames per
# second and its cost against a plain copy of the panel's frame (row 1),
# all measured in the same run on one core.
#   scripts/bench.sh [BUILD_DIR] [CPU]     (defaults: build, 2)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cpu=${2:-2}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target panel_bench modules >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "$cpu" "$dir/bench/panel_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
base = runs[0]["cpu_time"]
gauges = int(runs[0]["gauges"])
print(f"{'row':34} {'time per frame':>15} {'frames/s':>10} {'x memcpy':>9}")
for b in runs:
    name = b["run_name"].split("/")[0]
    t = b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
    shown = f"{t * 1e6:.1f} us" if t < 1e-3 else f"{t * 1e3:.2f} ms"
    print(f"{name:34} {shown:>15} {1 / t:>10.0f} {b['cpu_time'] / base:>9.2f}")
print(f"(whole panel, {gauges} of its 25 gauges built; median of 3 runs on one core)")
PY
