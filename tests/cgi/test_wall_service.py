"""chalkwalld over real HTTP: the list and add requests, the credential
check, the error answers, posts surviving a restart (and a kill), and many
posts at once, from one process and from two sharing the database."""

import os
import shutil
import signal
import sqlite3
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

import harness

AUTH = ("bbs1", "s3cret")


class WallServiceTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("wall")
        self.service = harness.WallService(self.workdir, users=[AUTH, ("bbs2", "other pw")]).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def stored(self):
        db = sqlite3.connect(self.service.db)
        try:
            return db.execute("SELECT text, alias, bbsname, posted_by FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()

    def test_list_and_add(self):
        status, _, body = harness.request(self.service.port, "GET", "/api/onelinerz?limit=15")
        self.assertEqual((status, body), (200, b'<?xml version="1.0"?>\n<onelinerz>\n</onelinerz>'))
        for i in range(1, 18):
            status, headers, body = self.service.post(f"|12line {i} <&>", f"alias{i}", "The Pit",
                                                      auth=AUTH if i % 2 else ("bbs2", "other pw"))
            self.assertEqual(status, 201, body)
            self.assertEqual(body, f'<?xml version="1.0"?>\n<added id="{i}"/>\n'.encode())
        entries = self.service.entries(15)
        # The newest fifteen, newest last, escaped; then the closing line.
        self.assertEqual(entries[:-1], [(f"|12line {i} &lt;&amp;&gt;".encode(), f"alias{i}".encode(), b"The Pit")
                                        for i in range(3, 18)])
        self.assertEqual(entries[-1], (b"", b"", b""))
        status, _, body = harness.request(self.service.port, "GET", "/api/onelinerz?limit=15")
        lines = body.split(b"\n")
        self.assertEqual(len(lines), 2 + 7 * 15 + 1)
        self.assertEqual(lines[2:9], [b" <oneliner>", b"  <id>3</id>", b"  <text>|12line 3 &lt;&amp;&gt;</text>",
                                      b"  <alias>alias3</alias>", b"  <bbsname>The Pit</bbsname>",
                                      lines[7], b" </oneliner>"])
        self.assertRegex(lines[7], rb"^  <posted>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</posted>$")
        self.assertEqual(len(self.service.entries(2)), 3)
        self.assertEqual(self.stored()[0][3], "bbs1")
        self.assertEqual(self.stored()[1][3], "bbs2")

    def test_bad_requests_get_clear_errors_and_store_nothing(self):
        port = self.service.port
        good = "oneliner=hi&alias=Bob&bbsname=Pit"
        form = harness.form_post_headers
        cases = [
            ("no credentials", "POST", "/api/onelinerz.xml", good, form(), 401),
            ("wrong password", "POST", "/api/onelinerz.xml", good, form(harness.basic("bbs1", "nope")), 401),
            ("unknown user", "POST", "/api/onelinerz.xml", good, form(harness.basic("ghost", "s3cret")), 401),
            ("other user's password", "POST", "/api/onelinerz.xml", good, form(harness.basic("bbs2", "s3cret")), 401),
            ("missing alias", "POST", "/api/onelinerz.xml", "oneliner=hi&bbsname=Pit", form(harness.basic(*AUTH)),
             400),
            ("no fields", "POST", "/api/onelinerz.xml", "", form(harness.basic(*AUTH)), 400),
            ("field too long", "POST", "/api/onelinerz.xml", "oneliner=" + "x" * 300 + "&alias=a&bbsname=b",
             form(harness.basic(*AUTH)), 400),
            ("oversized body", "POST", "/api/onelinerz.xml", "oneliner=" + "x" * 5000 + "&alias=a&bbsname=b",
             form(harness.basic(*AUTH)), 413),
            ("bad limit", "GET", "/api/onelinerz?limit=lots", None, {}, 400),
            ("unknown path", "GET", "/api/elsewhere", None, {}, 404),
            ("post to the list path", "POST", "/api/onelinerz", good, form(harness.basic(*AUTH)), 405),
        ]
        for name, method, path, body, headers, want in cases:
            status, got_headers, text = harness.request(port, method, path, body, headers)
            self.assertEqual(status, want, name)
            self.assertTrue(text.startswith(str(want).encode()), (name, text))
            if want == 401:
                self.assertEqual(got_headers.get("www-authenticate"), 'Basic realm="chalk wall"')
        self.assertEqual(self.stored(), [])

    def test_posts_survive_a_restart_and_a_kill(self):
        self.assertEqual(self.service.post("first", "a", "b", auth=AUTH)[0], 201)
        self.assertEqual(self.service.stop(), 0)
        self.service.start()
        self.assertEqual(self.service.post("second", "a", "b", auth=AUTH)[0], 201)
        # An answered post is on disk: even a kill straight after loses nothing.
        self.service.proc.send_signal(signal.SIGKILL)
        self.service.stop()
        self.service.start()
        self.assertEqual([e[0] for e in self.service.entries()], [b"first", b"second", b""])

    def test_concurrent_posts_are_all_stored_whole(self):
        # A second service on the same database file competes for it too.
        other_dir = os.path.join(self.workdir, "other")
        os.mkdir(other_dir)
        other = harness.WallService(other_dir, users=[AUTH])
        other.db = self.service.db
        other.start()
        try:
            ports = [self.service.port, other.port]

            def post(i):
                from urllib.parse import urlencode
                body = urlencode({"oneliner": f"post {i} " + "x" * 200, "alias": f"alias{i}", "bbsname": f"bbs{i}"})
                return harness.request(ports[i % 2], "POST", "/api/onelinerz.xml", body,
                                       harness.form_post_headers(harness.basic(*AUTH)))[0]

            with ThreadPoolExecutor(max_workers=24) as pool:
                statuses = list(pool.map(post, range(120)))
        finally:
            self.assertEqual(other.stop(), 0)
        self.assertEqual(statuses, [201] * 120)
        rows = self.stored()
        self.assertEqual(len(rows), 120)
        self.assertEqual(sorted(rows), sorted((f"post {i} ".encode() + b"x" * 200, f"alias{i}".encode(),
                                               f"bbs{i}".encode(), "bbs1") for i in range(120)))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
