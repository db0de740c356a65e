"""cgichalk served by a real CGI web server (lighttpd with mod_cgi), against
the project's wall service: the list page, the empty-list page, the add
request and its checks, byte for byte."""

import os
import shutil
import sqlite3
import subprocess
import sys
import unittest
from urllib.parse import urlencode

import harness
import pages

SITE = "http://site.example"
BODY_HEAD = "<!-- body head line -->"
BBS = "Chalk Test BBS"
USER, PASSWORD = "bbs1", 's3 "cret\\'


def config(service_address, list_file="chalk.txt"):
    return [list_file, SITE, BODY_HEAD, USER, PASSWORD, BBS, service_address]


class CgichalkOnAWebServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = harness.make_workdir("cgi-web")
        cls.service = harness.WallService(cls.workdir, users=[(USER, PASSWORD)]).start()
        cls.site = harness.CgiSite(cls.workdir)
        cls.wall = cls.site.add_program("wall", config(cls.service.address))
        cls.nocfg = cls.site.add_program("nocfg")
        cls.site.start()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        cls.service.stop()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def rows(self):
        db = sqlite3.connect(self.service.db)
        try:
            return db.execute("SELECT text, alias, bbsname FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()

    def assertOnlyProgramFiles(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), ["cgichalk", "cgichalk.cfg"])

    def test_1_list_page_shows_every_entry_with_its_colours(self):
        for text, alias, bbs in [("|12Red |14yellow `%white", "Bob", "The Pit"),
                                 ('a <b> & "q"', "Al|10", "X")]:
            status, _, _ = self.service.post(text, alias, bbs, auth=(USER, PASSWORD))
            self.assertEqual(status, 201)
        expected = pages.list_page(SITE, BODY_HEAD, [
            ('<FONT COLOR="#FF0000">Red <FONT COLOR="Yellow">yellow <FONT COLOR="White">white', "Bob", "The Pit"),
            ("a &lt;b&gt; &amp; &quot;q&quot;", 'Al<FONT COLOR="#00FF00">', "X"),
            # The service's closing line is one more line after the last
            # entry: it makes a row of empty cells.
            ("", "", ""),
        ])
        status, headers, body = self.site.get("/wall/cgichalk")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/html")
        self.assertEqual(body, expected)
        self.assertOnlyProgramFiles(self.wall)

        # Started directly, the response starts with the CGI header.
        code, out = harness.run_cgi(os.path.join(self.wall, "cgichalk"), env={"PATH": "/nowhere"})
        self.assertEqual(code, 0)
        self.assertEqual(out, pages.HEADER + expected)

        # "add" in small letters is no add request, as query and as argument.
        self.assertEqual(self.site.get("/wall/cgichalk?add")[2], expected)
        self.assertEqual(harness.run_cgi(os.path.join(self.wall, "cgichalk"), ["add"])[1], pages.HEADER + expected)
        self.assertEqual(len(self.rows()), 2)

    def test_2_form_addition_reaches_the_service_decoded_and_shows_next(self):
        before = len(self.rows())
        # Encoded the way a browser sends a form: the alias field first.
        body = urlencode([("alias", "J&o=e 100%"), ("oneliner", "|12Hi + `%there <b>\xb0")],
                         encoding="latin-1")
        status, _, page = harness.request(self.site.port, "POST", "/wall/cgichalk?ADD", body,
                                          {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        new_id = before + 1
        # The thanks page is complete before curl prints the service's reply.
        self.assertEqual(page, pages.thanks_page(SITE, BODY_HEAD) + f'<?xml version="1.0"?>\n<added id="{new_id}"/>\n'
                         .encode())
        self.assertEqual(self.rows()[-1], (b"|12Hi + `%there <b>\xb0", b"J&o=e 100%", BBS.encode()))

        _, _, listing = self.site.get("/wall/cgichalk")
        self.assertIn(pages.join(pages.row('<FONT COLOR="#FF0000">Hi + <FONT COLOR="White">there &lt;b&gt;\xb0',
                                           "J&amp;o=e 100%", BBS)), listing)

        # A body without '&' still sends an addition, with an empty text,
        # which the service refuses: the wall stays as it was.
        status, _, page = harness.request(self.site.port, "POST", "/wall/cgichalk?ADD", "alias=Solo",
                                          {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertTrue(page.startswith(pages.thanks_page(SITE, BODY_HEAD)))
        self.assertTrue(page.endswith(b"400 Bad Request: the one-liner is empty once colour codes and blanks are left out\n"),
                        page[-200:])
        self.assertEqual(self.rows()[-1], (b"|12Hi + `%there <b>\xb0", b"J&o=e 100%", BBS.encode()))
        self.assertOnlyProgramFiles(self.wall)

    def test_3_add_needs_post_but_not_in_capitals(self):
        before = len(self.rows())
        status, _, page = self.site.get("/wall/cgichalk?ADD")
        self.assertEqual((status, page), (200, b"Error, incorrect REQUEST_METHOD!!\r\n"))
        code, out = harness.run_cgi(os.path.join(self.wall, "cgichalk"), ["ADD"], env={})
        self.assertEqual((code, out), (0, pages.HEADER + b"Error, incorrect REQUEST_METHOD!!\r\n"))
        self.assertEqual(len(self.rows()), before)

        # Servers that pass the method as sent: "post" is a POST. The body is
        # read only up to CONTENT_LENGTH and its line end, with the input left
        # open afterwards as some servers do.
        program = os.path.join(self.wall, "cgichalk")
        body = b"alias=low&oneliner=case&x=y"
        proc = subprocess.Popen([program, "ADD"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                env={"REQUEST_METHOD": "post", "CONTENT_LENGTH": str(len(body))})
        proc.stdin.write(body + b"never read")
        proc.stdin.flush()
        out = proc.stdout.read()
        self.assertEqual(proc.wait(harness.TIMEOUT), 0)
        proc.stdin.close()
        proc.stdout.close()
        self.assertTrue(out.startswith(pages.HEADER + pages.thanks_page(SITE, BODY_HEAD)))
        self.assertEqual(self.rows()[-1], (b"case", b"low", BBS.encode()))

    def test_4_missing_configuration_gives_the_empty_list_page(self):
        for path, method in [("/nocfg/cgichalk", "GET"), ("/nocfg/cgichalk?ADD", "POST")]:
            body = "alias=a&oneliner=b" if method == "POST" else None
            status, _, page = harness.request(self.site.port, method, path, body)
            self.assertEqual((status, page), (200, pages.blank_page("")), path)
        code, out = harness.run_cgi(os.path.join(self.nocfg, "cgichalk"))
        self.assertEqual((code, out), (0, pages.HEADER + pages.blank_page("")))

    def test_5_list_file_that_cannot_be_made_gives_the_empty_list_page_after_the_heading(self):
        folder = self.site.add_program("badlist", config(self.service.address, "no/such/folder/chalk.txt"))
        status, _, page = self.site.get("/badlist/cgichalk")
        self.assertEqual(page, pages.join(pages.page_head(SITE, BODY_HEAD) + pages.blank_page_lines(SITE)))
        self.assertOnlyProgramFiles(folder)

    def test_6_unreachable_service_gives_the_heading_row_only(self):
        folder = self.site.add_program("down", config(f"http://127.0.0.1:{harness.free_port()}"))
        _, _, page = self.site.get("/down/cgichalk")
        self.assertEqual(page, pages.list_page(SITE, BODY_HEAD, []))
        self.assertOnlyProgramFiles(folder)

    def test_7_read_error_in_the_configuration_ends_with_an_error_code(self):
        folder = self.site.add_program("readerr")
        os.mkdir(os.path.join(folder, "cgichalk.cfg"))  # opens, but cannot be read
        code, out = harness.run_cgi(os.path.join(folder, "cgichalk"))
        self.assertNotEqual(code, 0)
        self.assertEqual(out, b"")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
