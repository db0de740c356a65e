#!/usr/bin/python3
"""The doors against their floor, whole process, in one run: every figure
is printed beside the floor program (bench/floor.c, built as bin/floor)
doing the same job on the same kind of line, and as a ratio to it.

    door_floor.py --bin build-bench/bin [telnet|serial|stdio|all]

telnet: chalkw started as a BBS starts it for a telnet caller (door32.sys,
an inherited loopback TCP socket). serial: chalk on a pty modem line
(CHALK_COM1), its local console on a pty of its own. stdio: chalk with the
caller on its standard input and output (/S), a pty as BBS software gives
it (not part of all). The rows:

  echo      the line editor's whole echo of each key, waited for to its last
            byte and checked byte for byte, keys typed at a pace of 2, 30 and
            100 ms (telnet: with Nagle's algorithm on and off at the caller)
  screen    a wall of 20,000 entries (a pass shows the newest 1,000): the
            rate from the screen's first byte to the menu, and the door's CPU
            to the menu, against write() of the same bytes in one call;
            telnet with the list's lines ended LF (rewritten by the door) and
            CR LF (as every run after that finds it)
  hang-up   the caller hangs up at the menu: time until the process is gone
  start     start to the menu with the 20,000-entry wall, against the floor's
            start to its first byte

Not a test: the figures depend on the machine and its load."""

import argparse
import glob
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "support"))
import chalktest  # noqa: E402

BIN = ""
TIMEOUT = 120
ENTRIES = 20000
PACES_MS = (2, 30, 100)
TELNET_ERASE = b"\x08 \x08\x1b[s \x1b[u"  # the line editor's backspace at the end of the text
SERIAL_ERASE = b"\x08 \x08"
# The menu's last bytes: chalkw's spinner position, chalk's prompt.
TELNET_MENU = b"\x1b[23;69H"
SERIAL_MENU = b"\x1b[23;60H"


def log(*args):
    print(*args, flush=True)


def wall(count, line_end="\n"):
    entries = [(f"|07the quick |14brown|07 fox jumps over the |12lazy|07 dog {i}", "Bencher", "Bench BBS")
               for i in range(count)]
    return line_end.join(chalktest.list_lines(entries) + ["</onelinerz>"]) + line_end


def cpu_ns(pid):
    """CPU time of all the process's threads so far."""
    total = 0
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(stat) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def ratio(value, floor):
    return f"{value / floor:6.2f}x" if floor else "   -  "


class Line:
    """The caller's end of a line, a socket or a pty master: reads with deadlines."""

    def __init__(self, fd, sock=None):
        self.fd = fd
        self.sock = sock
        self.received = bytearray()
        self.arrivals = []  # (offset of a chunk's first byte, its arrival time)

    def send(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def recv(self, timeout):
        if not select.select([self.fd], [], [], timeout)[0]:
            return None
        try:
            return self.sock.recv(1 << 20) if self.sock else os.read(self.fd, 1 << 20)
        except OSError:
            return b""

    def read_until(self, marker, timeout=TIMEOUT):
        """Reads until marker arrived; the times of the first and the last byte."""
        first = None
        deadline = time.monotonic() + timeout
        while marker not in self.received[-len(marker) - 65536:]:
            chunk = self.recv(deadline - time.monotonic())
            if not chunk:
                raise RuntimeError(f"{marker!r} did not arrive")
            now = time.monotonic()
            if first is None:
                first = now
            self.arrivals.append((len(self.received), now))
            self.received += chunk
        return first, time.monotonic()

    def arrival_of(self, offset):
        """When the byte at offset arrived (with the chunk that held it)."""
        when = None
        for start, t in self.arrivals:
            if start > offset:
                break
            when = t
        return when

    def read_exactly(self, n, timeout=10):
        got = bytearray()
        deadline = time.monotonic() + timeout
        while len(got) < n:
            chunk = self.recv(deadline - time.monotonic())
            if not chunk:
                raise RuntimeError(f"only {bytes(got)!r} of {n} bytes arrived")
            got += chunk
        return bytes(got)

    def drain(self, quiet=0.2, most=3.0):
        end = time.monotonic() + most
        while time.monotonic() < end:
            chunk = self.recv(quiet)
            if not chunk:
                return


def caller_socket(nagle):
    """A connected loopback pair: (the caller's socket, the door's end)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 0 if nagle else 1)
    door_end, _ = listener.accept()
    listener.close()
    return caller, door_end


class Drainer:
    """Reads a descriptor until it ends, as a terminal shows the local screen.
    A process of its own, as a terminal is: a thread here would wake with
    each write to the local screen and contend with the timing thread."""

    def __init__(self, fd):
        self.proc = subprocess.Popen(["cat"], stdin=fd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Run:
    """One door or floor process with the caller's end of its line."""

    def __init__(self, kind, program, entries=3, nagle=False, floor_args=None, work=None, line_end="\n"):
        self.work = tempfile.mkdtemp(prefix="chalk-floor-", dir=work)
        self.kind = kind
        self.local = None
        if kind == "telnet":
            sock, door_end = caller_socket(nagle)
            self.line = Line(sock.fileno(), sock)
            handle = door_end.fileno()
            keep = [door_end]
        else:
            master, slave = os.openpty()
            tty.setraw(slave)  # as a modem line is: no echo of its own before the program sets it up
            self.line = Line(master)
            handle = slave
            keep = []
        # Every program runs from a fresh copy of its own, as chalkw always
        # has (it reads its configuration beside itself): the same binary
        # run from the build tree ended its hang-up up to half again as
        # slowly in some builds than its copy, which would favour one side.
        if program == "floor":
            shutil.copy2(os.path.join(BIN, "floor"), self.work)
            argv = [os.path.join(self.work, "floor"), floor_args[0], str(handle)] + list(floor_args[1:])
            self.started = time.monotonic()
            self.proc = subprocess.Popen(argv, pass_fds=[handle], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elif kind == "telnet":
            shutil.copy2(os.path.join(BIN, "chalkw"), self.work)
            self.write("chalkw.cfg", "\r\n".join(["4", ".", "Bench Sysop", "Bench BBS", "chalk.txt", "post%N.sh", "u",
                                                  "p", "Bench BBS", "NO", "http://127.0.0.1:9"]) + "\r\n")
            self.write("chalk.txt", wall(entries, line_end))
            self.write("door32.sys", "\r\n".join(["2", str(handle), "38400", "Bench Host", "1", "Bench Caller",
                                                  "Bencher", "100", "60", "1", "1"]) + "\r\n")
            self.started = time.monotonic()
            self.proc = subprocess.Popen([os.path.join(self.work, "chalkw")], pass_fds=[handle],
                                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, cwd=self.work)
        else:
            self.write("chalk.cfg", "\r\n".join(["Bench BBS", "Bench Sysop", "DOOR.SYS", "0", "chalk.txt", "post.sh",
                                                 "u", "p", "Bench BBS", "NO"]) + "\r\n")
            drop = ["0"] * 20
            drop[0], drop[4], drop[9], drop[18], drop[19] = "COM1:", "38400", "Bench Caller", "60", "GR"
            self.write("DOOR.SYS", "\r\n".join(drop) + "\r\n")
            self.write("chalk.txt", wall(entries).replace("\n", "\r\n"))
            shutil.copy2(os.path.join(BIN, "chalk"), self.work)
        if program != "floor" and kind == "stdio":
            self.started = time.monotonic()
            self.proc = subprocess.Popen([os.path.join(self.work, "chalk"), "/S", "/D" + self.work], stdin=handle,
                                         stdout=handle, stderr=subprocess.DEVNULL, cwd=self.work,
                                         start_new_session=True)
        elif program != "floor" and kind == "serial":
            local_master, local_slave = os.openpty()
            env = dict(os.environ, TERM="xterm", CHALK_COM1=os.ttyname(handle))
            self.started = time.monotonic()
            self.proc = subprocess.Popen([os.path.join(self.work, "chalk")], stdin=local_slave, stdout=local_slave,
                                         stderr=local_slave, cwd=self.work, env=env, start_new_session=True)
            os.close(local_slave)
            self.local = Drainer(local_master)
            self.local_fd = local_master
        for k in keep:
            k.close()
        # A pty's slave stays open here too: until the door has opened it,
        # the master would read as hung up.
        self.slave = handle if kind != "telnet" else None

    def write(self, name, text):
        with open(os.path.join(self.work, name), "w", newline="") as f:
            f.write(text)

    def hang_up(self):
        """Closes the caller's end; the time until the process was gone.

        The end is seen through a pidfd, which is readable the moment the
        process has exited: Popen.wait with a time-out polls with sleeps of
        1, 2, 4 ms..., and would round every exit up to its next poll."""
        pidfd = os.pidfd_open(self.proc.pid)
        try:
            t0 = time.monotonic()
            if self.line.sock:
                self.line.sock.close()
            else:
                os.close(self.line.fd)
            self.line = None
            select.select([pidfd], [], [], TIMEOUT)
            gone = time.monotonic() - t0
        finally:
            os.close(pidfd)
        self.proc.wait(TIMEOUT)
        return gone

    def close(self):
        if self.line:
            self.hang_up()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.local:
            self.local.close()
        for fd in (self.local_fd if self.local else None, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        shutil.rmtree(self.work, ignore_errors=True)


def into_editor(run):
    menu = TELNET_MENU if run.kind == "telnet" else SERIAL_MENU
    run.line.read_until(menu)
    run.line.drain(0.3)
    run.line.send(b"A")
    run.line.read_until(b"Say what?")
    run.line.drain(0.5, 2.0)


def key_times(run, erase, pace_ms, keys):
    """Each key's whole echo: from the send to its last byte, checked."""
    letters, erases = [], []
    for i in range(keys):
        key, want = (b"x", b"x") if i % 2 == 0 else (b"\x08", erase)
        t0 = time.perf_counter()
        run.line.send(key)
        got = run.line.read_exactly(len(want))
        took = (time.perf_counter() - t0) * 1e3
        if got != want:
            raise RuntimeError(f"echo of {key!r} was {got!r}, not {want!r}")
        (letters if i % 2 == 0 else erases).append(took)
        time.sleep(pace_ms / 1000)
    return letters, erases


def bench_echo(kind, args):
    erase = TELNET_ERASE if kind == "telnet" else SERIAL_ERASE
    log(f"\n-- {kind}: each key's whole echo in the line editor (median ms of {args.keys // 2} keys each; "
        "ratio to the floor)")
    log(f"  {'caller':<22} {'pace':>6}   {'backspace door':>15} {'floor':>8} {'ratio':>7}   "
        f"{'letter door':>12} {'floor':>8} {'ratio':>7}")
    for nagle in ((True, False) if kind == "telnet" else (False,)):
        for pace in PACES_MS:
            door = Run(kind, "door", nagle=nagle)
            try:
                into_editor(door)
                d_letters, d_erases = key_times(door, erase, pace, args.keys)
            finally:
                door.close()
            floor = Run(kind, "floor", nagle=nagle, floor_args=["echo", kind])
            try:
                f_letters, f_erases = key_times(floor, erase, pace, args.keys)
            finally:
                floor.close()
            who = ("Nagle on" if nagle else "TCP_NODELAY") if kind == "telnet" else f"pty, {kind}"
            de, fe = statistics.median(d_erases), statistics.median(f_erases)
            dl, fl = statistics.median(d_letters), statistics.median(f_letters)
            log(f"  {who:<22} {pace:>4}ms   {de:15.3f} {fe:8.3f} {ratio(de, fe):>7}   "
                f"{dl:12.3f} {fl:8.3f} {ratio(dl, fl):>7}")


CLEAR = b"\x1b[2J"


def bench_screen(kind, args, line_end):
    """The menu's screen of a 20,000-entry wall (a pass shows the newest 1,000
    of them). The rate runs from the arrival of the screen's first byte (its
    clear) to the menu, over the screen's bytes; what the door sends before it
    (the telnet greeting) counts in the start-up only."""
    menu = TELNET_MENU if kind == "telnet" else SERIAL_MENU
    rates, cpus, starts, payload = [], [], [], b""
    for _ in range(args.runs):
        door = Run(kind, "door", entries=ENTRIES, line_end=line_end)
        try:
            _, last = door.line.read_until(menu)
            cpus.append(cpu_ns(door.proc.pid) / 1e9)
            starts.append(last - door.started)
            clear = door.line.received.find(CLEAR)
            payload = bytes(door.line.received[clear:])
            rates.append(len(payload) / (last - door.line.arrival_of(clear)))
        finally:
            door.close()
    f_rates, f_cpus, f_starts = [], [], []
    with tempfile.NamedTemporaryFile(prefix="chalk-screen-") as f:
        f.write(payload)
        f.flush()
        for _ in range(args.runs):
            floor = Run(kind, "floor", floor_args=["screen", f.name])
            try:
                first, last = floor.line.read_until(payload[-16:])
                f_rates.append(len(floor.line.received) / (last - first))
                floor.hang_up()
                f_cpus.append(int(floor.proc.stderr.read().split()[0]) / 1e6)
            finally:
                floor.close()
    for _ in range(args.runs):
        floor = Run(kind, "floor", floor_args=["wait"])
        try:
            _, last = floor.line.read_until(b"!")
            f_starts.append(last - floor.started)
        finally:
            floor.close()
    r, fr = statistics.median(rates), statistics.median(f_rates)
    c, fc = statistics.median(cpus), statistics.median(f_cpus)
    s, fs = statistics.median(starts), statistics.median(f_starts)
    ends = "CR LF, as after the first run" if line_end == "\r\n" else "LF, rewritten by the door"
    log(f"\n-- {kind}: a wall of {ENTRIES} entries, lines ended {ends}: the menu's screen "
        f"{len(payload) / 1e6:.3f} MB, median of {args.runs}")
    log(f"  screen rate, its first byte to menu: door {r / 1e6:8.1f} MB/s   write() {fr / 1e6:8.1f} MB/s   "
        f"door/floor {r / fr:6.3f}")
    log(f"  CPU: door to the menu (start-up included) {c * 1e3:.1f} ms   write() of the bytes {fc * 1e3:.3f} ms")
    log(f"  start to menu: door {s * 1e3:8.1f} ms   floor's bare start to its first byte {fs * 1e3:6.2f} ms   "
        f"{ratio(s, fs)}")


def door_at_menu(kind):
    """The door started and settled at its menu, its caller still there."""
    door = Run(kind, "door")
    door.line.read_until(TELNET_MENU if kind == "telnet" else SERIAL_MENU)
    door.line.drain(0.2, 0.5)
    return door


def door_hang_up(kind):
    """One hang-up at the door's menu: the time until the process was gone."""
    door = door_at_menu(kind)
    try:
        return door.hang_up()
    finally:
        door.close()


def floor_hang_up(kind):
    """The floor's hang-up, after its one byte and the same settling pause."""
    floor = Run(kind, "floor", floor_args=["wait"])
    try:
        floor.line.read_until(b"!")
        time.sleep(0.2)
        return floor.hang_up()
    finally:
        floor.close()


def bench_hang_up(kind, args):
    door_t, floor_t = [], []
    for _ in range(args.runs * 2):
        door_t.append(door_hang_up(kind))
        floor_t.append(floor_hang_up(kind))
    d, f = statistics.median(door_t), statistics.median(floor_t)
    log(f"\n-- {kind}: hang-up at the menu to the process gone, median of {len(door_t)}")
    log(f"  door {d * 1e3:8.2f} ms (worst {max(door_t) * 1e3:.2f})   floor {f * 1e3:8.2f} ms   {ratio(d, f)}")


def main():
    global BIN
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--keys", type=int, default=200)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("what", nargs="?", default="all", choices=["telnet", "serial", "stdio", "all"])
    p.add_argument("--only", choices=["echo", "screen", "hangup"])
    args = p.parse_args()
    BIN = os.path.abspath(args.bin)
    kinds = ["telnet", "serial"] if args.what == "all" else [args.what]
    for kind in kinds:
        if args.only in (None, "echo"):
            bench_echo(kind, args)
        if args.only in (None, "screen"):
            for line_end in (("\n", "\r\n") if kind == "telnet" else ("\r\n",)):
                bench_screen(kind, args, line_end)
        if args.only in (None, "hangup"):
            bench_hang_up(kind, args)


if __name__ == "__main__":
    main()
