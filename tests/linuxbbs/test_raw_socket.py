"""chalkw on a loopback socket handed over in door32.sys, for BBS software
that handles telnet on that socket itself: with /R not one telnet command
goes out, and a 255 the caller types is a byte like any other. Without /R
the same socket gets the telnet transport, for contrast."""

import argparse
import os
import socket
import subprocess
import sys
import time
import unittest

import bbs_harness as h

CHALKW = None
IAC = 255
MENU = "(A)dd Oneliner, (W)ho is pebble?, (Q)uit / [ENTER] Quit"


class SocketCaller(h.Caller):
    def __init__(self, sock):
        super().__init__(sock.fileno())
        self.sock = sock

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        self.sock.close()
        self.closed = True


class RawSocketTest(unittest.TestCase):
    def setUp(self):
        self.dir = h.DoorDir(CHALKW)
        self.addCleanup(self.dir.cleanup)
        self.dir.write("chalkw.cfg", ["4", self.dir.path, "Sid Sysop", "Kit BBS", "chalk.txt", "post%N.sh", "wall",
                                      "secret", "Posted BBS", "NO", "http://127.0.0.1:9"])
        self.dir.write("chalk.txt", h.list_text([("|15Hello wall on a socket", "Tester", "Socket BBS")]))

    def start(self, args):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname(), timeout=h.TIMEOUT)
        door_side, _ = listener.accept()
        listener.close()
        # door32.sys: comm type 2 and the descriptor the door inherits.
        self.dir.write("door32.sys", ["2", str(door_side.fileno()), "38400", "Test BBS", "1", "Ann Caller", "Ann",
                                      "100", "60", "1", "1"])
        proc = subprocess.Popen([self.dir.program] + args, cwd="/", env=h.safe_env(self.dir),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                pass_fds=(door_side.fileno(),))
        door_side.close()  # the door holds it now
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        caller = SocketCaller(client)
        self.addCleanup(lambda: caller.closed or caller.hang_up())
        caller.wait_for(MENU, proc)
        return proc, caller

    def wait_exit(self, proc, caller):
        deadline = time.monotonic() + h.TIMEOUT
        while proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, "door did not end")
            caller.pump(0.1)
        return proc.returncode

    def test_raw_socket_carries_no_telnet_and_takes_255_as_a_byte(self):
        proc, caller = self.start(["/R"])
        self.assertNotIn(IAC, caller.raw, "no announcements, no doubled bytes")
        # Under telnet 255 "A" is a command and both bytes go; here the 255
        # is a key the menu ignores and "A" opens the post screen.
        caller.send(bytes([IAC]) + b"AQ")
        caller.wait_for("Say what?", proc)
        self.assertNotIn(IAC, caller.raw)
        caller.hang_up()
        self.assertEqual(self.wait_exit(proc, caller), 10)

    def test_without_the_switch_the_socket_speaks_telnet(self):
        proc, caller = self.start([])
        self.assertEqual(caller.raw[:6], bytes([IAC, 251, 1, IAC, 251, 0]))
        caller.send(bytes([IAC]) + b"AQ")
        caller.wait_for("Door Library is", proc)  # "Q" quit; the "A" went with the 255
        self.assertNotIn("Say what?", caller.text())
        self.assertEqual(self.wait_exit(proc, caller), 0)


class ConnectSwitchTest(unittest.TestCase):
    """BBS software that writes -1 as the door32.sys handle and gives the
    door an address to connect to instead (/C)."""

    def setUp(self):
        self.dir = h.DoorDir(CHALKW)
        self.addCleanup(self.dir.cleanup)
        self.dir.write("chalkw.cfg", ["4", self.dir.path, "Sid Sysop", "Kit BBS", "chalk.txt", "post%N.sh", "wall",
                                      "secret", "Posted BBS", "NO", "http://127.0.0.1:9"])
        self.dir.write("chalk.txt", h.list_text([("|15Hello wall over /C", "Tester", "Socket BBS")]))
        self.dir.write("door32.sys", ["2", "-1", "38400", "Test BBS", "1", "Ann Caller", "Ann", "100", "60", "1",
                                      "1"])

    def run_door(self, args):
        proc = subprocess.Popen([self.dir.program] + args, cwd="/", env=h.safe_env(self.dir),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def test_session_runs_over_the_connection_the_door_makes(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        listener.settimeout(h.TIMEOUT)
        proc = self.run_door(["/C127.0.0.1:%d" % listener.getsockname()[1], "/R"])
        sock, _ = listener.accept()
        caller = SocketCaller(sock)
        self.addCleanup(lambda: caller.closed or caller.hang_up())
        caller.wait_for(MENU, proc)
        caller.wait_for("Hello wall over /C", proc)
        self.assertNotIn(IAC, caller.raw)  # /R: the BBS does telnet
        caller.send(b"q")
        caller.wait_for("Door Library is", proc)
        deadline = time.monotonic() + h.TIMEOUT
        while proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, "door did not end")
            caller.pump(0.1)
        self.assertEqual(proc.returncode, 0)
        # The connection was the door's own: closed when it ended.
        while caller.pump(0.1):
            pass
        self.assertEqual(sock.recv(1), b"")

    def test_what_cannot_be_connected_ends_the_door_at_once(self):
        closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        closed.bind(("127.0.0.1", 0))
        nobody = closed.getsockname()[1]
        closed.close()
        cases = [
            ([], 5, "names no connection"),                       # handle -1 and no /C
            (["/C192.0.2.7:%d" % nobody], 2, "loopback"),          # never off this machine
            (["/Cbbs.example.org:23"], 2, "loopback"),
            (["/C127.0.0.1"], 2, "port"),
            (["/C127.0.0.1:%d" % nobody], 5, "unable to connect"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                start = time.monotonic()
                proc = self.run_door(args)
                _, err = proc.communicate(timeout=h.TIMEOUT)
                self.assertEqual(proc.returncode, code, err)
                self.assertIn(message, err.decode())
                # At once, not after the idle limit.
                self.assertLess(time.monotonic() - start, h.TIMEOUT / 2)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--chalkw", required=True)
    args, rest = parser.parse_known_args()
    CHALKW = args.chalkw
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
