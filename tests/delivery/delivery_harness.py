"""Helpers for chalkpost's end-to-end tests: the real wall service on a port
that stays the same across restarts, command files as the door writes them,
chalkpost runs, and a proxy that loses the service's replies."""

import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cgi"))
import harness  # noqa: E402

TIMEOUT = harness.TIMEOUT
USER, PASSWORD = "bbs1", "s3cret pass'word"


class Service(harness.WallService):
    """chalkwalld on one loopback port that is kept when it is started again."""

    def __init__(self, workdir):
        super().__init__(workdir, users=[(USER, PASSWORD)])
        self.port = harness.free_port()

    def start(self):
        env = dict(os.environ)
        env["TSAN_OPTIONS"] = (env.get("TSAN_OPTIONS", "") + " suppressions=" + harness.TSAN_SUPPRESSIONS).strip()
        self.proc = subprocess.Popen([harness.binary("chalkwalld"), "--port", str(self.port), "--db", self.db,
                                      "--users", self.users_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        harness.wait_for_port(self.port, self.proc)
        return self

    def count(self, text):
        """How many entries of the wall carry text, as its list shows them."""
        return [entry[0] for entry in self.entries(limit=100)].count(text.encode("latin-1"))


def form_encode(value):
    """The door's form encoding: letters and digits stay, a blank is '+', the rest %XX."""
    out = ""
    for b in value.encode("latin-1"):
        c = chr(b)
        out += c if c.isascii() and c.isalnum() else "+" if c == " " else "%%%02X" % b
    return out


def shell_quote(value):
    return "'" + value.replace("'", "'\\''") + "'"


def write_post(path, address, text, alias="Bob", bbs="The Pit", user=USER, password=PASSWORD):
    """A command file with the bytes the door writes for a post."""
    body = f"oneliner={form_encode(text)}&alias={form_encode(alias)}&bbsname={form_encode(bbs)}"
    line = f'curl -u {shell_quote(user + ":" + password)} -X POST -d "{body}" {shell_quote(address + "/api/onelinerz.xml")}'
    with open(path, "w", encoding="latin-1") as f:
        f.write(line + "\nexit\n")
    os.chmod(path, 0o700)
    return path


def chalkpost(*args, timeout=TIMEOUT):
    """Runs chalkpost; gives (exit code, what it wrote on stderr)."""
    proc = subprocess.run([harness.binary("chalkpost"), *args], capture_output=True, timeout=timeout)
    return proc.returncode, proc.stderr.decode(errors="replace")


def start_chalkpost(*args):
    return subprocess.Popen([harness.binary("chalkpost"), *args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


class Proxy:
    """A loopback TCP proxy in front of the service. For the first `cut`
    requests it passes the request on, waits for the service's whole reply
    (the post is stored by then) and closes the caller's connection without
    a word of it. Each request waits `delay` seconds first. The bodies of
    the requests that reached the service are kept in order."""

    def __init__(self, target_port, cut=0, delay=0.0):
        self.target_port, self.cut, self.delay = target_port, cut, delay
        self.bodies = []
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.running = True
        threading.Thread(target=self._serve, daemon=True).start()

    @property
    def address(self):
        return f"http://127.0.0.1:{self.port}"

    def _serve(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(client,), daemon=True).start()

    @staticmethod
    def _read_request(sock):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                return data, b""
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            body += chunk
        return head + b"\r\n\r\n" + body, body

    def _relay(self, client):
        with client:
            request, body = self._read_request(client)
            request = request.replace(b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n", 1) \
                if b"connection: close" not in request.lower() else request
            if not request:
                return
            time.sleep(self.delay)
            with self.lock:
                self.bodies.append(body)
                cut = len(self.bodies) <= self.cut
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target_port), timeout=TIMEOUT)
            except OSError:
                return
            with upstream:
                upstream.sendall(request)
                head, body = self._read_request(upstream)  # a reply has the same shape
                reply = head
            if not cut:
                client.sendall(reply)

    def close(self):
        self.running = False
        self.listener.close()


def spool_files(folder):
    """Every file under folder's outbox/ and rejected/, by subfolder, with
    the flush lock left out."""
    found = {}
    for sub in ("outbox", "rejected"):
        path = os.path.join(folder, sub)
        found[sub] = sorted(n for n in os.listdir(path) if n != ".flush.lock") if os.path.isdir(path) else []
    return found
