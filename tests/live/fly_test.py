#!/usr/bin/python3
"""scripts/fly.sh's care of what it starts, with stand-ins for fgfs, Xvfb
and panelhost (the real dbus-run-session where it is installed): Ctrl-C,
SIGTERM and SIGHUP stop every process it started, an fgfs that ignores
SIGINT and SIGTERM included; a FlightGear that crashes is reported with the
tail of its log while the panel stays up; a panel that cannot start ends it
with a non-zero status naming the panel; the protocol goes to a folder of
the user's own; software rendering starts FlightGear light, at an airport that holds unless the user
chose one; a crash in FlightGear's first minutes is explained, and on a
terminal FlightGear is started again only when the user says so; a second
fly.sh on ports in use starts nothing; --fg-host starts no fgfs, points the
panel at the other PC and says what to copy there.

  fly_test.py
"""

import os
import pty
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

FGFS = r"""#!/bin/bash
printf '%s\n' "$@" > "$STUB/fgfs.args"
echo $$ > "$STUB/fgfs.pid"
echo $$ >> "$STUB/fgfs.starts"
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


def free_port(kind=socket.SOCK_DGRAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Fly:
    """fly.sh with the stand-ins, on free ports (args given win), its
    stdin and stderr a terminal with tty=True."""

    def __init__(self, work, args=(), env=None, ignore_int=False, tty=False):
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
        # The stand-ins on PATH are the fgfs it runs: a FGFS of the caller's
        # (FGFS= hides a real FlightGear from the suite) is not passed on.
        e = {k: v for k, v in os.environ.items()
             if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "FGFS")}
        e.update(PATH=bindir + ":" + os.environ["PATH"], HOME=home, STUB=self.stub,
                 PANELHOST=os.path.join(bindir, "panelhost"), FLY_STOP_GRACE="2",
                 FLY_LOGS=os.path.join(self.stub, "logs"))
        e.update(env or {})
        self.home = home
        self.out = open(os.path.join(self.stub, "out"), "w+")
        self.err = open(os.path.join(self.stub, "err"), "w+")
        self.feed, self.input = free_port(), free_port()
        ports = ["--serve", str(free_port(socket.SOCK_STREAM)), "--feed", str(self.feed), "--input", str(self.input)]
        self.terminal = None
        stdin, stderr = subprocess.DEVNULL, self.err
        if tty:
            self.terminal, slave = pty.openpty()
            stdin = stderr = slave
        self.proc = subprocess.Popen([os.path.join(SOURCE, "scripts", "fly.sh")] + ports + list(args), env=e,
                                     stdout=self.out, stderr=stderr, stdin=stdin,
                                     preexec_fn=(lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
                                     if ignore_int else None)
        self.seen = b""
        if tty:
            os.close(slave)

    def file(self, name):
        path = os.path.join(self.stub, name)
        return open(path).read() if os.path.exists(path) else None

    def text(self):
        self.out.flush()
        self.err.flush()
        return open(self.out.name).read() + open(self.err.name).read() + self.screen()

    def screen(self):
        """What the terminal shows so far."""
        if self.terminal is None:
            return ""
        import select
        while select.select([self.terminal], [], [], 0)[0]:
            try:
                chunk = os.read(self.terminal, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        return self.seen.decode(errors="replace")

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
    log = os.path.join(fly.stub, "logs", "fgfs-%d.log" % fly.feed)
    tail = wait_for(lambda: "stand-in frame 30" in fly.text() and log in fly.text(), 20)
    check(tail, "crash: with the tail of the log and its path\n" + fly.text())
    # In its first minutes, by a signal: what it tried and what holds; no
    # terminal, so no offer and no second start.
    check(wait_for(lambda: "what holds on software rendering: scripts/fly.sh --light, without --airport" in fly.text(),
                   10) and "killed within" in fly.text(), "crash: it says what it tried and what holds\n" + fly.text())
    check("Start FlightGear again" not in fly.text(), "crash: no offer without a terminal")
    panel = int(fly.file("panel.pid") or 0)
    time.sleep(0.5)
    check(fly.proc.poll() is None and panel and alive(panel), "crash: fly.sh and the panel keep running")
    tree = descendants(fly.proc.pid)
    fly.proc.send_signal(signal.SIGINT)
    check(fly.finish() == 130, "crash: Ctrl-C then ends it, non-zero")
    check("before that, FlightGear ended" in fly.text(), "crash: the end names the crash")
    check(wait_for(lambda: not [p for p in tree if alive(p)], 10), "crash: nothing left running")
    stopped = [l for l in fly.text().splitlines() if "stopped by SIGINT" in l]
    check(stopped and "FlightGear" not in stopped[0], "crash: Ctrl-C does not claim to have stopped it: %s" % stopped)
    check(len((fly.file("fgfs.starts") or "").split()) == 1, "crash: FlightGear was not started again")

    # On a terminal it asks; "y" starts FlightGear again with what holds.
    fly = Fly(work, ["--full", "--airport", "BIKF", "--", "--enable-clouds"], {"STUB_FGFS": "crash"}, tty=True)
    asked = wait_for(lambda: "Start FlightGear again with those options? [y/N]" in fly.screen(), 20)
    check(asked, "crash on a terminal: it asks\n" + fly.text())
    check(len((fly.file("fgfs.starts") or "").split()) == 1, "crash on a terminal: not started again before the answer")
    if asked:
        os.write(fly.terminal, b"y\n")
        check(wait_for(lambda: len((fly.file("fgfs.starts") or "").split()) == 2, 10), "crash on a terminal: after y, again")
        again = (fly.file("fgfs.args") or "").split("\n")
        check("--airport=KSFO" in again and "--disable-clouds" in again and "--enable-clouds" not in again and
              "--airport=BIKF" not in again, "crash on a terminal: with the options that hold: %s" % again)
    fly.kill()

    # Where it starts: KSFO's runway 28R unless the user chose.
    for args, want, unwanted in (([], ["--airport=KSFO", "--runway=28R"], []),
                                 (["--airport", "EGLL"], ["--airport=EGLL"], ["--airport=KSFO", "--runway=28R"]),
                                 (["--", "--airport=PHNL"], ["--airport=PHNL"], ["--airport=KSFO"]),
                                 (["--", "--lat=21.3", "--lon=-157.9"], ["--lat=21.3"], ["--airport=KSFO"])):
        fly = Fly(work, args)
        fly.started()
        got = (fly.file("fgfs.args") or "").split("\n")
        check(all(w in got for w in want) and not any(u in got for u in unwanted),
              "start %s: fgfs gets %s, not %s: %s" % (args, want, unwanted, got))
        fly.kill()
    check(Fly(work, ["--airport", "K;SFO"]).finish() == 2, "--airport: a bad code is refused")

    # A second fly.sh on ports in use starts nothing and writes no log.
    for kind, option in ((socket.SOCK_DGRAM, "--feed"), (socket.SOCK_DGRAM, "--input"),
                         (socket.SOCK_STREAM, "--serve")):
        with socket.socket(socket.AF_INET, kind) as taken:
            taken.bind(("127.0.0.1", 0))
            if kind == socket.SOCK_STREAM:
                taken.listen()
            port = taken.getsockname()[1]
            fly = Fly(work, [option, str(port)])
            code = fly.finish()
            check(code == 1 and "in use already" in fly.text() and str(port) in fly.text(),
                  "%s in use: refused (%s)\n%s" % (option, code, fly.text()))
            check(not any(fly.file(n) for n in ("fgfs.pid", "xvfb.pid", "panel.pid")) and
                  not os.listdir(os.path.join(fly.stub, "logs")), "%s in use: nothing started, no log" % option)

    # No FlightGear and no terminal: the same packages as its own install.
    fly = Fly(work, [], {"FGFS": ""})
    check(fly.finish() == 1 and "sudo apt-get install flightgear xvfb dbus" in fly.text(),
          "no FlightGear: the packages to install\n" + fly.text())
    check(not [p for p in tree if alive(p)], "crash: nothing left running")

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
    check(panel_args[panel_args.index("--flightgear") + 1] == "0.0.0.0:%d" % fly.feed and
          panel_args[panel_args.index("--send") + 1] == "192.0.2.7:%d" % fly.input,
          "--fg-host: the panel takes the feed from the network and sends to the other PC: %s" % panel_args)
    check(fly.file("fgfs.pid") is None, "--fg-host: no fgfs here")
    check(wait_for(lambda: "fgfs --aircraft=c172p --airport=KSFO --runway=28R" in fly.text(), 20),
          "--fg-host: the other PC's fgfs options are printed\n" + fly.text())
    here = (subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split() or ["THIS_PC"])[0]
    for said in ("copy this tree's flightgear/jetpanel.xml into its FG_ROOT/Protocol/",
                 "DIR/Protocol/ of your own and add --data=DIR", "socket,out,10,%s,%d," % (here, fly.feed),
                 "the first that hostname -I lists" if here != "THIS_PC" else "lists no address"):
        check(said in fly.text(), "--fg-host: it says %r\n%s" % (said, fly.text()))
    check("FOLDER_WITH" not in fly.text(), "--fg-host: no path of the XML file for --data")
    fly.proc.send_signal(signal.SIGTERM)
    check(fly.finish() == 143, "--fg-host: stopped")

    check(Fly(work, ["--fg-host", "a b;c"]).finish() == 2, "--fg-host: a bad address is refused")

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
