#!/usr/bin/env python3
"""Idle cost of a door waiting for its telnet caller: the CPU time the door
process uses over a stretch in which the caller sends nothing.

    python3 bench/idle_cpu.py --bin build/bin                  # the comm layer's test door
    python3 bench/idle_cpu.py --bin build/bin --chalkw           # chalkw from --bin, in a door directory of its own
    python3 bench/idle_cpu.py --bin build/bin --door-dir DIR   # chalkw in DIR, with its chalkw.cfg
        [--keys "A"]                                           # keys sent first (e.g. into the line editor)

Starts chalkhost, calls in over loopback TCP, waits for the door's first
output (and the reply to any keys), then samples /proc over --seconds."""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

def cpu_seconds(pid):
    """Time on a CPU of all the process's threads, in nanoseconds' precision."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def per_thread(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                out[name + " " + tid] = int(f.read().split()[0]) / 1e9
        except FileNotFoundError:
            pass
    return out


def children(pid):
    kids = []
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
            kids += [int(k) for k in f.read().split()]
    return kids


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--door-dir", help="directory holding chalkw and its chalkw.cfg")
    ap.add_argument("--chalkw", action="store_true", help="set up a door directory for chalkw from --bin")
    ap.add_argument("--keys", default="", help="keys the caller sends before idling")
    ap.add_argument("--seconds", type=float, default=12.0)
    ap.add_argument("--door-arg", action="append", default=[], help="one more argument for the door")
    ap.add_argument("--serial", action="store_true", help="the host's serial variant (DOOR.SYS, a pty as COM1)")
    args = ap.parse_args()

    work = tempfile.mkdtemp()
    if args.chalkw:
        args.door_dir = os.path.join(work, "door")
        os.mkdir(args.door_dir)
        shutil.copy2(os.path.join(args.bin, "chalkw"), args.door_dir)
        with open(os.path.join(args.door_dir, "chalkw.cfg"), "w", newline="") as f:
            f.write(("3" if args.serial else "4") + "\r\n.\r\nSysop\r\nBench BBS\r\nchalk.txt\r\npost%N.sh\r\nuser\r\npass\r\n"
                    "Bench BBS\r\nNO\r\nhttp://127.0.0.1:9\r\n")
        with open(os.path.join(args.door_dir, "chalk.txt"), "w") as f:
            f.write("<?xml version=\"1.0\"?>\n<onelinerz>\n <oneliner>\n  <id>1</id>\n"
                    "  <text>|15idle bench</text>\n  <alias>Bench</alias>\n  <bbsname>Bench BBS</bbsname>\n"
                    "  <timestamp>2026-12-22 04:00:00</timestamp>\n </oneliner>\n</onelinerz>\n")
    door = os.path.join(args.door_dir, "chalkw") if args.door_dir else os.path.join(args.bin, "chalk_test_door")
    host = subprocess.Popen([os.path.join(args.bin, "chalkhost"), "--port", "0", "--door", door,
                             "--nodes", os.path.join(work, "nodes")] + (["--serial"] if args.serial else [])
                            + [a for d in args.door_arg for a in ("--door-arg", d)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(host.stdout.readline().split()[-1])
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    s.recv(4096)
    time.sleep(1.0)  # let the first screen finish
    if args.keys:
        s.sendall(args.keys.encode())
        time.sleep(1.0)
    s.setblocking(False)
    kids = children(host.pid)
    if not kids:
        sys.exit("the door did not start")
    pid = kids[0]
    received = 0

    def drain():
        nonlocal received
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += len(chunk)
        except BlockingIOError:
            pass

    drain()
    received = 0
    c0, h0, t0, p0 = cpu_seconds(pid), cpu_seconds(host.pid), time.monotonic(), per_thread(pid)
    end = t0 + args.seconds
    while time.monotonic() < end:
        time.sleep(0.2)
        drain()  # a spinner keeps drawing: read it as a terminal would
    c1, h1, t1, p1 = cpu_seconds(pid), cpu_seconds(host.pid), time.monotonic(), per_thread(pid)
    wall = t1 - t0
    print("door: %.4f s CPU over %.1f s = %.4f%% of one core (%d bytes of output while idle)"
          % (c1 - c0, wall, 100 * (c1 - c0) / wall, received))
    for name in sorted(p1):
        print("  thread %-22s %.4f%%" % (name, 100 * (p1[name] - p0.get(name, 0)) / wall))
    print("host: %.4f s CPU = %.4f%%" % (h1 - h0, 100 * (h1 - h0) / wall))
    s.close()
    host.terminate()
    host.wait()


if __name__ == "__main__":
    main()
