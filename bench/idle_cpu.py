#!/usr/bin/env python3
"""Idle cost of a door waiting for its telnet caller: the CPU time the door
process uses over a stretch in which the caller sends nothing.

    python3 bench/idle_cpu.py --bin build/bin                  # the comm layer's test door
    python3 bench/idle_cpu.py --bin build/bin --door-dir DIR   # chalkw in DIR, with its chalkw.cfg
        [--keys "A"]                                           # keys sent first (e.g. into the line editor)

Starts chalkhost, calls in over loopback TCP, waits for the door's first
output (and the reply to any keys), then samples /proc over --seconds."""
import argparse
import os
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
    ap.add_argument("--keys", default="", help="keys the caller sends before idling")
    ap.add_argument("--seconds", type=float, default=12.0)
    args = ap.parse_args()

    work = tempfile.mkdtemp()
    door = os.path.join(args.door_dir, "chalkw") if args.door_dir else os.path.join(args.bin, "chalk_test_door")
    host = subprocess.Popen([os.path.join(args.bin, "chalkhost"), "--port", "0", "--door", door,
                             "--nodes", os.path.join(work, "nodes")],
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
    c0, h0, t0 = cpu_seconds(pid), cpu_seconds(host.pid), time.monotonic()
    end = t0 + args.seconds
    while time.monotonic() < end:
        time.sleep(0.2)
        drain()  # a spinner keeps drawing: read it as a terminal would
    c1, h1, t1 = cpu_seconds(pid), cpu_seconds(host.pid), time.monotonic()
    wall = t1 - t0
    print("door: %.4f s CPU over %.1f s = %.4f%% of one core (%d bytes of output while idle)"
          % (c1 - c0, wall, 100 * (c1 - c0) / wall, received))
    print("host: %.4f s CPU = %.4f%%" % (h1 - h0, 100 * (h1 - h0) / wall))
    s.close()
    host.terminate()
    host.wait()


if __name__ == "__main__":
    main()
