"""chalkwalld at its edges, over real sockets: each limit on both sides of
its boundary (field length, body size, list length), the BBS name and text
escaped in every list it appears in, a database that fails, is locked or
cannot be written (503, never 500), and the command line and start-up
errors (exit status and message)."""

import json
import os
import shutil
import socket
import sqlite3
import subprocess
import unittest
import xml.etree.ElementTree as ET
from urllib.parse import urlencode

import harness

AUTH = ("bbs1", "s3cret")
AUTH_HEADER = harness.basic(*AUTH)["Authorization"]
FIELD_MAX = 255
BODY_MAX = 4096
HEADERS_MAX = 8192
LIST_MAX = 100
ATOM = "{http://www.w3.org/2005/Atom}"


def exact_body(size, text):
    """A valid add form of exactly `size` bytes: the fields, then a pad field
    the service ignores."""
    head = f"oneliner={text}&alias=a&bbsname=b&pad="
    return (head + "p" * (size - len(head))).encode()


def raw_post(port, body, chunked=False):
    """Status of a POST sent by hand, with Content-Length or chunked."""
    head = ("POST /api/onelinerz.xml HTTP/1.1\r\nHost: wall\r\nConnection: close\r\n"
            f"Content-Type: application/x-www-form-urlencoded\r\nAuthorization: {AUTH_HEADER}\r\n")
    if chunked:
        data = head.encode() + b"Transfer-Encoding: chunked\r\n\r\n" + b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"
    else:
        data = head.encode() + b"Content-Length: %d\r\n\r\n" % len(body) + body
    with socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT) as s:
        s.sendall(data)
        reply = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            reply += chunk
    return int(reply.split(b" ", 2)[1])


class EdgeCase(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("edges")
        self.service = harness.WallService(self.workdir, users=[AUTH])

    def tearDown(self):
        code = self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)
        # A sanitizer's report makes the exit status non-zero.
        self.assertEqual(code, 0)

    def rows(self, columns="text, alias, bbsname"):
        db = sqlite3.connect(self.service.db)
        try:
            return db.execute(f"SELECT {columns} FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()


class LimitsTest(EdgeCase):
    def test_each_field_takes_255_characters_and_refuses_256(self):
        self.service.start()
        for name in ("oneliner", "alias", "bbsname"):
            for length, want in ((FIELD_MAX, 201), (FIELD_MAX + 1, 400)):
                fields = {"oneliner": "hi there", "alias": "Bob", "bbsname": "Pit"}
                fields[name] = ("abcd " * 60)[:length - 1] + str(length % 10)
                status, _, body = harness.request(self.service.port, "POST", "/api/onelinerz.xml",
                                                  urlencode(fields), harness.form_post_headers(harness.basic(*AUTH)))
                self.assertEqual(status, want, (name, length, body))
                if want == 400:
                    self.assertIn(f"field {name} longer than 255 characters".encode(), body)
        # The three at the boundary are stored whole, nothing of the others.
        lengths = [tuple(len(v) for v in row) for row in self.rows()]
        self.assertEqual(lengths, [(FIELD_MAX, 3, 3), (8, FIELD_MAX, 3), (8, 3, FIELD_MAX)])

    def test_a_body_takes_4096_bytes_and_refuses_4097_sent_either_way(self):
        port = self.service.start().port
        for chunked in (False, True):
            self.assertEqual(raw_post(port, exact_body(BODY_MAX, f"fits{chunked}"), chunked), 201, chunked)
            self.assertEqual(raw_post(port, exact_body(BODY_MAX + 1, "over"), chunked), 413, chunked)
        self.assertEqual(self.rows("text"), [(b"fitsFalse",), (b"fitsTrue",)])

    def test_headers_of_8_kib_are_taken_and_more_refused_with_431(self):
        port = self.service.start().port
        head = b"GET /healthz HTTP/1.1\r\nHost: wall\r\nConnection: close\r\nX-Pad: "
        # How much of the request line the parser counts is its own affair:
        # a whole 8 KiB is taken, and 8 KiB and a little over is not.
        for total, want in ((HEADERS_MAX, 200), (HEADERS_MAX + 128, 431)):
            data = head + b"p" * (total - len(head) - 4) + b"\r\n\r\n"
            with socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT) as s:
                s.sendall(data)
                reply = s.recv(4096)
            self.assertEqual(int(reply.split(b" ", 2)[1]), want, total)

    def test_the_list_gives_at_most_100_entries(self):
        self.service.start()
        self.assertEqual(self.service.post("first", "a", "b")[0], 201)
        # The rest straight into the file: 120 posts over HTTP would only be slower.
        db = sqlite3.connect(self.service.db)
        with db:
            posted = db.execute("SELECT posted_at FROM onelinerz").fetchone()[0]
            db.executemany("INSERT INTO onelinerz (text, alias, bbsname, posted_at, posted_by) "
                           "VALUES (?, 'a', 'b', ?, 'bbs1')",
                           [(f"entry {i}".encode(), posted) for i in range(2, 121)])
        db.close()
        # A fresh start: no copy of an earlier list is served.
        self.service.stop()
        self.service.start("--cache-ms", "0")
        cases = [("", 15), ("?limit=0", 0), ("?limit=1", 1), ("?limit=99", 99), ("?limit=100", 100),
                 ("?limit=101", 100), ("?limit=999999", 100)]
        for query, want in cases:
            status, _, body = harness.request(self.service.port, "GET", "/api/onelinerz" + query)
            self.assertEqual(status, 200, query)
            entries = harness.read_list(body)[:-1]  # the closing line reads as one more
            self.assertEqual(len(entries), want, query)
            if want:
                self.assertEqual(entries[-1][0], b"entry 120", query)
        for query in ("?limit=-1", "?limit=1000000", "?limit=1e3", "?limit="):
            status, _, body = harness.request(self.service.port, "GET", "/api/onelinerz" + query)
            self.assertEqual((status, body), (400, b"400 Bad Request: limit must be a whole number\n"), query)


class EscapingTest(EdgeCase):
    TEXT = "a <b> & 'c' \"d\""
    ALIAS = "Al & <Co>"
    BBS = "<The \"Pit\" & 'Co'>"

    def test_text_alias_and_bbs_name_are_escaped_in_every_list(self):
        self.service.start()
        self.assertEqual(self.service.post(self.TEXT, self.ALIAS, self.BBS)[0], 201)
        port = self.service.port

        status, _, body = harness.request(port, "GET", "/api/onelinerz")
        self.assertEqual(status, 200)
        lines = body.split(b"\n")
        self.assertEqual(lines[4:7], [b"  <text>a &lt;b&gt; &amp; &apos;c&apos; &quot;d&quot;</text>",
                                      b"  <alias>Al &amp; &lt;Co&gt;</alias>",
                                      b"  <bbsname>&lt;The &quot;Pit&quot; &amp; &apos;Co&apos;&gt;</bbsname>"])
        # A strict XML reader takes it too, once closed.
        entry = ET.fromstring(body + b"\n").find("oneliner")
        self.assertEqual((entry.findtext("text"), entry.findtext("alias"), entry.findtext("bbsname")),
                         (self.TEXT, self.ALIAS, self.BBS))

        status, _, body = harness.request(port, "GET", "/api/v1/oneliners")
        self.assertEqual(status, 200)
        entry = json.loads(body)["oneliners"][0]
        self.assertEqual((entry["text"], entry["alias"], entry["bbsname"]), (self.TEXT, self.ALIAS, self.BBS))

        status, _, body = harness.request(port, "GET", "/feed.atom")
        self.assertEqual(status, 200)
        entry = ET.fromstring(body).find(ATOM + "entry")
        self.assertEqual(entry.find(ATOM + "category").get("term"), self.BBS)
        self.assertEqual(entry.find(ATOM + "author").findtext(ATOM + "name"), self.ALIAS)
        self.assertEqual(entry.findtext(ATOM + "title"), self.TEXT)


class StoreFailureTest(EdgeCase):
    def assert_unavailable(self, method, path, body=None, headers=None):
        status, got, text = harness.request(self.service.port, method, path, body, headers)
        self.assertEqual(status, 503, (path, text))
        return got, text

    def test_a_database_that_fails_under_the_service_answers_503_everywhere(self):
        self.service.start("--cache-ms", "0")
        self.assertEqual(self.service.post("before", "a", "b")[0], 201)
        db = sqlite3.connect(self.service.db)
        db.execute("DROP TABLE onelinerz")
        db.close()
        form = urlencode({"oneliner": "after", "alias": "a", "bbsname": "b"})
        _, text = self.assert_unavailable("POST", "/api/onelinerz.xml", form,
                                          harness.form_post_headers(harness.basic(*AUTH)))
        self.assertTrue(text.startswith(b"503 Service Unavailable: database"), text)
        for path in ("/api/onelinerz", "/api/v1/oneliners", "/feed.atom", "/healthz"):
            got, text = self.assert_unavailable("GET", path)
            self.assertNotIn(b"SELECT", text.upper())
            if path != "/healthz":
                self.assertEqual(got.get("retry-after"), "5", path)

    def test_a_database_locked_by_another_process_answers_503_and_then_takes_posts_again(self):
        self.service.start()
        self.assertEqual(self.service.post("before", "a", "b")[0], 201)
        # This test's own process holds the write lock, as another program would.
        locker = sqlite3.connect(self.service.db, isolation_level=None)
        try:
            locker.execute("BEGIN IMMEDIATE")
            # The add waits out the database's busy timeout, then says so.
            status, _, text = self.service.post("while locked", "a", "b")
            self.assertEqual((status, text), (503, b"503 Service Unavailable: database busy\n"))
            # Readers are not held up by a writer.
            self.assertEqual([e[0] for e in self.service.entries()[:-1]], [b"before"])
        finally:
            locker.execute("ROLLBACK")
            locker.close()
        self.assertEqual(self.service.post("after", "a", "b")[0], 201)
        self.assertEqual(self.rows("text"), [(b"before",), (b"after",)])

    def test_a_database_file_it_may_not_write_is_refused_at_start(self):
        # A wall made beforehand, then left read-only for the service. Root
        # may write anything, so the service then runs as nobody.
        self.service.start()
        self.service.stop()
        os.chmod(self.service.db, 0o444)
        os.chmod(self.service.users_file, 0o444)
        os.chmod(self.workdir, 0o555)
        drop = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        run = subprocess.run(drop + [harness.binary("chalkwalld"), "--port", "0", "--db", self.service.db,
                                     "--users", self.service.users_file],
                             capture_output=True, timeout=harness.TIMEOUT)
        os.chmod(self.workdir, 0o755)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn(f"chalkwalld: {self.service.db}: database".encode(), run.stderr)


class StartUpTest(unittest.TestCase):
    """What chalkwalld says and how it ends when it cannot start."""

    def setUp(self):
        self.workdir = harness.make_workdir("startup")
        self.users = os.path.join(self.workdir, "users")
        with open(self.users, "w") as f:
            f.write("# nobody yet\n")

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def run_service(self, *args):
        return subprocess.run([harness.binary("chalkwalld"), *args], capture_output=True, timeout=harness.TIMEOUT)

    def test_bad_command_lines_exit_2_with_the_reason_and_the_usage(self):
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--port"], "--port needs a number from 0 to 65535"),
            (["--port", "65536"], "--port needs a number from 0 to 65535"),
            (["--port", "-1"], "--port needs a number from 0 to 65535"),
            (["--max-per-address", "0"], "--max-per-address needs a number from 1 to 1000000"),
            (["--header-timeout", "x"], "--header-timeout needs a number from 1 to 3600"),
            (["--db"], "--db needs a file"),
            (["--listen"], "--listen needs an address"),
            (["--users"], "--users needs a value"),
            (["--rate-user", "5"], "--rate-user needs N/SECONDS"),
        ]
        for args, message in cases:
            run = self.run_service(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertTrue(run.stderr.startswith(f"chalkwalld: {message}".encode()), (args, run.stderr))
            self.assertIn(b"usage: chalkwalld", run.stderr, args)
            self.assertEqual(run.stdout, b"", args)

    def test_what_it_cannot_use_ends_it_with_1_and_says_what(self):
        bad_users = os.path.join(self.workdir, "bad-users")
        with open(bad_users, "w") as f:
            f.write("# a line without a hash\nbbs1\n")
        db = os.path.join(self.workdir, "wall.db")
        missing = os.path.join(self.workdir, "missing")
        cases = [
            (["--users", missing], f"cannot open users file {missing}"),
            (["--users", self.workdir], f"cannot read users file {self.workdir}"),
            (["--users", bad_users], f"{bad_users}:2:"),
            (["--users", self.users, "--db", os.path.join(missing, "wall.db")], f"{missing}/wall.db: database"),
            (["--users", self.users, "--db", self.workdir], f"{self.workdir}: database"),
            (["--users", self.users, "--db", db, "--listen", "192.0.2.1"], "cannot listen on 192.0.2.1"),
        ]
        for args, message in cases:
            run = self.run_service("--port", "0", *args)
            self.assertEqual(run.returncode, 1, (args, run.stderr))
            self.assertIn(f"chalkwalld: {message}".encode(), run.stderr, args)
            self.assertNotIn(b"listening on", run.stdout, args)

    def test_a_port_in_use_ends_it_with_1_and_says_so(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = self.run_service("--port", str(port), "--users", self.users, "--db",
                                   os.path.join(self.workdir, "wall.db"))
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn(f"cannot listen on 127.0.0.1:{port}: the port is in use".encode(), run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
