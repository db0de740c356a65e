"""The whole door for a caller on a pty pair standing in for the modem line,
both the caller's screen and the sysop's console read back."""

import dos_harness as h

MENU = "(A)dd Oneliner, (Q)uit / [ENTER] Quit"
HALF_BLOCK = "\u258c"  # code page 437 221 as the caller's terminal shows it


def row_cells(screen, row):
    return [screen.buffer[row][x] for x in range(screen.columns)]


class WholeDoor(h.DosTestCase):
    def start_remote(self, wait_bar="NO", **door_sys):
        self.dir.write("chalk.cfg", h.kit_config(wait_bar=wait_bar))
        self.dir.write("DOOR.SYS", h.door_sys(**door_sys))
        door = self.start()
        door.wait_caller(MENU)
        door.wait_local(MENU)
        return door

    def test_menu_about_screen_and_wait_bar(self):
        door = self.start_remote(wait_bar="YES")
        for screen in (self.line.screen, door.screen):
            self.assertIn(MENU, screen.display[22])
            self.assertNotIn("(W)ho", "\n".join(screen.display))
            self.assertIn("Hello wall", "\n".join(screen.display))
        self.line.send("w")  # still accepted without its menu entry
        bar = "Waiting: " + HALF_BLOCK * 20 + " 100% Complete"
        door.wait_caller(bar)
        door.wait_caller("Door Library is Wicket for DOS.")
        door.wait_local(bar)
        for line in ("Internet access using the great CURL for Windows.", "Door Library is Wicket for DOS."):
            self.assertIn(line, door.caller_text())
            self.assertIn(line, door.local_text())
        self.line.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_wait_bar_cells_are_half_blocks_in_blue_and_light_blue(self):
        door = self.start_remote(wait_bar="YES")
        self.line.send("q")
        self.assertEqual(door.wait_exit(), 0)
        # At step 50 the bar is ten cells in blue, then ten in light blue, all character 221.
        step50 = (b"\x1b[23;20H\x1b[1;37mWaiting: " + b"\x1b[0;34m\xdd" * 10 + b"\x1b[1;34m\xdd" * 10
                  + b"\x1b[1;37m 50\x1b[1;35m% \x1b[1;37mComplete")
        self.assertTrue(step50 in self.line.raw, "step 50 of the wait bar")

    def test_post_with_the_dos_field_and_selector(self):
        door = self.start_remote()
        self.line.send("a")
        door.wait_caller("Say what?")
        painted = lambda screen: all(c.bg == "blue" for c in row_cells(screen, 0)[10:65])
        door.wait_for(lambda: painted(self.line.screen) and painted(door.screen), "the input field")
        for screen in (self.line.screen, door.screen):
            cells = row_cells(screen, 0)
            field = cells[10:65]
            self.assertTrue(all(c.bg == "blue" for c in field), [c.bg for c in field])
            self.assertNotEqual(cells[65].bg, "blue", "the field is 55 characters")
        self.assertTrue(all(c.fg == "cyan" and c.bold for c in row_cells(self.line.screen, 0)[10:65]),
                        "light cyan on the caller's side")
        self.line.send("x" * 60 + "\r")
        door.wait_caller("Add this?")
        self.assertIn("x" * 55 + " ", door.caller_text())
        self.assertNotIn("x" * 56, door.caller_text())
        # "y", then a blank, then ENTER: the blank does not toggle in the DOS build.
        self.line.send("y")
        door.settle(0.3)
        self.line.send(" ")
        door.settle(0.3)
        self.line.send("\r")
        self.assertEqual(door.wait_exit(), 0)
        post = self.dir.read("post.sh").decode()
        self.assertIn("oneliner=" + "x" * 55 + "&alias=Ann+Caller&bbsname=Posted+BBS", post)

    def test_caller_hang_up(self):
        door = self.start_remote()
        self.line.hang_up()
        door.wait_local("User Hung up!  Returning to BBS!")
        self.assertEqual(door.wait_exit(), 0)

    def test_sysop_hang_up_with_alt_h(self):
        door = self.start_remote()
        door.key("\x1bh")
        door.wait_local("User Hung up!  Returning to BBS!")
        self.assertEqual(door.wait_exit(), 0)

    def test_chat_from_the_menu(self):
        door = self.start_remote()
        door.key("\x1bc")
        door.wait_caller("You are now in CHAT, ALT-C quits")
        door.wait_local("You are now in CHAT, ALT-C quits")
        self.line.send("hello sysop")
        door.wait_local("hello sysop")
        door.key("hi")
        door.wait_caller("hello sysophi")
        door.key("\x1bc")  # Alt-C again closes the chat
        door.wait_caller("Chat with ya later..")
        door.wait_local("Chat with ya later..")
        door.key("\x1bc")
        door.wait_caller("You are now in CHAT, ALT-C quits")
        door.settle(0.3)
        self.line.send("\x1b")  # so does the caller's ESC
        door.wait_for(lambda: door.caller_text().count("Chat with ya later..") == 2, "second chat ended")
        self.line.send("q")  # and the menu's wait goes on
        self.assertEqual(door.wait_exit(), 0)

    def test_no_time_left_ends_the_door(self):
        self.dir.write("chalk.cfg", h.kit_config())
        self.dir.write("DOOR.SYS", h.door_sys(minutes="0"))
        door = self.start()
        door.wait_local("You ran out of time!")
        self.assertEqual(door.wait_exit(), 0)
        self.assertNotIn(MENU, door.caller_text())


if __name__ == "__main__":
    h.main()
