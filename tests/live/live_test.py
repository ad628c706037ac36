#!/usr/bin/python3
"""The live panel, served by panelhost run ... --serve and driven as a user
would: in a real headless chromium (Selenium with chromium-driver), and over
plain HTTP for the endpoints' answers to bad requests and many clients.

  live_test.py --panelhost BIN --modules DIR (browser|http|attacks) [NAME ...]

The browser tests cover the panel page (clicks, cursors, help texts, the
keyboard, the wheel, touch, the pause), the views (/view/NAME, two at once
in two browsers), the instructor's page and the feed's status; the HTTP
tests the answers to bad requests, many clients, the pause, holding after
the scenario, failures and free play; the attacks a hostile local user or web
page tries (Range, huge bodies and headers, slow clients, foreign Host and
Origin, stuck streams) and the WebSocket's frames.

Every module of the test panel must be built: one that is missing fails the
run at once, naming it, rather than leaving its checks out. A check that
skips itself fails the run too, so that nothing is left out unseen.
"""

import argparse
import base64
import http.client
import socket
import json
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
SERVER = None

# Every help text the tests look for, as the host's table has it.
AIRSPEED_HELP = "Airspeed indicator, knots"


# The test panel's modules (panel_file).
MODULES = ["vemo.ias", "vemo.altimeter", "Vemo.HSI", "vemo.com", "Vemo.NAVSEL", "vemo.tacan"]


def have(module):
    return os.path.exists(os.path.join(ARGS.modules, module + ".so"))


def panel_file(folder):
    """The test panel: the flight instruments, the COM tuner, the navigation
    source selector, and window 300 (the TACAN tuner's) hidden at start."""
    lines = ["[panel]", "size = 1000, 560", "colour = 0x2B2F33", "",
             "[window]", "id = 300", "position = 700, 330", "size = 290, 220", "visible = no",
             "colour = 0x101418", "",
             "[gauge]", "module = vemo.ias", "name = vemo.ias", "position = 10, 10", "width = 300", "",
             "[gauge]", "module = vemo.altimeter", "name = vemo Altimeter", "position = 330, 10", "width = 300", "",
             "[gauge]", "module = Vemo.HSI", "name = vemo.hsi", "position = 650, 10", "width = 300", "",
             "[view]", "name = flight", "box = 0, 0, 1000, 330", "",
             "[view]", "name = alt", "gauges = vemo.altimeter", "",
             "[view]", "name = tacan", "window = 300", ""]
    lines += ["[gauge]", "module = vemo.com", "name = vemo Radio Tuner", "position = 10, 330", "width = 300", "",
              "[gauge]", "module = Vemo.NAVSEL", "name = vemo.navsel", "position = 340, 360", "width = 300", "",
              "[gauge]", "module = vemo.tacan", "name = vemo TACAN Tuner", "window = 300",
              "position = 710, 340", "width = 270", ""]
    path = os.path.join(folder, "live.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


class Server:
    """panelhost serving the test panel on a free loopback port."""

    def __init__(self, scenario=None, source=(), panel=None, serve="0", extra=(), modules=None):
        """scenario: a file to play; else the source's arguments (none:
        free play). panel: a panel file's text or bytes, or a path (default:
        the test panel); modules: their folder, else the gauges'."""
        self.folder = tempfile.mkdtemp(prefix="jetpanel-live-")
        if panel is None:
            panel = panel_file(self.folder)
        elif isinstance(panel, bytes) or not os.path.exists(panel):
            path = os.path.join(self.folder, "own.ini")
            if not isinstance(panel, bytes):
                panel = panel.encode("utf-8")
            with open(path, "wb") as f:
                f.write(panel)
            panel = path
        source = ["--scenario", scenario] if scenario else list(source)
        self.proc = subprocess.Popen(
            [ARGS.panelhost, "run", panel] + source + ["--modules", modules or ARGS.modules, "--serve", serve] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, XDG_STATE_HOME=self.folder))  # each server's own remembered cockpit
        line = self.first_line = self.proc.stdout.readline()
        m = re.search(r"serving the live panel at http://(\S+):(\d+)/", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("panelhost did not say where it serves: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(m.group(2))
        self.url = "http://127.0.0.1:%d/" % self.port
        # The first update is made at once; wait for it.
        deadline = time.time() + 10
        while self.get("/state.json")[0] != 200:
            if time.time() > deadline:
                raise RuntimeError("no first update")
            time.sleep(0.05)

    def request(self, method, path, body=None, headers=None, timeout=10):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, obj):
        return self.request("POST", path, json.dumps(obj), {"Content-Type": "application/json"})

    def description(self):
        """The panel event a stream begins with."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", "/frames")
        r = c.getresponse()
        seen = b""
        while b"\n\n" not in seen:
            seen += r.read1(65536)
        c.close()
        head = seen.split(b"\n\n")[0].decode()
        assert head.startswith("event: panel\n"), head[:80]
        return json.loads(head.split("data: ", 1)[1])

    def state(self):
        status, body = self.get("/state.json")
        assert status == 200, status
        return json.loads(body)

    def status(self):
        """/status.json: time, pause, feed, systems."""
        status, body = self.get("/status.json")
        assert status == 200, status
        return json.loads(body)

    def stop(self):
        self.proc.terminate()
        try:
            out, _ = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        shutil.rmtree(self.folder, ignore_errors=True)
        return self.proc.returncode, out


def gauge_state(state, module):
    for g in state["gauges"]:
        if g["module"] == module:
            return g
    raise KeyError(module)


def texts(state, module):
    return [e["text"] for e in gauge_state(state, module)["show"]["elements"] if e["kind"] == "string"]


def baro(state):
    # The altimeter's millibar readout: its four-digit text.
    return int([t for t in texts(state, "vemo.altimeter") if re.fullmatch(r"\d{4}", t.strip())][0])


HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIO = os.path.join(HERE, "steady.flight")
SOURCE = os.path.dirname(os.path.dirname(HERE))
RECORDING = os.path.join(SOURCE, "tests", "data", "flightgear", "c172p-ksfo-turns.csv")
RECORDING_PROTOCOL = os.path.join(SOURCE, "tests", "data", "flightgear", "panelrec.xml")


# ---- in the browser ----

class Chromium:
    """A headless chromium with a window of width x height CSS pixels,
    density device pixels each."""

    def __init__(self, width, height, density=1):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="jetpanel-chromium-")
        o = webdriver.ChromeOptions()
        o.binary_location = ARGS.chromium
        # /dev/shm is small on many machines (a tab then crashes): chromium
        # keeps its shared memory in /tmp instead.
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--disable-extensions",
                     "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height)]:
            o.add_argument(flag)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        from selenium.webdriver.remote.remote_connection import RemoteConnection
        RemoteConnection.set_timeout(90)
        log = os.path.join(self.profile, "chromedriver.log")
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=ARGS.chromedriver, log_path=log), options=o)
        except Exception as e:
            # Why it did not start, in one message: selenium's, and the end of
            # chromedriver's log (chromium's own complaint is there).
            tail = ""
            try:
                with open(log, errors="replace") as f:
                    tail = "".join([line for line in f if re.search(r"\]\[(SEVERE|WARNING)\]", line)][-10:])
            except OSError:
                pass
            shutil.rmtree(self.profile, ignore_errors=True)
            raise AssertionError("chromium did not start (%s, %s): %s\n%s" % (
                ARGS.chromium, ARGS.chromedriver, str(e).strip().splitlines()[0] if str(e).strip() else
                type(e).__name__, tail)) from None
        # Every wait has its deadline: a page load, a script, and each
        # command to chromedriver (a browser that hangs fails the test).
        self.driver.set_script_timeout(20)
        self.driver.set_page_load_timeout(60)
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": density, "mobile": False})

    def quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def started(make, width, height, *others):
    """A Chromium of width x height; where it does not start, the server and
    browsers already started for the class are stopped before the failure."""
    try:
        return make(width, height)
    except BaseException:
        for other in others:
            other.stop() if isinstance(other, Server) else other.quit()
        raise


def wait_for(condition, timeout=10, what="the page"):
    deadline = time.time() + timeout
    while True:
        v = condition()
        if v:
            return v
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(SCENARIO)
        # The page at one device pixel per panel pixel, so that its canvas
        # can be compared with /frame.png.
        cls.chromium = started(Chromium, 1000, 560, cls.server)
        cls.driver = cls.chromium.driver
        cls.driver.get(cls.server.url)
        cls.wait(lambda: cls.js("return jetpanel.ready && jetpanel.panel && jetpanel.panel.scale === 1"), timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.chromium.quit()
        cls.server.stop()

    @classmethod
    def js(cls, script, *args):
        return cls.driver.execute_script(script, *args)

    @classmethod
    def wait(cls, condition, timeout=10, what="the page"):
        return wait_for(condition, timeout, what)

    def areas(self, module):
        return self.js("return jetpanel.panel.gauges.find(g => g.module === arguments[0])", module)

    def pointer(self, x, y):
        """Moves the real pointer to panel pixel (x, y)."""
        from selenium.webdriver.common.action_chains import ActionChains
        canvas = self.driver.find_element("id", "panel")
        r = self.js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", canvas)
        w, h = self.js("return [jetpanel.panel.width, jetpanel.panel.height]")
        # Offsets are from the element's centre.
        dx = int(round(x * r[0] / w - r[0] / 2))
        dy = int(round(y * r[1] / h - r[1] / 2))
        return ActionChains(self.driver).move_to_element_with_offset(canvas, dx, dy)

    def click(self, x, y):
        before = self.js("return jetpanel.lastClick && jetpanel.lastClick.update")
        self.pointer(x, y).click().perform()
        # The click's answer comes after the update that delivered it.
        self.wait(lambda: self.js("return jetpanel.lastClick && jetpanel.lastClick.update !== arguments[0]", before),
                  what="the click's answer")
        return self.js("return jetpanel.lastClick")

    def page_matches_frame(self, box):
        """Pixels of the page's canvas in box (panel pixels) that differ from
        /frame.png's, once the page has drawn the frame's update or a later
        one."""
        return self.driver.execute_async_script("""
            const [x, y, w, h] = arguments[0].map(Math.round);
            const done = arguments[1];
            (async () => {
              const state = await (await fetch('/state.json')).json();
              const img = await createImageBitmap(await (await fetch('/frame.png')).blob());
              const c = document.createElement('canvas');
              c.width = img.width; c.height = img.height;
              const g = c.getContext('2d');
              g.drawImage(img, 0, 0);
              const want = g.getImageData(x, y, w, h).data;
              const t0 = performance.now();
              while (jetpanel.time < state.time - 1e-6 && performance.now() - t0 < 5000)
                await new Promise(res => setTimeout(res, 20));
              await new Promise(res => setTimeout(res, 120));
              const have = document.getElementById('panel').getContext('2d').getImageData(x, y, w, h).data;
              let differ = 0;
              for (let i = 0; i < want.length; i += 4)
                if (Math.abs(want[i] - have[i]) > 2 || Math.abs(want[i+1] - have[i+1]) > 2 ||
                    Math.abs(want[i+2] - have[i+2]) > 2) differ++;
              done(differ);
            })();
        """, box)

    def settle(self, module):
        """Waits until the gauge stands still (a needle that follows a new
        setting turns for a few updates)."""
        def still():
            a = gauge_state(self.server.state(), module)["show"]["elements"]
            time.sleep(0.15)
            return a == gauge_state(self.server.state(), module)["show"]["elements"]
        self.wait(still, what=module + " to stand still")

    def canvas_box(self, box):
        """The page's pixels in box, as one string (for before/after)."""
        return self.js("""
            const [x, y, w, h] = arguments[0].map(Math.round);
            return Array.from(document.getElementById('panel').getContext('2d').getImageData(x, y, w, h).data).join(',');
        """, box)

    def test_altimeter_knob_steps_the_millibars(self):
        g = self.areas("vemo.altimeter")
        up = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        down = [a for a in g["areas"] if a["child"] and a["cursor"] == 2][0]["box"]
        before = baro(self.server.state())
        pixels_before = self.canvas_box(g["box"])
        for _ in range(3):
            answer = self.click(up[0] + up[2] / 2, up[1] + up[3] / 2)
            self.assertEqual(answer["gauge"]["module"], "vemo.altimeter")
            self.assertEqual(answer["event"]["name"], "EVT_BARO_INC")
        # The click is seen in the frame of its update: the readout says so.
        self.assertEqual(baro(self.server.state()), before + 3)
        self.settle("vemo.altimeter")
        self.assertEqual(self.page_matches_frame(g["box"]), 0, "the page shows what /frame.png shows")
        self.assertNotEqual(self.canvas_box(g["box"]), pixels_before, "the readout's pixels changed")
        # The cursors the records name: arrows on the knob's halves.
        self.pointer(up[0] + 2, up[1] + 2).perform()
        self.assertIn("e-resize", self.js("return document.getElementById('panel').style.cursor"))
        self.pointer(down[0] + 2, down[1] + 2).perform()
        self.assertIn("w-resize", self.js("return document.getElementById('panel').style.cursor"))
        self.click(down[0] + down[2] / 2, down[1] + down[3] / 2)
        self.assertEqual(baro(self.server.state()), before + 2)

    def test_hover_shows_the_airspeed_help_text(self):
        g = self.areas("vemo.ias")
        x, y, w, h = g["box"]
        self.pointer(x + w * 0.5, y + h * 0.85).perform()
        self.wait(lambda: self.js("return !document.getElementById('tip').hidden"), what="the help text")
        self.assertEqual(self.js("return document.getElementById('tip').textContent"), AIRSPEED_HELP)
        self.assertEqual(self.js("return document.getElementById('panel').style.cursor"), "default")

    def test_com_knob_changes_the_readout(self):
        g = self.areas("vemo.com")
        up = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        before = texts(self.server.state(), "vemo.com")
        pixels_before = self.canvas_box(g["box"])
        self.click(up[0] + up[2] / 2, up[1] + up[3] / 2)
        self.assertNotEqual(texts(self.server.state(), "vemo.com"), before)
        self.settle("vemo.com")
        self.assertEqual(self.page_matches_frame(g["box"]), 0)
        self.assertNotEqual(self.canvas_box(g["box"]), pixels_before)

    def test_keyboard_selects_and_steps_the_com_radio(self):
        from selenium.webdriver.common.action_chains import ActionChains
        before = texts(self.server.state(), "vemo.com")[0]
        ActionChains(self.driver).send_keys("c").perform()
        self.wait(lambda: self.js("return jetpanel.selection === 4"), what="the COM selection")
        # The server's next update draws it: waited for, not read once.
        highlighted = lambda: [e for e in gauge_state(self.server.state(), "vemo.com")["show"]["elements"]
                               if e["kind"] == "string"][0].get("highlighted")
        self.wait(lambda: highlighted() == [0, 1, 2], what="the COM readout highlighted")
        ActionChains(self.driver).send_keys("+").perform()
        self.wait(lambda: texts(self.server.state(), "vemo.com")[0] != before, what="the COM step")
        self.assertEqual(int(texts(self.server.state(), "vemo.com")[0][:3]), (int(before[:3]) - 118 + 1) % 19 + 118)
        ActionChains(self.driver).send_keys("-").send_keys("\ue00c").perform()  # then Escape
        self.wait(lambda: self.js("return jetpanel.selection === 0"), what="the selection cleared")
        self.assertEqual(texts(self.server.state(), "vemo.com")[0], before)

    def test_keys_turn_the_baro_and_course_knobs(self):
        from selenium.webdriver.common.action_chains import ActionChains
        keys = {(k["key"], k["name"]) for k in self.js("return jetpanel.panel.knobKeys")}
        self.assertLessEqual({("b", "baro"), ("o", "NAV1 course"), ("h", "heading bug")}, keys)
        before = baro(self.server.state())
        ActionChains(self.driver).send_keys("b").perform()
        self.wait(lambda: self.js("return jetpanel.knob") == "baro", what="the baro knob selected")
        self.assertEqual(self.driver.find_element("id", "selection").get_attribute("textContent"), "baro")
        ActionChains(self.driver).send_keys("+").send_keys("+").send_keys("+").send_keys("-").perform()
        self.wait(lambda: baro(self.server.state()) == before + 2, what="three steps up, one down")
        course = texts(self.server.state(), "Vemo.HSI")
        ActionChains(self.driver).send_keys("o").send_keys("+").perform()
        self.wait(lambda: texts(self.server.state(), "Vemo.HSI") != course, what="the course knob turned")
        ActionChains(self.driver).send_keys("\ue00c").perform()  # Escape
        self.wait(lambda: self.js("return jetpanel.knob") is None, what="the knob let go")
        self.assertEqual(baro(self.server.state()), before + 2)

    def test_vor_tac_button_toggles_window_300(self):
        g = self.areas("Vemo.NAVSEL")
        handler = [a for a in g["areas"] if a["child"]][1]["box"]  # the VOR/TAC button
        box = [700, 330, 290, 220]
        shown = self.js("return jetpanel.windows.includes(300)")
        pixels = self.canvas_box(box)
        answer = self.click(handler[0] + handler[2] / 2, handler[1] + handler[3] / 2)
        self.assertEqual(answer["windowsToggled"], [300])
        self.wait(lambda: self.js("return jetpanel.windows.includes(300)") != shown, what="window 300")
        self.settle("vemo.tacan")
        self.assertEqual(self.page_matches_frame(box), 0)
        self.assertNotEqual(self.canvas_box(box), pixels)
        self.click(handler[0] + handler[2] / 2, handler[1] + handler[3] / 2)
        self.wait(lambda: self.js("return jetpanel.windows.includes(300)") == shown, what="window 300 again")

    def client_point(self, x, y):
        """Panel pixel (x, y) in the page's CSS pixels."""
        return self.js("""
            const r = document.getElementById('panel').getBoundingClientRect();
            return [r.left + arguments[0] * r.width / jetpanel.panel.width,
                    r.top + arguments[1] * r.height / jetpanel.panel.height];""", x, y)

    def wheel(self, x, y, delta, mode=None):
        """A wheel event at panel pixel (x, y): a real one from the browser's
        input (pixels), or one of the given deltaMode made by script."""
        cx, cy = self.client_point(x, y)
        if mode is None:
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                        {"type": "mouseWheel", "x": cx, "y": cy, "deltaX": 0, "deltaY": delta})
        else:
            self.js("""document.getElementById('panel').dispatchEvent(new WheelEvent('wheel', {clientX: arguments[0],
                clientY: arguments[1], deltaY: arguments[2], deltaMode: arguments[3], bubbles: true,
                cancelable: true}))""", cx, cy, delta, mode)

    def touch(self, x, y, hold=0.0, during=None):
        """A finger on panel pixel (x, y) for hold seconds; during() is
        called before it lifts."""
        cx, cy = self.client_point(x, y)
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": cx, "y": cy, "id": 1}]})
        time.sleep(hold)
        result = during() if during else None
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        return result

    def open_corner(self):
        """The corner box, opened from its button where the panel fills the
        screen and it is folded."""
        if "folded" in self.driver.find_element("id", "corner").get_attribute("class"):
            if "open" not in self.driver.find_element("id", "corner").get_attribute("class"):
                self.driver.find_element("id", "fold").click()
        self.wait(lambda: self.driver.find_element("id", "run").is_displayed(), what="the corner box open")

    def test_pause_button_shows_what_the_server_reports(self):
        self.open_corner()
        button = self.driver.find_element("id", "run")
        try:
            # Each click turns the state over, whenever in an update it lands.
            for i in range(8):
                paused = i % 2 == 0
                button.click()
                self.wait(lambda: self.server.status()["paused"] == paused, what="the server's pause %d" % i)
                label = "Run" if paused else "Pause"
                self.wait(lambda: button.text == label, what="the button saying " + label)
                # A frame drawn while the click went does not undo it.
                time.sleep(0.2)
                self.assertEqual(button.text, label)
                self.assertEqual(self.js("return jetpanel.paused"), paused)
                self.assertEqual(self.server.status()["paused"], paused)
                time.sleep(0.037 * i)  # land at other moments of an update
        finally:
            self.server.post("/control", {"paused": False})

    def test_corner_shows_the_simulated_time(self):
        self.open_corner()

        def shown():
            m, s = self.driver.find_element("id", "time").text.split(":")
            return int(m) * 60 + float(s)
        t0 = shown()
        self.wait(lambda: shown() > t0 + 0.3, what="the corner's time to run")
        # The corner shows the page's time (both read at once, in the page).
        self.wait(lambda: abs(self.js("""const [m, s] = document.getElementById('time').textContent.split(':');
            return Number(m) * 60 + Number(s) - jetpanel.time""")) <= 0.2, what="the corner to show the time")
        # A scenario has no feed: nothing is said about one.
        self.assertFalse(self.driver.find_element("id", "feed").is_displayed())

    def test_wheel_over_a_knob_steps_it_a_notch_at_a_time(self):
        g = self.areas("vemo.altimeter")
        down = [a for a in g["areas"] if a["child"] and a["cursor"] == 2][0]["box"]
        x, y = down[0] + down[2] / 2, down[1] + down[3] / 2
        before = baro(self.server.state())

        def after(n, what):
            self.wait(lambda: baro(self.server.state()) == before + n, what=what)
            time.sleep(0.3)  # and no more steps come
            self.assertEqual(baro(self.server.state()), before + n, what)

        # Up steps up (over either half of the knob), down steps down.
        self.wheel(x, y, -100)
        self.wheel(x, y, -100)
        after(2, "two notches up")
        self.wheel(x, y, 3, mode=1)  # three lines: one notch down
        after(1, "a notch down in lines")
        self.wheel(x, y, 1, mode=2)  # a page: one notch
        after(0, "a notch down in pages")
        for _ in range(4):  # a touchpad's small deltas add up to a notch
            self.wheel(x, y, -25, mode=0)
        after(1, "small pixel deltas")
        self.wheel(x, y, -240, mode=0)  # one event of two notches
        after(3, "two notches in one event")
        # Not over a knob: nothing.
        steps = self.js("return jetpanel.steps")
        ias = self.areas("vemo.ias")["box"]
        self.wheel(ias[0] + ias[2] / 2, ias[1] + ias[3] / 2, -100)
        time.sleep(0.3)
        self.assertEqual(self.js("return jetpanel.steps"), steps)
        self.assertEqual(baro(self.server.state()), before + 3)

    def test_touch_tap_clicks_and_long_press_shows_help(self):
        g = self.areas("vemo.altimeter")
        up = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        before = baro(self.server.state())
        clicked = self.js("return jetpanel.lastClick && jetpanel.lastClick.update")
        self.touch(up[0] + up[2] / 2, up[1] + up[3] / 2)
        self.wait(lambda: baro(self.server.state()) == before + 1, what="the tap's step")
        self.wait(lambda: self.js("return jetpanel.lastClick && jetpanel.lastClick.update") != clicked,
                  what="the tap's answer")
        self.assertEqual(self.js("return jetpanel.lastClick.event.name"), "EVT_BARO_INC")
        # Held: the help text, and no click.
        clicked = self.js("return jetpanel.lastClick.update")
        x, y, w, h = self.areas("vemo.ias")["box"]
        tip = self.touch(x + w * 0.5, y + h * 0.85, hold=0.8, during=lambda: self.js(
            "const t = document.getElementById('tip'); return t.hidden ? null : t.textContent"))
        self.assertEqual(tip, AIRSPEED_HELP)
        self.touch(up[0] + up[2] / 2, up[1] + up[3] / 2, hold=0.8)
        time.sleep(0.3)
        self.assertEqual(self.js("return jetpanel.lastClick.update"), clicked, "a long press clicks nothing")
        self.assertEqual(baro(self.server.state()), before + 1)

    def test_touch_widens_small_knobs_and_a_drag_turns_them(self):
        # A small click area (under 44 CSS pixels) and a point just beside
        # it where a mouse would hit no click area at all.
        found = self.js("""
            const f = document.getElementById('panel').getBoundingClientRect().width / jetpanel.panel.width;
            const areas = jetpanel.panel.targets.filter((t) => t.area !== null && t.window === 0);
            const free = (x, y) => !areas.some((t) => x >= t.box[0] && y >= t.box[1] &&
                                                      x < t.box[0] + t.box[2] && y < t.box[1] + t.box[3]);
            for (const t of areas) {
              const [x, y, w, h] = t.box;
              if (w * f >= 44 && h * f >= 44) continue;
              const padX = (44 / f - w) / 2, padY = (44 / f - h) / 2;
              const points = [];
              for (let d = 2; d < 20; d++) {
                if (d < padX) points.push([x - d, y + h / 2], [x + w + d, y + h / 2]);
                if (d < padY) points.push([x + w / 2, y - d], [x + w / 2, y + h + d]);
              }
              const p = points.find(([px, py]) => free(px, py) && px > 0 && py > 0);
              if (p) return {target: t, point: p, module: jetpanel.panel.gauges[t.gauge].module};
            }
            return null;""")
        self.assertIsNotNone(found, "a small click area with room beside it")
        (x, y), t = found["point"], found["target"]
        clicked = self.js("return jetpanel.lastClick && jetpanel.lastClick.update")
        self.touch(x, y)
        self.wait(lambda: self.js("return jetpanel.lastClick && jetpanel.lastClick.update") != clicked,
                  what="the tap's answer")
        answer = self.js("return jetpanel.lastClick")
        self.assertEqual((answer["gauge"]["module"], answer["area"]), (found["module"], t["area"]))
        # A finger drawn up over the altimeter's knob: a step every 24 pixels.
        g = self.areas("vemo.altimeter")
        up = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        cx, cy = self.client_point(up[0] + up[2] / 2, up[1] + up[3] / 2)
        before = baro(self.server.state())
        steps = self.js("return jetpanel.steps")
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": cx, "y": cy, "id": 1}]})
        for dy in range(0, 3 * 24 + 8, 4):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": "touchMove", "touchPoints": [{"x": cx, "y": cy - dy, "id": 1}]})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self.assertEqual(self.js("return jetpanel.steps") - steps, 3)
        self.wait(lambda: baro(self.server.state()) == before + 3, what="three steps up")
        time.sleep(0.3)
        self.assertEqual(baro(self.server.state()), before + 3, "the lift clicks nothing more")

    def test_full_screen_button_and_the_screen_kept_awake(self):
        self.assertEqual(self.js("return jetpanel.wakeLock"), "held")
        self.assertFalse(self.driver.find_element("id", "awake").is_displayed())
        self.open_corner()
        button = self.driver.find_element("id", "full")
        button.click()
        self.wait(lambda: self.js("return !!document.fullscreenElement"), what="full screen")
        self.wait(lambda: button.text == "Leave full screen", what="the button saying so")
        self.open_corner()
        button.click()
        self.wait(lambda: self.js("return !document.fullscreenElement"), what="full screen left")

    def test_page_lists_the_views(self):
        links = self.js("return Array.from(document.querySelectorAll('#views a')).map(a => a.getAttribute('href'))")
        self.assertEqual(links, ["/view/flight", "/view/alt", "/view/tacan"])
        self.assertIsNone(self.js("return jetpanel.view"), "/ shows the whole panel")

    def test_instructor_fails_electrical_and_the_com_readout_blanks(self):
        com = self.areas("vemo.com")["box"]

        def readout():
            return [e for e in gauge_state(self.server.state(), "vemo.com")["show"]["elements"]
                    if e["kind"] == "string"][0]

        self.assertTrue(readout()["visible"])
        lit = self.canvas_box(com)
        instructor = Chromium(900, 500)
        try:
            d = instructor.driver
            d.get(self.server.url + "instructor")
            switch = wait_for(lambda: d.find_elements("css selector", "#system-electrical label.switch"),
                              what="the electrical switch")[0]
            self.assertEqual(d.find_element("css selector", "#system-electrical td.state").text, "working")
            switch.click()
            self.wait(lambda: not readout()["visible"], what="the COM readout to blank")
            self.assertTrue(readout()["failed"])
            self.wait(lambda: d.find_element("css selector", "#system-electrical td.state").text == "FAILED",
                      what="the instructor's page to say so")
            self.assertEqual(self.server.status()["failed"], ["electrical"])
            self.settle("vemo.com")
            self.assertEqual(self.page_matches_frame(com), 0, "the panel page shows the failure")
            self.assertNotEqual(self.canvas_box(com), lit)
            switch.click()
            self.wait(lambda: readout()["visible"], what="the COM readout back")
            self.assertFalse(readout().get("failed", False))
            self.wait(lambda: d.find_element("css selector", "#system-electrical td.state").text == "working",
                      what="the instructor's page to say it works")
            self.settle("vemo.com")
            self.assertEqual(self.page_matches_frame(com), 0)
            # The pause from the instructor's page.
            d.find_element("id", "run").click()
            self.wait(lambda: self.server.status()["paused"], what="the pause")
            self.wait(lambda: self.js("return jetpanel.paused"), what="the panel page to show the pause")
            self.wait(lambda: d.find_element("id", "run").text == "Run", what="the instructor's button")
            d.find_element("id", "run").click()
            self.wait(lambda: not self.server.status()["paused"], what="running again")
        finally:
            instructor.quit()
            self.server.post("/failures", {"system": "electrical", "failed": False})
            self.server.post("/control", {"paused": False})

    def test_zz_high_density_screens_get_pixels_of_their_own(self):
        # Two device pixels per CSS pixel: the server draws at scale 2.
        metrics = {"width": 1000, "height": 560, "deviceScaleFactor": 2, "mobile": False}
        try:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
            self.driver.refresh()
            self.wait(lambda: self.js("return jetpanel.ready && jetpanel.panel.scale === 2"), what="scale 2")
            self.assertEqual(self.js("return document.getElementById('panel').width"), 2000)
        finally:
            metrics["deviceScaleFactor"] = 1
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
            self.driver.refresh()
            self.wait(lambda: self.js("return jetpanel.ready && jetpanel.panel.scale === 1"), what="scale 1")

    def test_frames_keep_coming_at_the_simulation_rate(self):
        f0, u0, t0 = self.js("return [jetpanel.frames, jetpanel.update, performance.now()]")
        time.sleep(2.0)
        f1, u1, t1 = self.js("return [jetpanel.frames, jetpanel.update, performance.now()]")
        seconds = (t1 - t0) / 1000
        rate = (f1 - f0) / seconds
        self.assertGreater(rate, 18 * 0.75, "frames per second drawn")
        self.assertLess(rate, 18 * 1.25)
        self.assertGreater((u1 - u0) / seconds, 18 * 0.75, "updates per second")


def without_dense_art(source, folder):
    """Copies of the modules in folder whose 2x, 3x and 4x art sections are
    renamed out of the host's sight (the names keep their length, so the
    files stay valid shared objects that load as before)."""
    os.makedirs(folder)
    for m in MODULES:
        with open(os.path.join(source, m + ".so"), "rb") as f:
            data = f.read()
        for d in (2, 3, 4):
            name = b".jetpanel.res%dx\0" % d
            if data.count(name) != 1:
                raise AssertionError("%s.so has no single section %s" % (m, name[:-1].decode()))
            data = data.replace(name, b".jetpanel.old%dx\0" % d)
        with open(os.path.join(folder, m + ".so"), "wb") as f:
            f.write(data)
    return folder


class Density(unittest.TestCase):
    """A screen of two device pixels per CSS pixel: the page asks for scale 2
    and its canvas shows the modules' 2x art, exactly the picture that
    panelhost run --scale 2 makes of the same moment. The same page served
    from modules without their denser art (the host then enlarges the 1x
    art) does not match that picture and is softer: what these checks would
    see if the server fell back."""

    # The steady flight, made longer so that its last moment, when the
    # panel starts to hold, comes after every needle has stopped.
    AT = 5

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="jetpanel-density-")
        panel = panel_file(cls.folder)
        scenario = os.path.join(cls.folder, "steady.flight")
        with open(SCENARIO) as f:
            steady = f.read()
        with open(scenario, "w") as f:
            f.write(re.sub(r"(?m)^duration 3$", "duration %d" % cls.AT, steady, count=1))
        picture = os.path.join(cls.folder, "scale2.png")
        run = subprocess.run([ARGS.panelhost, "run", panel, "--scenario", scenario, "--at", str(cls.AT),
                              "--scale", "2", "--modules", ARGS.modules, "-o", picture],
                             capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, XDG_STATE_HOME=cls.folder))
        if run.returncode != 0:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise AssertionError("panelhost run --scale 2 failed: " + run.stderr)
        with open(picture, "rb") as f:
            cls.reference = base64.b64encode(f.read()).decode("ascii")
        flat = without_dense_art(ARGS.modules, os.path.join(cls.folder, "flat"))
        cls.servers = []
        try:
            cls.servers = [Server(scenario), Server(scenario, modules=flat)]
            cls.chromium = started(lambda w, h: Chromium(w, h, density=2), 1000, 560, *cls.servers)
        except BaseException:
            for s in cls.servers:
                s.stop()
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise
        cls.driver = cls.chromium.driver

    @classmethod
    def tearDownClass(cls):
        cls.chromium.quit()
        for s in cls.servers:
            s.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def shown(self, server):
        """The page of server, once it holds: how many of its canvas's pixels
        differ from the reference picture, and the sharpness (root mean square
        of the luma's Sobel gradient magnitude) of the HSI's face in both."""
        d = self.driver
        d.get(server.url)
        wait_for(lambda: d.execute_script("return jetpanel.ready && jetpanel.panel.scale === 2"), 30, "scale 2")
        self.assertEqual(d.execute_script("const c = document.getElementById('panel'); return [c.width, c.height]"),
                         [2000, 1120])
        wait_for(lambda: server.state()["time"] >= self.AT, 15, "the scenario to hold")
        hsi = [g for g in server.description()["gauges"] if g["module"] == "Vemo.HSI"][0]["box"]
        return d.execute_async_script("""
            const [reference, box, done] = arguments;
            (async () => {
              const bytes = Uint8Array.from(atob(reference), (c) => c.charCodeAt(0));
              const img = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
              const c = document.createElement('canvas');
              c.width = img.width; c.height = img.height;
              const g = c.getContext('2d');
              g.drawImage(img, 0, 0);
              const page = document.getElementById('panel');
              if (img.width !== page.width || img.height !== page.height)
                return done({size: [img.width, img.height]});
              // The page has drawn the latest update, and a moment more.
              const state = await (await fetch('/state.json')).json();
              const t0 = performance.now();
              while (jetpanel.time < state.time - 1e-6 && performance.now() - t0 < 5000)
                await new Promise((res) => setTimeout(res, 20));
              await new Promise((res) => setTimeout(res, 150));
              const want = g.getImageData(0, 0, img.width, img.height).data;
              const have = page.getContext('2d').getImageData(0, 0, img.width, img.height).data;
              let differ = 0;
              for (let i = 0; i < want.length; i += 4)
                if (Math.abs(want[i] - have[i]) > 2 || Math.abs(want[i + 1] - have[i + 1]) > 2 ||
                    Math.abs(want[i + 2] - have[i + 2]) > 2) differ++;
              const sharpness = (rgba) => {
                const [x0, y0, w, h] = box.map((v) => Math.round(v * 2));
                const luma = (x, y) => {
                  const i = ((y0 + y) * img.width + x0 + x) * 4;
                  return 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
                };
                let sum = 0, n = 0;
                for (let y = 1; y < h - 1; y++)
                  for (let x = 1; x < w - 1; x++) {
                    const gx = luma(x + 1, y - 1) + 2 * luma(x + 1, y) + luma(x + 1, y + 1) -
                               luma(x - 1, y - 1) - 2 * luma(x - 1, y) - luma(x - 1, y + 1);
                    const gy = luma(x - 1, y + 1) + 2 * luma(x, y + 1) + luma(x + 1, y + 1) -
                               luma(x - 1, y - 1) - 2 * luma(x, y - 1) - luma(x + 1, y - 1);
                    sum += (gx * gx + gy * gy) / 16;
                    n++;
                  }
                return Math.sqrt(sum / n);
              };
              done({differ: differ, page: sharpness(have), reference: sharpness(want)});
            })().catch((e) => done({error: String(e)}));""", self.reference, hsi)

    def test_a_density_of_2_gets_the_2x_art(self):
        dense, flat = self.servers
        got = self.shown(dense)
        # Of its 2.24 million pixels, the page's retained frame may round a
        # pixel or two of a needle's edge otherwise than a whole repaint.
        self.assertLessEqual(got.get("differ", 1e9), 16, "the page at scale 2 against panelhost run --scale 2: %s" % got)
        self.assertAlmostEqual(got["page"], got["reference"], delta=0.01)
        # Served from the 1x art enlarged: other pixels, and softer.
        fallback = self.shown(flat)
        self.assertGreater(fallback.get("differ", 0), 10000, fallback)
        self.assertLess(fallback["page"], 0.9 * got["page"], "the enlarged 1x art is softer: %s, %s" % (fallback, got))
        print("\n  at scale 2: %d pixels off the reference from the dense art, %d from the 1x art enlarged; "
              "the HSI's sharpness (RMS gradient) %.2f against %.2f" %
              (got["differ"], fallback["differ"], got["page"], fallback["page"]), file=sys.stderr)


class Views(unittest.TestCase):
    """Two browsers, each showing one view of one live panel in free play."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.a = started(Chromium, 600, 600, cls.server)    # the altimeter alone: drawn at twice its size
        cls.b = started(Chromium, 1000, 330, cls.server, cls.a)   # the top row, one pixel a pixel, no corner box
        cls.a.driver.get(cls.server.url + "view/alt")
        cls.b.driver.get(cls.server.url + "view/flight?corner=0")
        for c in (cls.a, cls.b):
            wait_for(lambda: c.driver.execute_script("return jetpanel.ready && jetpanel.view !== null"), 30,
                     "the view")

    @classmethod
    def tearDownClass(cls):
        cls.a.quit()
        cls.b.quit()
        cls.server.stop()

    def test_two_views_of_one_panel(self):
        a, b = self.a.driver, self.b.driver
        alt = [g for g in self.server.description()["gauges"] if g["module"] == "vemo.altimeter"][0]
        view = a.execute_script("return jetpanel.view")
        self.assertEqual(view["name"], "alt")
        self.assertEqual([round(v, 3) for v in view["box"]], [round(v, 3) for v in alt["box"]])
        # The view fills its screen at the best scale: 600 / 300 panel pixels.
        wait_for(lambda: a.execute_script("return jetpanel.ready && jetpanel.panel.scale === 2"), what="scale 2")
        stage = a.execute_script("const r = document.getElementById('stage').getBoundingClientRect();"
                                 "return [r.left, r.top, r.width, r.height]")
        self.assertAlmostEqual(stage[2], 600, delta=1)
        self.assertLessEqual(stage[3], 601)
        # Kiosk: no list of views; the corner box unless asked not to.
        self.assertFalse(a.find_element("id", "views").is_displayed())
        self.assertTrue(a.find_element("id", "corner").is_displayed())
        self.assertFalse(b.find_element("id", "corner").is_displayed())
        self.assertEqual(b.execute_script("return jetpanel.view.name"), "flight")
        wait_for(lambda: b.execute_script("return jetpanel.panel.scale === 1"), what="scale 1")
        # Outside its view a page shows nothing of the panel.
        self.assertEqual(a.execute_script("return document.elementFromPoint(5, 595) === "
                                          "document.getElementById('panel')"), stage[3] >= 595)

        def pixels(d, box, scale):
            return d.execute_script("""
                const [x, y, w, h] = arguments[0].map((v) => Math.round(v * arguments[1]));
                return Array.from(document.getElementById('panel').getContext('2d').getImageData(x, y, w, h).data)
                  .join(',');""", box, scale)

        # A view of gauges is a picture of its own: the altimeter alone.
        self.assertEqual(a.execute_script("return [jetpanel.panel.imageWidth, jetpanel.panel.imageHeight]"),
                         [math.ceil(v * 2 - 1e-9) for v in view["size"]])
        shown = [0, 0, alt["box"][2], alt["box"][3]]
        before_a, before_b = pixels(a, shown, 2), pixels(b, alt["box"], 1)
        state = gauge_state(self.server.state(), "vemo.altimeter")["show"]["elements"]
        # A click in one view, at the knob's right half, as its screen shows it.
        up = [r for r in alt["areas"] if r["child"] and r["cursor"] == 1][0]["box"]
        cx, cy = a.execute_script("""
            const r = document.getElementById('panel').getBoundingClientRect(), v = jetpanel.view;
            return [r.left + arguments[0] * r.width / v.size[0], r.top + arguments[1] * r.height / v.size[1]];""",
                                  up[0] - alt["box"][0] + up[2] / 2, up[1] - alt["box"][1] + up[3] / 2)
        for kind in ["mousePressed", "mouseReleased"]:
            a.execute_cdp_cmd("Input.dispatchMouseEvent",
                              {"type": kind, "x": cx, "y": cy, "button": "left", "clickCount": 1})
        wait_for(lambda: a.execute_script("return jetpanel.lastClick !== null"), what="the click's answer")
        self.assertEqual(a.execute_script("return jetpanel.lastClick.event.name"), "EVT_BARO_INC")
        self.assertNotEqual(gauge_state(self.server.state(), "vemo.altimeter")["show"]["elements"], state)
        # Both screens show it.
        wait_for(lambda: pixels(a, shown, 2) != before_a, what="the first view to change")
        wait_for(lambda: pixels(b, alt["box"], 1) != before_b, what="the second view to change")


class FeedPage(unittest.TestCase):
    """The feed's status on the page, with a FlightGear feed that starts,
    runs and stops (the recording's lines sent as FlightGear sends them)."""

    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(source=["--flightgear", "127.0.0.1:%d" % cls.port, "--protocol", RECORDING_PROTOCOL])
        cls.chromium = started(Chromium, 1000, 560, cls.server)
        cls.driver = cls.chromium.driver
        cls.driver.get(cls.server.url)
        wait_for(lambda: cls.driver.execute_script("return jetpanel.ready"), 30, "the page")

    @classmethod
    def tearDownClass(cls):
        cls.chromium.quit()
        cls.server.stop()

    def feed(self):
        # (What the corner box says, folded or not: on a screen the panel
        # fills, it is folded into its button.)
        e = self.driver.find_element("id", "feed")
        return e.get_attribute("class"), e.get_attribute("textContent")

    def test_the_page_shows_the_feed_start_run_and_stop(self):
        with open(RECORDING) as f:
            lines = f.read().splitlines()[1:]
        wait_for(lambda: "no packet yet" in self.feed()[1], what="a feed without packets")
        self.assertEqual(self.feed()[0], "lost")
        count, flag = self.stale_faces()
        self.assertEqual(count, self.shown_gauges())
        self.assertIn("no feed yet", flag)
        self.assertEqual(self.flags_outside_their_faces(), [])
        self.assertIn("127.0.0.1:%d" % self.port, self.feed()[1])
        stop = threading.Event()

        def send():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                for line in lines:
                    if stop.is_set():
                        return
                    s.sendto((line + "\n").encode(), ("127.0.0.1", self.port))
                    time.sleep(0.05)

        sender = threading.Thread(target=send)
        sender.start()
        try:
            wait_for(lambda: self.feed()[0] == "ok" and "packets/s" in self.feed()[1], 10, "the feed running")
            wait_for(lambda: self.server.status()["feed"]["packetsPerSecond"] >= 10, 5, "packets per second")
            self.assertTrue(self.server.status()["feed"]["receiving"])
            wait_for(lambda: self.stale_faces()[0] == 0, 5, "the faces lit")
        finally:
            stop.set()
            sender.join()
        wait_for(lambda: "lost for" in self.feed()[1], 10, "the feed lost")
        self.assertEqual(self.feed()[0], "lost")
        wait_for(lambda: "lost for 2 s" in self.feed()[1], 10, "the seconds counting")
        feed = self.server.status()["feed"]
        self.assertFalse(feed["receiving"])
        self.assertTrue(feed["everReceived"])
        self.assertGreaterEqual(feed["silentFor"], 2)
        # On every instrument, with the seconds since the last packet; and
        # so without the corner box too.
        count, flag = self.stale_faces()
        self.assertEqual(count, self.shown_gauges())
        self.assertRegex(flag, r"lost \d+ s")
        self.assertEqual(self.flags_outside_their_faces(), [])
        self.driver.get(self.server.url + "?corner=0")
        wait_for(lambda: self.driver.execute_script("return jetpanel.ready"), 20, "the page again")
        self.assertFalse(self.driver.find_element("id", "corner").is_displayed())
        wait_for(lambda: self.stale_faces()[0] == count, 5, "the faces flagged without the corner box")

    def test_flags_fit_their_faces_on_a_small_screen(self):
        wait_for(lambda: self.stale_faces()[0] > 0, 10, "the faces flagged")
        self.assertEqual(self.flags_outside_their_faces(), [])
        small = lambda: self.driver.execute_script(
            "return Math.max(...Array.from(document.querySelectorAll('.mark.stale'))"
            ".map((m) => m.getBoundingClientRect().width))")
        self.resize(100, 56)
        try:
            wait_for(lambda: small() < 40, 5, "the faces small")
            count, flag = self.stale_faces()
            self.assertEqual(count, self.shown_gauges())
            self.assertIn("NO DATA", flag)
            self.assertEqual(self.flags_outside_their_faces(), [])
        finally:
            self.resize(1000, 560)
        wait_for(lambda: small() > 200, 5, "the faces again")
        wait_for(lambda: "no feed yet" in self.stale_faces()[1], 5, "the detail line again")

    def resize(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def shown_gauges(self):
        shown = self.server.status()["windows"]
        return len([g for g in self.server.description()["gauges"] if g["window"] == 0 or g["window"] in shown])

    def flags_outside_their_faces(self):
        """Each flag that spills out of its face (the lamps, the flaps and
        the parking brake are small), as its face's box and text."""
        return self.driver.execute_script("""
            return Array.from(document.querySelectorAll('.mark.stale'))
              .filter((m) => m.getBoundingClientRect().width > 0)
              .map((m) => [m.getBoundingClientRect(), m.firstChild.getBoundingClientRect(), m.textContent])
              .filter(([b, f]) => f.left < b.left || f.right > b.right || f.top < b.top || f.bottom > b.bottom)
              .map(([b, , t]) => [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height),
                                  t]);""")

    def stale_faces(self):
        """How many faces are dimmed and flagged, and one flag's text."""
        return tuple(self.driver.execute_script("""
            const on = Array.from(document.querySelectorAll('.mark.stale'))
              .filter((m) => m.getBoundingClientRect().width > 0);
            return [on.length, on.length ? on[0].textContent.replace(/\\s+/g, ' ') : ''];"""))

    def test_zz_a_server_that_is_gone_shows_on_every_instrument(self):
        wait_for(lambda: self.driver.execute_script("return jetpanel.ready"), 20, "the page")
        self.server.stop()
        wait_for(lambda: self.driver.execute_script("return jetpanel.stale && jetpanel.stale.kind === 'server'"),
                 10, "the server lost")
        count, flag = self.stale_faces()
        self.assertGreater(count, 0)
        self.assertIn("server lost", flag)
        wait_for(lambda: re.search(r"server lost [1-9]\d* s", self.stale_faces()[1]), 5, "the seconds counting")


class Reach(unittest.TestCase):
    """The fuel flow gauge's click box reaches past its right and bottom
    edges. The page's cursor, its help text and the click agree there, as
    the panel decides: the gauge beside it, or nothing."""

    PANEL = ("[panel]\nsize = 500, 300\n[gauge]\nmodule = vemo.ff\nname = vemo Fuel Flow\nposition = 0, 0\n"
             "[gauge]\nmodule = Vemo.OILP\nname = vemo.oilp\nposition = 261, 0\n")

    @classmethod
    def setUpClass(cls):
        cls.server = Server(panel=cls.PANEL)
        cls.chromium = Chromium(500, 300)
        cls.driver = cls.chromium.driver
        cls.driver.get(cls.server.url)
        wait_for(lambda: cls.driver.execute_script("return jetpanel.ready && jetpanel.panel.scale === 1"), 30)

    @classmethod
    def tearDownClass(cls):
        cls.chromium.quit()
        cls.server.stop()

    def at(self, x, y):
        """Cursor, help text and click at panel pixel (x, y), as a user meets them."""
        from selenium.webdriver.common.action_chains import ActionChains
        d = self.driver
        canvas = d.find_element("id", "panel")
        ActionChains(d).move_to_element_with_offset(canvas, int(round(x - 250)), int(round(y - 150))).perform()
        time.sleep(0.5)  # the help text shows after a quarter of a second
        cursor = d.execute_script("return document.getElementById('panel').style.cursor")
        tip = d.execute_script("const t = document.getElementById('tip'); return t.hidden ? null : t.textContent")
        status, body = self.server.post("/click", {"x": x, "y": y})
        self.assertEqual(status, 200)
        answer = json.loads(body)
        return cursor, tip, answer

    def test_cursor_help_and_click_agree_past_the_gauge(self):
        d = self.server.description()
        ff, oil = d["gauges"][0], d["gauges"][1]
        button = [a for a in ff["areas"] if a["child"]][0]["box"]
        fx, fy, fw, fh = ff["box"]
        self.assertGreater(button[0] + button[2], fx + fw, "the button's box reaches past the gauge")
        # On the gauge: the hand, and the click pushes the button.
        cursor, tip, answer = self.at(button[0] + 4, button[1] + 4)
        self.assertEqual(cursor, "pointer")
        self.assertEqual(answer["gauge"]["module"], "vemo.ff")
        self.assertIsNotNone(answer["area"])
        # Past its right edge, over the oil gauge: the oil gauge's, with no
        # hand, as the click says.
        x = (fx + fw + min(button[0] + button[2], oil["box"][0] + oil["box"][2])) / 2
        cursor, tip, answer = self.at(x, button[1] + 4)
        self.assertEqual(cursor, "default")
        self.assertEqual(answer["gauge"]["module"], "Vemo.OILP")
        self.assertIsNone(answer["area"])
        self.assertEqual(tip, answer["helpText"])
        # Past its bottom edge, on the bare panel: nothing at all.
        y = (fy + fh + min(button[1] + button[3], 300)) / 2
        if y < max(fy + fh, oil["box"][1] + oil["box"][3]) or y >= 300:
            self.skipTest("the button's box does not reach the bare panel here")
        cursor, tip, answer = self.at(button[0] + 4, y)
        self.assertEqual(cursor, "default")
        self.assertIsNone(tip)
        self.assertIsNone(answer["gauge"])


class Cockpit(unittest.TestCase):
    """The demo panel and its views at a desktop's, a tablet's and a phone's
    size: views of their gauges alone, a hidden window said, the corner box
    off the instruments."""

    @classmethod
    def setUpClass(cls):
        missing = [m for m in ["Vemo.NAVSEL", "vemo.tacan", "vemo.com", "vemo.nav1", "vemo.adf", "vemo.xpdr"]
                   if not have(m)]
        if missing:
            raise unittest.SkipTest("the demo panel needs " + ", ".join(missing) + ", not built yet")
        cls.server = Server(panel=os.path.join(SOURCE, "panels", "jetpanel.ini"))
        cls.chromium = Chromium(1366, 657)
        cls.driver = cls.chromium.driver

    @classmethod
    def tearDownClass(cls):
        cls.chromium.quit()
        cls.server.stop()

    def open(self, path, width, height, density=1):
        d = self.driver
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                                 "deviceScaleFactor": density,
                                                                 "mobile": density > 1})
        d.get(self.server.url + path.lstrip("/"))
        wait_for(lambda: d.execute_script("return jetpanel.ready && jetpanel.frames > 1"), 30, path)
        time.sleep(0.3)

    def corner_and_faces(self):
        """The corner box and the faces of the instruments shown. (A face's
        mark is laid out only while it is flagged, so its box is read from
        its place on the stage.)"""
        return self.driver.execute_script("""
            const box = (r) => [r.left, r.top, r.right, r.bottom];
            const s = document.getElementById('stage').getBoundingClientRect();
            const place = (el) => {
              const l = s.left + parseFloat(el.style.left), t = s.top + parseFloat(el.style.top);
              return [l, t, l + parseFloat(el.style.width), t + parseFloat(el.style.height)];
            };
            return [box(document.getElementById('corner').getBoundingClientRect()),
                    faces.filter((f) => windowShown(f.window)).map((f) => place(f.el))];""")

    def covered(self, corner, faces):
        return [f for f in faces if corner[0] < f[2] - 0.5 and f[0] < corner[2] - 0.5 and
                corner[1] < f[3] - 0.5 and f[1] < corner[3] - 0.5]

    def test_the_corner_box_covers_no_instrument(self):
        for path, w, h, density in [("/", 1366, 657, 1), ("/", 1024, 768, 1), ("/", 390, 844, 3),
                                    ("/view/engine", 1024, 768, 1), ("/view/flight", 1366, 657, 1),
                                    ("/view/tacan", 390, 844, 3), ("/view/radios", 390, 844, 3)]:
            with self.subTest(path=path, size=(w, h)):
                self.open(path, w, h, density)
                corner, faces = self.corner_and_faces()
                self.assertGreater(self.driver.execute_script("return faces.length"), 0)
                self.assertGreater(corner[2] - corner[0], 30)
                self.assertEqual(self.covered(corner, faces), [], "the corner box %s covers an instrument" % corner)
                self.assertGreaterEqual(corner[0], 0)
                self.assertLessEqual(corner[2], w + 0.5)

    def test_the_folded_button_leaves_a_window_that_shows(self):
        """On a phone the radios fill the screen but for the hidden TACAN
        window's place: the button goes there, and when the window shows it
        moves to where a page opened then puts it."""
        self.open("/view/radios", 390, 844, 3)
        self.assertIn("folded", self.driver.find_element("id", "corner").get_attribute("class"))
        corner, faces = self.corner_and_faces()
        self.assertEqual(self.covered(corner, faces), [], "the folded button %s covers an instrument" % corner)
        navsel = [g for g in self.server.description()["gauges"] if g["module"] == "Vemo.NAVSEL"][0]
        tac = [a for a in navsel["areas"] if a["child"]][1]["box"]
        try:
            self.server.post("/click", {"x": tac[0] + tac[2] / 2, "y": tac[1] + tac[3] / 2})
            wait_for(lambda: self.driver.execute_script("return windowShown(300)"), 5, "the TACAN window shown")
            wait_for(lambda: self.corner_and_faces()[0] != corner, 5, "the button to move")
            moved = self.corner_and_faces()[0]
            self.open("/view/radios", 390, 844, 3)
            self.assertEqual(self.corner_and_faces()[0], moved)
        finally:
            if 300 in self.server.status()["windows"]:
                self.server.post("/click", {"x": tac[0] + tac[2] / 2, "y": tac[1] + tac[3] / 2})

    def test_a_view_streams_its_own_gauges_alone(self):
        self.open("/view/engine", 1024, 768)
        d = self.driver
        view = d.execute_script("return jetpanel.view")
        scale = d.execute_script("return jetpanel.panel.scale")
        self.assertEqual(d.execute_script("return [jetpanel.panel.imageWidth, jetpanel.panel.imageHeight]"),
                         [math.ceil(v * scale - 1e-9) for v in view["size"]])
        modules = [g["module"] for g in self.server.description()["gauges"]]
        shown = sorted(modules[p["gauge"]] for p in view["pieces"])
        self.assertEqual(shown, sorted(["Vemo.N1", "Vemo.N2", "vemo.ITT", "vemo.ff", "Vemo.OILP", "Vemo.OILT",
                                        "vemo.volt", "vemo.hp1"]))
        # Each piece shows the panel's own pixels of its gauge; between the
        # pieces, nothing of the panel (the altimeter's place is gone).
        differ = d.execute_async_script("""
            const [view, scale, done] = arguments;
            (async () => {
              const img = await createImageBitmap(await (await fetch('/frame.png')).blob());
              const c = document.createElement('canvas');
              c.width = img.width; c.height = img.height;
              const g = c.getContext('2d');
              g.drawImage(img, 0, 0);
              const mine = document.getElementById('panel').getContext('2d');
              let differ = 0;
              for (const p of view.pieces) {
                const [x, y, w, h] = p.from.map((v) => Math.round(v * scale));
                const want = g.getImageData(x + 2, y + 2, w - 4, h - 4).data;
                const have = mine.getImageData(Math.round(p.to[0] * scale) + 2, Math.round(p.to[1] * scale) + 2,
                                               w - 4, h - 4).data;
                for (let i = 0; i < want.length; i += 4)
                  if (Math.abs(want[i] - have[i]) > 2 || Math.abs(want[i + 1] - have[i + 1]) > 2 ||
                      Math.abs(want[i + 2] - have[i + 2]) > 2) differ++;
              }
              done(differ);
            })();""", view, scale)
        self.assertEqual(differ, 0)
        ff = [p for p in view["pieces"] if modules[p["gauge"]] == "vemo.ff"][0]
        self.assertEqual(ff["to"][1], 0, "the fuel flow gauge rises to where the altimeter was")

    def test_a_view_whose_window_is_hidden_says_so(self):
        self.open("/view/tacan", 1024, 768)
        d = self.driver
        keys = [(k["key"], k["name"]) for k in d.execute_script("return jetpanel.panel.knobKeys")]
        self.assertEqual([k for k in keys if k[0] == "x"], [("x", "TACAN tens"), ("x", "TACAN units")])
        wait_for(lambda: d.execute_script("return jetpanel.hiddenNote") == "TACAN: window hidden, select TAC",
                 5, "the note")
        note = [n for n in d.find_elements("css selector", ".note") if n.is_displayed()]
        self.assertEqual([n.text for n in note], ["TACAN: window hidden, select TAC"])
        navsel = [g for g in self.server.description()["gauges"] if g["module"] == "Vemo.NAVSEL"][0]
        tac = [a for a in navsel["areas"] if a["child"]][1]["box"]
        try:
            self.server.post("/click", {"x": tac[0] + tac[2] / 2, "y": tac[1] + tac[3] / 2})
            wait_for(lambda: d.execute_script("return jetpanel.hiddenNote") is None, 5, "the window shown")
            self.assertEqual([n for n in d.find_elements("css selector", ".note") if n.is_displayed()], [])
        finally:
            if 300 in self.server.status()["windows"]:
                self.server.post("/click", {"x": tac[0] + tac[2] / 2, "y": tac[1] + tac[3] / 2})


# ---- over HTTP ----

class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(SCENARIO)
        cls.panel = None

    @classmethod
    def tearDownClass(cls):
        status, out = cls.server.stop()
        assert status == 0, (status, out)
        assert "stopped serving" in out, out

    def test_bad_requests(self):
        s = self.server
        j = {"Content-Type": "application/json"}
        cases = [
            ("GET", "/nothing", None, {}, 404),
            ("GET", "/../../etc/passwd", None, {}, 404),
            ("GET", "/host/live/index.html", None, {}, 404),
            ("POST", "/state.json", "{}", j, 405),
            ("GET", "/click", None, {}, 405),
            ("DELETE", "/", None, {}, 405),
            ("POST", "/click", '{"x":1,', j, 400),
            ("POST", "/click", "[1,2]", j, 400),
            ("POST", "/click", '{"x":"1","y":2}', j, 400),
            ("POST", "/click", '{"x":1}', j, 400),
            ("POST", "/click", '{"x":1,"y":2}', {"Content-Type": "text/plain"}, 415),
            ("POST", "/click", '{"x":-1,"y":2}', j, 422),
            ("POST", "/click", '{"x":1000,"y":2}', j, 422),
            ("POST", "/click", '{"x":5,"y":1e300}', j, 422),
            ("POST", "/click", '{"x":1,"y":2,"pad":"' + "x" * 10000 + '"}', j, 413),
            ("POST", "/select", '{"selection":-4}', j, 400),
            ("POST", "/select", '{"selection":1.5}', j, 400),
            ("POST", "/control", '{"paused":"yes"}', j, 400),
            ("POST", "/control", '{"battery":"on"}', j, 400),
            ("POST", "/control", '{}', j, 400),
            ("GET", "/frames?scale=0.3", None, {}, 400),
            ("GET", "/frames?scale=9", None, {}, 400),
            ("GET", "/frames?scale=abc", None, {}, 400),
            ("GET", "/frames?view=nothing", None, {}, 404),
            ("GET", "/frames?view=alt&scale=9", None, {}, 400),
            ("GET", "/view/nothing", None, {}, 404),
            ("GET", "/view/", None, {}, 404),
            ("GET", "/view/alt/x", None, {}, 404),
            ("POST", "/view/alt", "{}", j, 405),
            ("POST", "/instructor", "{}", j, 405),
            ("POST", "/status.json", "{}", j, 405),
            ("GET", "/failures", None, {}, 405),
            ("POST", "/failures", '{"system":"electrical"}', j, 400),
            ("POST", "/failures", '{"system":"electrical","failed":1}', j, 400),
            ("POST", "/failures", '{"system":null,"failed":true}', j, 400),
            ("POST", "/failures", '{"system":"fuel","failed":true}', j, 422),
            ("POST", "/failures", '{"system":2,"failed":true}', j, 422),
            ("POST", "/failures", '{"system":"electrical","failed":true}', {"Content-Type": "text/plain"}, 415),
            ("POST", "/failures", '{"system":"electrical","failed":true,"x":"' + "x" * 5000 + '"}', j, 413),
        ]
        for method, path, body, headers, want in cases:
            with self.subTest(method=method, path=path, body=(body or "")[:40]):
                status, answer = s.request(method, path, body, headers)
                self.assertEqual(status, want, answer[:200])
                self.assertTrue(0 < len(answer) < 200, answer[:200])
        # The server still serves after all that.
        self.assertEqual(s.get("/state.json")[0], 200)

    def test_twenty_clients_at_once(self):
        s = self.server
        results = []
        lock = threading.Lock()

        def client(i):
            got = []
            for path in ["/", "/state.json", "/frame.png"]:
                got.append(s.get(path)[0])
            got.append(s.post("/click", {"x": 5 + i, "y": 5})[0])
            # A stream: its panel description and a first frame.
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=10)
            c.request("GET", "/frames?scale=0.5")
            r = c.getresponse()
            seen = b""
            while seen.count(b"event: frame") < 2:
                chunk = r.read1(65536)
                if not chunk:
                    break
                seen += chunk
            c.close()
            got.append(r.status if seen.count(b"event: frame") >= 2 and b"event: panel" in seen else -1)
            with lock:
                results.append(got)

        threads = [threading.Thread(target=client, args=(i,)) for i in range(20)]
        t0 = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(len(results), 20)
        for got in results:
            self.assertEqual(got, [200] * 5)
        self.assertLess(time.time() - t0, 30)

    def test_pause_holds_the_time_and_refuses_clicks(self):
        s = self.server
        status, body = s.post("/control", {"paused": True})
        self.assertEqual(status, 200)
        paused_at = time.monotonic()
        # An update under way when the pause lands may still finish: the
        # time held is the one that stays put for several updates' length.
        held = {"time": None, "since": 0.0}

        def settled():
            now, t = time.monotonic(), s.state()["time"]
            if t != held["time"]:
                held.update(time=t, since=now)
            return now - held["since"] >= 0.3
        wait_for(settled, what="the paused time to stand still")
        t = held["time"]
        self.assertEqual(s.post("/click", {"x": 5, "y": 5})[0], 409)
        # Held for as long again, and the pause at least a second long, so
        # that time made up after it would show.
        while time.monotonic() - paused_at < 1.0 or time.monotonic() - held["since"] < 0.6:
            self.assertEqual(s.state()["time"], t, "simulated time stands still while paused")
            time.sleep(0.05)
        self.assertEqual(s.post("/control", {"paused": False})[0], 200)
        resumed_at = time.monotonic()
        after = wait_for(lambda: (lambda now: now if now > t else None)(s.state()["time"]),
                         what="the time to run again")
        self.assertLessEqual(after - t, time.monotonic() - resumed_at + 0.25, "the paused time is not made up")

    def test_pages_of_views_and_the_instructor(self):
        s = self.server
        status, page = s.get("/")
        self.assertEqual(status, 200)
        for path in ["/view/alt", "/view/flight?corner=0", "/view/tacan"]:
            self.assertEqual(s.get(path), (200, page), path)
        status, instructor = s.get("/instructor")
        self.assertEqual(status, 200)
        self.assertIn(b"/failures", instructor)
        views = {v["name"]: v["box"] for v in s.description()["views"]}
        self.assertEqual(views["flight"], [0, 0, 1000, 330])
        self.assertEqual(views["tacan"], [700, 330, 290, 220])
        self.assertEqual(views["alt"][:2], [330, 10])

    def test_failures_from_the_instructor(self):
        s = self.server
        st = s.status()
        self.assertEqual([x["name"] for x in st["systems"]], ["electrical", "static"])
        self.assertEqual(st["failed"], [])
        self.assertIsNone(st["feed"], "a scenario has no feed")

        def failed_elements():
            return [(g["module"], i) for g in s.state()["gauges"]
                    for i, e in enumerate(g["show"]["elements"]) if e.get("failed")]

        self.assertEqual(failed_elements(), [])
        try:
            for system in ["static", "1"]:  # by name or key
                status, body = s.post("/failures", {"system": system, "failed": True})
                self.assertEqual(status, 200, body)
            wait_for(lambda: s.status()["failed"] == ["electrical", "static"], what="both systems failed")
            modules = {m for m, _ in failed_elements()}
            self.assertIn("vemo.altimeter", modules)  # the static source
            self.assertIn("vemo.com", modules)    # the DC bus: the radio's readout
            self.assertEqual(s.post("/failures", {"system": "electrical", "failed": False})[0], 200)
            wait_for(lambda: s.status()["failed"] == ["static"], what="electrical restored")
            self.assertEqual({m for m, _ in failed_elements()}, {"vemo.altimeter"})
        finally:
            s.post("/failures", {"system": "electrical", "failed": False})
            s.post("/failures", {"system": "static", "failed": False})
        wait_for(lambda: s.status()["failed"] == [], what="all restored")
        self.assertEqual(failed_elements(), [])

    def test_the_last_state_holds_and_clicks_still_work(self):
        s = self.server
        # The scenario lasts 3 s; after it the panel holds and still clicks.
        while s.state()["time"] < 3.3:
            time.sleep(0.1)
        hsi = [e for e in gauge_state(s.state(), "Vemo.HSI")["show"]["elements"]]
        time.sleep(0.3)
        self.assertEqual([e for e in gauge_state(s.state(), "Vemo.HSI")["show"]["elements"]], hsi)
        status, body = s.get("/state.json")
        before = baro(json.loads(body))
        # The altimeter knob's right half, where the stream's panel says.
        g = [g for g in s.description()["gauges"] if g["module"] == "vemo.altimeter"][0]
        x, y, w, h = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        status, body = s.post("/click", {"x": x + w / 2, "y": y + h / 2})
        self.assertEqual(status, 200, body)
        answer = json.loads(body)
        self.assertEqual(answer["gauge"]["module"], "vemo.altimeter")
        self.assertEqual(answer["event"]["name"], "EVT_BARO_INC")
        self.assertEqual(answer["help"], 0xA102)
        self.assertEqual(baro(s.state()), before + 1)


class EveryAddress(unittest.TestCase):
    """Served on every address, as for a tablet: each address of the machine
    printed as a URL, a QR code of the first, the machine's mDNS name and
    the --allow-host names answered, every other name refused. (It listens
    on every address; the test talks to it on 127.0.0.1 only.)"""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(serve="0:0", extra=["--allow-host", "Cockpit-Tablet.lan"])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def host(self, name):
        c = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        c.putrequest("GET", "/status.json", skip_host=True)
        c.putheader("Host", name)
        c.endheaders()
        status = c.getresponse().status
        c.close()
        return status

    def test_addresses_are_urls_and_the_names_are_its_own(self):
        s = self.server
        self.assertNotIn("0.0.0.0", s.first_line)
        self.assertRegex(s.first_line, r"^panelhost: serving the live panel at http://\S+:%d/ " % s.port)
        mdns = socket.gethostname().split(".")[0].lower() + ".local"
        cases = [(mdns, 200), ("localhost", 200), ("cockpit-tablet.lan", 200), ("attacker.example", 421),
                 (mdns + ".attacker.example", 421), ("0", 421)]
        for name, want in cases:
            with self.subTest(name=name):
                self.assertEqual(self.host("%s:%d" % (name, s.port)), want)
        # What it said after its first line (read through the pipe's buffer).
        lines = [s.first_line.rstrip("\n")]
        while "reachable from the network" not in lines[-1]:
            line = s.proc.stdout.readline()
            self.assertTrue(line, "the output ended early: %r" % lines)
            lines.append(line.rstrip("\n"))
        out = "\n".join(lines)
        self.assertIn("panelhost: also at http://%s:%d/" % (mdns, s.port), lines)
        if not s.first_line.startswith("panelhost: serving the live panel at http://127."):
            # A QR code: lines of blocks, as wide as they are tall twice over.
            code = [l for l in lines if l and set(l) <= set("\u2588\u2580\u2584 ")]
            self.assertGreaterEqual(len(code), 11)
            self.assertTrue(all(len(l) == len(code[0]) for l in code))
            self.assertAlmostEqual(len(code[0]) / 2, len(code), delta=1)
        self.assertIn("reachable from the network", out)


class Signals(unittest.TestCase):
    """A served panel stops on SIGINT, SIGTERM and SIGHUP alike, exit
    status 0; a closed standard output does not kill it (SIGPIPE): it
    serves on, and its stop says, as every command does, that the output
    could not be written (exit status 1)."""

    def serve(self, stdout):
        folder = tempfile.mkdtemp(prefix="jetpanel-signal-")
        proc = subprocess.Popen([ARGS.panelhost, "run", panel_file(folder), "--scenario", SCENARIO,
                                 "--modules", ARGS.modules, "--serve", "0"],
                                stdout=stdout, stderr=subprocess.PIPE)
        return proc, folder

    def test_hup_and_a_closed_stdout_stop_it_as_term_does(self):
        for sig, closed in [(signal.SIGHUP, False), (signal.SIGTERM, True), (signal.SIGINT, False)]:
            with self.subTest(signal=sig, closed_stdout=closed):
                proc, folder = self.serve(subprocess.PIPE)
                if closed:
                    proc.stdout.close()  # the reader went: writes fail
                else:
                    self.assertIn(b"serving the live panel", proc.stdout.readline())
                time.sleep(1)
                proc.send_signal(sig)
                try:
                    proc.wait(timeout=10)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    shutil.rmtree(folder, ignore_errors=True)
                err = proc.stderr.read()
                if closed:
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertIn(b"cannot write the output: Broken pipe", err)
                else:
                    self.assertEqual(proc.returncode, 0, err)
                if not closed:
                    self.assertIn(b"stopped serving", proc.stdout.read())
                    proc.stdout.close()
                proc.stderr.close()


class Western(unittest.TestCase):
    """A gauge whose name is Windows Western text (the fixture "western",
    its name written the same way in the panel file): every route answers,
    in UTF-8, and the server goes on serving."""

    NAME = "fixture \u00e9cran \u20ac"

    @classmethod
    def setUpClass(cls):
        panel = (b"[panel]\nsize = 300, 200\n\n[gauge]\nmodule = western\nname = fixture \xe9cran \x80\n"
                 b"position = 10, 10\n")
        cls.server = Server(SCENARIO, panel=panel, modules=ARGS.fixtures)

    @classmethod
    def tearDownClass(cls):
        status, out = cls.server.stop()
        assert status == 0, (status, out)

    def test_every_route_answers_in_utf8(self):
        s = self.server
        state = s.state()
        self.assertEqual(state["gauges"][0]["gauge"], self.NAME)
        self.assertEqual(state["gauges"][0]["module"], "western")
        description = s.description()
        self.assertEqual(description["gauges"][0]["name"], self.NAME)
        self.assertEqual(s.status()["update"] >= 0, True)
        for path in ["/", "/instructor", "/frame.png"]:
            self.assertEqual(s.get(path)[0], 200, path)
        status, body = s.post("/click", {"x": 20, "y": 20})
        self.assertEqual(status, 200, body)
        click = json.loads(body)
        self.assertEqual(click["gauge"]["name"], self.NAME)
        # The WebSocket's panel message and its frames.
        sock, status = ws_connect(s.port, "/frames?scale=2")
        self.assertEqual(status, 101)
        opcode, data = ws_message(sock)
        self.assertEqual(opcode, 1)
        self.assertEqual(json.loads(data.decode("utf-8"))["gauges"][0]["name"], self.NAME)
        self.assertEqual(ws_message(sock)[0], 2)
        sock.close()
        self.assertIsNone(s.proc.poll(), "the server still runs")
        self.assertEqual(s.get("/state.json")[0], 200)


class FreePlay(unittest.TestCase):
    """No source: a cold and dark aircraft that only the panel's controls
    change, until stopped."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        status, out = cls.server.stop()
        assert status == 0, (status, out)

    def test_cold_and_dark_until_the_pilot_turns_a_knob(self):
        s = self.server
        # Cold: the altimeter stands at standard pressure.
        self.assertEqual(texts(s.state(), "vemo.altimeter"), ["1013"])
        def still():
            # The gauges' state, without the update's service calls (which
            # the server records only while the state is asked for).
            gauges = s.state()["gauges"]
            for g in gauges:
                for part in g.values():
                    if isinstance(part, dict):
                        part.pop("calls", None)
            return gauges
        first = still()
        time.sleep(0.5)
        self.assertEqual(still(), first, "nothing moves by itself")
        # It runs until stopped, not for a scenario's length.
        wait_for(lambda: s.status()["time"] > 3.5, what="the time to run on")
        st = s.status()
        self.assertFalse(st["ended"])
        self.assertIsNone(st["feed"])
        g = [g for g in s.description()["gauges"] if g["module"] == "vemo.altimeter"][0]
        x, y, w, h = [a for a in g["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        status, body = s.post("/click", {"x": x + w / 2, "y": y + h / 2})
        self.assertEqual(status, 200, body)
        after = texts(s.state(), "vemo.altimeter")
        self.assertEqual(after, ["1014"])
        time.sleep(0.4)
        self.assertEqual(texts(s.state(), "vemo.altimeter"), after, "and it stays as the pilot set it")

    def test_the_battery_is_a_switch_that_darkens_what_the_bus_drives(self):
        s = self.server

        def dark(module):
            return [e.get("failed", False) for e in gauge_state(s.state(), module)["show"]["elements"]
                    if e["kind"] == "string"]

        # Cold and dark: the battery off, which is no failure; the COM's
        # windows, the HSI's COURSE and DIST and the Mach window are dark.
        st = s.status()
        self.assertIs(st["battery"], False)
        self.assertEqual(st["failed"], [])
        for module in ("vemo.com", "Vemo.HSI", "vemo.ias"):
            self.assertTrue(dark(module) and all(dark(module)), module)
        status, body = s.post("/control", {"battery": True})
        self.assertEqual(status, 200, body)
        self.assertIs(json.loads(body)["battery"], True)
        wait_for(lambda: s.status()["battery"] is True, what="the battery on")
        for module in ("vemo.com", "Vemo.HSI", "vemo.ias"):
            self.assertFalse(any(dark(module)), module)
        self.assertEqual(s.status()["failed"], [], "the electrical system is not failed, nor restored")
        # The electrical failure is still the instructor's, the battery on.
        s.post("/failures", {"system": "electrical", "failed": True})
        wait_for(lambda: s.status()["failed"] == ["electrical"], what="the bus failed")
        self.assertTrue(all(dark("vemo.com")))
        self.assertIs(s.status()["battery"], True)
        s.post("/failures", {"system": "electrical", "failed": False})
        self.assertEqual(s.post("/control", {"battery": False})[0], 200)
        wait_for(lambda: s.status()["battery"] is False and not s.status()["failed"], what="cold and dark again")
        # Its place on the instructor's page, its key and the corner's link.
        instructor = s.get("/instructor")[1].decode()
        self.assertIn('id="battery"', instructor)
        self.assertIn('post("/control", { battery: batteryInput.checked })', instructor)
        page = s.get("/")[1].decode()
        self.assertIn('href="/instructor"', page)
        self.assertIn('fixed.action === "battery"', page)


    def test_a_fresh_cockpit_reads_as_after_a_cold_start(self):
        """The whole panel, with and without --fresh: once the battery is
        on, every radio and the altimeter read what a real cockpit holds
        after a cold start; a saved state wins over them."""
        panel = os.path.join(SOURCE, "panels", "jetpanel.ini")
        cold = {"vemo.com": ["11800"], "vemo.nav1": ["10800"], "vemo.adf": ["100"], "vemo.xpdr": ["1200"],
                "vemo.altimeter": ["1013"]}
        for extra in ((), ("--fresh",)):
            with self.subTest(extra=extra):
                s = Server(panel=panel, extra=extra)
                try:
                    status, body = s.post("/failures", {"system": "electrical", "failed": False})
                    self.assertEqual(status, 200, body)
                    wait_for(lambda: texts(s.state(), "vemo.com") == cold["vemo.com"], what="the COM readout")
                    state = s.state()
                    for module, want in cold.items():
                        self.assertEqual(texts(state, module), want, module)
                finally:
                    s.stop()
        # A saved state wins over the cold start.
        folder = tempfile.mkdtemp(prefix="jetpanel-live-")
        saved = os.path.join(folder, "cockpit.json")
        with open(saved, "w") as f:
            f.write('{"format": "jetpanel cockpit state 1", "variables": {"TOK_COM_FREQUENCY": 8992, '
                    '"TOK_BARO_SETTING": 995}, "failed": []}')
        s = Server(panel=panel, extra=("--state", saved))
        try:
            wait_for(lambda: texts(s.state(), "vemo.com") == ["12320"], what="the saved COM")
            self.assertEqual(texts(s.state(), "vemo.altimeter"), [" 995"])
            self.assertEqual(texts(s.state(), "vemo.nav1"), ["10800"])
        finally:
            s.stop()


# ---- as an attacker would ----

def connect(port, source="127.0.0.1", timeout=5):
    """A raw connection to the server, from a loopback address of choice
    (every 127.x address reaches the server on 127.0.0.1)."""
    return socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))


def read_answer(sock, limit=64 << 20):
    """Status, header fields (lower-case names) and body of one answer, the
    body read up to its Content-Length (or the close) but never more than
    limit bytes. (None, {}, b"") when the server closed without answering."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    if b"\r\n\r\n" not in data:
        return None, {}, b""
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    fields = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        fields[k.strip().lower()] = v.strip()
    want = min(int(fields.get("content-length", limit)), limit)
    try:
        while len(body) < want:
            chunk = sock.recv(min(1 << 20, want - len(body)))
            if not chunk:
                break
            body += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return status, fields, body


def server_rss(server):
    with open("/proc/%d/status" % server.proc.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def ws_connect(port, path, origin=None):
    """A WebSocket handshake; the socket and the server's answer status."""
    sock = connect(port, timeout=10)
    key = "dGhlIHNhbXBsZSBub25jZQ=="
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n" % (path, port, key))
    if origin:
        request += "Origin: %s\r\n" % origin
    sock.sendall((request + "\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            break
        head += chunk
    return sock, int(head.split()[1]) if head else None


def ws_message(sock):
    """One message from the server (unmasked, possibly fragmented): (opcode, bytes)."""
    def exactly(n):
        out = bytearray(n)
        view, at = memoryview(out), 0
        while at < n:
            got = sock.recv_into(view[at:], n - at)
            if not got:
                raise ConnectionError("closed")
            at += got
        return bytes(out)
    opcode, data = None, b""
    while True:
        b0, b1 = exactly(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", exactly(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", exactly(8))[0]
        payload = exactly(n)
        op = b0 & 0x0F
        if op >= 8:  # control frames between fragments
            continue
        if opcode is None:
            opcode = op
        data += payload
        if b0 & 0x80:
            return opcode, data


class Attacks(unittest.TestCase):
    """What a hostile local user or web page tries: each answer costs the
    server little, and the panel keeps serving everyone else."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(SCENARIO)

    @classmethod
    def tearDownClass(cls):
        status, out = cls.server.stop()
        assert status == 0, (status, out)

    def get_frames(self, count=2, timeout=5, source="127.0.0.1"):
        """A new stream client: True once it has seen count frames."""
        try:
            sock = connect(self.server.port, source, timeout=timeout)
            sock.sendall(b"GET /frames?scale=0.5 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % self.server.port)
            seen, t0 = b"", time.time()
            while seen.count(b"event: frame") < count and time.time() - t0 < timeout:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                seen += chunk
            sock.close()
            return seen.count(b"event: frame") >= count
        except OSError:
            return False

    def still_serves(self):
        self.assertEqual(self.server.request("GET", "/state.json", timeout=5)[0], 200)
        self.assertTrue(self.get_frames(), "a new stream client gets frames")

    def test_a_hostile_dense_set_leaves_the_server_serving(self):
        # The HSI's 4x section replaced by a table of 16,000 entries, each
        # the whole section, in the compressed layout and in the plain one:
        # scale 4 draws it from its other art, says so once, and the server
        # goes on serving.
        for magic, fields in [(b"JPRESZ1\0", 5), (b"JPRES1\0\0", 4)]:
            with self.subTest(magic=magic):
                self.hostile_dense_set(magic, fields)

    def hostile_dense_set(self, magic, fields):
        folder = tempfile.mkdtemp(prefix="jetpanel-hostile-")
        try:
            for m in MODULES:
                shutil.copy(os.path.join(ARGS.modules, m + ".so"), folder)
            count = 16000
            size = 12 + count * 4 * fields
            table = magic + struct.pack("<I", count) + b"".join(
                struct.pack("<%dI" % fields, *[2, 0x1000 + i, 0, size, size][:fields]) for i in range(count))
            hostile = os.path.join(folder, "hostile.bin")
            with open(hostile, "wb") as f:
                f.write(table)
            hsi = os.path.join(folder, "Vemo.HSI.so")
            subprocess.run(["objcopy", "--update-section", ".jetpanel.res4x=" + hostile, hsi], check=True)
            s = Server(SCENARIO, modules=folder)
            try:
                sock, status = ws_connect(s.port, "/frames?scale=4", origin="http://127.0.0.1:%d" % s.port)
                self.assertEqual(status, 101)
                self.assertEqual(ws_message(sock)[0], 1, "the panel")
                self.assertEqual(ws_message(sock)[0], 2, "a whole picture")
                sock.close()
                self.assertEqual(s.get("/state.json")[0], 200)
            finally:
                s.proc.terminate()
                _, err = s.proc.communicate(timeout=10)
                shutil.rmtree(s.folder, ignore_errors=True)
            self.assertEqual(s.proc.returncode, 0, err)
            self.assertEqual(err.count("section .jetpanel.res4x) is damaged"), 1, err)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_ranges_are_not_served(self):
        s = self.server
        whole = len(s.get("/frame.png")[1])
        for ranges in [2, 1000, 2700]:
            with self.subTest(ranges=ranges):
                sock = connect(s.port)
                sock.sendall(("GET /frame.png HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nRange: bytes=%s\r\n"
                              "Connection: close\r\n\r\n" % (s.port, ",".join(["0-"] * ranges))).encode())
                status, fields, body = read_answer(sock, limit=4 * whole)
                sock.close()
                # The whole picture once (or the header refused as too
                # large), never a part, never ranges times the picture.
                self.assertIn(status, (200, 431))
                self.assertLess(int(fields.get("content-length", len(body))), 3 * whole)
                if status == 200:
                    self.assertEqual(fields["content-type"], "image/png")
                    self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n")
        self.still_serves()

    def test_a_chunked_body_is_cut_off_at_the_limit(self):
        s = self.server
        sock = connect(s.port)
        sock.sendall(b"POST /click HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n" % s.port)
        chunk = b"%x\r\n%s\r\n" % (1 << 16, b"x" * (1 << 16))
        sent = 0
        try:
            while sent < 100 << 20:
                sock.sendall(chunk)
                sent += 1 << 16
        except OSError:
            pass
        status, _, _ = read_answer(sock)
        sock.close()
        self.assertLess(sent, 8 << 20, "the server stopped reading near 4 KiB, not after %d bytes" % sent)
        self.assertIn(status, (413, None))
        self.assertLess(server_rss(s), 400 << 20)
        self.still_serves()

    def test_a_hundred_thousand_header_lines_are_refused(self):
        s = self.server
        sock = connect(s.port)
        request = b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % s.port + b"X-A: b\r\n" * 100000 + b"\r\n"
        try:
            sock.sendall(request)
        except OSError:
            pass
        status, _, _ = read_answer(sock)
        sock.close()
        self.assertIn(status, (431, 400, None))
        # Some fields too many, each one short.
        sock = connect(s.port)
        sock.sendall(b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % s.port + b"X: b\r\n" * 200 + b"\r\n")
        self.assertEqual(read_answer(sock)[0], 431)
        sock.close()
        self.assertLess(server_rss(s), 400 << 20)
        self.still_serves()

    def test_slow_clients_cost_the_others_nothing(self):
        s = self.server
        head = b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % s.port
        # 50 connections that send a header a byte at a time.
        slow = [connect(s.port) for _ in range(50)]
        for c in slow:
            c.sendall(head)
        # And a hundred more from one other address: only some are let in.
        many = []
        for _ in range(100):
            try:
                many.append(connect(s.port, "127.0.0.2"))
            except OSError:
                pass
        t0 = time.time()
        got = 0
        while time.time() - t0 < 3:
            for c in slow:
                try:
                    c.send(b"X")
                except OSError:
                    pass
            self.assertEqual(s.request("GET", "/state.json", timeout=2)[0], 200)
            got += self.get_frames(count=2, timeout=2)
            time.sleep(0.3)
        self.assertGreater(got, 0)
        refused = 0
        for c in many:
            c.settimeout(0.5)
            try:
                refused += c.recv(100).startswith(b"HTTP/1.1 503")
            except OSError:
                pass
        self.assertGreater(refused, 0, "connections over the per-address cap are refused")
        for c in many:
            c.close()
        # However slowly it comes, a request has a deadline: by 12 s every
        # slow connection has been closed.
        while time.time() - t0 < 12:
            for c in slow:
                try:
                    c.send(b"X")
                except OSError:
                    pass
            time.sleep(0.5)
        closed = 0
        for c in slow:
            c.settimeout(1)
            try:
                closed += c.recv(100) == b""
            except OSError:
                closed += 1
            c.close()
        self.assertEqual(closed, len(slow))
        self.still_serves()

    def test_requests_for_other_names_are_refused(self):
        s = self.server
        evil = "attacker.example:%d" % s.port
        cases = [
            ("GET", "/state.json", None, {"Host": evil}, 421),
            ("GET", "/frame.png", None, {"Host": evil}, 421),
            ("POST", "/control", '{"paused":true}', {"Host": evil, "Origin": "http://" + evil}, 421),
            ("POST", "/click", '{"x":5,"y":5}', {"Host": evil, "Origin": "http://" + evil}, 421),
            ("GET", "/state.json", None, {"Host": "127.0.0.1:1"}, 421),
            ("POST", "/control", '{"paused":true}', {"Origin": "http://" + evil}, 403),
            ("POST", "/select", '{"selection":0}', {"Origin": "null"}, 403),
            ("GET", "/state.json", None, {"Host": "localhost:%d" % s.port}, 200),
            ("POST", "/select", '{"selection":0}', {"Origin": "http://127.0.0.1:%d" % s.port}, 200),
        ]
        for method, path, body, headers, want in cases:
            with self.subTest(method=method, path=path, headers=headers):
                h = {"Content-Type": "application/json"} if body else {}
                h.update(headers)
                c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=10)
                c.putrequest(method, path, skip_host="Host" in h)
                for k, v in h.items():
                    c.putheader(k, v)
                c.putheader("Content-Length", str(len(body or "")))
                c.endheaders((body or "").encode())
                r = c.getresponse()
                self.assertEqual(r.status, want, r.read()[:200])
                c.close()
        # A WebSocket from another site's page is refused too.
        sock, status = ws_connect(s.port, "/frames", origin="http://" + evil)
        sock.close()
        self.assertEqual(status, 403)
        t = s.state()["time"]
        time.sleep(0.3)
        self.assertGreater(s.state()["time"], t, "no foreign request paused the panel")

    def test_streams_at_scale_4_keep_the_simulation_in_real_time(self):
        s = self.server
        stop = threading.Event()
        received = [0, 0, 0]

        def reader(i):
            # One on the WebSocket, two on server-sent events.
            try:
                if i == 0:
                    sock, status = ws_connect(s.port, "/frames?scale=4")
                else:
                    sock = connect(s.port, timeout=10)
                    sock.sendall(b"GET /frames?scale=4 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % s.port)
                sock.settimeout(10)
                tail = b""
                while not stop.is_set():
                    if i == 0:
                        ws_message(sock)
                        received[i] += 1
                    else:
                        chunk = sock.recv(1 << 20)
                        if not chunk:
                            break
                        received[i] += (tail + chunk).count(b"event: frame")
                        tail = chunk[-16:]
                sock.close()
            except (OSError, ValueError, IndexError):
                pass

        def poller():
            while not stop.is_set():
                s.request("GET", "/frame.png", timeout=10)

        readers = [threading.Thread(target=reader, args=(i,)) for i in range(3)] + \
                  [threading.Thread(target=poller) for _ in range(8)]
        for t in readers:
            t.start()
        # Two more at scale 4 that never read, their buffers small.
        stuck = []
        for path in ["/frames?scale=4", "/frames?scale=3.5"]:
            c = socket.socket()
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            c.connect(("127.0.0.1", s.port))
            c.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path.encode(), s.port))
            stuck.append(c)
        try:
            time.sleep(1.0)  # the scale-4 pictures are drawn
            w0, t0 = time.time(), s.state()["time"]
            self.assertTrue(self.get_frames(count=10, timeout=4), "a client at scale 1 keeps getting frames")
            time.sleep(max(0, 4 - (time.time() - w0)))
            w1, t1 = time.time(), s.state()["time"]
        finally:
            stop.set()
            for c in stuck:
                c.close()
            for t in readers:
                t.join(15)
        self.assertGreater((t1 - t0) / (w1 - w0), 0.8, "simulated seconds per second")
        self.assertTrue(all(n > 10 for n in received), received)

    def test_websocket_stream(self):
        s = self.server
        sock, status = ws_connect(s.port, "/frames?scale=0.5", origin="http://127.0.0.1:%d" % s.port)
        self.assertEqual(status, 101)
        op, data = ws_message(sock)
        self.assertEqual(op, 1, "the panel first, as text")
        panel = json.loads(data)
        # Drawn at the next whole scale, shared with every client there.
        self.assertEqual((panel["scale"], panel["imageWidth"]), (1, 1000))
        # The keyboard's table, from the gauges' declarations.
        self.assertTrue(panel["keys"])
        self.assertTrue(all(k["key"] in "cnat" for k in panel["keys"]), panel["keys"])
        frames = []
        while len(frames) < 3:
            op, data = ws_message(sock)
            self.assertEqual(op, 2, "frames as binary")
            n = struct.unpack("<I", data[:4])[0]
            meta = json.loads(data[4:4 + n])
            sizes = [r["size"] for r in meta["rects"]]
            self.assertEqual(4 + n + sum(sizes), len(data))
            at = 4 + n
            for size in sizes:
                self.assertEqual(data[at:at + 8], b"\x89PNG\r\n\x1a\n")
                at += size
            frames.append(meta)
        sock.close()
        self.assertEqual([r["w"] for r in frames[0]["rects"]], [1000], "the first frame is the whole picture")
        self.assertGreater(frames[2]["update"], frames[0]["update"])


class Watcher:
    """A second client that keeps watching while an attack runs: a stream
    at scale 1 counting its frames, and the simulated time against the
    wall clock."""

    def __init__(self, server):
        self.server, self.frames, self.stop = server, 0, threading.Event()
        self.thread = threading.Thread(target=self.watch)

    def watch(self):
        try:
            sock = connect(self.server.port, timeout=10)
            sock.sendall(b"GET /frames HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % self.server.port)
            tail = b""
            while not self.stop.is_set():
                chunk = sock.recv(1 << 20)
                if not chunk:
                    break
                self.frames += (tail + chunk).count(b"event: frame")
                tail = chunk[-16:]
            sock.close()
        except OSError:
            pass

    def __enter__(self):
        self.thread.start()
        time.sleep(0.5)
        self.wall0, self.time0, self.frames0 = time.time(), self.server.status()["time"], self.frames
        return self

    def __exit__(self, *exc):
        self.wall1, self.time1, self.frames1 = time.time(), self.server.status()["time"], self.frames
        self.stop.set()
        self.thread.join(15)
        return False

    def check(self, test, real_time=True):
        wall = self.wall1 - self.wall0
        test.assertGreater((self.frames1 - self.frames0) / wall, 5, "the watcher's frames per second")
        if real_time:
            test.assertGreater((self.time1 - self.time0) / wall, 0.8, "simulated seconds per second")


def raw_answer(port, request):
    """The status and header fields of the answer to one raw request."""
    sock = connect(port)
    sock.sendall(request)
    status, fields, _ = read_answer(sock)
    sock.close()
    return status, fields


class Attacks2(unittest.TestCase):
    """The attacks of the fourth round, each while a second client watches:
    a huge scale of a large panel, WebSocket clients that write but never
    read, a storm of no-op controls, a flood of inputs while paused, a
    datagram flood on the FlightGear port, and the HTTP parser's edges."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(SCENARIO)

    @classmethod
    def tearDownClass(cls):
        status, out = cls.server.stop()
        assert status == 0, (status, out)

    def test_a_large_panel_at_scale_4_is_drawn_at_the_scale_that_fits(self):
        folder = tempfile.mkdtemp(prefix="jetpanel-large-")
        with open(panel_file(folder), "rb") as f:
            text = f.read().replace(b"size = 1000, 560", b"size = 4200, 1000", 1)
        shutil.rmtree(folder, ignore_errors=True)
        large = Server(SCENARIO, panel=text)
        try:
            with Watcher(large) as w:
                sock, status = ws_connect(large.port, "/frames?scale=4")
                self.assertEqual(status, 101)
                panel = json.loads(ws_message(sock)[1])
                self.assertEqual(panel["scale"], 3)  # 4200 x 4 is past the renderer's 16384
                self.assertEqual(panel["imageWidth"], 12600)
                self.assertEqual(ws_message(sock)[0], 2)
                sock.close()
                time.sleep(2)
            w.check(self)
            self.assertIsNone(large.proc.poll(), "the server still runs")
        finally:
            status, out = large.stop()
        self.assertEqual(status, 0, out)

    def test_streams_that_never_read_lose_them_whatever_they_send(self):
        s = self.server
        stuck = []
        mask = b"\x81\x81\x01\x02\x03\x04" + bytes([ord("x") ^ 1])  # a masked 1-byte text message
        with Watcher(s) as w:
            for i in range(32):
                # WebSockets that send a message now and then, and streams
                # of server-sent events.
                c = socket.socket()
                c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                c.connect(("127.0.0.1", s.port))
                upgrade = ("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="
                           "\r\nSec-WebSocket-Version: 13\r\n") if i % 2 == 0 else ""
                c.sendall(("GET /frames?scale=4 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (s.port, upgrade)).encode())
                stuck.append(c)
            time.sleep(1)
            # Every stream slot but the watcher's is taken, or refused.
            freed, t0 = False, time.time()
            while time.time() - t0 < 40 and not freed:
                for c in stuck:
                    try:
                        c.send(mask)  # they keep writing
                    except OSError:
                        pass
                freed = self.get_ws_frame()
                if not freed:
                    time.sleep(2)
            time.sleep(2)
            closed = 0
            for c in stuck:
                try:
                    c.settimeout(5)
                    while c.recv(1 << 20):
                        pass
                    closed += 1
                except OSError:
                    closed += 1 if not isinstance(sys.exc_info()[1], socket.timeout) else 0
                c.close()
        self.assertTrue(freed, "a new viewer gets frames once the stuck readers' writes time out")
        self.assertLess(time.time() - t0, 35)
        self.assertEqual(closed, 32, "every stuck stream was closed by the server")
        w.check(self)

    def get_ws_frame(self):
        try:
            sock, status = ws_connect(self.server.port, "/frames")
            if status != 101:
                sock.close()
                return False
            sock.settimeout(5)
            ok = ws_message(sock)[0] == 1 and ws_message(sock)[0] == 2
            sock.close()
            return ok
        except (OSError, ConnectionError):
            return False

    def test_a_storm_of_controls_that_change_nothing_is_not_broadcast(self):
        s = self.server
        with Watcher(s) as w:
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=10)
            t0 = time.time()
            sent = 0
            while time.time() - t0 < 3:
                c.request("POST", "/control", body='{"paused": false}',
                          headers={"Content-Type": "application/json"})
                r = c.getresponse()
                r.read()
                self.assertEqual(r.status, 200)
                sent += 1
            c.close()
        w.check(self)
        self.assertGreater(sent, 200)
        # The watcher got about a frame an update, not a message a POST.
        self.assertLess(w.frames1 - w.frames0, 18 * (w.wall1 - w.wall0) + 10)

    def test_a_flood_of_inputs_while_paused_is_refused_once_the_queue_is_full(self):
        s = self.server
        self.assertEqual(s.post("/control", {"paused": True})[0], 200)
        try:
            rss0 = server_rss(s)
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=10)
            statuses = {}
            for _ in range(3000):
                c.request("POST", "/failures", body='{"system": "electrical", "failed": true}',
                          headers={"Content-Type": "application/json"})
                r = c.getresponse()
                r.read()
                statuses[r.status] = statuses.get(r.status, 0) + 1
            c.close()
            self.assertEqual(statuses.get(200), 1024, statuses)
            self.assertEqual(statuses.get(503), 3000 - 1024, statuses)
            self.assertLess(server_rss(s) - rss0, 32 << 20)
        finally:
            self.assertEqual(s.post("/control", {"paused": False})[0], 200)
            s.post("/failures", {"system": "electrical", "failed": False})
        with Watcher(s) as w:
            time.sleep(1.5)
        w.check(self)

    def test_http_edges(self):
        port = self.server.port
        host = b"Host: 127.0.0.1:%d\r\n" % port
        # HTTP/1.0 asking to keep the connection is told so, and kept.
        sock = connect(port)
        for _ in range(2):
            sock.sendall(b"GET /status.json HTTP/1.0\r\n" + host + b"Connection: keep-alive\r\n\r\n")
            status, fields, _ = read_answer(sock)
            self.assertEqual(status, 200)
            self.assertEqual(fields.get("connection", "").lower(), "keep-alive")
        sock.close()
        cases = [
            (b"GET /status.json HTTP/1.1\r\n" + host + host + b"\r\n", 400),
            (b"POST /control HTTP/1.1\r\n" + host + b"Origin: http://127.0.0.1:%d\r\nOrigin: http://evil.example\r\n"
             b"Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"paused\":false}" % port, 400),
            (b"POST /control HTTP/1.1\r\n" + host + b"Content-Type: application/json\r\nTransfer-Encoding: xchunked"
             b"\r\n\r\n10\r\n{\"paused\":false}\r\n0\r\n\r\n", 501),
            (b"POST /control HTTP/1.1\r\n" + host + b"Content-Type: application/jsonfoo\r\nContent-Length: 16\r\n"
             b"\r\n{\"paused\":false}", 415),
            (b"POST /control HTTP/1.1\r\n" + host + b"Content-Type: Application/JSON; charset=utf-8\r\n"
             b"Content-Length: 16\r\n\r\n{\"paused\":false}", 200),
        ]
        for request, expected in cases:
            with self.subTest(request=request[:60]):
                self.assertEqual(raw_answer(port, request)[0], expected)

    def test_busy_addresses_leave_room_for_a_new_one(self):
        s = self.server
        held = []
        try:
            # Four addresses take every connection they may (64 each).
            for a in range(4):
                for _ in range(64):
                    try:
                        c = connect(s.port, "127.0.0.%d" % (10 + a), timeout=5)
                        held.append(c)
                    except OSError:
                        break
            time.sleep(0.3)
            self.assertTrue(self.get_frames_from("127.0.0.99"), "a fifth address is served")
        finally:
            for c in held:
                c.close()

    def get_frames_from(self, source):
        try:
            sock = connect(self.server.port, source, timeout=5)
            sock.sendall(b"GET /frames HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % self.server.port)
            seen, t0 = b"", time.time()
            while b"event: frame" not in seen and time.time() - t0 < 5:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                seen += chunk
            sock.close()
            return b"event: frame" in seen
        except OSError:
            return False


class FeedFlood(unittest.TestCase):
    """A flood of large datagrams, every line of them dropped, on the
    FlightGear port: the simulation keeps real time and a viewer its
    frames."""

    def test_a_datagram_flood_costs_the_simulation_nothing(self):
        port = free_port()
        server = Server(source=["--flightgear", "127.0.0.1:%d" % port])
        stop = threading.Event()

        def flood():
            junk = (b"x" * 70 + b"\n") * 200  # 14 KB of lines that are dropped
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                while not stop.is_set():
                    try:
                        u.sendto(junk, ("127.0.0.1", port))
                    except OSError:
                        pass

        floods = [threading.Thread(target=flood) for _ in range(2)]
        try:
            for f in floods:
                f.start()
            with Watcher(server) as w:
                time.sleep(4)
            w.check(self)
        finally:
            stop.set()
            for f in floods:
                f.join(5)
            status, out = server.stop()
        self.assertEqual(status, 0, out)


def importable(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--panelhost", required=True)
    p.add_argument("--modules", required=True)
    p.add_argument("--fixtures", help="the test fixtures' module folder (the western gauge)")
    p.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    p.add_argument("--chromedriver", default=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    p.add_argument("which", choices=["browser", "http", "attacks"])
    ARGS, rest = p.parse_known_args()
    if ARGS.which == "browser":
        # Without the browser there is nothing to test here; ctest shows the
        # test as skipped with this line (scripts/setup.sh installs them).
        missing = [what for what, ok in [
            ("chromium", os.access(ARGS.chromium, os.X_OK)),
            ("chromium-driver", os.access(ARGS.chromedriver, os.X_OK)),
            ("python3-selenium", importable("selenium"))] if not ok]
        if missing:
            print("skipped: the browser tests need " + ", ".join(missing) + " (scripts/setup.sh installs them)")
            sys.exit(77)
    missing = [m for m in MODULES if not have(m)]
    if missing:
        sys.exit("FAILED: the test panel's modules are not built in %s: %s" % (ARGS.modules, ", ".join(missing)))
    loader = unittest.TestLoader()
    if rest:  # test names to run, or parts of them
        loader.testNamePatterns = ["*%s*" % r for r in rest]
    classes = {"browser": [Browser, Density, Views, FeedPage, Reach, Cockpit],
               "http": [Http, FreePlay, EveryAddress, Signals] + ([Western] if ARGS.fixtures else []),
               "attacks": [Attacks, Attacks2, FeedFlood]}[ARGS.which]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    if rest and not suite.countTestCases():
        sys.exit("no test matches " + " ".join(rest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    for test, why in result.skipped:
        print("FAILED: %s skipped itself (%s): a check left out is not a pass" % (test.id(), why))
    sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)


if __name__ == "__main__":
    main()
