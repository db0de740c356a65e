"""cgichalk served by real CGI web servers (lighttpd with mod_cgi, and nginx
handing requests to fcgiwrap), against the project's wall service: the list
page, the empty-list page, the add request and its checks, byte for byte."""

import http.server
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import unittest
from urllib.parse import urlencode

import harness
import pages

SITE = "http://site.example"
BODY_HEAD = "<!-- body head line -->"
BBS = "Chalk Test BBS"
USER, PASSWORD = "bbs1", 's3 "cret\\'
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def config(service_address, list_file="chalk.txt", password=PASSWORD):
    return [list_file, SITE, BODY_HEAD, USER, password, BBS, service_address]


def not_added(problem):
    return pages.not_added_page(SITE, BODY_HEAD, problem)


class StandInService(http.server.ThreadingHTTPServer):
    """Answers every post with one fixed status and text, and counts them."""
    daemon_threads = True

    def __init__(self, status, text):
        super().__init__(("127.0.0.1", 0), StandInHandler)
        self.status, self.text, self.posts = status, text, 0

    @property
    def address(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


class StandInHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.server.posts += 1
        self.send_response(self.server.status)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.write(self.server.text)


class CgichalkOnAWebServer:
    """The cases, run once under each web server (the subclasses below)."""
    SERVER = None

    @classmethod
    def setUpClass(cls):
        cls.workdir = harness.make_workdir("cgi-web-" + cls.SERVER)
        cls.service = harness.WallService(cls.workdir, users=[(USER, PASSWORD)]).start()
        cls.stand_ins = [StandInService(403, b"403 Forbidden: <b>banned</b> word\nsecond line"),
                         StandInService(500, b"oops")]
        for s in cls.stand_ins:
            threading.Thread(target=s.serve_forever, daemon=True).start()
        cls.site = harness.WEB_SERVERS[cls.SERVER](cls.workdir)
        cls.wall = cls.site.add_program("wall", config(cls.service.address))
        cls.nocfg = cls.site.add_program("nocfg")
        cls.site.add_program("badpass", config(cls.service.address, password="wrong"))
        cls.site.add_program("down", config(f"http://127.0.0.1:{harness.free_port()}"))
        cls.site.add_program("refuses", config(cls.stand_ins[0].address))
        cls.site.add_program("broken", config(cls.stand_ins[1].address))
        cls.cfgdir = cls.site.add_program("cfgdir")
        os.mkdir(os.path.join(cls.cfgdir, "cgichalk.cfg"))  # opens, but cannot be read
        cls.site.start()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        cls.service.stop()
        for s in cls.stand_ins:
            s.shutdown()
            s.server_close()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def rows(self):
        db = sqlite3.connect(self.service.db)
        try:
            return db.execute("SELECT text, alias, bbsname FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()

    def post(self, path, body, headers=FORM):
        return harness.request(self.site.port, "POST", path, body, headers)

    def assertOnlyProgramFiles(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), ["cgichalk", "cgichalk.cfg"])

    def test_1_list_page_shows_every_entry_with_its_colours_and_no_markup(self):
        # Markup in every field, stored as posted: the page shows it as text.
        # The service's closing line makes no row.
        for text, alias, bbs in [("|12Red |14yellow `%white", "Bob", "The Pit"),
                                 ('a <b> & "q" &amp;', 'Al|10"><i>', "X<script>'&")]:
            status, _, _ = self.service.post(text, alias, bbs, auth=(USER, PASSWORD))
            self.assertEqual(status, 201)
        rows = [
            ('<FONT COLOR="#FF0000">Red <FONT COLOR="Yellow">yellow <FONT COLOR="White">white', "Bob", "The Pit"),
            ("a &lt;b&gt; &amp; &quot;q&quot; &amp;amp;", 'Al<FONT COLOR="#00FF00">&quot;&gt;&lt;i&gt;',
             "X&lt;script&gt;&apos;&amp;"),
        ]
        status, headers, body = self.site.get("/wall/cgichalk")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html")
        self.assertEqual(body, pages.list_page(SITE, BODY_HEAD, rows))
        self.assertOnlyProgramFiles(self.wall)

        # "add" in small letters is no add request.
        self.assertEqual(self.site.get("/wall/cgichalk?add")[2], body)

    def test_2_addition_is_thanked_once_the_service_stored_it(self):
        # Encoded the way a browser sends a form: the alias field first. The
        # service's own reply does not show in the page.
        body = urlencode([("alias", "J&o=e 100%"), ("oneliner", "|12Hi + `%there <b>\xb0")], encoding="latin-1")
        status, _, page = self.post("/wall/cgichalk?ADD", body)
        self.assertEqual((status, page), (200, pages.thanks_page(SITE, BODY_HEAD)))
        self.assertEqual(self.rows()[-1], (b"|12Hi + `%there <b>\xb0", b"J&o=e 100%", BBS.encode()))

        # A one-liner of 250 characters, a good part of them escaped: the
        # form is far longer than 255 characters, and all of it arrives.
        long_text = ("&<" * 20 + "x" * 210)
        status, _, page = self.post("/wall/cgichalk?ADD", urlencode([("alias", "Long"), ("oneliner", long_text)]))
        self.assertEqual((status, page), (200, pages.thanks_page(SITE, BODY_HEAD)))
        self.assertEqual(self.rows()[-1], (long_text.encode(), b"Long", BBS.encode()))
        self.assertOnlyProgramFiles(self.wall)

    def test_3_addition_not_stored_says_why(self):
        before = len(self.rows())
        body = "alias=Ann&oneliner=hello"
        for path, problem in [
            ("/badpass/cgichalk?ADD", "the wall service did not accept this site's user name or password."),
            ("/down/cgichalk?ADD", "the wall service could not be reached. Please try again later."),
            ("/refuses/cgichalk?ADD", "the wall service refused it (403 Forbidden: &lt;b&gt;banned&lt;/b&gt; word)."),
            ("/broken/cgichalk?ADD", "the wall service had a problem and did not store it. Please try again later."),
        ]:
            status, _, page = self.post(path, body)
            self.assertEqual((status, page), (200, not_added(problem)), path)
        self.assertEqual(len(self.rows()), before)
        self.assertEqual([s.posts for s in self.stand_ins], [1, 1])

    def test_4_empty_one_liner_is_refused_before_anything_is_sent(self):
        before = len(self.rows())
        for body in ["alias=Solo", "alias=Solo&oneliner=", "alias=Solo&oneliner=+++%09%0D%0A",
                     "alias=Solo&oneliner=%7C04+%7CB1%7C15"]:
            status, _, page = self.post("/wall/cgichalk?ADD", body)
            self.assertEqual((status, page), (200, not_added("it is empty. Please write something first.")), body)
        self.assertEqual(len(self.rows()), before)

    def test_5_body_too_long_is_read_whole_and_refused(self):
        # The whole body is taken before the page answers, so the server
        # delivers the page (and not an error of its own).
        before = len(self.rows())
        for size in [64 * 1024, 1024 * 1024 + 1000]:
            body = "alias=Big&oneliner=big&pad=" + "x" * size
            status, _, page = self.post("/wall/cgichalk?ADD", body)
            self.assertEqual((status, page), (200, not_added("the form was too long.")), size)
        self.assertEqual(len(self.rows()), before)

    def test_6_add_needs_post_but_not_in_capitals(self):
        before = len(self.rows())
        status, _, page = self.site.get("/wall/cgichalk?ADD")
        self.assertEqual((status, page), (200, b"Error, incorrect REQUEST_METHOD!!\r\n"))
        self.assertEqual(len(self.rows()), before)

    def test_7_configuration_missing_or_unreadable_gives_the_empty_list_page(self):
        for path, method in [("/nocfg/cgichalk", "GET"), ("/nocfg/cgichalk?ADD", "POST"),
                             ("/cfgdir/cgichalk", "GET"), ("/cfgdir/cgichalk?ADD", "POST")]:
            body = "alias=a&oneliner=b" if method == "POST" else None
            status, _, page = harness.request(self.site.port, method, path, body)
            self.assertEqual((status, page), (200, pages.blank_page("")), path)


class UnderLighttpd(CgichalkOnAWebServer, unittest.TestCase):
    SERVER = "lighttpd"

    def test_8_body_that_stops_coming_ends_in_an_error_page(self):
        # lighttpd hands the body on as it arrives (/stream/), and the visitor's
        # connection stays open with the body a good part short.
        before = len(self.rows())
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.site.port), timeout=harness.TIMEOUT) as conn:
            conn.sendall(b"POST /stream/wall/cgichalk?ADD HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                         b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n"
                         b"alias=Slow&oneliner=never+ends")
            reply = b""
            while chunk := conn.recv(65536):
                reply += chunk
        took = time.monotonic() - start
        self.assertIn(b" 200 ", reply.split(b"\r\n", 1)[0])
        self.assertIn(b"Your one-liner was not added: the form did not arrive whole. Please try again.", reply)
        self.assertGreaterEqual(took, 9)  # the program waited for the rest
        self.assertEqual(len(self.rows()), before)


class UnderNginxAndFcgiwrap(CgichalkOnAWebServer, unittest.TestCase):
    SERVER = "nginx"


class StartedDirectly(unittest.TestCase):
    """What only a program started by hand can be given: CONTENT_LENGTH values
    that web servers refuse themselves, and input left open for ever."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = harness.make_workdir("cgi-direct")
        cls.service = harness.WallService(cls.workdir, users=[(USER, PASSWORD)]).start()
        cls.wall = harness.CgiSite(cls.workdir).add_program("wall", config(cls.service.address))
        cls.program = os.path.join(cls.wall, "cgichalk")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def count(self):
        return len(self.service.entries(100))

    def test_list_page_starts_with_the_header(self):
        code, out = harness.run_cgi(self.program, env={"PATH": "/nowhere"})
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(pages.HEADER + pages.join(pages.page_head(SITE, BODY_HEAD))))
        self.assertEqual(harness.run_cgi(self.program, ["add"])[1], out)

    def test_content_length_that_is_no_byte_count_is_refused(self):
        before = self.count()
        for length in ["99999999999999999999", "123456789012345678901", "24abc", "-1", " 24"]:
            code, out = harness.run_cgi(self.program, ["ADD"], env={"REQUEST_METHOD": "POST", "CONTENT_LENGTH": length},
                                        body=b"alias=Len&oneliner=hello")
            self.assertEqual((code, out), (0, pages.HEADER + not_added(
                "the form arrived with a length that is not a number.")), length)
        # A huge but well-formed length is a body too long.
        code, out = harness.run_cgi(self.program, ["ADD"], env={"REQUEST_METHOD": "POST",
                                                               "CONTENT_LENGTH": "18446744073709551615"},
                                    body=b"alias=Len&oneliner=hello")
        self.assertEqual(out, pages.HEADER + not_added("the form was too long."))
        self.assertEqual(self.count(), before)

    def test_body_read_to_its_length_with_the_input_left_open(self):
        # "post" in small letters is a POST; nothing past CONTENT_LENGTH is read.
        body = b"alias=low&oneliner=case&x=y"
        proc = subprocess.Popen([self.program, "ADD"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                env={"REQUEST_METHOD": "post", "CONTENT_LENGTH": str(len(body))})
        proc.stdin.write(body + b"never read")
        proc.stdin.flush()
        out = proc.stdout.read()
        self.assertEqual(proc.wait(harness.TIMEOUT), 0)
        proc.stdin.close()
        proc.stdout.close()
        self.assertEqual(out, pages.HEADER + pages.thanks_page(SITE, BODY_HEAD))
        self.assertEqual(self.service.entries(1)[0][:2], (b"case", b"low"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
