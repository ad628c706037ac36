#!/usr/bin/python3
"""scripts/fly.sh with its own defaults and a real FlightGear, for minutes:
fgfs (under Xvfb, software rendering) keeps running past the point where a
start that does not hold crashes, its packets reach the panel, and the feed
is seldom shown lost once they flow. Only the ports are the test's (free
ones); every FlightGear option is fly.sh's.

  fly_fgfs_test.py --panelhost BIN [--seconds N]

Prints how long FlightGear ran and the share of the time the feed was
shown lost once packets flowed. Exits 77 (skipped), saying why, where
FlightGear or Xvfb is not installed; FGFS=PROGRAM names the fgfs, FGFS=
(empty) tries it as on a machine without one.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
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


def feed_status(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        c.request("GET", "/status.json")
        r = c.getresponse()
        return json.loads(r.read()).get("feed") if r.status == 200 else None
    except (OSError, ValueError):
        return None
    finally:
        c.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--panelhost", required=True)
    ap.add_argument("--seconds", type=float, default=200, help="how long FlightGear must keep running")
    args = ap.parse_args()

    if "FGFS" in os.environ:
        fgfs = shutil.which(os.environ["FGFS"]) if os.environ["FGFS"] else None
    else:
        fgfs = shutil.which("fgfs") or ("/usr/games/fgfs" if os.access("/usr/games/fgfs", os.X_OK) else None)
    if not fgfs:
        skip("FlightGear is not installed (Debian: apt-get install flightgear xvfb dbus); scripts/fly.sh offers it")
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed (Debian: apt-get install xvfb)")

    work = tempfile.mkdtemp(prefix="jetpanel-fly-fgfs-")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME")}
    env.update(HOME=work, XDG_STATE_HOME=os.path.join(work, "state"), XDG_RUNTIME_DIR=work,
               FLY_LOGS=os.path.join(work, "logs"), PANELHOST=args.panelhost, FGFS=fgfs)
    command = [os.path.join(SOURCE, "scripts", "fly.sh"), "--headless", "--serve", str(free_port(socket.SOCK_STREAM)),
               "--feed", str(free_port()), "--input", str(free_port())]
    print(" ".join(command))
    fly = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, start_new_session=True)
    lines = []

    def read():
        for line in fly.stdout:
            lines.append(line.rstrip())
            print(line.rstrip(), flush=True)

    threading.Thread(target=read, daemon=True).start()
    start = time.time()
    try:
        port = None
        while port is None and time.time() - start < 60:
            for line in list(lines):
                m = re.search(r"serving the live panel at http://127\.0\.0\.1:(\d+)/", line)
                port = port or (m and int(m.group(1)))
            if fly.poll() is not None:
                break
            time.sleep(0.2)
        if not port:
            raise RuntimeError("the panel did not say where it serves")
        flowing = lost = 0
        first = None
        while time.time() - start < args.seconds:
            if any("FlightGear ended" in l for l in lines):
                raise RuntimeError("FlightGear ended after %.0f s" % (time.time() - start))
            if fly.poll() is not None:
                raise RuntimeError("fly.sh ended (%s)" % fly.returncode)
            feed = feed_status(port)
            if feed and feed.get("everReceived"):
                first = first or time.time() - start
                flowing += 1
                lost += not feed["receiving"]
            time.sleep(1)
        ran = time.time() - start
        if not flowing:
            raise RuntimeError("no FlightGear packet reached the panel in %.0f s" % ran)
        print("FlightGear ran %.0f s with fly.sh's defaults; packets from %.0f s on; the feed shown lost in "
              "%d of %d samples (%.0f %%) since" % (ran, first, lost, flowing, 100.0 * lost / flowing))
        return 0
    except RuntimeError as e:
        print("FAILED:", e)
        return 1
    finally:
        try:
            os.killpg(fly.pid, signal.SIGINT)
            fly.wait(timeout=40)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(fly.pid, signal.SIGKILL)
            fly.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
