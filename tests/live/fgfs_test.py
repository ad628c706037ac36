#!/usr/bin/python3
"""The panel with a real FlightGear, end to end: fgfs (under Xvfb) sends the
panel's readings over the project's protocol, panelhost serves the live
panel, a click on the panel's COM knob goes back to FlightGear, and
FlightGear's own property server (telnet) shows the new frequency.

  fgfs_test.py --panelhost BIN --modules DIR [--protocol-dir DIR]

Exits 77 (skipped), saying why, where FlightGear or Xvfb is not installed,
or where FlightGear's Protocol/ folder lacks jetpanel.xml and cannot be
written. FlightGear needs a minute or two to start under a software
renderer, so the test waits up to --wait seconds for the first packet.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def free_port(kind=socket.SOCK_DGRAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fg_root(fgfs):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([fgfs, "--version"], capture_output=True, text=True, env=env, timeout=60).stdout
    m = re.search(r"^FG_ROOT=(.*)$", out, re.M)
    return m.group(1).strip() if m else None


class Telnet:
    """FlightGear's property server, in its raw data mode."""

    def __init__(self, port, deadline):
        while True:
            try:
                # FlightGear under a software renderer on a busy machine can
                # stall for many seconds: give its answers time.
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("FlightGear's property server never answered")
                time.sleep(1)
        self.file = self.sock.makefile("rw", newline="\r\n")
        self.command("data")

    def command(self, text):
        self.file.write(text + "\r\n")
        self.file.flush()

    def get(self, path):
        self.command("get " + path)
        line = self.file.readline().strip()
        m = re.search(r"'([^']*)'", line)  # the prompt mode's answer, should data mode be ignored
        return m.group(1) if m else line


class Panel:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            c.request(method, path, body=body, headers={"Content-Type": "application/json"} if body else {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def state(self):
        status, body = self.request("GET", "/state.json")
        return json.loads(body) if status == 200 else None

    def description(self):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request("GET", "/frames")
        r = c.getresponse()
        seen = b""
        while b"\n\n" not in seen:
            seen += r.read1(65536)
        c.close()
        return json.loads(seen.split(b"\n\n")[0].decode().split("data: ", 1)[1])


def com_digits(state):
    for g in state["gauges"]:
        if g["module"] == "vemo.com":
            return "".join(e["text"] for e in g["show"]["elements"] if e["kind"] == "string")
    raise KeyError("vemo.com")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--panelhost", required=True)
    ap.add_argument("--modules", required=True)
    ap.add_argument("--wait", type=float, default=300)
    args = ap.parse_args()

    # fgfs on PATH, else Debian's /usr/games (not on root's PATH); FGFS=PROGRAM
    # names it, and FGFS= (empty) tries the test as a machine without it.
    if "FGFS" in os.environ:
        fgfs = shutil.which(os.environ["FGFS"]) if os.environ["FGFS"] else None
    else:
        fgfs = shutil.which("fgfs") or ("/usr/games/fgfs" if os.access("/usr/games/fgfs", os.X_OK) else None)
    if not fgfs:
        skip("FlightGear is not installed (Debian: apt-get install flightgear xvfb); scripts/fly.sh offers it")
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed (Debian: apt-get install xvfb)")
    if not os.path.exists(os.path.join(args.modules, "vemo.com.so")):
        sys.exit("FAILED: the COM tuner (vemo.com) is not built in " + args.modules)
    root = fg_root(fgfs)
    if not root or not os.path.isdir(os.path.join(root, "Protocol")):
        skip("fgfs --version names no FG_ROOT with a Protocol/ folder")
    protocol = os.path.join(root, "Protocol", "jetpanel.xml")
    ours = os.path.join(SOURCE, "flightgear", "jetpanel.xml")
    if not os.path.exists(protocol) or open(protocol, "rb").read() != open(ours, "rb").read():
        try:
            shutil.copyfile(ours, protocol)
        except OSError as e:
            skip("cannot put jetpanel.xml into %s (%s): run scripts/fly.sh once, as root" % (protocol, e))

    feed, back, telnet = free_port(), free_port(), free_port(socket.SOCK_STREAM)
    work = tempfile.mkdtemp(prefix="jetpanel-fgfs-")
    procs = []
    try:
        display = ":%d" % (100 + os.getpid() % 400)
        procs.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "800x600x24"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_RUNTIME_DIR=work)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        fg_log = open(os.path.join(work, "fgfs.log"), "w")
        launcher = ["dbus-run-session", "--"] if shutil.which("dbus-run-session") else []
        procs.append(subprocess.Popen(
            launcher + [fgfs, "--aircraft=c172p", "--airport=KSFO", "--com1=121.9", "--disable-sound",
                        "--disable-terrasync", "--disable-splash-screen", "--disable-random-objects",
                        "--disable-ai-models", "--disable-clouds", "--fog-fastest", "--timeofday=noon",
                        "--geometry=640x480", "--telnet=%d" % telnet,
                        "--generic=socket,out,10,127.0.0.1,%d,udp,jetpanel" % feed,
                        "--generic=socket,in,10,127.0.0.1,%d,udp,jetpanel" % back],
            stdout=fg_log, stderr=subprocess.STDOUT, env=env))
        host = subprocess.Popen(
            [args.panelhost, "run", os.path.join(SOURCE, "panels", "jetpanel.ini"), "--modules", args.modules,
             "--skip-missing", "--flightgear", str(feed), "--send", "127.0.0.1:%d" % back, "--serve", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        procs.append(host)
        m = None
        for _ in range(20):
            line = host.stdout.readline()
            print(line.rstrip())
            m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if m or not line:
                break
        if not m:
            raise RuntimeError("panelhost did not say where it serves")
        # The feed's messages keep coming; read them so the pipe never fills.
        threading.Thread(target=lambda: [print(l.rstrip()) for l in host.stdout], daemon=True).start()
        panel = Panel(int(m.group(1)))

        # FlightGear's values reach the panel: COM1 121.90 in the COM readout.
        deadline = time.time() + args.wait
        while True:
            state = panel.state()
            if state and "12190" in com_digits(state):
                break
            if procs[1].poll() is not None:
                raise RuntimeError("fgfs ended (%s): see its log above" % procs[1].returncode)
            if time.time() > deadline:
                raise RuntimeError("no FlightGear values on the panel after %g s" % args.wait)
            time.sleep(1)
        print("FlightGear's COM1 121.90 is on the panel")

        # A click on the COM knob's step-up half reaches FlightGear.
        fg = Telnet(telnet, deadline)
        before = float(fg.get("/instrumentation/comm[0]/frequencies/selected-mhz"))
        gauge = [g for g in panel.description()["gauges"] if g["module"] == "vemo.com"][0]
        up = [a for a in gauge["areas"] if a["child"] and a["cursor"] == 1][0]["box"]
        status, body = panel.request("POST", "/click",
                                     json.dumps({"x": up[0] + up[2] / 2, "y": up[1] + up[3] / 2}))
        if status != 200:
            raise RuntimeError("the click was refused: %d %s" % (status, body[:200]))
        print("clicked", json.loads(body).get("event"))
        deadline = time.time() + 90
        while True:
            now = float(fg.get("/instrumentation/comm[0]/frequencies/selected-mhz"))
            if abs(now - before) > 1e-6:
                break
            if time.time() > deadline:
                raise RuntimeError("FlightGear's COM1 stayed at %g after the click" % before)
            time.sleep(0.5)
        print("FlightGear's COM1 went from %.3f to %.3f" % (before, now))
        return 0
    except Exception as e:
        print("FAILED:", e)
        try:
            print("".join(open(os.path.join(work, "fgfs.log")).readlines()[-30:]))
        except OSError:
            pass
        return 1
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
