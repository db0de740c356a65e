#!/usr/bin/env python3
"""End-to-end tests of chalkhost with the comm layer's test door: real
loopback TCP, the real telnet client, the built programs."""
import argparse
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

BIN = None
WAIT = 15  # seconds; generous for loaded CI machines


class Host:
    """A running chalkhost on a free loopback port."""

    def __init__(self, workdir, *extra):
        self.workdir = workdir
        self.log_path = os.path.join(workdir, "host.log")
        self.log = open(self.log_path, "wb")
        port_file = os.path.join(workdir, "port")
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "chalkhost"), "--port", "0", "--port-file", port_file,
             "--door", os.path.join(BIN, "chalk_test_door"),
             "--nodes", os.path.join(workdir, "nodes"), *extra],
            stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode()
        m = re.search(r"port (\d+)", line)
        assert m, "host did not start: " + line
        self.port = int(m.group(1))

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_log(self, pattern, timeout=WAIT):
        until = time.time() + timeout
        while time.time() < until:
            if re.search(pattern, self.log_text()):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=WAIT)
        self.proc.stdout.close()
        self.log.close()
        return code


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    return s


def read_until(s, text, timeout=WAIT):
    data = b""
    until = time.time() + timeout
    while text not in data:
        left = until - time.time()
        if left <= 0:
            break
        r, _, _ = select.select([s], [], [], left)
        if not r:
            break
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


class DoorHostTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.hosts = []

    def tearDown(self):
        for h in self.hosts:
            h.stop()
        self.tmp.cleanup()

    def host(self, *extra):
        h = Host(self.tmp.name, *extra)
        self.hosts.append(h)
        return h

    def test_telnet_caller_reaches_the_door_and_the_host_after_it(self):
        h = self.host()
        # The telnet client negotiates on a port other than 23 only when asked.
        c = pexpect.spawn("telnet", ["--", "127.0.0.1", "-%d" % h.port], timeout=WAIT)
        c.expect("test door on node 1")
        c.expect("Q quits")
        # The transport declines suppress-go-ahead, so this client sends a
        # line at a time: the keys reach the door with the line end.
        c.send("xy\r")
        c.expect("xy")
        c.send("Q\r")
        c.expect("bye")
        c.expect("Back at the BBS. Goodbye!")  # the door left the socket open
        c.expect(pexpect.EOF)
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 0"), h.log_text())
        with open(os.path.join(self.tmp.name, "nodes", "node1", "door32.sys"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[0], b"2")
        self.assertTrue(lines[1].isdigit())
        self.assertEqual(lines[6], b"Guest")
        self.assertEqual(lines[10], b"1")

    def test_option_requests_are_answered_on_the_wire(self):
        h = self.host()
        s = connect(h.port)
        self.assertEqual(read_until(s, b"\xff\xfb\x00")[:6], b"\xff\xfb\x01\xff\xfb\x00")
        # DO echo confirms the door's own offer and gets no answer; DONT
        # echo is acknowledged, DO suppress-go-ahead refused.
        s.sendall(b"\xff\xfd\x01\xff\xfe\x01\xff\xfd\x03")
        # Each reply goes out whole and in order; the door's own first
        # output may reach the wire between the two.
        replies = read_until(s, b"\xff\xfc\x03")
        self.assertNotIn(b"\xff\xfb\x01", replies)
        self.assertLess(replies.index(b"\xff\xfc\x01"), replies.index(b"\xff\xfc\x03"))
        # Option bytes and reports are never keys: WILL 13 is no Enter, a
        # window height of 81 no 'Q', a terminal type no letters.
        s.sendall(b"\xff\xfb\x0d\xff\xfa\x1f\x00\x50\x00\x51\xff\xf0"
                  b"\xff\xfa\x18\x00QUIT\xff\xf0")
        self.assertIn(b"\xff\xfe\x0d", read_until(s, b"\xff\xfe\x0d"))
        s.sendall(b"a\xff\xffb")
        echoed = read_until(s, b"a\xff\xffb")
        self.assertIn(b"a\xff\xffb", echoed)  # echoed 255 doubled again
        self.assertNotIn(b"bye", echoed)
        self.assertNotIn(b"UIT", echoed)
        s.close()

    def test_callers_at_once_get_nodes_of_their_own(self):
        h = self.host()
        a, b = connect(h.port), connect(h.port)
        got = read_until(a, b"Q quits") + read_until(b, b"Q quits")
        self.assertIn(b"node 1", got)
        self.assertIn(b"node 2", got)
        for s in (a, b):
            s.sendall(b"Q")
            self.assertIn(b"Goodbye", read_until(s, b"Goodbye"))
            s.close()
        self.assertTrue(h.wait_log(r"node 2: door ended with exit code 0"), h.log_text())

    def test_hang_up_ends_the_door_with_carrier_lost(self):
        h = self.host()
        s = connect(h.port)
        read_until(s, b"Q quits")
        s.close()
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 10"), h.log_text())

    def test_the_post_left_by_the_door_goes_to_chalkpost(self):
        # No service listens at the post's address: the post is kept.
        post = os.path.join(self.tmp.name, "post%N.sh")
        h = self.host("--post-file", post, "--door-arg", "/C" + post)
        s = connect(h.port)
        read_until(s, b"Q quits")
        s.sendall(b"P")
        self.assertIn(b"Goodbye", read_until(s, b"Goodbye"))
        s.close()
        self.assertTrue(h.wait_log(r"node 1: post waits in the outbox"), h.log_text())
        self.assertFalse(os.path.exists(post.replace("%N", "1")))
        outbox = os.listdir(os.path.join(self.tmp.name, "outbox"))
        self.assertEqual(len(outbox), 1)
        with open(os.path.join(self.tmp.name, "outbox", outbox[0]), "rb") as f:
            self.assertIn(b"oneliner=test+post+from+node+1", f.read())

    def test_busy_nodes_turn_a_caller_away(self):
        h = self.host("--nodes-max", "1")
        a = connect(h.port)
        read_until(a, b"Q quits")
        b = connect(h.port)
        self.assertIn(b"All nodes are busy", read_until(b, b"later."))
        b.close()
        a.sendall(b"Q")
        read_until(a, b"Goodbye")
        a.close()

    def test_serial_variant_hands_the_door_a_line(self):
        h = self.host("--serial")
        s = connect(h.port)
        self.assertIn(b"test door on node 1", read_until(s, b"Q quits"))
        with open(os.path.join(self.tmp.name, "nodes", "node1", "DOOR.SYS"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[0], b"COM1:")
        s.sendall(b"a\xffb")
        self.assertIn(b"a\xffb", read_until(s, b"a\xffb"))  # a line is not telnet: bytes as they are
        s.sendall(b"Q")
        got = read_until(s, b"Goodbye")
        self.assertIn(b"bye", got)
        self.assertIn(b"Goodbye", got)
        s.close()
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 0"), h.log_text())

    def test_serial_variant_hang_up_drops_the_carrier(self):
        h = self.host("--serial")
        s = connect(h.port)
        read_until(s, b"Q quits")
        s.close()
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 10"), h.log_text())

    def test_utf8_charset_converts_both_ways_for_a_real_telnet(self):
        h = self.host("--charset", "utf-8")
        # The real telnet client in a UTF-8 terminal: what the caller types
        # leaves as UTF-8, reaches the door as code page 437 (which echoes
        # it), and comes back as UTF-8: a line character as e2 94 80.
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        c = pexpect.spawn("telnet", ["--", "127.0.0.1", "-%d" % h.port], timeout=WAIT, env=env)
        c.expect("Q quits")
        c.send("\u2500\u00e9\u20ac!\r".encode("utf-8"))
        c.expect(b"\xe2\x94\x80\xc3\xa9!")  # the euro sign has no code page 437 form
        c.send("Q\r")
        c.expect("Goodbye")
        c.expect(pexpect.EOF)
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 0"), h.log_text())

    def test_utf8_charset_leaves_telnet_commands_alone(self):
        h = self.host("--charset", "utf-8")
        s = connect(h.port)
        self.assertEqual(read_until(s, b"\xff\xfb\x00")[:6], b"\xff\xfb\x01\xff\xfb\x00")
        # An option reply and a 255 data byte (code page 437 255 is a
        # no-break space) beside UTF-8 split across sends.
        s.sendall(b"\xff\xfd\x01a\xc3")
        time.sleep(0.2)
        s.sendall(b"\xa9\xc2\xa0b")
        got = read_until(s, b"b")
        self.assertIn(b"a\xc3\xa9\xc2\xa0b", got)
        s.sendall(b"Q")
        self.assertIn(b"Goodbye", read_until(s, b"Goodbye"))
        s.close()
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 0"), h.log_text())

    def test_utf8_charset_on_the_serial_line_and_its_hang_up(self):
        h = self.host("--serial", "--charset", "utf-8")
        s = connect(h.port)
        read_until(s, b"Q quits")
        s.sendall("\u2554x".encode("utf-8"))
        self.assertIn("\u2554x".encode("utf-8"), read_until(s, b"x"))
        s.close()
        self.assertTrue(h.wait_log(r"node 1: door ended with exit code 10"), h.log_text())

    def test_sigterm_stops_host_and_doors_cleanly(self):
        h = self.host()
        s = connect(h.port)
        read_until(s, b"Q quits")
        h.proc.send_signal(signal.SIGTERM)
        self.assertEqual(h.proc.wait(timeout=WAIT), 0)
        self.assertIn("stopped", h.log_text())
        # The caller is let go once the door is gone.
        self.assertIn(b"Goodbye", read_until(s, b"Goodbye"))
        s.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
