"""A confirmed post, then its command file run the way the BBS runs it (sh),
against a small HTTP stand-in for the wall service on 127.0.0.1."""

import base64
import http.server
import os
import stat
import threading
import unittest
import urllib.parse

import door_harness as h


class WallStandIn(http.server.BaseHTTPRequestHandler):
    received = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.received.append({"path": self.path, "auth": self.headers.get("Authorization", ""), "body": body,
                              "type": self.headers.get("Content-Type", "")})
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.end_headers()
        self.wfile.write(b"<ok/>")

    def log_message(self, *args):
        pass


class PostTest(unittest.TestCase):
    def setUp(self):
        self.dir = h.DoorDir()
        self.addCleanup(self.dir.cleanup)
        WallStandIn.received = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), WallStandIn)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}"

    def post(self, text, name="Bob", user="wall", password="secret", bbs_name="Posted BBS", node_args=(),
             post_file="post%N.sh"):
        self.dir.write("chalkw.cfg", h.config_lines(user=user, password=password, bbs_name=bbs_name,
                                                   address=self.address, post_file=post_file))
        self.dir.write("chalk.txt", h.list_text([]))
        door = h.Door(self.dir, ("/L",) + tuple(node_args))
        self.addCleanup(door.kill)
        door.wait_for("nter your name")
        door.send(name + "\r")
        door.wait_for("Quit")
        door.send("A")
        door.wait_for("Say what?")
        door.send(text + "\r")
        door.wait_for("Add this?")
        door.send("Y\r")
        self.assertEqual(door.wait_exit(), 0)

    def run_command_file(self, name="post1.sh"):
        path = os.path.join(self.dir.path, name)
        mode = os.stat(path).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o700)
        text = self.dir.read(name, binary=True)
        lines = text.split(b"\n")
        self.assertEqual(len(lines), 3, text)  # two lines, each ended by LF
        self.assertTrue(lines[0].startswith(b"curl "))
        self.assertEqual(lines[1], b"exit")
        result = h.run_script(path, cwd=self.dir.path, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(WallStandIn.received), 1)
        request = WallStandIn.received[0]
        self.assertEqual(request["path"], "/api/onelinerz.xml")
        fields = urllib.parse.parse_qsl(request["body"].decode("latin-1"), keep_blank_values=True,
                                        encoding="latin-1")
        self.assertEqual([k for k, _ in fields], ["oneliner", "alias", "bbsname"])
        user_password = base64.b64decode(request["auth"].split(" ", 1)[1]).decode("latin-1")
        return dict(fields), user_password

    def test_fields_arrive_exactly_as_typed(self):
        text = 'say "hi" & 100% |12off|07 a+b = c ; $(x) `y` \'z\''
        self.post(text, name="A Rather Long Caller Name", bbs_name="The \"Pit\" & 100% |09BBS")
        fields, credentials = self.run_command_file()
        self.assertEqual(fields["oneliner"], text)
        self.assertEqual(fields["alias"], "A Rather Long C")
        self.assertEqual(fields["bbsname"], "The \"Pit\" & 100% |09BBS")
        self.assertEqual(credentials, "wall:secret")

    def test_credentials_whatever_they_hold(self):
        user = "we'ird $USER `id`"
        password = "p a'ss\"$(touch pwned)`touch pwned2`;|&'\\"
        self.post("hello", user=user, password=password)
        _, credentials = self.run_command_file()
        self.assertEqual(credentials, user + ":" + password)
        self.assertFalse(self.dir.exists("pwned"))
        self.assertFalse(self.dir.exists("pwned2"))

    def test_text_is_cut_at_seventy_characters(self):
        self.post("x" * 69 + "yz" + "w" * 9)
        fields, _ = self.run_command_file()
        self.assertEqual(fields["oneliner"], "x" * 69 + "y")

    def test_each_node_has_its_own_command_file(self):
        self.post("from node three", node_args=("/N3",))
        self.post("from node five", node_args=("/N5",))
        fields, _ = self.run_command_file("post3.sh")
        self.assertEqual(fields["oneliner"], "from node three")
        WallStandIn.received = []
        fields, _ = self.run_command_file("post5.sh")
        self.assertEqual(fields["oneliner"], "from node five")

    def test_a_path_without_node_is_replaced_whole(self):
        self.post("first", post_file="post.sh")
        self.post("second", post_file="post.sh")
        fields, _ = self.run_command_file("post.sh")
        self.assertEqual(fields["oneliner"], "second")
        self.assertEqual(sorted(os.listdir(self.dir.path)), ["chalk.txt", "chalkw", "chalkw.cfg", "post.sh"])


if __name__ == "__main__":
    h.main()
