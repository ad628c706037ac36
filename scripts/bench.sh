#!/usr/bin/env bash
# Builds the benchmarks (bench/panel_bench.cpp) and prints one table: every
# row over the whole demo flight against the goal it is held to. The frame
# rows run REPS times pinned to one core (median shown), the mean, p90 and
# p99 per frame and the mean against a plain copy of the frame; the server,
# video, browser and memory rows run once as a user runs them (any core).
#   scripts/bench.sh [BUILD_DIR] [CPU]     (defaults: build, 2; REPS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cpu=${2:-2}
reps=${REPS:-3}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target panel_bench panelhost modules >/dev/null
frames=$(mktemp)
video=$(mktemp)
browser=$(mktemp)
window=$(mktemp)
memory=$(mktemp)
trap 'rm -f "$frames" "$video" "$browser" "$window" "$memory"' EXIT
run() {
  taskset -c "$cpu" "$dir/bench/panel_bench" --benchmark_format=json "$@"
}
run --benchmark_filter='^(memcpy|full|retained|first|update|card)' --benchmark_repetitions="$reps" \
  --benchmark_display_aggregates_only=true >"$frames"
run --benchmark_filter='^(video|server|long)' >"$video"
# One headless chromium tab on /, over the whole flight at each density
# (none: not measured).
if [ -x /usr/bin/chromium ] && [ -x /usr/bin/chromedriver ] && /usr/bin/python3 -c 'import selenium' 2>/dev/null; then
  /usr/bin/python3 scripts/browser_bench.py "$dir/panelhost" "$dir/modules" flight 1 2 >"$browser" || echo '{}' >"$browser"
else
  echo '{}' >"$browser"
fi
# A window of the panel's size at scale 1 under Xvfb, SDL's software
# renderer, 20 s of the flight ({}: not measured).
/usr/bin/python3 scripts/window_bench.py "$dir/panelhost" "$dir/modules" 20 >"$window" || echo '{}' >"$window"
# Resident memory per scale served, after 20 streams close, the modules'
# size and the first picture's time (scripts/memory_bench.py).
/usr/bin/python3 scripts/memory_bench.py "$dir/panelhost" "$dir/modules" >"$memory" || echo '{}' >"$memory"
python3 - "$frames" "$video" "$reps" "$browser" "$window" "$memory" <<'PY'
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
browser = json.load(open(sys.argv[4]))
window = json.load(open(sys.argv[5]))
memcpy = rows["memcpy of the frame"]["mean_us"]


def us(v):
    return f"{v:.1f} us" if v < 1000 else f"{v / 1000:.2f} ms"


def verdict(value, goal, lower_is_better=True):
    """met, or MISSED with how far from the goal."""
    if value is None:
        return "not measured"
    met = value <= goal if lower_is_better else value >= goal
    if met:
        return "met"
    return f"MISSED ({value / goal:.2f}x the goal)" if lower_is_better else f"MISSED ({goal - value:.1f} short)"


print("Frames (per update, whole demo flight, one core):")
print(f"  {'row':34} {'mean':>10} {'p90':>10} {'p99':>10} {'x memcpy':>9}")
for name, b in rows.items():
    # (the pixel-counting row's times include its counting)
    if "mean_us" not in b or "changed_px" in b or name.startswith("memcpy") and name != "memcpy of the frame":
        continue
    print(f"  {name:34} {us(b['mean_us']):>10} {us(b['p90_us']):>10} {us(b['p99_us']):>10} "
          f"{b['mean_us'] / memcpy:>9.2f}")
    if name.startswith("retained at scale") and "renderer_mb" in b:
        print(f"  {'  heap the renderer holds':34} {b['renderer_mb']:>7.1f} MB")
print("Card sampler, per pixel of the mask:")
for name, b in rows.items():
    if "ns_per_pixel" in b:
        print(f"  {name:34} {b['ns_per_pixel']:>7.2f} ns/px")

r = rows["retained: update + frame"]
changes = rows.get("retained: pixels that change", {})
table = []  # (row, measured, goal, result)
table.append(("retained frame + update, mean", f"{us(r['mean_us'])}, {r['mean_us'] / memcpy:.2f}x memcpy",
              "<= 1x memcpy", verdict(r["mean_us"] / memcpy, 1)))
table.append(("the same, p99", f"{us(r['p99_us'])}, {r['p99_us'] / memcpy:.2f}x memcpy", "<= 3x memcpy",
              verdict(r["p99_us"] / memcpy, 3)))
u = rows["update between frames"]
table.append(("update between frames, p90 / p99", f"{u['p90_us']:.1f} / {u['p99_us']:.1f} us", "<= 25 / <= 40 us",
              verdict(max(u["p90_us"] / 25, u["p99_us"] / 40), 1)))
if "changed_px" in changes:
    table.append(("pixels drawn again per frame", f"{changes['redrawn_px']:.0f} (p99 {changes['redrawn_p99_px']:.0f})",
                  f"near those that change: {changes['changed_px']:.0f} (p99 {changes['changed_p99_px']:.0f})",
                  verdict(changes["redrawn_px"] / max(1, changes["changed_px"]), 2)
                  + " [goal: at most 2x the pixels that change]"))
idle = rows.get("server, nobody watching")
if idle:
    window = f"{idle['window_from_s']:.0f}-{idle['window_to_s']:.0f} s"
    print(f"(server rows: the flight's window {window}, the taxi and its turn; each count from its own run of the flight,"
          " the runs side by side)")
table.append(("server, nobody watching", f"{idle['cores']:.4f} core" if idle else "-", "<= 0.003 core",
              verdict(idle["cores"] if idle else None, 0.003)))
for scale, first_goal in (("1", 0.03), ("2", 0.03), ("4", 0.08)):
    s = rows.get(f"server, WebSocket clients at scale {scale}")
    if not s:
        table.append((f"server, WebSocket at scale {scale}", "-", "", "not measured"))
        continue
    table.append((f"server, first client at scale {scale}",
                  f"{s['cores']:.4f} core, {s['bytes_per_s'] / 1e6:.2f} MB/s", f"<= {first_goal} core",
                  verdict(s["cores"], first_goal)))
    table.append((f"server, each further client, scale {scale}",
                  f"{s['further_cores']:.4f} core (ten clients {s['ten_bytes_per_s'] / 1e6:.2f} MB/s)", "<= 0.002 core",
                  verdict(s["further_cores"], 0.002)))
for density in ("1", "2"):
    b = browser.get(density)
    goal = 0.15 if density == "2" else None
    table.append((f"one browser tab on / at {density}x",
                  f"{b['cores']:.3f} core (renderer {b['renderer']:.3f}, GPU {b['gpu']:.3f}), "
                  f"{b['frames_per_s']:.0f} fps over {b.get('seconds', 0):.0f} s" if b else "-",
                  "<= 0.15 core" if goal else "(reported)",
                  verdict(b["cores"] if b else None, goal) if goal else ("" if b else "not measured")))
w = window or None
table.append(("a window of the panel, scale 1 (Xvfb, software)",
              f"+{w['run_cores'] - w['base_cores']:.4f} core to the run (its own thread {w['cores']:.4f})" if w else "-",
              "<= 0.03 core", verdict(w["run_cores"] - w["base_cores"] if w else None, 0.03)))
v = rows.get("video of the flight")
table.append(("video of the flight, as a user runs it",
              f"{v['cpu_s']:.1f} CPU-s (panelhost {v['host_cpu_s']:.1f}, ffmpeg {v['encoder_cpu_s']:.1f}), "
              f"{v['bytes'] / 1e6:.1f} MB" if v else "-", "<= 45 CPU-s", verdict(v["cpu_s"] if v else None, 45)))
table.append(("video PSNR", f"{v['psnr_rgb_db']:.1f} dB vs RGB, {v['psnr_yuv_db']:.1f} dB vs yuv420p" if v else "-",
              "measured both ways", "measured" if v and v["psnr_rgb_db"] > 0 and v["psnr_yuv_db"] > 0
              else "not measured"))
lr = rows.get("long run, trim moving")
table.append(("long run, trim moving (2 h simulated)",
              f"{lr['events_sent']:.0f} events, {lr['events_kept_max']:.0f} kept, RSS +{lr['rss_growth_kib']:.0f} KiB"
              if lr else "-", "<= 2 events kept, RSS flat",
              ("met" if lr["events_kept_max"] <= 2 and lr["rss_growth_kib"] < 1024 else "MISSED") if lr
              else "not measured"))
memory = json.load(open(sys.argv[6]))
if memory:
    table.append(("native modules folder", f"{memory['modules_mb']:.1f} MB", "<= 15 MB",
                  verdict(memory["modules_mb"], 15)))
    for scale, goal in (("1", None), ("2", 120), ("3", None), ("4", 250)):
        got = memory.get(f"scale_{scale}_mib")
        table.append((f"resident memory, one client at scale {scale}", f"{got:.0f} MiB (largest while it watches)",
                      f"<= {goal} MiB" if goal else "(reported)", verdict(got, goal) if goal else ""))
    grown = memory["after_streams_mib"] - memory["before_streams_mib"]
    table.append(("memory after 20 streams close",
                  f"{memory['before_streams_mib']:.0f} -> {memory['streams_20_mib']:.0f} -> "
                  f"{memory['after_streams_mib']:.0f} MiB", "within 60 MiB of before", verdict(grown, 60)))
    for scale, goal in (("1", None), ("4", 0.4)):
        got = memory[f"first_frame_s_{scale}"]
        table.append((f"first picture at scale {scale}, from start", f"{got:.3f} s (render --panel, best of 3)",
                      f"<= {goal} s" if goal else "(reported)", verdict(got, goal) if goal else ""))
else:
    table.append(("memory and start-up rows", "-", "", "not measured"))
print("Goals:")
print(f"  {'row':42} {'measured':62} {'goal':40} result")
for row in table:
    print(f"  {row[0]:42} {row[1]:62} {row[2]:40} {row[3]}")
print(f"(frame rows: {int(r['samples'])} updates of the whole demo flight from a fresh aircraft, thread CPU time on "
      f"one core, median of {sys.argv[3]} runs (the scale 4, 16-renderer and pixel rows one run); memcpy = "
      f"{us(memcpy)} for {rows['memcpy of the frame']['bytes'] / 1e6:.2f} MB; server, video and browser rows once,"
      f" unpinned; the window row against the same run served with nobody watching;"
      f" memory rows: VmRSS of panelhost serving the demo flight, each scale on a server of its own)")
PY
