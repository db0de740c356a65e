"""chalk's start-up, by running the built program: the kit's configuration
lines, the drop files and their refusals, each with its message and exit code."""

import os
import subprocess
import termios

import dos_harness as h

MENU = "(A)dd Oneliner, (Q)uit / [ENTER] Quit"


class Refusals(h.DosTestCase):
    """Every start-up failure shows its message on the local screen and ends with exit code 1."""

    def check(self, lines, cfg=None, files=(), args=()):
        if cfg is not None:
            self.dir.write("chalk.cfg", cfg)
        for name, content in files:
            self.dir.write(name, content)
        door = self.start(args)
        for line in lines:
            door.wait_local(line)
        self.assertEqual(door.wait_exit(), 1, door.local_text())
        self.assertEqual(self.line.raw, b"", "nothing reaches the caller")

    def test_configuration_file_missing(self):
        self.check(['HEY! Can\'t Load "chalk.cfg", which is the Config File!'])

    def test_drop_file_type_refused_as_upper_cased(self):
        self.check(['The Drop file type you specified, "DOOR", is not valid!',
                    "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF."], cfg=h.kit_config(drop_type=" door"))

    def test_type_is_checked_before_the_rate(self):
        self.check(['The Drop file type you specified, "BOGUS", is not valid!'],
                   cfg=h.kit_config(drop_type="bogus", rate="14400"))

    def test_rate_14400_refused(self):
        self.check(['BPS Rate in config file, "chalk.cfg", is not valid!',
                    "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200."],
                   cfg=h.kit_config(rate="14400"))

    def test_door_sys_missing(self):
        self.check(["HEY! DOOR.SYS Can't be opened for input!"], cfg=h.kit_config())

    def test_dorinfo_of_the_node_missing(self):
        self.check(["HEY! DORINFO3.DEF Can't be opened for input!"], cfg=h.kit_config(drop_type="DORINFO.DEF"),
                   files=[("DORINFO1.DEF", h.dorinfo())], args=["/N3"])

    def test_no_fossil_driver_for_a_caller(self):
        self.check(["You need a FOSSIL DRIVER to run this DOOR!"], cfg=h.kit_config(),
                   files=[("DOOR.SYS", h.door_sys(port="COM3:"))])


class WithoutATerminal(h.DosTestCase):
    def test_refusal_also_goes_to_standard_error(self):
        """A BBS running the door without a screen still learns why it stopped."""
        env = dict(os.environ, CHALK_COM1=os.path.join(self.dir.path, "none"))
        r = subprocess.run([h.CHALK], cwd=self.dir.path, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=h.TIMEOUT)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b'HEY! Can\'t Load "chalk.cfg", which is the Config File!', r.stderr)


class Help(h.DosTestCase):
    def test_help_names_the_dos_switches(self):
        door = self.start(["/?"], line=False)
        door.wait_local("/D?  - Path to where the drop file is found, ex. chalk.exe /Dc:\\bbs\\node2")
        self.assertIn("/B#  - Sets the locked baud rate to #, ex. chalk.exe /B57600", door.local_text())
        self.assertEqual(door.wait_exit(), 1)


class DropFiles(h.DosTestCase):
    def run_remote(self, cfg, files, args=(), com=1):
        self.dir.write("chalk.cfg", cfg)
        for name, content in files:
            self.dir.write(name, content)
        door = self.start(args, com=com)
        door.wait_caller(MENU)
        return door

    def quit(self, door):
        self.line.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_door_sys_com1_with_ansi_and_the_rate(self):
        door = self.run_remote(h.kit_config(drop_type=" door.sys ", rate="0"), [("DOOR.SYS", h.door_sys())])
        self.assertIn(b"\x1b[1;33m\x1b[40m", self.line.raw, "the caller's first colour is yellow on black")
        self.assertEqual(self.line.speed(), termios.B38400)
        self.assertIn("Ann Caller", door.screen.display[24])
        self.assertNotIn("Node #1", door.caller_text(), "the status bar stays local")
        self.quit(door)
        self.assertTrue(self.line.raw.endswith(b"\x1b[0m"), "colours reset before the port is released")

    def test_door_sys_com2_is_fossil_port_1(self):
        door = self.run_remote(h.kit_config(), [("DOOR.SYS", h.door_sys(port="COM2:", rate="57600"))], com=2)
        self.assertEqual(self.line.speed(), termios.B57600)
        self.quit(door)

    def test_door_sys_com0_runs_locally(self):
        self.dir.write("chalk.cfg", h.kit_config())
        self.dir.write("DOOR.SYS", h.door_sys(port="COM0:"))
        door = self.start()
        door.wait_local(MENU)
        self.assertIn("Ann Caller", door.screen.display[24])
        door.key("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.line.raw, b"")

    def test_time_limit_capped_at_999(self):
        door = self.run_remote(h.kit_config(), [("DOOR.SYS", h.door_sys(minutes="1500"))])
        door.wait_for(lambda: "Time Left: 999mins" in door.screen.display[24], "999 minutes")
        self.quit(door)

    def test_graphics_line(self):
        for graphics, ansi in (("GR", True), ("RIP", True), ("NG", False), ("", False)):
            with self.subTest(graphics=graphics):
                self.line.close()
                self.line = h.ModemLine()
                door = self.run_remote(h.kit_config(), [("DOOR.SYS", h.door_sys(graphics=graphics))])
                door.settle(0.3)
                self.assertEqual(b"\x1b" in self.line.raw, ansi, self.line.raw[:200])
                self.quit(door)

    def test_plain_text_caller_gets_line_ends_for_clears(self):
        door = self.run_remote(h.kit_config(), [("DOOR.SYS", h.door_sys(graphics="NG"))])
        self.assertNotIn(b"\x1b", self.line.raw)
        self.assertIn(b"\r\n", self.line.raw)
        self.assertIn(b"Hello wall", self.line.raw, "pipe codes vanish from the text")
        self.quit(door)

    def test_dorinfo_remote_rate(self):
        door = self.run_remote(h.kit_config(drop_type="DORINFO.DEF"), [("DORINFO1.DEF", h.dorinfo())])
        self.assertEqual(self.line.speed(), termios.B38400)
        self.assertIn("ANN CALLER", door.screen.display[24])
        self.quit(door)

    def test_dorinfo_0_baud_runs_locally(self):
        self.dir.write("chalk.cfg", h.kit_config(drop_type="DORINFO.DEF"))
        self.dir.write("DORINFO1.DEF", h.dorinfo(rate="0 BAUD"))
        door = self.start()
        door.wait_local(MENU)
        door.key("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.line.raw, b"")

    def test_drop_directory_without_a_final_separator_and_any_case(self):
        self.dir.write("chalk.cfg", h.kit_config())
        self.dir.write("Node2/door.sys", h.door_sys(user="Dee Dropdir"))
        door = self.start([f"/D{os.path.join(self.dir.path, 'Node2')}"])
        door.wait_caller(MENU)
        self.assertIn("Dee Dropdir", door.screen.display[24])
        self.quit(door)

    def test_local_login_keeps_the_sysop_name_on_an_empty_answer(self):
        self.dir.write("chalk.cfg", h.kit_config(drop_type="LOCAL"))
        door = self.start(["/L"])
        door.wait_local("Running door locally....")
        door.wait_local("Enter your name [hit enter for Sid Sysop]")
        door.key("\r")
        door.wait_local(MENU)
        self.assertIn("Sid Sysop", door.screen.display[24])
        self.assertIn("Time Left: 120mins", door.screen.display[24])
        door.key("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    h.main()
