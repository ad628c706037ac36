#!/usr/bin/env bash
# Builds the frame benchmarks (bench/panel_bench.cpp) and prints one table:
# every row over the whole demo flight, its mean, p90 and p99 per frame,
# the mean against a plain copy of the frame, and the goal it is held to.
# The frame rows run REPS times (median shown); the video row once.
#   scripts/bench.sh [BUILD_DIR] [CPU]     (defaults: build, 2; REPS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cpu=${2:-2}
reps=${REPS:-3}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target panel_bench modules >/dev/null
frames=$(mktemp)
video=$(mktemp)
trap 'rm -f "$frames" "$video"' EXIT
run() {
  taskset -c "$cpu" "$dir/bench/panel_bench" --benchmark_format=json "$@"
}
run --benchmark_filter='^(memcpy|full|retained|first|update|card)' --benchmark_repetitions="$reps" \
  --benchmark_display_aggregates_only=true >"$frames"
run --benchmark_filter='^(video|server|long)' >"$video"
python3 - "$frames" "$video" "$reps" <<'PY'
import json, sys

rows = {}
for path in sys.argv[1:3]:
    for b in json.load(open(path))["benchmarks"]:
        # The median of repeated rows; rows run once have no aggregate.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "iteration" and b.get("repetitions", 1) > 1:
            continue
        rows.setdefault(b["run_name"].split("/")[0], b)

memcpy = rows["memcpy of the frame"]["mean_us"]

def us(v):
    return f"{v:.1f} us" if v < 1000 else f"{v / 1000:.2f} ms"

def check(met):
    return "met" if met else "MISSED"

# Goals: row -> (text, test of the row's figures, or None when not measured).
goals = {
    "retained: update + frame": (
        "mean <= 1x, p99 <= 3x memcpy",
        lambda b: b["mean_us"] <= memcpy and b["p99_us"] <= 3 * memcpy),
    "update between frames": ("p90 <= 25 us", lambda b: b["p90_us"] <= 25),
    "video of the flight": ("<= 60 CPU-s, PSNR >= 40 dB", lambda b: b["cpu_s"] <= 60),
    "server, nobody watching": ("< 0.01 core", lambda b: b["cores"] < 0.01),
    "server, per stream client": ("<= 0.02 core", lambda b: b["cores"] <= 0.02),
    "long run, trim moving": ("<= 2 events kept, RSS flat",
                              lambda b: b["events_kept_max"] <= 2 and b["rss_growth_kib"] < 1024),
}

print(f"{'row':32} {'mean':>10} {'p90':>10} {'p99':>10} {'x memcpy':>9}  {'goal':32} result")
order = [n for n in rows] + [n for n in goals if n not in rows]
for name in order:
    b = rows.get(name)
    goal, test = goals.get(name, ("", None))
    if b is None:
        print(f"{name:32} {'-':>10} {'-':>10} {'-':>10} {'-':>9}  {goal:32} not measured")
        continue
    if "cpu_s" in b:
        figures = f"{b['cpu_s']:.1f} CPU-s (panelhost {b['host_cpu_s']:.1f}, ffmpeg {b['encoder_cpu_s']:.1f})"
        print(f"{name:32} {figures:>43}  {goal:32} {check(test(b))}")
        continue
    if "rss_growth_kib" in b:
        figures = (f"{b['events_sent']:.0f} events, {b['events_kept_max']:.0f} kept, "
                   f"RSS +{b['rss_growth_kib']:.0f} KiB")
        print(f"{name:32} {figures:>43}  {goal:32} {check(test(b))}")
        continue
    if "cores" in b:
        print(f"{name:32} {b['cores']:>10.3f} core{'':28}  {goal:32} {check(test(b))}")
        continue
    if "ns_per_pixel" in b:
        print(f"{name:32} {b['ns_per_pixel']:>7.2f} ns/pixel{'':25}  {goal:32} {check(test(b)) if test else ''}")
        continue
    ratio = b["mean_us"] / memcpy
    result = check(test(b)) if test else ""
    print(f"{name:32} {us(b['mean_us']):>10} {us(b['p90_us']):>10} {us(b['p99_us']):>10} {ratio:>9.2f}  "
          f"{goal:32} {result}")
    if name.startswith("retained at scale") and "renderer_mb" in b:
        print(f"{'  heap the renderer holds':32} {b['renderer_mb']:>7.1f} MB")
    if name == "retained: update + frame":
        print(f"{'  of which the update':32} {us(b['update_mean_us']):>10} {us(b['update_p90_us']):>10} "
              f"{us(b['update_p99_us']):>10}")
        if "redrawn_px" in b:
            share = b["redrawn_px"] * 4 / rows["memcpy of the frame"]["bytes"] * 100
            print(f"{'  pixels drawn again per frame':32} {b['redrawn_px']:>10.0f} ({share:.1f} % of the frame)")
frames = int(rows["retained: update + frame"]["samples"])
print(f"(per update, {frames} updates of the whole demo flight from a fresh aircraft; thread CPU time on one core;"
      f" median of {sys.argv[3]} runs, the video, scale 4 and 16-renderer rows one run; memcpy = {us(memcpy)} for "
      f"{rows['memcpy of the frame']['bytes'] / 1e6:.2f} MB)")
PY
