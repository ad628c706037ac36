#!/usr/bin/python3
"""The panel in a window on this machine's screen (panelhost run ... --window),
under a virtual X server (Xvfb) of its own, driven as a user would with
xdotool and looked at with ImageMagick's import; and under weston's
headless back end (Wayland) where weston is installed.

  window_test.py --panelhost BIN --panel FILE --scenario FILE --modules DIR [NAME ...]

Exits 77 (skipped) with the reason when Xvfb, xdotool or import is missing.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zlib

ARGS = None
PANEL_COLOUR = (0x2B, 0x2F, 0x33)


def base():
    """panelhost run on the test's panel and modules."""
    return [ARGS.panelhost, "run", ARGS.panel, "--modules", ARGS.modules]


def read_png(data):
    """The pixels of an 8-bit RGB or RGBA PNG, as (width, height, rows of
    (r, g, b) bytes)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height, kind = 8, b"", 0, 0, 2
    while at < len(data):
        n, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), (depth, kind)
        elif tag == b"IDAT":
            idat += body
        at += 12 + n
    raw, bpp = zlib.decompress(idat), 3 if kind == 2 else 4
    stride, rows, prev = width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rows.append(bytes(line) if bpp == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
    return width, height, rows


def close_window(display, wid):
    """Asks a window to close, as a window manager's close button does
    (WM_DELETE_WINDOW), through Xlib by ctypes; False without libX11."""
    import ctypes
    import ctypes.util
    name = ctypes.util.find_library("X11")
    if not name:
        return False
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    d = x.XOpenDisplay(display.encode())
    if not d:
        return False
    e = ClientMessage()
    e.type, e.window, e.format = 33, int(wid), 32  # ClientMessage
    e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XSendEvent(d, int(wid), 0, 0, ctypes.byref(e))
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XFlush(d)
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay(d)
    return True


class Xvfb:
    """A virtual X server on a display number of its own."""

    def __init__(self, size="1920x1080x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Run:
    """panelhost run with --window, serving on a free port."""

    def __init__(self, env, args, serve=True):
        self.dir = tempfile.mkdtemp()
        # A live cockpit keeps its memory in the test's own folder.
        memory = [] if "--scenario" in args else ["--state", os.path.join(self.dir, "cockpit.json")]
        cmd = base() + memory + list(args)
        if serve:
            cmd += ["--serve", "0"]
        self.out = open(os.path.join(self.dir, "out"), "w+")
        self.err = open(os.path.join(self.dir, "err"), "w+")
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.out, stderr=self.err)
        self.port = None
        deadline = time.time() + 30
        while time.time() < deadline and self.proc.poll() is None:
            if "showing the panel" in self.stderr() and (not serve or self.port_of()):
                break
            time.sleep(0.1)
        if serve:
            self.port = self.port_of()

    def port_of(self):
        self.out.seek(0)
        for line in self.out.read().splitlines():
            if "http://127.0.0.1:" in line:
                return int(line.split("http://127.0.0.1:")[1].split("/")[0])
        return None

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def get(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{path}", timeout=10) as r:
            return r.read()

    def post(self, path, body):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read())

    def status(self):
        return json.loads(self.get("/status.json"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=15)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def wait_for(what, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        v = what()
        if v:
            return v
        time.sleep(0.1)
    return what()


class WindowTest(unittest.TestCase):
    """Under an Xvfb of the test's own."""

    def setUp(self):
        self.x = Xvfb()
        self.env = dict(os.environ, DISPLAY=self.x.display, SDL_RENDER_DRIVER="software")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.stop()
        self.x.stop()

    def run_panel(self, *args, serve=True):
        r = Run(self.env, args, serve)
        self.runs.append(r)
        self.assertIn("showing the panel", r.stderr())
        return r

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout.strip()

    def window(self, name):
        ids = wait_for(lambda: self.xdo("search", "--name", "^" + name + "$").split())
        self.assertEqual(len(ids), 1, name)
        return ids[0]

    def grab(self, wid):
        """The window's pixels: (width, height, rows of RGB bytes)."""
        png = subprocess.run(["import", "-window", wid, "png24:-"], env=self.env, capture_output=True,
                             timeout=30, check=True).stdout
        return read_png(png)

    def test_window_shows_what_frame_png_shows(self):
        r = self.run_panel("--window")
        wid = self.window("jetpanel")
        # The same moment: paused, the window has shown the last frame.
        r.post("/control", {"paused": True})
        time.sleep(1.0)
        w, h, window = self.grab(wid)
        fw, fh, frame = read_png(r.get("/frame.png"))
        self.assertEqual((w, h), (fw, fh))
        worst = max(max(abs(a - b) for a, b in zip(wr, fr)) for wr, fr in zip(window, frame))
        self.assertLessEqual(worst, 3)
        # Made smaller and taller, the panel is fitted keeping its aspect and
        # centred: margins of the panel's colour above and below.
        self.xdo("windowsize", wid, 850, 800)
        r.post("/control", {"paused": False})
        time.sleep(1.5)
        w, h, rows = self.grab(wid)
        self.assertEqual((w, h), (850, 800))
        shown = 860 * 850 / 1700
        top = int((800 - shown) / 2)
        for y in (0, top - 2, h - 1, h - top + 1):
            self.assertEqual(set(zip(rows[y][0::3], rows[y][1::3], rows[y][2::3])), {PANEL_COLOUR}, y)
        middle = rows[h // 2]
        self.assertGreater(len(set(zip(middle[0::3], middle[1::3], middle[2::3]))), 20)

    def test_click_on_gear_lamps_sends_the_gear_event(self):
        r = self.run_panel("--window")
        wid = self.window("jetpanel")

        def lamps():
            for g in json.loads(r.get("/state.json"))["gauges"]:
                if g["module"] == "galdo":
                    return [e.get("state") for e in g["show"]["elements"][1:]]

        before = lamps()
        self.assertEqual(before, [1, 1, 1])  # down and locked
        # The lamps' face on the panel (galdo at 64, 340, 200 wide).
        self.xdo("mousemove", "--window", wid, 164, 395, "click", 1)
        # The gear goes up: the legs in transit, then up.
        self.assertTrue(wait_for(lambda: lamps() != before, 10), "the gear did not move")
        self.assertTrue(wait_for(lambda: lamps() == [0, 0, 0], 15), lamps())

    def test_keys_views_and_a_hidden_window(self):
        r = self.run_panel("--window", "radios", "--window", "tacan")
        radios, tacan = self.window("jetpanel: radios"), self.window("jetpanel: tacan")
        # The TACAN head's window is hidden at start: its view says so, in
        # the note's colours over the whole window.
        w, h, rows = self.grab(tacan)
        pixels = [tuple(row[i:i + 3]) for row in rows for i in range(0, len(row), 3)]
        amber = sum(1 for p in pixels if p[0] > 200 and 150 < p[1] < 230 and p[2] < 140)
        self.assertGreater(amber, 50, "no note on the hidden window's view")
        # A key: C picks the COM radio's first field, Escape clears it.
        self.xdo("windowfocus", radios)
        self.assertTrue(wait_for(lambda: self.xdo("getwindowfocus") == radios, 5))
        self.xdo("key", "c")
        self.assertTrue(wait_for(lambda: r.status()["selection"] != 0, 5))
        self.xdo("key", "Escape")
        self.assertTrue(wait_for(lambda: r.status()["selection"] == 0, 5))
        # P pauses; the page hears of it.
        self.xdo("key", "p")
        self.assertTrue(wait_for(lambda: r.status()["paused"], 5))
        self.xdo("key", "p")
        self.assertTrue(wait_for(lambda: not r.status()["paused"], 5))
        # Escape twice stops the run, as Ctrl-C does.
        self.xdo("key", "Escape")
        self.xdo("key", "Escape")
        self.assertEqual(r.proc.wait(timeout=10), 0)
        self.assertIn("Escape twice", r.stderr())

    def count(self, rows, near, within=12):
        return sum(1 for row in rows for i in range(0, len(row), 3)
                   if all(abs(row[i + k] - near[k]) <= within for k in range(3)))

    def test_help_text_and_a_lost_feed_as_on_the_page(self):
        # A FlightGear feed that never comes: every face dimmed and flagged.
        r = self.run_panel("--window", "--flightgear", "127.0.0.1:0")
        wid = self.window("jetpanel")
        time.sleep(1.0)
        _, _, rows = self.grab(wid)
        self.assertGreater(self.count(rows, (0xC8, 0x10, 0x2E)), 2000, "no stale flags")
        # A right click shows the area's help text for a few seconds.
        self.assertEqual(self.count(rows, (0xFF, 0xFB, 0xE0), 2), 0)
        self.xdo("mousemove", "--window", wid, 160, 120, "click", 3)
        time.sleep(0.5)
        _, _, rows = self.grab(wid)
        self.assertGreater(self.count(rows, (0xFF, 0xFB, 0xE0), 2), 500, "no help text")
        self.assertTrue(wait_for(lambda: self.count(self.grab(wid)[2], (0xFF, 0xFB, 0xE0), 2) == 0, 10))
        r.stop()

    def test_a_click_in_a_view_window_reaches_its_gauge(self):
        r = self.run_panel("--window", "flight", "--window", "tacan")
        flight, tacan = self.window("jetpanel: flight"), self.window("jetpanel: tacan")
        view = next(v for v in r.status()["views"] if v["name"] == "flight")
        # The selector's VOR/TAC button (Vemo.NAVSEL at 400, 662, 180 wide),
        # where the view shows it.
        px, py = 541, 699
        piece = next(p for p in view["pieces"] if p["from"][0] <= px < p["from"][0] + p["from"][2]
                     and p["from"][1] <= py < p["from"][1] + p["from"][3])
        w, h, _ = self.grab(flight)
        self.assertEqual((w, h), tuple(round(v) for v in view["size"]))
        x, y = piece["to"][0] + px - piece["from"][0], piece["to"][1] + py - piece["from"][1]
        def amber():
            return self.count(self.grab(tacan)[2], (0xFF, 0xCC, 0x66), 40)

        self.assertGreater(amber(), 50)
        self.xdo("mousemove", "--window", flight, int(x), int(y), "click", 1)
        # The TACAN head's window shows: its view's note goes.
        self.assertTrue(wait_for(lambda: 300 in r.status()["windows"], 5), r.status()["windows"])
        self.assertTrue(wait_for(lambda: amber() < 10, 5))

    def test_the_wheel_turns_a_knob_a_step_a_notch(self):
        r = self.run_panel("--window", "--scenario", ARGS.scenario)
        wid = self.window("jetpanel")

        def baro():
            for g in json.loads(r.get("/state.json"))["gauges"]:
                if g["module"] == "vemo.altimeter":
                    return [e["text"] for e in g["show"]["elements"] if e.get("text")][0].strip()

        self.assertEqual(baro(), "1013")
        # The altimeter's knob (its left half, at 670, 24, 290 wide).
        self.xdo("mousemove", "--window", wid, 700, 280, "click", 4, "click", 4, "click", 4)
        self.assertTrue(wait_for(lambda: baro() == "1016", 5), baro())
        self.xdo("click", 5)
        self.assertTrue(wait_for(lambda: baro() == "1015", 5), baro())

    def test_full_screen_covers_the_display(self):
        self.run_panel("--window", "--fullscreen")
        wid = self.window("jetpanel")

        def colours(row):
            return set(zip(row[0::3], row[1::3], row[2::3]))

        # Fitted across the whole width, the margin above and below.
        self.assertTrue(wait_for(lambda: len(colours(self.grab(wid)[2][540])) > 20, 10))
        w, h, rows = self.grab(wid)
        self.assertEqual((w, h), (1920, 1080))  # the Xvfb's screen, with no window manager
        self.assertEqual(colours(rows[0]), {PANEL_COLOUR})

    def test_refusals_list_what_exists(self):
        for args, said in [(["--window", "nonsense"], "the views are flight, engine, radios, tacan"),
                           (["--window", "@7"], "no such display; the displays are 0 ("),
                           (["--window", "flight@x"], "VIEW@N")]:
            p = subprocess.run(base() + ["--scenario", ARGS.scenario] + args,
                               env=self.env, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(p.returncode, 0, args)
            self.assertIn(said, p.stderr, args)
            self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)

    def test_closing_the_last_window_stops_the_run(self):
        r = self.run_panel("--window", "flight", "--window", "engine")
        flight, engine = self.window("jetpanel: flight"), self.window("jetpanel: engine")
        if not close_window(self.x.display, flight):
            self.skipTest("no libX11 to ask the window to close")
        time.sleep(1)
        self.assertIsNone(r.proc.poll(), "closing one of two windows stopped the run")
        self.assertEqual(self.xdo("search", "--name", "^jetpanel: flight$"), "")
        close_window(self.x.display, engine)
        self.assertEqual(r.proc.wait(timeout=10), 0)
        self.assertIn("last window was closed", r.stderr())

    def test_losing_the_x_server_ends_the_run(self):
        r = self.run_panel("--window")
        self.window("jetpanel")
        self.x.stop()
        self.assertEqual(r.proc.wait(timeout=15), 0)
        self.assertIn("the display went away", r.stderr())


class NoDisplayTest(unittest.TestCase):
    def test_no_display_is_refused_before_the_run(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        start = time.time()
        p = subprocess.run(base() + ["--scenario", ARGS.scenario, "--window"], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertLess(time.time() - start, 20)
        self.assertEqual(p.returncode, 1)
        lines = p.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, p.stderr)
        for word in ("no display", "tried x11, wayland, KMSDRM", "no DISPLAY", "no WAYLAND_DISPLAY"):
            self.assertIn(word, lines[0])


class WaylandTest(unittest.TestCase):
    def test_window_under_weston_headless(self):
        if not shutil.which("weston"):
            self.skipTest("weston is not installed")
        if os.environ.get("JETPANEL_WAYLAND_TEST") != "1":
            # Seen on Debian 12: SDL 2.26's Wayland driver dies (SIGSEGV)
            # inside SDL_InitSubSystem under weston 10's headless back end,
            # before any window; a real compositor is not affected.
            self.skipTest("SDL 2.26's Wayland start-up crashes under weston's headless back end "
                          "(JETPANEL_WAYLAND_TEST=1 runs it)")
        runtime = tempfile.mkdtemp()
        os.chmod(runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=runtime, SDL_VIDEODRIVER="wayland")
        socket = "jetpanel-%d" % os.getpid()
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
                                   "--width=1920", "--height=1080"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            if not wait_for(lambda: os.path.exists(os.path.join(runtime, socket)), 10):
                self.skipTest("weston's headless back end did not start")
            env["WAYLAND_DISPLAY"] = socket
            r = Run(env, ["--window"])
            try:
                self.assertIn("(wayland,", r.stderr())
                self.assertEqual(read_png(r.get("/frame.png"))[:2], (1700, 860))
            finally:
                self.assertEqual(r.stop(), 0)
        finally:
            weston.terminate()
            weston.wait(timeout=10)
            shutil.rmtree(runtime, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--panelhost", required=True)
    parser.add_argument("--panel", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--modules", required=True)
    ARGS, rest = parser.parse_known_args()
    missing = [t for t in ("Xvfb", "xdotool", "import") if not shutil.which(t)]
    if missing:
        print("skipped: " + ", ".join(missing) + " not installed (set-up installs xvfb, xdotool and imagemagick)")
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
