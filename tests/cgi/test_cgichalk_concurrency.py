"""Many list requests at once through a real CGI web server: every request
downloads into a file of its own and removes only that, so each page comes
out whole. The stand-in service below answers slowly, so that the
downloads really overlap, and looks at what each request sends: the
credentials arrive, and the password shows on no process's command line."""

import base64
import glob
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import harness
import pages

SITE = "http://site.example"
BODY_HEAD = "<!-- concurrency -->"
USER, PASSWORD = "bbs9", 'pa ss"wo\\rd:x'
REQUESTS = 50

LIST_REPLY = (b'<?xml version="1.0"?>\n<onelinerz>\n' + b"".join(
    b" <oneliner>\n  <id>%d</id>\n  <text>|10line %d</text>\n  <alias>poster%d</alias>\n"
    b"  <bbsname>bbs%d</bbsname>\n  <posted>x</posted>\n </oneliner>\n" % (i, i, i, i) for i in range(1, 16))
              + b"</onelinerz>")
EXPECTED_ROWS = [(f'<FONT COLOR="#00FF00">line {i}', f"poster{i}", f"bbs{i}") for i in range(1, 16)]


class SlowWall(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, program_dir):
        super().__init__(("127.0.0.1", 0), SlowWallHandler)
        self.program_dir = program_dir
        self.lock = threading.Lock()
        self.in_flight = 0
        self.max_in_flight = 0
        self.max_downloads_seen = 0
        self.bad_auth = 0
        self.password_on_command_line = []
        self.posts = []


class SlowWallHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _check(self):
        srv = self.server
        expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        with srv.lock:
            if self.headers.get("Authorization") != expected:
                srv.bad_auth += 1
            srv.in_flight += 1
            srv.max_in_flight = max(srv.max_in_flight, srv.in_flight)
            downloads = glob.glob(os.path.join(srv.program_dir, "chalk.txt.*"))
            srv.max_downloads_seen = max(srv.max_downloads_seen, len(downloads))
        # While this request's curl waits, no command line on the machine may
        # hold the password.
        for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
            try:
                with open(cmdline, "rb") as f:
                    if PASSWORD.encode() in f.read():
                        srv.password_on_command_line.append(cmdline)
            except OSError:
                pass

    def _done(self):
        with self.server.lock:
            self.server.in_flight -= 1

    def do_GET(self):
        self._check()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            half = len(LIST_REPLY) // 2
            self.wfile.write(LIST_REPLY[:half])
            self.wfile.flush()
            time.sleep(1.0)
            self.wfile.write(LIST_REPLY[half:])
        finally:
            self._done()

    def do_POST(self):
        self._check()
        try:
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with self.server.lock:
                self.server.posts.append(body)
            time.sleep(0.5)
            self.send_response(201)
            self.end_headers()
            self.wfile.write(b"stored\n")
        finally:
            self._done()


class ManyRequestsAtOnce(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("cgi-many")
        self.site = harness.CgiSite(self.workdir)
        self.program_dir = os.path.join(self.workdir, "www", "wall")
        self.wall = SlowWall(self.program_dir)
        threading.Thread(target=self.wall.serve_forever, daemon=True).start()
        address = f"http://127.0.0.1:{self.wall.server_address[1]}"
        self.site.add_program("wall", ["chalk.txt", SITE, BODY_HEAD, USER, PASSWORD, "Many BBS", address])
        self.site.start()

    def tearDown(self):
        self.site.stop()
        self.wall.shutdown()
        self.wall.server_close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_fifty_list_requests_each_get_a_whole_page(self):
        expected = pages.list_page(SITE, BODY_HEAD, EXPECTED_ROWS)
        with ThreadPoolExecutor(max_workers=REQUESTS) as pool:
            results = list(pool.map(lambda _: self.site.get("/wall/cgichalk"), range(REQUESTS)))
        for status, _, body in results:
            self.assertEqual(status, 200)
            self.assertEqual(body, expected)
        # The downloads overlapped, each in a file of its own, and every one
        # is gone afterwards.
        self.assertGreater(self.wall.max_in_flight, 1)
        self.assertGreater(self.wall.max_downloads_seen, 1)
        self.assertEqual(sorted(os.listdir(self.program_dir)), ["cgichalk", "cgichalk.cfg"])
        self.assertEqual(self.wall.bad_auth, 0)
        self.assertEqual(self.wall.password_on_command_line, [])

    def test_download_is_removed_when_the_server_ends_the_request(self):
        # A web server ends a CGI program that takes too long, or whose
        # visitor has left: its download must not stay behind.
        proc = subprocess.Popen([os.path.join(self.program_dir, "cgichalk")], stdout=subprocess.DEVNULL, env={})
        deadline = time.monotonic() + harness.TIMEOUT
        while not glob.glob(os.path.join(self.program_dir, "chalk.txt.*")):
            self.assertLess(time.monotonic(), deadline, "no download started")
            self.assertIsNone(proc.poll())
            time.sleep(0.01)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(harness.TIMEOUT), -signal.SIGTERM)
        self.assertEqual(sorted(os.listdir(self.program_dir)), ["cgichalk", "cgichalk.cfg"])

    def test_addition_sends_credentials_off_the_command_line(self):
        status, _, page = harness.request(self.site.port, "POST", "/wall/cgichalk?ADD",
                                          "alias=Zed&oneliner=%7C12hi+there",
                                          {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        self.assertEqual(page, pages.thanks_page(SITE, BODY_HEAD))
        self.assertEqual(self.wall.posts, [b"oneliner=%7C12hi+there&alias=Zed&bbsname=Many+BBS"])
        self.assertEqual(self.wall.bad_auth, 0)
        self.assertEqual(self.wall.password_on_command_line, [])


class KilledRequests(unittest.TestCase):
    """A request killed outright (SIGKILL) cannot remove its own download;
    a later request removes it once it is old, and leaves a running
    request's download alone."""

    def setUp(self):
        self.workdir = harness.make_workdir("cgi-killed")
        # A service that takes connections and never answers: each request
        # stays in its download until killed.
        self.silent = socket.create_server(("127.0.0.1", 0))
        address = f"http://127.0.0.1:{self.silent.getsockname()[1]}"
        self.folder = harness.CgiSite(self.workdir).add_program(
            "wall", ["chalk.txt", SITE, BODY_HEAD, USER, PASSWORD, "Many BBS", address])
        self.program = os.path.join(self.folder, "cgichalk")
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.silent.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start_download(self):
        """Starts a list request; gives it and the name of its download."""
        before = set(glob.glob(os.path.join(self.folder, "chalk.txt.*")))
        proc = subprocess.Popen([self.program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env={})
        self.procs.append(proc)
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            new = set(glob.glob(os.path.join(self.folder, "chalk.txt.*"))) - before
            if new:
                return proc, os.path.basename(new.pop())
            self.assertLess(time.monotonic(), deadline, "no download started")
            self.assertIsNone(proc.poll())
            time.sleep(0.01)

    def test_old_downloads_of_killed_requests_are_removed_running_ones_kept(self):
        killed, stale = self.start_download()
        killed.kill()
        killed.wait()
        running, fresh = self.start_download()
        an_hour_ago = time.time() - 3600
        # Old, but not a download's name: left alone.
        for name in ["chalk.txt.keep", "chalk.txt.ABCDEFG", "chalk.txt.AB-DEF"]:
            with open(os.path.join(self.folder, name), "w"):
                pass
            os.utime(os.path.join(self.folder, name), (an_hour_ago, an_hour_ago))
        os.utime(os.path.join(self.folder, stale), (an_hour_ago, an_hour_ago))

        later, own = self.start_download()
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["cgichalk", "cgichalk.cfg", "chalk.txt.keep", "chalk.txt.ABCDEFG", "chalk.txt.AB-DEF",
                                 fresh, own]))
        for proc in (running, later):
            proc.send_signal(signal.SIGTERM)
            proc.wait(harness.TIMEOUT)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
