"""Runs the built chalkw the way a BBS or a sysop would: in a directory of its
own with its configuration beside it, in a pseudo-terminal of 80 x 25 whose
output is rendered by a terminal emulator so that tests read the screen."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

# Generous: the machine may be loaded and the build may carry sanitizers.
TIMEOUT = float(os.environ.get("CHALK_TEST_TIMEOUT", "60"))

CHALKW = None  # set by main() from the command line

DEFAULT_KIT_LINES = ["3", ".", "Test Sysop", "Kit BBS"]


def config_lines(drop_type="3", drop_dir=".", sysop="Test Sysop", bbs="Kit BBS", list_file="chalk.txt",
                 post_file="post%N.sh", user="wall", password="secret", bbs_name="Posted BBS", wait_bar="",
                 address=None):
    lines = [drop_type, drop_dir, sysop, bbs, list_file, post_file, user, password, bbs_name, wait_bar]
    if address is not None:
        lines.append(address)
    return lines


def list_text(entries, closing=True):
    """The service's list reply: two preamble lines, then seven lines per entry."""
    text = "\n".join(chalktest.list_lines(entries)) + "\n"
    if closing:
        text += "</onelinerz>"  # no line end: the normalisation drops it
    return text


class DoorDir:
    """A temporary door directory holding a copy of chalkw."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="chalkw-test-")
        self.program = os.path.join(self.path, "chalkw")
        shutil.copy2(CHALKW, self.program)

    def write(self, name, content, mode="w"):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(content, list):
            content = "\r\n".join(content) + "\r\n"
        with open(full, mode + ("b" if isinstance(content, bytes) else "")) as f:
            f.write(content)
        return full

    def read(self, name, binary=False):
        with open(os.path.join(self.path, name), "rb" if binary else "r") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Door(chalktest.PtyScreen):
    """chalkw running in a pseudo-terminal; the screen is a pyte emulator."""

    def __init__(self, door_dir, args=(), env=None, cwd=None):
        full_env = dict(os.environ)
        full_env["TERM"] = "xterm"
        full_env.update(env or {})
        self.status = None
        self.history = []  # every distinct screen seen, in order
        super().__init__(door_dir.program, args, full_env, TIMEOUT, cwd=cwd or "/")

    # Output -------------------------------------------------------------

    def _fed(self):
        now = self.text()
        if not self.history or self.history[-1] != now:
            self.history.append(now)

    def row(self, n):
        """Screen row n, counted from 1."""
        return self.screen.display[n - 1].rstrip()

    def wait_for(self, predicate_or_text, timeout=TIMEOUT):
        if isinstance(predicate_or_text, str):
            wanted = predicate_or_text
            predicate = lambda: wanted in self.text()
        else:
            predicate = predicate_or_text
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {predicate_or_text!r}; screen:\n{self.text()}")
            if not self._pump(0.2):
                # Ended: whatever it wrote last is in; one more look.
                if predicate():
                    return
                raise AssertionError(f"door ended before {predicate_or_text!r}; screen:\n{self.text()}")

    def seen(self, predicate, start=0):
        """Index of the first screen from `start` on for which predicate holds, or None."""
        for i in range(start, len(self.history)):
            if predicate(self.history[i]):
                return i
        return None

    def wait_gone(self, text, timeout=TIMEOUT):
        self.wait_for(lambda: text not in self.text(), timeout)

    # Input --------------------------------------------------------------

    def key(self, k):
        """One key, with a pause after a lone ESC so it is not taken as a sequence."""
        self.child.send(k)
        if k == "\x1b":
            time.sleep(0.5)

    # End ----------------------------------------------------------------

    def wait_exit(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while self._pump(0.2):
            if time.monotonic() > deadline:
                self.child.kill(9)
                raise AssertionError(f"door did not end; screen:\n{self.text()}")
        self.child.close()
        self.status = self.child.exitstatus if self.child.exitstatus is not None else -self.child.signalstatus
        return self.status

    def kill(self):
        if self.child.isalive():
            self.child.kill(9)
        self.child.close()


def run_script(path, *args, env=None, cwd=None):
    return subprocess.run(["sh", path, *args], env=env, cwd=cwd, capture_output=True, timeout=TIMEOUT)


def main():
    chalktest.main_with_program(sys.modules[__name__])
