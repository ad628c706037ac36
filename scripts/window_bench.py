#!/usr/bin/python3
"""The window's cost: panelhost run panels/jetpanel.ini --scenario
panels/demo-flight.flight --window --serve 0 under an Xvfb of its own with
SDL's software renderer, a window of the panel's size at scale 1, measured
over SECONDS of the flight after a few seconds' start.

  window_bench.py PANELHOST MODULES SECONDS

Prints one JSON object: "cores", the window's own thread ("panel window":
uploads, drawing, presenting); "run_cores" and "base_cores", the whole
process with the window and without it (served, nobody watching: nothing
drawn), whose difference also holds the renderer's frames at scale 1 that
the window asks for. {} when Xvfb is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu(path):
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def window_thread(pid):
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == "panel window":
                return f"/proc/{pid}/task/{tid}/stat"
    return None


def measure(panelhost, modules, seconds, env, window):
    state = tempfile.mkdtemp()
    cmd = [panelhost, "run", "panels/jetpanel.ini", "--modules", modules, "--scenario", "panels/demo-flight.flight",
           "--serve", "0"] + (["--window"] if window else [])
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)
        thread = window_thread(p.pid) if window else None
        t0, c0, w0 = time.time(), cpu(f"/proc/{p.pid}/stat"), cpu(thread) if thread else 0
        time.sleep(seconds)
        t1, c1, w1 = time.time(), cpu(f"/proc/{p.pid}/stat"), cpu(thread) if thread else 0
        return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)
    finally:
        p.terminate()
        p.wait()
        shutil.rmtree(state, ignore_errors=True)


def main():
    panelhost, modules, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    if not shutil.which("Xvfb"):
        print("{}")
        return
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = ":" + f.readline().strip()
    env = dict(os.environ, DISPLAY=display, SDL_RENDER_DRIVER="software")
    env.pop("WAYLAND_DISPLAY", None)
    try:
        base, _ = measure(panelhost, modules, seconds, env, False)
        run, own = measure(panelhost, modules, seconds, env, True)
    finally:
        x.kill()
        x.wait()
    print(json.dumps({"cores": own, "run_cores": run, "base_cores": base}))


if __name__ == "__main__":
    main()
