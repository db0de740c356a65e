#!/usr/bin/env python3
"""Key-to-echo latency of chalkw's line editor over loopback telnet: the
caller presses A (add a one-liner), then types letters and erases them
again; each letter's time from send to its echo is measured.

    python3 bench/echo_latency.py --bin build/bin [--keys 1000] [--serial]"""
import argparse
import os
import select
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

CONFIG = ("{drop}\r\n.\r\nSysop\r\nBench BBS\r\nchalk.txt\r\npost%N.sh\r\nuser\r\npass\r\n"
          "Bench BBS\r\nNO\r\nhttp://127.0.0.1:9\r\n")
WALL = ("<?xml version=\"1.0\"?>\n<onelinerz>\n <oneliner>\n  <id>1</id>\n  <text>|15echo bench</text>\n"
        "  <alias>Bench</alias>\n  <bbsname>Bench BBS</bbsname>\n  <timestamp>2026-12-22 04:00:00</timestamp>\n"
        " </oneliner>\n</onelinerz>\n")


def read_until(s, text, timeout=10):
    data = b""
    end = time.monotonic() + timeout
    while text not in data and time.monotonic() < end:
        r, _, _ = select.select([s], [], [], end - time.monotonic())
        if r:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--keys", type=int, default=1000)
    ap.add_argument("--serial", action="store_true")
    args = ap.parse_args()
    work = tempfile.mkdtemp()
    door = os.path.join(work, "door")
    os.mkdir(door)
    shutil.copy2(os.path.join(args.bin, "chalkw"), door)
    with open(os.path.join(door, "chalkw.cfg"), "w", newline="") as f:
        f.write(CONFIG.format(drop=3 if args.serial else 4))
    with open(os.path.join(door, "chalk.txt"), "w") as f:
        f.write(WALL)
    host = subprocess.Popen([os.path.join(args.bin, "chalkhost"), "--port", "0", "--door",
                             os.path.join(door, "chalkw"), "--nodes", os.path.join(work, "nodes")]
                            + (["--serial"] if args.serial else []),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(host.stdout.readline().split()[-1])
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    read_until(s, b"uit / [")
    s.sendall(b"A")
    read_until(s, b"Say what?")
    time.sleep(0.5)
    read_until(s, b"\x00", timeout=0.2)  # whatever the field painting left
    times = []
    letters = b"abcdefghijklmnopqrstuvwxyz"
    for i in range(args.keys):
        key = letters[i % len(letters):i % len(letters) + 1]
        t0 = time.perf_counter()
        s.sendall(key)
        got = read_until(s, key, timeout=5)
        times.append((time.perf_counter() - t0) * 1e6)
        if key not in got:
            raise SystemExit("no echo for %r" % key)
        s.sendall(b"\x08")  # erase it again, so the field never fills
        read_until(s, b"\x08", timeout=5)
        time.sleep(0.002)
    times.sort()
    print("key-to-echo over %d keys: median %.1f us, p99 %.1f us, max %.1f us"
          % (len(times), statistics.median(times), times[int(len(times) * 0.99) - 1], times[-1]))
    s.close()
    host.terminate()
    host.wait()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
