"""Session set-up of the built chalkw: configuration and drop files, switches,
and every start-up failure with its message and exit code."""

import os
import unittest

import door_harness as h

LIST = h.list_text([("first line", "Ann", "Ann's BBS")])


def door_sys(com="COM0:", rate="0", node="1", name="Door Sys User", time_left="42", lines=19):
    """A DOOR.SYS with the given fields and `lines` lines in all."""
    rows = [com, rate, "8", node, "19200", "Y", "Y", "Y", "Y", name, "Hometown", "555-1234", "555-9876",
            "secret", "30", "12", "01/01/99", "3600", time_left]
    rows += [f"extra {i}" for i in range(20, 33)]
    return rows[:lines]


def dorinfo(first="Jane", last="Doe", port="COM0", rate="0 BAUD,N,8,1", time_left="33"):
    return ["Dorinfo BBS", "Sys", "Op", port, rate, "0", first, last, "Springfield", "1", "50", time_left]


def vivid(name="Vivid User", time_left="21"):
    return ["7", name, "Real Name", "Place", "skip", time_left, "20", "x", "y", "0", "0", "0", "555", "01/01/80"]


def door32(comm_type="0", name="Door Handle", time_left="17"):
    return [comm_type, "0", "0", "Test BBS Software", "12", "Real Person", name, "40", time_left, "1", "1"]


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.dir = h.DoorDir()
        self.addCleanup(self.dir.cleanup)

    def config(self, **kw):
        self.dir.write("chalkw.cfg", h.config_lines(**kw))
        self.dir.write("chalk.txt", LIST)

    def run_door(self, *args, env=None):
        door = h.Door(self.dir, args, env=env)
        self.addCleanup(door.kill)
        return door

    def start_and_quit(self, *args, env=None):
        """Runs to the menu, gives the status bar row, leaves with Q."""
        door = self.run_door(*args, env=env)
        door.wait_for("Quit")
        door.wait_for(lambda: "time" in door.row(25))
        status = door.row(25)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        return status

    def expect_failure(self, code, message, *args, env=None):
        door = self.run_door(*args, env=env)
        self.assertEqual(door.wait_exit(), code, door.text())
        self.assertIn(message, door.text())
        return door

    # The failure table ----------------------------------------------------

    def test_missing_configuration_file(self):
        self.dir.write("chalk.txt", LIST)
        self.expect_failure(1, "% unable to find chalkw.cfg!")

    def test_configuration_with_fewer_than_four_lines(self):
        for lines in ([], ["3"], ["3", ".", "Sysop"]):
            with self.subTest(lines=lines):
                self.dir.write("chalkw.cfg", "\r\n".join(lines))
                self.expect_failure(2, "% not enough lines in .cfg file!  read the docs!")

    def test_drop_file_type_outside_one_to_four(self):
        for drop_type in ("0", "5", "x", "3 ", ""):
            with self.subTest(drop_type=drop_type):
                self.config(drop_type=drop_type)
                self.expect_failure(2, "% invalid drop file type on line 1 of config file!")

    def test_missing_drop_file(self):
        for drop_type, name in (("1", "VIVID1.SYS"), ("2", "DORINFO1.DEF"), ("3", "DOOR.SYS"), ("4", "DOOR32.SYS")):
            with self.subTest(drop_type=drop_type):
                self.config(drop_type=drop_type)
                door = self.expect_failure(4, "% unable to find")
                self.assertIn(name, door.text())

    def test_serial_port_that_cannot_be_opened(self):
        self.config(drop_type="3")
        self.dir.write("DOOR.SYS", door_sys(com="COM1:", rate="38400"))
        self.expect_failure(5, "% error initializing fossil driver!",
                            env={"CHALK_COM1": os.path.join(self.dir.path, "no-such-device")})

    def test_application_help(self):
        self.config()
        for arg in ("/?", "?"):
            with self.subTest(arg=arg):
                door = self.run_door(arg)
                self.assertEqual(door.wait_exit(), 1)
                text = door.text()
                self.assertIn("Chalk Wall Version 0.06", text)
                self.assertIn("/B#  - Sets the locked baud rate to #, ex. chalkw.exe /B57600", text)
                self.assertIn("/P?  - Path to where the Drop file is found, ex. chalkw.exe /Dc:\\gamesrv\\node1", text)
                self.assertIn("/Nx  - x is the node number, ex. chalkw.exe /N1", text)
                self.assertNotIn("NOADD", text)

    def test_kit_help_for_a_later_or_hyphen_question_mark(self):
        self.config()
        for args in (("-?",), ("/L", "/?")):
            with self.subTest(args=args):
                door = self.run_door(*args)
                self.assertEqual(door.wait_exit(), 0)
                self.assertIn("local mode (no modem i/o)", door.text())

    def test_configuration_with_odd_content(self):
        # Over-long lines, NUL bytes, control characters and binary noise in the
        # application's lines: the door still runs; the list path, cut to 255
        # characters, names no file.
        lines = [b"3", b".", b"Sysop", b"Kit BBS", b"L" * 100000, b"\x00post\xff", b"\x1b[2J" * 50,
                 bytes(range(1, 256)).replace(b"\n", b""), b"\r\r", b"YES\x00", b"\xfe" * 5000]
        self.dir.write("chalkw.cfg", b"\n".join(lines) + b"\n")
        self.dir.write("DOOR.SYS", door_sys())
        door = self.run_door()
        door.wait_for("data file does not exist.")
        door.send("\r")
        self.assertEqual(door.wait_exit(), 0)

    # The four drop-file layouts -------------------------------------------

    def test_each_drop_file_layout(self):
        cases = [
            ("1", "VIVID1.SYS", vivid(), "Vivid User", "21"),
            ("2", "DORINFO1.DEF", dorinfo(), "Jane Doe", "33"),
            ("3", "DOOR.SYS", door_sys(), "Door Sys User", "42"),
            ("4", "door32.sys", door32(), "Door Handle", "17"),
        ]
        for drop_type, name, content, user, minutes in cases:
            with self.subTest(drop=name):
                self.setUp()
                self.config(drop_type=drop_type)
                self.dir.write(name, content)
                status = self.start_and_quit()
                self.assertIn(user, status)
                self.assertRegex(status, rf"\b{minutes}\b")

    def test_dorinfo_of_the_node_and_its_fallback(self):
        self.config(drop_type="2")
        self.dir.write("DORINFO1.DEF", dorinfo(first="Node", last="One"))
        self.assertIn("Node One", self.start_and_quit("/N3"))
        self.dir.write("DORINFO3.DEF", dorinfo(first="Node", last="Three"))
        self.assertIn("Node Three", self.start_and_quit("/N3"))
        self.assertIn("Node Three", self.start_and_quit("-n3"))
        os.remove(os.path.join(self.dir.path, "DORINFO1.DEF"))
        os.remove(os.path.join(self.dir.path, "DORINFO3.DEF"))
        self.expect_failure(4, "DORINFO3.DEF", "/N3")

    def test_noadd_takes_node_one_unless_a_node_switch_follows(self):
        self.config(drop_type="2")
        self.dir.write("DORINFO1.DEF", dorinfo(first="Node", last="One"))
        self.dir.write("DORINFO2.DEF", dorinfo(first="Node", last="Two"))
        self.assertIn("Node One", self.start_and_quit("/NOADD"))
        self.assertIn("Node Two", self.start_and_quit("/NOADD", "-n2"))
        self.assertIn("Node One", self.start_and_quit("/N2", "/NOADD"))

    def test_door_sys_of_nineteen_lines_and_its_node(self):
        # Node 4 from line 4 names the node's own command file.
        self.config(drop_type="3")
        self.dir.write("DOOR.SYS", door_sys(node="4", lines=19))
        door = self.run_door()
        door.wait_for("Quit")
        self.assertIn("Door Sys User", door.row(25))
        door.send("a")
        door.wait_for("Say what?")
        door.send("hello\r")
        door.wait_for("Add this?")
        door.send("y\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertTrue(self.dir.exists("post4.sh"))
        self.assertIn("alias=Door+Sys+User", self.dir.read("post4.sh"))

    def test_drop_path_switch_replaces_line_two(self):
        self.config(drop_type="3", drop_dir="/nonexistent")
        self.dir.write("drops/node7/DOOR.SYS", door_sys(name="From P"))
        self.assertIn("From P", self.start_and_quit("/P" + os.path.join(self.dir.path, "drops/node7")))

    def test_number_with_a_trailing_blank_reads_as_zero(self):
        # "45 " is no number: no time at all, so the first key wait ends the door.
        self.config(drop_type="3")
        self.dir.write("DOOR.SYS", door_sys(time_left="45 "))
        door = self.run_door()
        self.assertEqual(door.wait_exit(), 0)
        # The notice follows the menu line and wraps onto the next row.
        self.assertIn("Sorry, time's up!  Returning to BBS ...", door.text().replace("\n", ""))

    def test_local_login(self):
        self.config(sysop="Test Sysop")
        door = self.run_door("/L")
        door.wait_for("or <enter> for Test Sysop")
        door.send("\r")
        door.wait_for("Quit")
        door.wait_for(lambda: "999" in door.row(25))
        self.assertIn("Test Sysop", door.row(25))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    h.main()
