#!/usr/bin/python3
"""scripts/fly.sh's care of what it starts, with stand-ins for fgfs, Xvfb
and panelhost (the real dbus-run-session where it is installed): Ctrl-C,
SIGTERM and SIGHUP stop every process it started, an fgfs that ignores
SIGINT and SIGTERM included; a FlightGear that crashes is reported with the
tail of its log while the panel stays up; a panel that cannot start ends it
with a non-zero status naming the panel; the protocol goes to a folder of
the user's own; software rendering starts FlightGear light; --fg-host
starts no fgfs and points the panel at the other PC.

  fly_test.py
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

FGFS = r"""#!/bin/bash
printf '%s\n' "$@" > "$STUB/fgfs.args"
echo $$ > "$STUB/fgfs.pid"
trap '' INT  # as FlightGear does
[ "${STUB_FGFS_IGNORE_TERM:-0}" = 1 ] && trap '' TERM
for i in $(seq 1 30); do echo "stand-in frame $i"; done
if [ "${STUB_FGFS:-run}" = crash ]; then sleep 1; kill -SEGV $$; fi
while :; do sleep 0.1; done
"""
XVFB = r"""#!/bin/bash
echo $$ > "$STUB/xvfb.pid"
exec sleep 1000
"""
PANELHOST = r"""#!/bin/bash
printf '%s\n' "$@" > "$STUB/panel.args"
echo $$ > "$STUB/panel.pid"
if [ "${STUB_PANEL:-run}" = fail ]; then echo "panelhost: 127.0.0.1:8080: address in use" >&2; exit 1; fi
echo "panelhost: serving the live panel at http://127.0.0.1:8080/ (Ctrl-C stops)"
exec sleep 1000
"""

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Fly:
    def __init__(self, work, args=(), env=None, ignore_int=False):
        self.stub = tempfile.mkdtemp(dir=work)
        home = os.path.join(self.stub, "home")
        os.makedirs(home)
        bindir = os.path.join(self.stub, "bin")
        os.makedirs(bindir)
        for name, text in (("fgfs", FGFS), ("Xvfb", XVFB), ("panelhost", PANELHOST)):
            path = os.path.join(bindir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        e = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME")}
        e.update(PATH=bindir + ":" + os.environ["PATH"], HOME=home, STUB=self.stub,
                 PANELHOST=os.path.join(bindir, "panelhost"), FLY_STOP_GRACE="2",
                 FLY_LOGS=os.path.join(self.stub, "logs"))
        e.update(env or {})
        self.home = home
        self.out = open(os.path.join(self.stub, "out"), "w+")
        self.err = open(os.path.join(self.stub, "err"), "w+")
        self.proc = subprocess.Popen([os.path.join(SOURCE, "scripts", "fly.sh")] + list(args), env=e,
                                     stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL,
                                     preexec_fn=(lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
                                     if ignore_int else None)

    def file(self, name):
        path = os.path.join(self.stub, name)
        return open(path).read() if os.path.exists(path) else None

    def text(self):
        self.out.flush()
        self.err.flush()
        return open(self.out.name).read() + open(self.err.name).read()

    def started(self, fgfs=True):
        return wait_for(lambda: self.file("panel.pid") and (not fgfs or self.file("fgfs.pid")), 20)

    def kill(self):
        # A test that failed still leaves nothing running.
        for p in descendants(self.proc.pid) + [self.proc.pid]:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        self.proc.wait()

    def finish(self, seconds=20):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            return None


def main():
    work = tempfile.mkdtemp(prefix="jetpanel-fly-")
    protocol = open(os.path.join(SOURCE, "flightgear", "jetpanel.xml"), "rb").read()

    # Each stopping signal stops everything; an fgfs deaf to TERM is killed;
    # SIGINT works even where fly.sh was started with it ignored (nohup, or
    # in the background of a script).
    for sig, status, args, env, ignore in ((signal.SIGINT, 130, [], {}, False),
                                           (signal.SIGINT, 130, [], {}, True),
                                           (signal.SIGTERM, 143, [], {"STUB_FGFS_IGNORE_TERM": "1"}, False),
                                           (signal.SIGHUP, 129, ["--full"], {}, False)):
        name = signal.Signals(sig).name + (" (ignored at the start)" if ignore else "")
        fly = Fly(work, args, env, ignore)
        if not check(fly.started(), name + ": fly.sh started fgfs and the panel\n" + fly.text()):
            fly.kill()
            continue
        # dbus-run-session's daemon comes up a moment after the others.
        wait_for(lambda: len(descendants(fly.proc.pid)) >= 4, 10)
        tree = descendants(fly.proc.pid)
        check(len(tree) >= 4, "%s: Xvfb, the session bus, fgfs and the panel run (%d processes)" % (name, len(tree)))
        fly.proc.send_signal(sig)
        code = fly.finish()
        check(code == status, "%s: exit status %s, expected %d" % (name, code, status))
        wait_for(lambda: not [p for p in tree if alive(p)], 10)
        left = [p for p in tree if alive(p)]
        check(not left, "%s: nothing it started is left running (left: %s)" % (name, left))
        check("stopped by %s" % signal.Signals(sig).name in fly.text(),
              "%s: it says what stopped it\n%s" % (name, fly.text()))
        args_fg = (fly.file("fgfs.args") or "").split("\n")
        data = os.path.join(fly.home, ".local", "share", "jetpanel", "flightgear")
        check("--data=" + data in args_fg, name + ": fgfs gets the protocol's folder with --data")
        copied = os.path.join(data, "Protocol", "jetpanel.xml")
        check(os.path.exists(copied) and open(copied, "rb").read() == protocol,
              name + ": the protocol is in the user's own folder")
        light = "--disable-clouds" in args_fg and "--geometry=640x480" in args_fg
        check(light == (sig != signal.SIGHUP), name + ": light options under Xvfb, none with --full")

    # FlightGear crashes: reported with its log's tail; the panel stays up.
    fly = Fly(work, [], {"STUB_FGFS": "crash"})
    check(fly.started(), "crash: started")
    reported = wait_for(lambda: "FlightGear ended (killed by SIGSEGV)" in fly.text(), 20)
    check(reported, "crash: the crash is reported\n" + fly.text())
    # The tail follows the line that reports the crash, a moment later.
    tail = wait_for(lambda: "stand-in frame 30" in fly.text() and
                    os.path.join(fly.stub, "logs", "fgfs.log") in fly.text(), 20)
    check(tail, "crash: with the tail of the log and its path\n" + fly.text())
    panel = int(fly.file("panel.pid") or 0)
    time.sleep(0.5)
    check(fly.proc.poll() is None and panel and alive(panel), "crash: fly.sh and the panel keep running")
    tree = descendants(fly.proc.pid)
    fly.proc.send_signal(signal.SIGINT)
    check(fly.finish() == 130, "crash: Ctrl-C then ends it, non-zero")
    check("before that, FlightGear ended" in fly.text(), "crash: the end names the crash")
    check(wait_for(lambda: not [p for p in tree if alive(p)], 10), "crash: nothing left running")

    # The panel cannot start (its port is taken): fly.sh ends, naming it.
    fly = Fly(work, [], {"STUB_PANEL": "fail"})
    code = fly.finish()
    check(code not in (0, None), "panel fails: non-zero exit (%s)" % code)
    check("the panel (panelhost) ended (exit status 1)" in fly.text(), "panel fails: named\n" + fly.text())
    fgfs = int(fly.file("fgfs.pid") or 0)
    check(not fgfs or wait_for(lambda: not alive(fgfs), 10), "panel fails: fgfs is stopped too")

    # FlightGear on another PC.
    fly = Fly(work, ["--fg-host", "192.0.2.7"])
    check(fly.started(fgfs=False), "--fg-host: the panel starts")
    panel_args = (fly.file("panel.args") or "").split("\n")
    check(panel_args[panel_args.index("--flightgear") + 1] == "0.0.0.0:5500" and
          panel_args[panel_args.index("--send") + 1] == "192.0.2.7:5501",
          "--fg-host: the panel takes the feed from the network and sends to the other PC: %s" % panel_args)
    check(fly.file("fgfs.pid") is None, "--fg-host: no fgfs here")
    check(wait_for(lambda: "fgfs --aircraft=c172p" in fly.text(), 20),
          "--fg-host: the other PC's fgfs options are printed\n" + fly.text())
    fly.proc.send_signal(signal.SIGTERM)
    check(fly.finish() == 143, "--fg-host: stopped")

    check(Fly(work, ["--fg-host", "a b;c"]).finish() == 2, "--fg-host: a bad address is refused")

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
