"""chalkw and chalk on a pseudo-terminal made with node-pty, driven as a
Linux BBS drives a door on standard I/O for a caller on a modern terminal:
a 52-line DOOR.SYS, the keys such a terminal sends (DEL for Backspace,
VT and xterm cursor and editing keys, UTF-8), a screen that does not home
the cursor on a clear by itself, and SIGHUP to the door's process group
when the caller drops."""

import argparse
import signal
import sys
import unittest
import urllib.parse

import pyte

import bbs_harness as h

CHALKW = CHALK = NODE_PTY = None
WALL = [("|15Hello wall from node-pty", "Tester", "Pty BBS")]
LEFT, END, HOME, DELETE, SS3_END = b"\x1b[D", b"\x1b[F", b"\x1b[H", b"\x1b[3~", b"\x1bOF"


def posted_text(command):
    """The one-liner as the post command sends it, as bytes."""
    body = command.split(b'-d "', 1)[1].split(b'"', 1)[0]
    for field in body.split(b"&"):
        name, _, value = field.partition(b"=")
        if name == b"oneliner":
            return urllib.parse.unquote_to_bytes(value.replace(b"+", b" "))
    raise AssertionError(command)


class NodePtyCase(unittest.TestCase):
    program = None
    menu = None

    def setUp(self):
        self.dir = h.DoorDir(self.program)
        self.addCleanup(self.dir.cleanup)
        self.dir.write("chalk.txt", h.list_text(WALL))
        self.dir.write("DOOR.SYS", h.door_sys_52())
        self.write_config()

    def start(self, env=None):
        # A terminal of today: ESC[2J clears and leaves the cursor where it is.
        door = h.NodePtyDoor(self.dir, self.args(), self.cwd(), NODE_PTY, env=env, screen=pyte.Screen(80, 25))
        self.addCleanup(door.close)
        c = door.caller
        c.wait_for(self.menu, door.proc)
        c.wait_for("Hello wall from node-pty", door.proc)
        # One clear, with the cursor sent home: the header starts at the
        # top, not where the cursor was.
        self.assertEqual(c.raw.count(b"\x1b[2J"), 1, c.raw[:200])
        self.assertIn(b"\x1b[2J\x1b[H", c.raw)
        top = "\n".join(c.screen.display[:8])
        self.assertIn("global onlinerz", top, c.text())
        return door

    def post(self, keys, confirm):
        door = self.start()
        door.caller.send("a")
        door.caller.wait_for("Say what?", door.proc)
        door.caller.send(keys + b"\r")
        door.caller.wait_for("Add this?", door.proc)
        door.caller.send(confirm)
        code, sig, _ = door.wait_exit()
        self.assertEqual((code, sig), (0, 0), door.caller.text())
        return door


class Chalkw(h.ChalkwDoor, NodePtyCase):
    @classmethod
    def setUpClass(cls):
        cls.program = CHALKW

    def test_editing_keys_utf8_and_the_selector_from_a_modern_terminal(self):
        # "abce", DEL at the end, "d"; two Left, "X"; End, UTF-8 é; Home,
        # Delete; End in its SS3 form, "!"; then Left moves the selector to Yes.
        keys = b"abce\x7fd" + LEFT + LEFT + b"X" + END + "é".encode() + HOME + DELETE + SS3_END + b"!"
        self.post(keys, LEFT + b"\r")
        self.assertEqual(posted_text(self.dir.read("post1.sh")), b"bXcd\x82!")

    def test_sighup_to_the_group_is_a_lost_carrier_within_a_second(self):
        door = self.start()
        door.caller.hang_up()
        code, sig, ms = door.wait_exit()
        self.assertEqual((code, sig), (10, 0))
        # Within a second on an idle machine; before, the door held the node
        # until the idle limit. Generous for a loaded one.
        self.assertLess(ms, 5000)


class Chalk(h.ChalkDoor, NodePtyCase):
    @classmethod
    def setUpClass(cls):
        cls.program = CHALK

    def test_escape_sequences_are_taken_not_typed(self):
        # Its editor only appends: the arrows are taken and do nothing, DEL
        # erases the é; Left on the selector is Yes, as the local arrow is.
        self.post(b"abcd" + LEFT + LEFT + b"X" + "é".encode() + b"\x7f!", LEFT + b"\r")
        self.assertEqual(posted_text(self.dir.read("post.sh")), b"abcdX!")

    def test_sighup_and_sigterm_end_through_the_kit(self):
        for sig in ("SIGHUP", "SIGTERM"):
            with self.subTest(signal=sig):
                door = self.start(env={"CHALK_HANGUP_SIGNAL": sig})
                door.caller.hang_up()
                code, died_of, ms = door.wait_exit()
                self.assertEqual((code, died_of), (0, 0), "ended through the kit, not by the signal")
                self.assertIn(b"User Hung up!", door.caller.raw)
                self.assertLess(ms, 5000)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--chalkw", required=True)
    parser.add_argument("--chalk", required=True)
    parser.add_argument("--node-pty", required=True, help="the folder node-pty was installed into")
    args, rest = parser.parse_known_args()
    CHALKW, CHALK, NODE_PTY = args.chalkw, args.chalk, args.node_pty
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
