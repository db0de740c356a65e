"""demo/refresh-list, the BBS event that brings the door's list file up to
date: it takes its settings from chalkw.cfg, hands the credentials to curl
out of sight, replaces the list whole, and keeps the old list when the
service cannot be reached."""

import base64
import fcntl
import http.server
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import road_harness as h

REFRESH = os.path.join(h.SOURCE, "demo", "refresh-list")
REPLY = b'<?xml version="1.0"?>\n<onelinerz>\n <oneliner>\n  <id>1</id>\n  <text>fresh</text>\n' \
        b'  <alias>Ann</alias>\n  <bbsname>Pit</bbsname>\n  <when>now</when>\n </oneliner>\n</onelinerz>\n'


class Service(http.server.BaseHTTPRequestHandler):
    requests = []
    status = 200

    def do_GET(self):
        Service.requests.append((self.path, self.headers.get("Authorization", "")))
        self.send_response(Service.status)
        self.send_header("Content-Length", str(len(REPLY)))
        self.end_headers()
        self.wfile.write(REPLY)

    def log_message(self, *args):
        pass


class RefreshList(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="chalk-refresh-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        Service.requests, Service.status = [], 200
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.list = os.path.join(self.dir, "chalk.txt")
        with open(self.list, "wb") as f:
            f.write(b"old list\r\n")

    def refresh(self, address, password="pa ss\"word\\"):
        cfg = os.path.join(self.dir, "chalkw.cfg")
        with open(cfg, "w", newline="") as f:
            f.write("\r\n".join(["4", ".", "Sysop", "BBS", "chalk.txt", "post%N.sh", "bbs1", password, "BBS",
                                 "", address]) + "\r\n")
        return subprocess.run([REFRESH, cfg], capture_output=True, timeout=h.TIMEOUT)

    def listing(self):
        with open(self.list, "rb") as f:
            return f.read()

    def leftovers(self):
        return sorted(n for n in os.listdir(self.dir) if n not in ("chalk.txt", "chalkw.cfg"))

    def test_the_list_is_replaced_whole_with_the_reply(self):
        result = self.refresh(f"http://127.0.0.1:{self.server.server_address[1]}")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.listing(), REPLY)
        self.assertEqual(stat.S_IMODE(os.stat(self.list).st_mode), 0o644)
        self.assertEqual(self.leftovers(), [])
        path, auth = Service.requests[0]
        self.assertEqual(path, "/api/onelinerz?limit=15")
        self.assertEqual(base64.b64decode(auth.split()[1]), b'bbs1:pa ss"word\\')

    def test_the_list_is_not_replaced_while_a_door_holds_its_lock(self):
        cfg_address = f"http://127.0.0.1:{self.server.server_address[1]}"
        with open(self.list, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # as a door does while it rewrites the file
            proc = threading.Thread(target=lambda: setattr(self, "result", self.refresh(cfg_address)))
            proc.start()
            h.wait_until(lambda: Service.requests, what="the fetch")
            time.sleep(0.5)
            self.assertEqual(self.listing(), b"old list\r\n")
            fcntl.flock(held, fcntl.LOCK_UN)
        proc.join(h.TIMEOUT)
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.listing(), REPLY)

    def test_a_failed_fetch_keeps_the_old_list(self):
        closed = h.free_ports(1)[0]
        Service.status = 500
        for address in (f"http://127.0.0.1:{closed}", f"http://127.0.0.1:{self.server.server_address[1]}"):
            with self.subTest(address=address):
                result = self.refresh(address)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(self.listing(), b"old list\r\n")
                self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
