#!/usr/bin/python3
"""What one browser tab on the live panel costs: panelhost serves the demo
flight, a headless chromium opens / in a window of 1600 x 900 CSS pixels at
each device density asked for, and after a warm-up the CPU time of all of
chromium's processes is read from /proc over SECONDS of wall-clock time, or
with SECONDS "flight" (the default) from then to the flight's end: the
whole flight but its first seconds, turns and all.
Prints one JSON line: {"1": {"cores": ..., "renderer": ..., "gpu": ...,
"frames_per_s": ..., "seconds": ...}, "2": {...}}.
  scripts/browser_bench.py PANELHOST MODULE_DIR [SECONDS|flight [DENSITY ...]]"""
import json, os, re, shutil, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
panelhost, modules = sys.argv[1], sys.argv[2]
flight = root + "/panels/demo-flight.flight"
seconds = sys.argv[3] if len(sys.argv) > 3 else "flight"


def flight_length():
    """The flight's `duration M:SS` (or seconds) line."""
    for line in open(flight):
        words = line.split()
        if len(words) == 2 and words[0] == "duration":
            m, _, s = words[1].rpartition(":")
            return (float(m) * 60 if m else 0) + float(s)
    raise SystemExit("no duration in " + flight)


densities = [float(d) for d in sys.argv[4:]] or [1.0, 2.0]
tick = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    """Every process below pid, with its CPU seconds and its chromium type."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open("/proc/%s/stat" % entry).read()
            cmdline = open("/proc/%s/cmdline" % entry, "rb").read().decode(errors="replace")
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        kind = re.search(r"--type=([a-z-]+)", cmdline)
        children.setdefault(int(fields[1]), []).append(
            (int(entry), (int(fields[11]) + int(fields[12])) / tick, kind.group(1) if kind else "browser"))
    found, todo = {}, [pid]
    while todo:
        for child, cpu, kind in children.get(todo.pop(), []):
            found[child] = (cpu, kind)
            todo.append(child)
    return found


def measure(density):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    served = subprocess.Popen([panelhost, "run", root + "/panels/jetpanel.ini", "--scenario", flight,
                               "--modules", modules, "--serve", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = re.search(r":(\d+)/", served.stdout.readline()).group(1)
    started = time.time()  # the flight's start, near enough
    profile = tempfile.mkdtemp(prefix="jetpanel-bench-")
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1600,900"]:
        o.add_argument(flag)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    service = Service(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=o)
    try:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 1600, "height": 900, "deviceScaleFactor": density, "mobile": False})
        driver.get("http://127.0.0.1:%s/" % port)
        deadline = time.time() + 20
        while not driver.execute_script("return jetpanel.ready") and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(3)  # past the whole pictures
        f0 = driver.execute_script("return jetpanel.frames")
        before, t0 = descendants(service.process.pid), time.time()
        time.sleep(max(1.0, started + flight_length() - t0) if seconds == "flight" else float(seconds))
        after, t1 = descendants(service.process.pid), time.time()
        f1 = driver.execute_script("return jetpanel.frames")
        wall = t1 - t0
        spent = {}
        for pid, (cpu, kind) in after.items():
            spent[kind] = spent.get(kind, 0) + cpu - before.get(pid, (0, kind))[0]
        return {"cores": sum(spent.values()) / wall, "renderer": spent.get("renderer", 0) / wall,
                "gpu": spent.get("gpu-process", 0) / wall, "frames_per_s": (f1 - f0) / wall, "seconds": wall}
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        served.terminate()
        served.wait()


print(json.dumps({"%g" % d: measure(d) for d in densities}))
