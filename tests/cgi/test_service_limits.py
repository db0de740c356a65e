"""chalkwalld held to account as a public server, over real sockets: slow and
idle clients, deadlines, connection caps, bodies over the cap in every
transfer coding, bad lengths, a stop in the middle of a request, a port that
is taken, and keep-alive without stalls."""

import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import threading
import time
import unittest

import harness

AUTH = ("bbs1", "s3cret")
AUTH_HEADER = harness.basic(*AUTH)["Authorization"]
FORM = "oneliner=hi&alias=Bob&bbsname=Pit"


def connect(port, source="127.0.0.1", timeout=harness.TIMEOUT):
    """A connection from one of the loopback addresses, so that tests can
    play clients on different addresses."""
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def read_reply(sock):
    """The whole reply of a server that closes after it: status, headers, body."""
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1]) if lines and lines[0] else 0
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower().decode()] = value.strip().decode()
    return status, headers, body


def closed_by_server(sock, within):
    """True when the server closes the connection within `within` seconds."""
    sock.settimeout(within)
    try:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def raw(port, data, source="127.0.0.1"):
    with connect(port, source) as s:
        s.sendall(data)
        return read_reply(s)


def post_head(length=None, chunked=False, auth=True, extra=""):
    head = ("POST /api/onelinerz.xml HTTP/1.1\r\nHost: wall\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n")
    if auth:
        head += f"Authorization: {AUTH_HEADER}\r\n"
    if length is not None:
        head += f"Content-Length: {length}\r\n"
    if chunked:
        head += "Transfer-Encoding: chunked\r\n"
    return (head + extra + "\r\n").encode()


def chunked(body, size=512):
    out = b""
    for i in range(0, len(body), size):
        part = body[i:i + size]
        out += b"%x\r\n" % len(part) + part + b"\r\n"
    return out + b"0\r\n\r\n"


class ServiceLimitsTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("limits")
        self.service = harness.WallService(self.workdir, users=[AUTH])
        self.socks = []

    def tearDown(self):
        for s in self.socks:
            s.close()
        # A sanitizer's report makes the exit status non-zero.
        code = self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)
        self.assertEqual(code, 0)

    def start(self, *args):
        self.service.start(*args)
        return self.service.port

    def stored(self):
        db = sqlite3.connect(self.service.db)
        try:
            return [bytes(r[0]).decode("latin-1") for r in db.execute("SELECT text FROM onelinerz ORDER BY id")]
        finally:
            db.close()

    def timed_list(self):
        started = time.monotonic()
        status, _, body = harness.request(self.service.port, "GET", "/api/onelinerz?limit=15")
        self.assertEqual(status, 200)
        return time.monotonic() - started

    def test_slow_and_idle_clients_do_not_hold_up_others_and_are_cut_at_the_header_deadline(self):
        port = self.start("--max-per-address", "400", "--header-timeout", "3")
        slow = [connect(port, "127.0.0.2") for _ in range(100)]
        idle = [connect(port, "127.0.0.2") for _ in range(100)]
        self.socks += slow + idle
        stop = threading.Event()
        request = b"GET /api/onelinerz HTTP/1.1\r\nHost: wall\r\nX-Padding: " + b"a" * 1000

        def trickle():
            for i in range(len(request)):
                for s in slow:
                    try:
                        s.send(request[i:i + 1])
                    except OSError:
                        pass
                if stop.wait(0.5):
                    return

        sender = threading.Thread(target=trickle)
        sender.start()
        try:
            time.sleep(1)
            # Generous for a loaded machine; the benchmark holds the real figure.
            worst = max(self.timed_list() for _ in range(10))
            self.assertLess(worst, 1.0)
            # Neither trickling nor silence keeps a connection past the deadline.
            deadline = time.monotonic() + 20
            for s in slow + idle:
                self.assertTrue(closed_by_server(s, max(0.1, deadline - time.monotonic())))
        finally:
            stop.set()
            sender.join()
        self.assertIn("header_timeout", self.service_log())

    def service_log(self):
        self.assertEqual(self.service.stop(), 0)
        return self.service.stderr_text

    def test_a_body_that_stops_coming_is_cut_at_the_body_deadline_and_stores_nothing(self):
        port = self.start("--body-timeout", "2")
        s = connect(port)
        self.socks.append(s)
        s.sendall(post_head(length=len(FORM)) + FORM[:5].encode())
        self.assertTrue(closed_by_server(s, 20))
        self.assertEqual(self.stored(), [])
        self.assertIn("body_timeout", self.service_log())

    def test_connections_per_address_are_capped_and_other_addresses_still_get_in(self):
        port = self.start("--max-per-address", "5")
        held = [connect(port, "127.0.0.3") for _ in range(5)]
        self.socks += held
        time.sleep(0.3)
        status, headers, body = read_reply(self.track(connect(port, "127.0.0.3")))
        self.assertEqual(status, 503, body)
        self.assertIn(b"too many connections", body)
        self.assertLess(self.timed_list(), 1.0)
        # A place freed is a place again.
        held.pop().close()
        time.sleep(0.3)
        s = self.track(connect(port, "127.0.0.3"))
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: wall\r\nConnection: close\r\n\r\n")
        self.assertEqual(read_reply(s)[0], 200)
        self.assertIn("max_per_address", self.service_log())

    def track(self, sock):
        self.socks.append(sock)
        return sock

    def test_idle_keep_alive_connections_are_closed_first_when_connections_run_short(self):
        port = self.start("--max-connections", "20", "--max-per-address", "100")
        # Fifteen that have had their answer and wait on keep-alive ...
        idle = []
        for _ in range(15):
            s = self.track(connect(port))
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: wall\r\n\r\n")
            self.assertIn(b"200 OK", s.recv(4096))
            idle.append(s)
        # ... and four in the middle of sending a request.
        busy = [self.track(connect(port, "127.0.0.4")) for _ in range(4)]
        for s in busy:
            s.sendall(b"GET /api/onelinerz HTTP/1.1\r\nHost: wall\r\n")
        time.sleep(0.3)
        self.assertLess(self.timed_list(), 1.0)
        for s in idle:
            self.assertTrue(closed_by_server(s, 10))
        for s in busy:
            s.sendall(b"\r\n")
            self.assertIn(b"200 OK", s.recv(4096))

    def test_bodies_over_the_cap_are_refused_in_every_transfer_coding(self):
        port = self.start()
        big = ("oneliner=" + "x" * 200 + "&alias=a&bbsname=b&pad=" + "p" * 5000).encode()
        small = b"oneliner=chunked+ok&alias=a&bbsname=b"
        cases = [
            ("chunked over the cap", post_head(chunked=True) + chunked(big), 413),
            ("chunked in one big chunk", post_head(chunked=True) + chunked(big, 1 << 20), 413),
            ("length over the cap", post_head(length=len(big)) + big, 413),
            ("chunked under the cap", post_head(chunked=True) + chunked(small, 7), 201),
        ]
        for name, data, want in cases:
            status, _, body = raw(port, data)
            self.assertEqual(status, want, (name, body))
        self.assertEqual(self.stored(), ["chunked ok"])

    def test_credentials_are_checked_before_the_body_is_read(self):
        port = self.start()
        # Headers only: the answer comes without a byte of the body sent.
        for auth, want in ((False, 401), (True, 413)):
            s = self.track(connect(port, timeout=10))
            s.sendall(post_head(length=10_000_000, auth=auth))
            status, headers, _ = read_reply(s)
            self.assertEqual(status, want)
            if want == 401:
                self.assertEqual(headers.get("www-authenticate"), 'Basic realm="chalk wall"')
        # A client that waits for "100 Continue" is refused before it sends.
        s = self.track(connect(port, timeout=10))
        s.sendall(post_head(length=len(FORM), auth=False, extra="Expect: 100-continue\r\n"))
        self.assertEqual(read_reply(s)[0], 401)
        s = self.track(connect(port, timeout=10))
        s.sendall(post_head(length=len(FORM), extra="Expect: 100-continue\r\n"))
        self.assertIn(b"100 Continue", s.recv(4096))
        s.sendall(FORM.encode())
        self.assertEqual(read_reply(s)[0], 201)
        self.assertEqual(self.stored(), ["hi"])

    def test_lengths_that_disagree_or_make_no_sense_are_refused(self):
        port = self.start()
        body = FORM.encode()
        n = len(body)
        cases = [
            ("two that disagree", post_head(length=n, extra=f"Content-Length: {n + 5}\r\n") + body + b"12345"),
            ("a list that disagrees", post_head(length=f"{n}, {n + 1}") + body),
            ("negative", post_head(length=-1) + body),
            ("not a number", post_head(length="12abc") + body),
            ("length beside chunked", post_head(length=n, chunked=True) + chunked(body)),
        ]
        for name, data in cases:
            status, _, text = raw(port, data)
            self.assertEqual(status, 400, (name, text))
        self.assertEqual(self.stored(), [])
        # The same length twice is one length.
        status, _, _ = raw(port, post_head(length=n, extra=f"Content-Length: {n}\r\n") + body)
        self.assertEqual(status, 201)

    def test_sigterm_stops_accepting_and_finishes_the_request_in_flight(self):
        port = self.start("--body-timeout", "30", "--grace", "20")
        s = self.track(connect(port))
        s.sendall(post_head(length=len(FORM)) + FORM[:5].encode())
        idle = self.track(connect(port))
        idle.sendall(b"GET /healthz HTTP/1.1\r\nHost: wall\r\n\r\n")
        self.assertIn(b"200 OK", idle.recv(4096))
        time.sleep(0.3)
        self.service.proc.send_signal(signal.SIGTERM)
        # No new connections, idle ones closed ...
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                time.sleep(0.05)
            except OSError:
                break
        else:
            self.fail("still accepting after SIGTERM")
        self.assertTrue(closed_by_server(idle, 10))
        # ... and the post being sent is stored and answered.
        s.sendall(FORM[5:].encode())
        status, headers, _ = read_reply(s)
        self.assertEqual((status, headers.get("connection")), (201, "close"))
        self.assertEqual(self.service.proc.wait(harness.TIMEOUT), 0)
        self.assertEqual(self.stored(), ["hi"])

    def test_sigterm_ends_within_the_grace_period_when_a_request_never_finishes(self):
        port = self.start("--body-timeout", "600", "--grace", "1")
        s = self.track(connect(port))
        s.sendall(post_head(length=len(FORM)) + FORM[:5].encode())
        time.sleep(0.3)
        self.service.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.service.proc.wait(harness.TIMEOUT), 0)
        self.assertEqual(self.stored(), [])

    def test_a_port_in_use_is_refused_with_a_clear_message(self):
        port = self.start()
        other = subprocess.run([harness.binary("chalkwalld"), "--port", str(port), "--db",
                                os.path.join(self.workdir, "other.db"), "--users", self.service.users_file],
                               capture_output=True, timeout=harness.TIMEOUT)
        self.assertNotEqual(other.returncode, 0)
        self.assertIn(b"in use", other.stderr)
        self.assertEqual(self.timed_list() < 1.0, True)

    def test_keep_alive_requests_do_not_stall(self):
        port = self.start()
        self.service.post("one", "a", "b")
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=harness.TIMEOUT)
        started = time.monotonic()
        for _ in range(100):
            conn.request("GET", "/api/onelinerz?limit=15")
            resp = conn.getresponse()
            self.assertEqual(resp.status, 200)
            resp.read()
        elapsed = time.monotonic() - started
        conn.close()
        # Each stalled reply costs about 40 ms: 100 would take 4 s.
        self.assertLess(elapsed, 2.5)

    def test_help_and_bad_options(self):
        run = lambda *args: subprocess.run([harness.binary("chalkwalld"), *args], capture_output=True,
                                           timeout=harness.TIMEOUT)
        help_run = run("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertIn(b"usage: chalkwalld", help_run.stdout)
        self.assertIn(b"Exit status", help_run.stdout)
        for args in (["--port", "70000"], ["--max-per-address", "0"], ["--header-timeout", "x"], ["--bogus"]):
            self.assertEqual(run(*args).returncode, 2, args)


if __name__ == "__main__":
    unittest.main(verbosity=2)
