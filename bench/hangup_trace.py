#!/usr/bin/python3
"""Where a door's hang-up goes, and builds of it compared, beside the floor.

    hangup_trace.py trace --bin build-bench/bin [--runs 3] {telnet|serial}
    hangup_trace.py compare --runs 40 {telnet|serial} BIN_DIR [BIN_DIR...]

trace: the door at its menu, as door_floor.py's hang-up row sets it up, with
`perf record` attached to it (tracepoints only: every system call of every
thread, the scheduler's switches, user page faults and each thread's exit),
then the caller hangs up; prints each event in ms from the hang-up (on the
monotonic clock, as the harness takes it), thread by thread. Needs perf
and the right to trace (root, or perf_event_paranoid <= 1). The tracing
itself slows each event by some microseconds: read it for the order and
the gaps (a wake-up that waited for a CPU, a write that handed over to a
kernel worker, a thread killed only after the exit), not for totals.

compare: door_floor.py's hang-up row for several builds at once, one run of
each build and of the floor in turn, so that the machine's load falls
alike on all of them; each BIN_DIR holds a `chalkw` and `chalk` (and the
first a `floor`). Medians and ratios to the floor.

Not a test: the figures depend on the machine and its load."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import door_floor  # noqa: E402

EVENTS = ["raw_syscalls:sys_enter", "raw_syscalls:sys_exit", "sched:sched_switch", "sched:sched_process_exit",
          "exceptions:page_fault_user"]


def trace(kind, runs, out):
    for i in range(runs):
        run = door_floor.door_at_menu(kind)
        try:
            cmd = ["perf", "record", "-q", "-k", "mono", "-o", out, "-p", str(run.proc.pid)]
            for e in EVENTS:
                cmd += ["-e", e]
            perf = subprocess.Popen(cmd, stderr=subprocess.DEVNULL)
            time.sleep(1.0)  # perf attached to every thread
            t0 = time.monotonic()
            gone = run.hang_up()
            perf.wait(door_floor.TIMEOUT)
        finally:
            run.close()
        script = subprocess.run(["perf", "script", "-i", out, "-F", "tid,time,event,trace"], capture_output=True,
                                text=True, check=True).stdout
        print(f"--- run {i + 1}: the process gone {gone * 1e3:.3f} ms after the hang-up (traced)")
        for line in script.splitlines():
            m = re.match(r"\s*(\d+)\s+([\d.]+):\s+(\S+)\s*(.*)", line)
            if not m:
                continue
            ms = (float(m.group(2)) - t0) * 1e3
            if ms >= 0:
                print(f"  {ms:8.3f}  {m.group(1):>7}  {m.group(3):<28} {m.group(4)[:100]}")


def compare(kind, runs, dirs):
    times = {d: [] for d in dirs}
    floor = []
    for _ in range(runs):
        for d in dirs:
            door_floor.BIN = os.path.abspath(d)
            times[d].append(door_floor.door_hang_up(kind))
        door_floor.BIN = os.path.abspath(dirs[0])
        floor.append(door_floor.floor_hang_up(kind))
    f = statistics.median(floor)
    print(f"-- {kind}: hang-up at the menu to the process gone, median of {runs}; floor {f * 1e3:.3f} ms")
    for d in dirs:
        m = statistics.median(times[d])
        print(f"  {d:<40} {m * 1e3:8.3f} ms   {m / f:5.2f}x")


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="mode", required=True)
    t = sub.add_parser("trace")
    t.add_argument("--bin", required=True)
    t.add_argument("--runs", type=int, default=3)
    t.add_argument("--out", default="/tmp/chalk-hangup-trace.data")
    t.add_argument("kind", choices=["telnet", "serial"])
    c = sub.add_parser("compare")
    c.add_argument("--runs", type=int, default=40)
    c.add_argument("kind", choices=["telnet", "serial"])
    c.add_argument("dirs", nargs="+")
    args = p.parse_args()
    if args.mode == "trace":
        door_floor.BIN = os.path.abspath(args.bin)
        trace(args.kind, args.runs, args.out)
    else:
        compare(args.kind, args.runs, args.dirs)


if __name__ == "__main__":
    main()
