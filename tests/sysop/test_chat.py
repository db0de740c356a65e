"""The sysop's chat with a telnet caller: Alt-C on the local keyboard opens
and closes it while the door waits for a key."""

import unittest

import sysop_harness as h
from sysop_harness import alt, pc_colour

OPENED = "[chat mode initiated]"
CLOSED = "[chat mode terminated]"
SYSOP, CALLER = pc_colour(15), pc_colour(7)  # white and light grey, both on black


class ChatTest(unittest.TestCase):
    def start(self):
        door = h.Door()
        self.addCleanup(door.close)
        door.wait_menu()
        return door

    def open_chat_in_the_line_editor(self, door):
        door.call("a")
        door.wait_for("Say what?")
        door.call("hello")
        door.wait_for("Say what? hello")
        door.sysop(alt("c"))
        door.wait_for(OPENED)

    def wait_rows(self, door, first, lines, cursor_column=None):
        """Waits until both screens show `lines` from the row `first` rows below
        the opening text, and with `cursor_column` the cursor at that column of
        the last of them."""
        def shown():
            for screen in door.both():
                top = screen.find_row(OPENED)
                if top is None:
                    return False
                for i, line in enumerate(lines):
                    if screen.row(top + first + i).rstrip() != line:
                        return False
                if cursor_column is not None and screen.cursor() != (cursor_column, top + first + len(lines) - 1):
                    return False
            return True
        door.wait_for(shown, "chat rows %r" % (lines,))

    def test_both_sides_type_and_the_line_editor_goes_on(self):
        door = self.start()
        self.open_chat_in_the_line_editor(door)
        # A blank line after the opening text, then the chat.
        door.sysop("hi")
        self.wait_rows(door, 2, ["hi"])
        door.sysop("\r")
        # The two keyboards are not in step: wait for the CR before the caller types.
        door.wait_for(lambda: all(screen.cursor() == (1, screen.find_row(OPENED) + 3) for screen in door.both()),
                      "the cursor on the next line")
        door.call("yo")
        # CR came with an LF: the caller's keys started a new line at its first column.
        self.wait_rows(door, 2, ["hi", "yo"], cursor_column=3)
        for screen in door.both():
            top = screen.find_row(OPENED)
            self.assertEqual(screen.row(top + 1).strip(), "")
            for column in (1, 2):
                self.assertEqual(screen.colour_at(column, top + 2), SYSOP, "sysop's key in column %d" % column)
                self.assertEqual(screen.colour_at(column, top + 3), CALLER, "caller's key in column %d" % column)
                # Black; a caller's terminal also shows its default background
                # as black after the colour resets of the output engine.
                self.assertIn(screen.bg(column, top + 2), ("black", "default"))
                self.assertIn(screen.bg(column, top + 3), ("black", "default"))
        # Backspace from either side erases the cell before the cursor on both screens.
        door.call("\b")
        self.wait_rows(door, 2, ["hi", "y"], cursor_column=2)
        door.sysop("\x7f")  # the terminal's Backspace key
        self.wait_rows(door, 2, ["hi", ""], cursor_column=1)
        door.sysop("!")
        self.wait_rows(door, 2, ["hi", "!"])
        door.sysop(alt("c"))
        door.wait_for(CLOSED)
        # The line editor still holds its text and goes on taking keys.
        door.call(" world\r")
        door.wait_for("hello world [Carol] - Sysop BBS")
        door.call("\r")  # the selector starts on No
        self.assertEqual(door.wait_exit(), 0)

    def test_the_door_can_end_during_a_chat(self):
        def hang_up(door):
            door.hang_up()
            door.wait_for(lambda: "% carrier dropped, returning to bbs ..." in door.local.flat(), "the carrier message")
            return 10

        def kick(door):
            door.sysop(alt("k"))
            door.wait_for("% returning to bbs %")
            return 69

        for end in (hang_up, kick):
            with self.subTest(end=end.__name__):
                door = self.start()
                door.sysop(alt("c"))  # at the menu this time
                door.wait_for(OPENED)
                code = end(door)
                self.assertEqual(door.wait_exit(), code)


if __name__ == "__main__":
    h.main()
