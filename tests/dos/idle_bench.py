"""Whole-process idle cost of a waiting chalk: the door runs for a caller on
a pty modem line, waits at the menu (the spinner's key poll) and then in the
line editor (the key wait proper), and its CPU time is read from /proc.
Not part of ctest; run by hand:

    CHALK_BIN=build/bin/chalk /usr/bin/python3 tests/dos/idle_bench.py [seconds]

Fails when either wait costs more than 2% of one core."""

import os
import sys
import time

import dos_harness as h

LIMIT_PERCENT = 2.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(door, seconds):
    pid = door.proc.pid
    c0, t0 = cpu_seconds(pid), time.monotonic()
    end = t0 + seconds
    while time.monotonic() < end:
        door.pump(0.2)  # keep both screens drained, as a terminal would
    return 100.0 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 12.0
    d = h.DoorDir()
    line = h.ModemLine()
    door = None
    try:
        d.write("chalk.cfg", h.kit_config())
        d.write("DOOR.SYS", h.door_sys())
        d.write("chalk.txt", h.list_text([("Hello", "Bob", "Bobs BBS")]))
        door = h.Chalk(d, line=line)
        door.wait_caller("(A)dd Oneliner")
        menu = measure(door, seconds)
        line.send("a")
        door.wait_caller("Say what?")
        editor = measure(door, seconds)
        print(f"idle at the menu:       {menu:.2f}% of one core over {seconds:.0f} s")
        print(f"idle in the line editor: {editor:.2f}% of one core over {seconds:.0f} s")
        ok = menu <= LIMIT_PERCENT and editor <= LIMIT_PERCENT
        print("PASS" if ok else f"FAIL: above {LIMIT_PERCENT}%")
        return 0 if ok else 1
    finally:
        if door is not None:
            door.close()
        line.close()
        d.cleanup()


if __name__ == "__main__":
    if not h.CHALK:
        raise SystemExit("CHALK_BIN must name the built chalk")
    sys.exit(main())
