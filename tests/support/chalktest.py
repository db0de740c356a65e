"""Pieces the end-to-end harnesses share: free loopback ports, the service's
list reply written and read back, a BBS caller's terminal for pyte, and
headless Chromium's screenshot of a page. Area-specific helpers stay in each
area's own harness.

A harness finds this file from its own location:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

import pyte


# Running a test script ----------------------------------------------------

def main_with_program(harness):
    """Runs the calling script's tests with the program named first on the
    command line, its full path set as harness.CHALKW."""
    import unittest
    if len(sys.argv) < 2:
        sys.exit("usage: test_x.py <path of chalkw> [unittest args]")
    harness.CHALKW = os.path.abspath(sys.argv[1])
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


# Ports -----------------------------------------------------------------

def free_ports(count):
    """Ports free on 127.0.0.1 just now (held together so they differ)."""
    socks = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def free_port():
    return free_ports(1)[0]


# Door folders ------------------------------------------------------------

class NodeDir:
    """A temporary door folder, with a copy of the program when one is given.
    Text is written in code page 437, a list of lines with CR LF after each."""

    def __init__(self, prefix, program=None):
        self.path = tempfile.mkdtemp(prefix=prefix)
        self.program = None
        if program is not None:
            self.program = os.path.join(self.path, os.path.basename(program))
            shutil.copy2(program, self.program)

    def write(self, name, content):
        full = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(content, list):
            content = "\r\n".join(content) + "\r\n"
        with open(full, "wb") as f:
            f.write(content.encode("cp437") if isinstance(content, str) else content)
        return full

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


# The service's list reply -------------------------------------------------

def list_lines(entries):
    """The lines of a list reply: two preamble lines, then seven per entry
    (text, alias, bbsname); no closing tag."""
    out = ['<?xml version="1.0"?>', "<onelinerz>"]
    for i, (text, alias, bbs) in enumerate(entries, 1):
        out += [" <oneliner>", f"  <id>{i}</id>", f"  <text>{text}</text>", f"  <alias>{alias}</alias>",
                f"  <bbsname>{bbs}</bbsname>", "  <when>now</when>", " </oneliner>"]
    return out


def field(line):
    """What lies between a line's first '>' and the '<' after it, as the readers take it."""
    gt = line.find(b">")
    if gt >= 0:
        line = line[gt + 1:]
    lt = line.find(b"<")
    if lt >= 0:
        line = line[:lt]
    return line


def read_list(data):
    """(text, alias, bbsname) as bytes of each entry of a list reply, read the
    way the door and the web page read it."""
    lines = [l[:-1] if l.endswith(b"\r") else l for l in data.split(b"\n")]
    if lines and lines[-1] == b"":
        lines.pop()
    lines = lines[2:]
    entries = []
    while lines:
        entry = (lines + [b""] * 7)[:7]
        lines = lines[7:]
        entries.append((field(entry[2]), field(entry[3]), field(entry[4])))
    return entries


# Terminals ---------------------------------------------------------------

class BbsScreen(pyte.Screen):
    """A BBS caller's terminal: ESC[2J also homes the cursor."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


class PtyScreen:
    """A program in an 80 x 25 pseudo-terminal whose output a pyte emulator
    renders. Subclasses add the waits their tests need."""

    def __init__(self, command, args, env, timeout, cwd=None):
        import pexpect
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(command, list(args), cwd=cwd, env=env, dimensions=(25, 80), timeout=timeout)
        self.raw = b""

    def _pump(self, wait):
        """Feeds what arrives within wait seconds; False once the program's side is closed."""
        import pexpect
        try:
            data = self.child.read_nonblocking(65536, timeout=wait)
        except pexpect.TIMEOUT:
            return True
        except pexpect.EOF:
            return False
        self.raw += data
        self.stream.feed(data)
        self._fed()
        return True

    def _fed(self):
        """Called after each piece of output reaches the screen."""

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def send(self, data):
        self.child.send(data)


# Headless Chromium -------------------------------------------------------

def find_chromium():
    for candidate in (os.environ.get("CHALK_CHROMIUM"), shutil.which("chromium"), shutil.which("chromium-browser"),
                      "/usr/bin/chromium"):
        if candidate and os.path.exists(candidate):
            return candidate
    return None


def screenshot(url, png, workdir, size="1600,900"):
    """Headless Chromium's picture of a page, its profile and HOME in workdir."""
    chromium = find_chromium()
    if chromium is None:
        raise AssertionError("chromium not found: install Debian's chromium or set CHALK_CHROMIUM")
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={os.path.join(workdir, 'chromium-profile')}", "--hide-scrollbars",
            f"--window-size={size}", f"--screenshot={png}"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium refuses to start its sandbox as root.
    args.append(url)
    if os.path.exists(png):
        os.remove(png)
    proc = subprocess.run(args, env=dict(os.environ, HOME=workdir), capture_output=True, timeout=180)
    if not os.path.exists(png):
        raise AssertionError("no screenshot: " + proc.stderr.decode(errors="replace")[-2000:])


def count_near(image, colour, tolerance):
    """How many pixels of an RGB image lie within tolerance of colour."""
    r0, g0, b0 = colour
    return sum(1 for r, g, b in image.getdata()
               if abs(r - r0) <= tolerance and abs(g - g0) <= tolerance and abs(b - b0) <= tolerance)
