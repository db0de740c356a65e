#!/usr/bin/env python3
"""Drives a small door over the Win32 kit in a pseudo-terminal (mirror and
raw keyboard) and with no terminal at all."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pexpect
import pyte

TIMEOUT = 30  # generous: CI machines may be loaded


def setup(probe):
    work = tempfile.mkdtemp(prefix="kit_pty_")
    exe = os.path.join(work, "kit_probe")
    shutil.copy(probe, exe)
    with open(os.path.join(work, "probe.cfg"), "w") as f:
        f.write("3\n\nThe Sysop\nTest BBS\n")
    return work, exe


class Screen:
    def __init__(self, child):
        self.child = child
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)

    def pump(self):
        try:
            data = self.child.read_nonblocking(65536, timeout=0.05)
            self.stream.feed(data)
        except pexpect.TIMEOUT:
            pass

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, needle):
        end = time.time() + TIMEOUT
        while time.time() < end:
            self.pump()
            if needle in self.text():
                return
        raise AssertionError("never saw %r; screen:\n%s" % (needle, self.text()))


def in_pty(probe):
    work, exe = setup(probe)
    child = pexpect.spawn(exe, ["/L"], dimensions=(25, 80), cwd="/")
    s = Screen(child)
    s.wait_for("nter your name (or <enter> for The Sysop")
    assert "\u2219-\u2500\u2500" in s.text(), "code page 437 bytes show as their glyphs"
    child.send("Bob\r")
    s.wait_for("hello Bob")
    s.wait_for(" [user] Bob")
    s.wait_for("line:")
    child.send("abc\r")
    s.wait_for("got [abc]")
    child.send("\x1b[A")
    s.wait_for("key 0 up")
    child.send("\x1b")
    s.wait_for("key 27")
    child.expect(pexpect.EOF, timeout=TIMEOUT)
    child.close()
    assert child.exitstatus == 3, child.exitstatus
    with open(os.path.join(work, "probe.out")) as f:
        assert f.read().split("\n")[:2] == ["Bob", "999"]
    shutil.rmtree(work)


def without_tty(probe):
    work, exe = setup(probe)
    r = subprocess.run([exe, "/L", "/Q"], input=b"Carol\n", capture_output=True, timeout=TIMEOUT, cwd="/")
    assert r.returncode == 3, r
    assert r.stdout == b"", "no terminal: nothing is shown"
    with open(os.path.join(work, "probe.out")) as f:
        assert f.readline().strip() == "Carol"
    shutil.rmtree(work)


if __name__ == "__main__":
    in_pty(sys.argv[1])
    without_tty(sys.argv[1])
    print("ok")
