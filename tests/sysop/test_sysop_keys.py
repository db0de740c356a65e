"""The sysop's side of chalkw with a telnet caller: the status bar on the
local screen, and the Alt keys typed on the local keyboard."""

import unittest

import sysop_harness as h
from sysop_harness import alt, pc_colour

FRAME, TEXT, HIGHLIGHT = 8, 7, 15

HELP_LINE = ("  alt-c / chat  \u2502  alt-h / hangup  \u2502  alt-k / kick  \u2502  alt-z / return ").ljust(79)


def bar_colours(user):
    """The foreground of each of the bar's 80 cells, as its layout gives them."""
    fg = [TEXT] * 80
    def paint(column, length, colour):
        for c in range(column, column + length):
            fg[c - 1] = colour
    paint(1, 7, FRAME)
    paint(3, 1, HIGHLIGHT)
    paint(4, 3, TEXT)
    paint(9, len(user), HIGHLIGHT)
    paint(53, 14, FRAME)
    paint(54, 1, HIGHLIGHT)
    paint(55, 3, TEXT)
    paint(60, 2, HIGHLIGHT)  # two digits of minutes in these tests
    paint(67, 1, HIGHLIGHT)
    paint(68, 2, TEXT)
    paint(70, 1, FRAME)
    paint(71, 2, HIGHLIGHT)
    paint(73, 1, FRAME)
    paint(75, 1, HIGHLIGHT)
    paint(76, 5, TEXT)
    return fg


class SysopKeysTest(unittest.TestCase):
    def start(self, **kw):
        door = h.Door(**kw)
        self.addCleanup(door.close)
        door.wait_menu()
        return door

    def assert_bar(self, door, user, minutes):
        row = door.local.row(25)
        self.assertEqual(row[:8 + len(user)], " [user] " + user)
        self.assertEqual(row[52:], "[time] %-4s \u2502 alt-z / help  " % minutes)
        # The program name, centred: it starts in column 39 - L div 2.
        name = row[8 + len(user):52].strip()
        self.assertTrue(name)
        self.assertEqual(row.index(name, 8 + len(user)) + 1, 39 - len(name) // 2)
        for column, fg in enumerate(bar_colours(user), 1):
            self.assertEqual(door.local.colour_at(column, 25), pc_colour(fg), "column %d" % column)
            self.assertEqual(door.local.bg(column, 25), "blue", "column %d" % column)

    def wait_bar(self, door, user):
        # Drawn from left to right: once its last cells are there, all are.
        door.wait_for(lambda: door.local.row(25).startswith(" [user] " + user) and
                      door.local.row(25).endswith("alt-z / help  "), "the status bar")

    def test_status_bar_and_help_line_show_on_the_local_screen_only(self):
        door = self.start(user="Carol", minutes=42)
        self.wait_bar(door, "Carol")
        # Drawn at start-up; the door's clear screen came after it and left it.
        self.assert_bar(door, "Carol", 42)
        self.assertEqual(door.remote.row(25).strip(), "")
        door.sysop(alt("z"))
        door.wait_for(lambda: door.local.row(25).startswith(HELP_LINE), "the help line")
        for column in range(1, 80):
            self.assertEqual(door.local.colour_at(column, 25), pc_colour(TEXT), "column %d" % column)
        door.sysop(alt("z"))
        self.wait_bar(door, "Carol")
        self.assert_bar(door, "Carol", 42)
        self.assertNotIn(b"user", door.remote_raw)
        self.assertNotIn(b"alt-", door.remote_raw)
        # The menu is still waiting; the caller leaves with Q.
        door.call("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_hot_keys_never_reach_the_line_editor(self):
        # Taken for a key, Alt-Z would come back as its scan code 44 and type
        # a "," into the text.
        door = self.start()
        door.call("a")
        door.wait_for("Say what?")
        door.call("ab")
        door.wait_for(lambda: all("Say what? ab" in s.flat() for s in door.both()), "ab")
        # The bar is drawn without moving the cursor from the field.
        cursor = door.local.cursor()
        door.sysop(alt("z"))
        door.wait_for(lambda: door.local.row(25).startswith(HELP_LINE) and door.local.cursor() == cursor,
                      "the help line, the cursor in the field")
        door.sysop(alt("z"))
        door.wait_for(lambda: door.local.row(25).startswith(" [user]") and door.local.cursor() == cursor,
                      "the status bar again, the cursor in the field")
        # Ctrl-@ is a key of its own: the "%" after it is typed, not Alt-K's
        # scan code (which would kick the caller).
        door.sysop("\x00%")
        door.wait_for(lambda: all("Say what? ab%" in s.flat() for s in door.both()), "ab%")
        door.call("c\r")
        door.wait_for(lambda: all("ab%c [Carol] - Sysop BBS" in s.flat() for s in door.both()), "the preview")
        door.call("\r")  # the selector starts on No
        self.assertEqual(door.wait_exit(), 0)

    def test_alt_h_drops_the_caller_and_ends_with_0(self):
        # The BBS keeps its copy of the socket: only the door's hang-up ends the call.
        door = self.start(bbs_holds=True)
        door.sysop(alt("h"))
        self.assertTrue(door.caller_hung_up(), "the connection stayed open")
        self.assertEqual(door.wait_exit(), 0)
        # A socket has no modem: once it is closed nothing more is sent.
        self.assertNotIn(b"ATH0", door.remote_raw)

    def test_alt_h_in_local_mode_ends_with_0(self):
        door = self.start(local=True)
        door.sysop(alt("h"))
        self.assertEqual(door.wait_exit(), 0)

    def test_alt_k_kicks_the_caller_back_to_the_bbs_with_69(self):
        door = self.start(bbs_holds=True)
        door.sysop(alt("k"))
        self.assertEqual(door.wait_exit(), 69)
        for screen in door.both():
            self.assertIn("% returning to bbs %", screen.flat())
        # Not hung up: the connection goes back to the BBS.
        door.bbs_end.sendall(b"\r\nback at the bbs")
        door.wait_for(lambda: "back at the bbs" in door.remote.flat(), "the BBS's text")


if __name__ == "__main__":
    h.main()
