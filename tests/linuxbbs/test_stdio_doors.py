"""chalkw and chalk with the caller on their standard input and output, a
pseudo-terminal that is also their controlling terminal, as BBS software
on Linux runs such doors: the whole menu, a post, quitting, and a hang-up."""

import argparse
import os
import signal
import sys
import termios
import unittest

import bbs_harness as h

CHALKW = CHALK = None
WALL = [("|15Hello wall from a pty", "Tester", "Pty BBS")]


class StdioDoorCase(unittest.TestCase):
    program = None
    menu = None

    def setUp(self):
        self.dir = h.DoorDir(self.program)
        self.addCleanup(self.dir.cleanup)
        self.dir.write("chalk.txt", h.list_text(WALL))
        # COM1: names a device that does not exist: only standard input and
        # output can reach the caller.
        self.dir.write("DOOR.SYS", h.door_sys(port="COM1:"))
        self.write_config()

    def start(self):
        door = h.PtyDoor(self.dir, self.args(), cwd=self.cwd())
        self.addCleanup(door.close)
        c = door.caller
        c.wait_for("global onlinerz", door.proc)  # the header
        c.wait_for("Hello wall from a pty", door.proc)  # the list
        c.wait_for(self.menu, door.proc)
        return door

    def assert_nothing_local_reached_the_caller(self, door):
        # The console mirror starts by turning line wrap off; the doors never send that.
        self.assertNotIn(b"\x1b[?7l", door.caller.raw, "the sysop's console is not mirrored to the caller")

    def assert_terminal_given_back(self, door):
        lflag = door.terminal_mode()[3]
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO, "the pty is back in its ordinary mode")

    def post(self, confirm):
        door = self.start()
        door.caller.send("a")
        door.caller.wait_for("Say what?", door.proc)
        door.caller.send("over the pty |12wall\r")
        door.caller.wait_for("Add this?", door.proc)
        door.caller.send(confirm)
        self.assertEqual(door.wait_exit(), 0, door.stderr())
        self.assert_terminal_given_back(door)
        return door

    def quit(self):
        door = self.start()
        door.caller.send("q")
        door.caller.wait_for("Door Library is", door.proc)
        self.assertEqual(door.wait_exit(), 0, door.stderr())
        self.assert_terminal_given_back(door)
        return door

    def hang_up(self):
        door = self.start()
        door.caller.hang_up()
        code = door.wait_exit()
        return door, code

    def signalled(self, sig):
        """The BBS signals the door's process group; the line stays open."""
        door = self.start()
        os.killpg(door.proc.pid, sig)
        code = door.wait_exit()
        self.assert_terminal_given_back(door)
        return door, code


class Chalkw(h.ChalkwDoor, StdioDoorCase):
    @classmethod
    def setUpClass(cls):
        cls.program = CHALKW

    def test_menu_then_quit_to_the_about_screen(self):
        door = self.quit()
        self.assert_nothing_local_reached_the_caller(door)

    def test_a_post_writes_the_command_file(self):
        self.post("Y\r")
        command = self.dir.read("post1.sh").decode("latin-1")
        self.assertTrue(command.startswith("curl "), command)
        self.assertIn("oneliner=over+the+pty+%7C12wall&alias=Ann+Caller", command)

    def test_hang_up_of_the_pty_is_a_lost_carrier(self):
        door, code = self.hang_up()
        self.assertEqual(code, 10, door.stderr())

    def test_hang_up_signal_is_a_lost_carrier(self):
        door, code = self.signalled(signal.SIGHUP)
        self.assertEqual(code, 10, door.stderr())


class Chalk(h.ChalkDoor, StdioDoorCase):
    @classmethod
    def setUpClass(cls):
        cls.program = CHALK

    def test_menu_then_quit_to_the_about_screen(self):
        door = self.quit()
        self.assert_nothing_local_reached_the_caller(door)
        # The kit's closing colour reset reached the caller before the port closed.
        self.assertTrue(door.caller.raw.endswith(b"\x1b[0m"), door.caller.raw[-40:])

    def test_a_post_writes_the_command_file(self):
        self.post("y\r")
        command = self.dir.read("post.sh").decode("latin-1")
        self.assertIn("oneliner=over+the+pty+%7C12wall&alias=Ann+Caller", command)

    def test_hang_up_of_the_pty_ends_as_the_user_hung_up(self):
        door, code = self.hang_up()
        self.assertEqual(code, 0)
        self.assertIn("User Hung up!  Returning to BBS!", door.stderr())

    def test_hang_up_and_stop_signals_end_through_the_kit(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                door, code = self.signalled(sig)
                self.assertEqual(code, 0, "not killed by the signal")
                self.assertIn("User Hung up!  Returning to BBS!", door.stderr())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--chalkw", required=True)
    parser.add_argument("--chalk", required=True)
    args, rest = parser.parse_known_args()
    CHALKW, CHALK = args.chalkw, args.chalk
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
