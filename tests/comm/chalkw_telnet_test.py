#!/usr/bin/env python3
"""chalkw behind chalkhost, called with the real telnet client: the caller
sees the header, the list and the menu, quits to the about screen, and is
handed back to the host on the socket the door left open; a caller who
hangs up ends the door with the carrier-lost code."""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

BIN = None
WAIT = 20

CONFIG = "\r\n".join([
    "DROPTYPE",      # drop file type: 4 door32.sys, 3 DOOR.SYS
    ".",             # drop file directory (the host passes /P)
    "Sysop",
    "Test Host BBS",
    "chalk.txt",     # ListFile
    "post%N.sh",     # PostCommandFile, per node
    "wall user",
    "wall password",
    "Test Host BBS",
    "NO",            # no wait bar
    "http://127.0.0.1:9",
]) + "\r\n"

WALL = """<?xml version="1.0" encoding="UTF-8"?>
<onelinerz>
 <oneliner>
  <id>1</id>
  <text>|15hello from the telnet test </text>
  <alias>Tester</alias>
  <bbsname>Loopback BBS</bbsname>
  <timestamp>2026-12-22 03:00:00</timestamp>
 </oneliner>
</onelinerz>
"""


class ChalkwTelnetTest(unittest.TestCase):
    def setUp(self):
        self.host = None
        self.tmp = tempfile.mkdtemp()

    def start(self, drop_type=4, *host_args):
        """chalkw in a door directory of its own, behind a fresh chalkhost."""
        door_dir = os.path.join(self.tmp, "door")
        os.mkdir(door_dir)
        # The door reads chalkw.cfg from its own directory: give it one of its own.
        shutil.copy2(os.path.join(BIN, "chalkw"), door_dir)
        with open(os.path.join(door_dir, "chalkw.cfg"), "w", newline="") as f:
            f.write(CONFIG.replace("DROPTYPE", str(drop_type)))
        with open(os.path.join(door_dir, "chalk.txt"), "w", newline="") as f:
            f.write(WALL)
        self.log_path = os.path.join(self.tmp, "host.log")
        self.log = open(self.log_path, "wb")
        self.host = subprocess.Popen(
            [os.path.join(BIN, "chalkhost"), "--port", "0", "--door", os.path.join(door_dir, "chalkw"),
             "--nodes", os.path.join(self.tmp, "nodes"), *host_args],
            stdout=subprocess.PIPE, stderr=self.log)
        self.port = int(re.search(rb"port (\d+)", self.host.stdout.readline()).group(1))

    def tearDown(self):
        if self.host:
            self.host.send_signal(signal.SIGTERM)
            self.host.wait(timeout=WAIT)
            self.host.stdout.close()
            self.log.close()
        shutil.rmtree(self.tmp)

    def wait_log(self, pattern):
        until = time.time() + WAIT
        while time.time() < until:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
            if re.search(pattern, text):
                return text
            time.sleep(0.05)
        self.fail("host log never showed %r:\n%s" % (pattern, text))

    def test_caller_quits_to_the_about_screen_and_back_to_the_host(self):
        self.start()
        c = pexpect.spawn("telnet", ["--", "127.0.0.1", "-%d" % self.port], timeout=WAIT)
        c.expect("global onlinerz")                # the header's banner
        c.expect("hello from the telnet test")     # the list
        c.expect("Tester")
        c.expect(r"uit / \[")                      # the menu line
        # This client keeps its line mode (the transport declines
        # suppress-go-ahead); the key goes out with the line end.
        c.send("Q\r")
        c.expect("Door Library is")                # the about screen
        c.expect("Back at the BBS. Goodbye!")      # the host, on the socket the door left open
        c.expect(pexpect.EOF)
        self.wait_log(r"node 1: door ended with exit code 0\b")

    def test_utf8_telnet_caller_sees_line_characters_as_utf8(self):
        self.start(4, "--charset", "utf-8")
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        c = pexpect.spawn("telnet", ["--", "127.0.0.1", "-%d" % self.port], timeout=WAIT, env=env)
        c.expect(r"uit / \[")
        # The menu's spinner draws code page 437 line characters 179 and 196.
        c.expect(b"\xe2\x94\x80")
        c.expect(b"\xe2\x94\x82")
        c.send("Q\r")
        c.expect("Door Library is")
        c.expect("Back at the BBS. Goodbye!")
        c.expect(pexpect.EOF)
        self.wait_log(r"node 1: door ended with exit code 0\b")

    def menu(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        seen = b""
        while b"uit / [" not in seen:
            chunk = s.recv(4096)
            self.assertTrue(chunk, "connection closed before the menu")
            seen += chunk
        return s, seen

    def read_until(self, s, text):
        seen = b""
        while text not in seen:
            chunk = s.recv(4096)
            if not chunk:
                break
            seen += chunk
        return seen

    def test_hang_up_ends_the_door_with_carrier_lost(self):
        self.start()
        s, _ = self.menu()
        s.close()
        self.wait_log(r"node 1: door ended with exit code 10\b")

    def test_serial_line_from_door_sys(self):
        # The host's serial variant: DOOR.SYS, and a pseudo-terminal as COM1.
        self.start(3, "--serial")
        s, seen = self.menu()
        self.assertIn(b"hello from the telnet test", seen)
        s.sendall(b"Q")
        got = self.read_until(s, b"Goodbye!")
        self.assertIn(b"Door Library is", got)  # closing the port sent the last screen first
        self.assertIn(b"Back at the BBS. Goodbye!", got)
        s.close()
        self.wait_log(r"node 1: door ended with exit code 0\b")

    def test_serial_line_hang_up_ends_the_door_with_carrier_lost(self):
        self.start(3, "--serial")
        s, _ = self.menu()
        s.close()
        self.wait_log(r"node 1: door ended with exit code 10\b")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
