"""Runs the demo (scripts/demo) on loopback ports chosen at run time and drives
it as its users would: telnet callers through Debian's inetutils telnet in a
pseudo-terminal rendered by a terminal emulator, and web visitors through
HTTP and headless Chromium."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN_DIR = os.environ.get("CHALK_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
# Generous: CI machines may be loaded or running sanitizer builds.
TIMEOUT = float(os.environ.get("CHALK_TEST_TIMEOUT", "60"))
USER, PASSWORD = "demo", "demo password"


free_ports = chalktest.free_ports


def wait_until(predicate, timeout=TIMEOUT, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def read_list(data):
    """(text, alias, bbsname) of each entry of a list reply, read as the door reads it."""
    return [tuple(f.decode("latin-1") for f in entry) for entry in chalktest.read_list(data)]


class Demo:
    """scripts/demo running in a temporary folder on free loopback ports."""

    def __init__(self, nodes=4, flush_seconds=30):
        self.workdir = tempfile.mkdtemp(prefix="chalk-road-")
        self.dir = os.path.join(self.workdir, "demo")
        self.service_port, self.telnet_port, self.web_port = free_ports(3)
        env = dict(os.environ, CHALK_DEMO_NO_SETUP="1", CHALK_DEMO_BIN=BIN_DIR, CHALK_DEMO_DIR=self.dir,
                   CHALK_DEMO_NODES=str(nodes), CHALK_DEMO_FLUSH_SECONDS=str(flush_seconds),
                   CHALK_DEMO_SERVICE_PORT=str(self.service_port),
                   CHALK_DEMO_TELNET_PORT=str(self.telnet_port), CHALK_DEMO_WEB_PORT=str(self.web_port))
        self.output = b""
        self.proc = subprocess.Popen([os.path.join(SOURCE, "scripts", "demo")], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            wait_until(lambda: b"Press Ctrl-C to stop" in self.output or self.proc.poll() is not None,
                       what="the demo to start")
            if self.proc.poll() is not None:
                raise AssertionError("the demo ended early:\n" + self.output.decode(errors="replace"))
        except BaseException:
            self.stop()
            raise

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(4096), b""):
            self.output += chunk

    @property
    def service(self):
        return f"http://127.0.0.1:{self.service_port}"

    @property
    def page(self):
        return f"http://127.0.0.1:{self.web_port}/wall/cgichalk"

    def entries(self, limit=100):
        with urllib.request.urlopen(f"{self.service}/api/onelinerz?limit={limit}", timeout=TIMEOUT) as r:
            return read_list(r.read())

    def web_get(self, path="/wall/cgichalk"):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.web_port}{path}", timeout=TIMEOUT) as r:
            return r.read()

    def web_add(self, alias, text):
        """Sends the demo page's form as a browser would."""
        body = urllib.parse.urlencode([("alias", alias), ("oneliner", text)]).encode()
        req = urllib.request.Request(f"{self.page}?ADD", data=body, method="POST",
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(req, timeout=TIMEOUT) as r:
            return r.read()

    def log(self, name):
        try:
            with open(os.path.join(self.dir, "logs", name), "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def processes(self):
        """Processes still running whose command line names the demo folder or its ports."""
        found = []
        marks = [self.dir, f"--port {self.telnet_port}", f"--port {self.service_port}"]
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if any(m in cmd for m in marks):
                found.append((int(pid), cmd))
        return found

    def stop(self):
        """Ctrl-C, as a sysop stops the demo; gives the demo's exit code."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGINT)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self._reader.join(TIMEOUT)
        self.proc.stdout.close()
        return self.proc.returncode

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)


class Caller(chalktest.PtyScreen):
    """One telnet caller: inetutils telnet in a pseudo-terminal of 80 x 25."""

    def __init__(self, port):
        env = dict(os.environ, TERM="ansi")
        # "-PORT": inetutils telnet negotiates options on a port other than 23
        # only when the port is given with a leading dash.
        super().__init__("telnet", ["--", "127.0.0.1", f"-{port}"], env, TIMEOUT)

    def wait_for(self, wanted, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while wanted not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError(f"{wanted!r} not on the caller's screen:\n{self.text()}")
            if not self._pump(0.1):
                if wanted in self.text():
                    break
                raise AssertionError(f"connection ended before {wanted!r}:\n{self.text()}")

    def wait_gone(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while self._pump(0.2):
            if time.monotonic() > deadline:
                raise AssertionError("telnet still connected:\n" + self.text())
        self.child.close()

    def colour_of(self, text):
        """The foreground colour name of the first character of text on the screen."""
        for y, line in enumerate(self.screen.display):
            x = line.find(text)
            if x >= 0:
                return self.screen.buffer[y][x].fg, self.screen.buffer[y][x].bold
        raise AssertionError(f"{text!r} not on the screen:\n{self.text()}")

    def post(self, text):
        """From the menu: add a one-liner and confirm it."""
        self.wait_for("Quit")
        self.send("A")
        self.wait_for("Say what?")
        self.send(text + "\r")
        self.wait_for("Add this?")
        self.send("Y\r")

    def quit(self):
        self.wait_for("Quit")
        self.send("Q")

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


screenshot = chalktest.screenshot
