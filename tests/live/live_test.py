#!/usr/bin/python3
"""The live panel, served by panelhost run ... --serve and driven as a user
would: in a real headless chromium (Selenium with chromium-driver), and over
plain HTTP for the endpoints' answers to bad requests and many clients.

  live_test.py --panelhost BIN --modules DIR (browser|http|attacks)

Gauges that are not built yet (the COM tuner, the navigation source
selector, the TACAN tuner) are left out of the test panel and their checks
are skipped, saying so; they run once the module files exist.
"""

import argparse
import http.client
import json
import os
import re
import shutil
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


def have(module):
    return os.path.exists(os.path.join(ARGS.modules, module + ".so"))


def panel_file(folder):
    """A panel of the gauges that exist: the flight instruments always, the
    COM tuner and navigation source selector when built, and window 300
    (the TACAN tuner's, when built) hidden at start."""
    lines = ["[panel]", "size = 1000, 560", "colour = 0x2B2F33", "",
             "[window]", "id = 300", "position = 700, 330", "size = 290, 220", "visible = no",
             "colour = 0x101418", "",
             "[gauge]", "module = vemo.ias", "name = vemo.ias", "position = 10, 10", "width = 300", "",
             "[gauge]", "module = vemo.altimeter", "name = vemo Altimeter", "position = 330, 10", "width = 300", "",
             "[gauge]", "module = Vemo.HSI", "name = vemo.hsi", "position = 650, 10", "width = 300", ""]
    if have("vemo.com"):
        lines += ["[gauge]", "module = vemo.com", "name = vemo Radio Tuner", "position = 10, 330",
                  "width = 300", ""]
    if have("Vemo.NAVSEL"):
        lines += ["[gauge]", "module = Vemo.NAVSEL", "name = vemo.navsel", "position = 340, 360",
                  "width = 300", ""]
    if have("vemo.tacan"):
        lines += ["[gauge]", "module = vemo.tacan", "name = vemo TACAN Tuner", "window = 300",
                  "position = 710, 340", "width = 270", ""]
    path = os.path.join(folder, "live.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


class Server:
    """panelhost serving the test panel on a free loopback port."""

    def __init__(self, scenario):
        self.folder = tempfile.mkdtemp(prefix="jetpanel-live-")
        panel = panel_file(self.folder)
        self.proc = subprocess.Popen(
            [ARGS.panelhost, "run", panel, "--scenario", scenario, "--modules", ARGS.modules, "--serve", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("panelhost did not say where it serves: %r %s" % (line, self.proc.stderr.read()))
        self.port = int(m.group(1))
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


SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "steady.flight")


# ---- in the browser ----

class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        cls.server = Server(SCENARIO)
        cls.profile = tempfile.mkdtemp(prefix="jetpanel-chromium-")
        o = webdriver.ChromeOptions()
        o.binary_location = ARGS.chromium
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + cls.profile, "--window-size=1000,560"]:
            o.add_argument(flag)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        cls.driver = webdriver.Chrome(service=Service(executable_path=ARGS.chromedriver), options=o)
        cls.driver.set_script_timeout(20)
        # The page at one device pixel per panel pixel, so that its canvas
        # can be compared with /frame.png.
        cls.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   {"width": 1000, "height": 560, "deviceScaleFactor": 1, "mobile": False})
        cls.driver.get(cls.server.url)
        cls.wait(lambda: cls.js("return jetpanel.ready && jetpanel.panel && jetpanel.panel.scale === 1"), timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.server.stop()

    @classmethod
    def js(cls, script, *args):
        return cls.driver.execute_script(script, *args)

    @classmethod
    def wait(cls, condition, timeout=10, what="the page"):
        deadline = time.time() + timeout
        while True:
            v = condition()
            if v:
                return v
            if time.time() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.05)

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
        if not have("vemo.com"):
            self.skipTest("vemo.com is not built yet: the COM knob check runs once the module exists")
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
        if not have("vemo.com"):
            self.skipTest("vemo.com is not built yet: the COM keyboard check runs once the module exists")
        from selenium.webdriver.common.action_chains import ActionChains
        before = texts(self.server.state(), "vemo.com")[0]
        ActionChains(self.driver).send_keys("c").perform()
        self.wait(lambda: self.js("return jetpanel.selection === 4"), what="the COM selection")
        shown = [e for e in gauge_state(self.server.state(), "vemo.com")["show"]["elements"] if e["kind"] == "string"]
        self.assertEqual(shown[0]["highlighted"], [0, 1, 2])
        ActionChains(self.driver).send_keys("+").perform()
        self.wait(lambda: texts(self.server.state(), "vemo.com")[0] != before, what="the COM step")
        self.assertEqual(int(texts(self.server.state(), "vemo.com")[0][:3]), (int(before[:3]) - 118 + 1) % 19 + 118)
        ActionChains(self.driver).send_keys("-").send_keys("\ue00c").perform()  # then Escape
        self.wait(lambda: self.js("return jetpanel.selection === 0"), what="the selection cleared")
        self.assertEqual(texts(self.server.state(), "vemo.com")[0], before)

    def test_vor_tac_button_toggles_window_300(self):
        if not have("Vemo.NAVSEL"):
            self.skipTest("Vemo.NAVSEL is not built yet: the window 300 check runs once the module exists")
        g = self.areas("Vemo.NAVSEL")
        handler = [a for a in g["areas"] if a["child"]][1]["box"]  # the VOR/TAC button
        box = [700, 330, 290, 220]
        shown = self.js("return jetpanel.windows.includes(300)")
        pixels = self.canvas_box(box)
        answer = self.click(handler[0] + handler[2] / 2, handler[1] + handler[3] / 2)
        self.assertEqual(answer["windowsToggled"], [300])
        self.wait(lambda: self.js("return jetpanel.windows.includes(300)") != shown, what="window 300")
        if have("vemo.tacan"):
            self.settle("vemo.tacan")
        self.assertEqual(self.page_matches_frame(box), 0)
        self.assertNotEqual(self.canvas_box(box), pixels)
        self.click(handler[0] + handler[2] / 2, handler[1] + handler[3] / 2)
        self.wait(lambda: self.js("return jetpanel.windows.includes(300)") == shown, what="window 300 again")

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
            ("GET", "/frames?scale=0.3", None, {}, 400),
            ("GET", "/frames?scale=9", None, {}, 400),
            ("GET", "/frames?scale=abc", None, {}, 400),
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
        t = s.state()["time"]
        time.sleep(0.4)
        self.assertEqual(s.state()["time"], t, "simulated time stands still while paused")
        self.assertEqual(s.post("/click", {"x": 5, "y": 5})[0], 409)
        self.assertEqual(s.post("/control", {"paused": False})[0], 200)
        time.sleep(0.4)
        self.assertGreater(s.state()["time"], t)
        self.assertLess(s.state()["time"], t + 1.0, "the paused time is not made up")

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
    suite = unittest.TestLoader().loadTestsFromTestCase(
        {"browser": Browser, "http": Http, "attacks": Attacks}[ARGS.which])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
