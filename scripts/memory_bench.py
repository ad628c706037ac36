#!/usr/bin/python3
"""What the panel costs in memory and at start: panelhost serves the demo
flight; its resident memory (VmRSS) is read while one WebSocket client
watches at each scale (a server of its own each), while 20 streams watch (scales 1 to 4 of the panel
and of each of its four views), and 10 s after they have all closed; the
modules folder's size; and the wall-clock time of a picture of the panel
at scales 1 and 4 from start (`panelhost render --panel`, best of 3).
Prints one JSON line.
  scripts/memory_bench.py PANELHOST MODULE_DIR"""
import json, os, re, socket, struct, subprocess, sys, tempfile, threading, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
panelhost, modules = sys.argv[1], sys.argv[2]
panel = os.path.join(root, "panels", "jetpanel.ini")
VIEWS = ["flight", "engine", "radios", "tacan"]


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024  # MiB
    return 0


class Stream:
    """A WebSocket client that reads every message on a thread of its own."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, port, port)).encode())
        self.bytes = 0
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        try:
            while True:
                chunk = self.sock.recv(1 << 16)
                if not chunk:
                    return
                self.bytes += len(chunk)
        except OSError:
            return

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def serve():
    p = subprocess.Popen([panelhost, "run", panel, "--scenario", os.path.join(root, "panels", "demo-flight.flight"),
                          "--modules", modules, "--serve", "0"], stdout=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+)/", p.stdout.readline()).group(1))
    threading.Thread(target=p.stdout.read, daemon=True).start()
    return p, port


def watch(port, pid, paths, seconds=8):
    """The largest resident memory while the streams watch."""
    streams = [Stream(port, path) for path in paths]
    most, end = 0, time.time() + seconds
    while time.time() < end:
        most = max(most, rss(pid))
        time.sleep(0.2)
    for s in streams:
        s.close()
    return most, all(s.bytes > 0 for s in streams)


def first_frame(scale):
    best = None
    with tempfile.TemporaryDirectory() as d:
        for _ in range(3):
            t = time.time()
            subprocess.run([panelhost, "render", "--panel", panel, "--modules", modules, "--scale", str(scale), "-o",
                            os.path.join(d, "x.png")], check=True, stderr=subprocess.DEVNULL)
            took = time.time() - t
            best = took if best is None else min(best, took)
    return best


out = {"modules_mb": sum(os.path.getsize(os.path.join(modules, f)) for f in os.listdir(modules)) / 1e6}
for scale in (1, 4):
    out["first_frame_s_%d" % scale] = first_frame(scale)
# One client at each scale, each on a server of its own.
for scale in (1, 2, 3, 4):
    served, port = serve()
    try:
        time.sleep(2)
        out["scale_%d_mib" % scale], out["scale_%d_ok" % scale] = watch(port, served.pid, ["/frames?scale=%d" % scale])
    finally:
        served.terminate()
        served.wait()
served, port = serve()
try:
    time.sleep(2)
    watch(port, served.pid, ["/frames?scale=1"], 3)  # scale 1 is kept drawn for /frame.png
    time.sleep(2)
    out["before_streams_mib"] = rss(served.pid)
    paths = ["/frames?scale=%d" % s for s in (1, 2, 3, 4)]
    paths += ["/frames?scale=%d&view=%s" % (s, v) for s in (1, 2, 3, 4) for v in VIEWS]
    out["streams_20_mib"], out["streams_20_ok"] = watch(port, served.pid, paths)
    time.sleep(10)
    out["after_streams_mib"] = rss(served.pid)
finally:
    served.terminate()
    served.wait()
print(json.dumps(out))
