"""Pieces the end-to-end harnesses share: the built programs, free loopback
ports, the wall service started on one and asked over HTTP, the service's
list reply written and read back, a BBS caller's terminal for pyte, and
headless Chromium's screenshot of a page. Area-specific helpers stay in each
area's own harness.

A harness finds this file from its own location:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
"""

import base64
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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


# The built programs ----------------------------------------------------------

# The build's bin folder, as ctest passes it.
BIN_DIR = os.environ.get("CHALK_BIN_DIR", "")
# Generous: CI machines may be loaded or running sanitizer builds.
TIMEOUT = 60


def binary(name, bin_dir=None):
    """The built program's path, from bin_dir or else CHALK_BIN_DIR."""
    path = os.path.join(bin_dir or BIN_DIR, name)
    if not os.path.exists(path):
        raise RuntimeError(f"{path} not found; set CHALK_BIN_DIR to the build's bin folder")
    return path


def terminate(proc, timeout=TIMEOUT):
    """Asks a program to stop (SIGTERM) and kills it if it has not within timeout."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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


def wait_for_port(port, proc=None, timeout=TIMEOUT):
    """Waits until something listens on 127.0.0.1:port; fails at once when
    proc, the program that should listen there, has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"server ended early with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


# The wall service ------------------------------------------------------------

def request(port, method, path, body=None, headers=None, timeout=TIMEOUT):
    """Sends one request to 127.0.0.1:port; gives (status, headers as a dict, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
    finally:
        conn.close()


def basic(user, password):
    token = base64.b64encode(f"{user}:{password}".encode("latin-1")).decode()
    return {"Authorization": "Basic " + token}


def form_post_headers(auth=None):
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    headers.update(auth or {})
    return headers


def hash_password(password, bin_dir=None):
    return subprocess.run([binary("chalkwalld", bin_dir), "--hash-password"], input=password.encode() + b"\n",
                          capture_output=True, check=True, timeout=TIMEOUT).stdout.decode().strip()


# For a ThreadSanitizer build of the service: see the file.
TSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cgi", "tsan-httplib.supp")


class WallService:
    """chalkwalld on a loopback port (a free one unless given) with its own
    database and users. quiet: its log goes nowhere, for runs that log more
    than anyone reads (benchmarks); otherwise it is kept for stderr_text."""

    def __init__(self, workdir, users=(("bbs1", "s3cret"),), bin_dir=None, quiet=False):
        self.workdir = workdir
        self.bin_dir = bin_dir
        self.quiet = quiet
        self.db = os.path.join(workdir, "wall.db")
        self.users_file = os.path.join(workdir, "wall.users")
        lines = [f"{user}:{hash_password(password, bin_dir)}\n" for user, password in users]
        with open(self.users_file, "w") as f:
            f.write("# who may post\n" + "".join(lines))
        self.proc = None
        self.port = None
        self.stderr_text = ""
        self.extra_args = []  # options for chalkwalld at every start

    def start(self, *extra_args, port=0):
        """extra_args: more options, such as limits ("--header-timeout", "2")."""
        env = dict(os.environ)
        env["TSAN_OPTIONS"] = (env.get("TSAN_OPTIONS", "") + " suppressions=" + TSAN_SUPPRESSIONS).strip()
        self.proc = subprocess.Popen([binary("chalkwalld", self.bin_dir), "--port", str(port), "--db", self.db,
                                      "--users", self.users_file, *self.extra_args, *extra_args],
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL if self.quiet else subprocess.PIPE, env=env)
        line = self._read_line_with_timeout()
        if "listening on http://127.0.0.1:" not in line:
            log = b"" if self.quiet else self.proc.stderr.read()
            raise RuntimeError(f"chalkwalld did not start: {line!r} {log.decode()!r}")
        self.port = int(line.rsplit(":", 1)[1].split()[0])
        wait_for_port(self.port, self.proc)
        return self

    def _read_line_with_timeout(self):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.proc.stdout.readline().decode()))
        reader.start()
        reader.join(TIMEOUT)
        return result[0] if result else ""

    @property
    def address(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        """Stops the service; gives its exit status (0 when it was not running)."""
        if not self.proc:
            return 0
        terminate(self.proc)
        code = self.proc.returncode
        self.proc.stdout.close()
        if not self.quiet:
            self.stderr_text = self.proc.stderr.read().decode(errors="replace")
            self.proc.stderr.close()
            if code != 0:
                sys.stderr.write(f"chalkwalld ended with {code}:\n{self.stderr_text[-6000:]}\n")
        self.proc = None
        return code

    def post(self, text, alias, bbsname, auth=("bbs1", "s3cret")):
        from urllib.parse import urlencode
        body = urlencode({"oneliner": text.encode("latin-1"), "alias": alias.encode("latin-1"),
                          "bbsname": bbsname.encode("latin-1")})
        return request(self.port, "POST", "/api/onelinerz.xml", body, form_post_headers(basic(*auth)))

    def entries(self, limit=15):
        """The list reply read the way the door and the web page read it."""
        status, _, body = request(self.port, "GET", f"/api/onelinerz?limit={limit}")
        assert status == 200, status
        return read_list(body)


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
