"""The whole door at the local console (/L), driven as a sysop would drive it."""

import re
import unittest

import door_harness as h

ENTRIES = [
    ("first line", "Ann", "Ann's BBS"),
    ("|12red text ", "Bo|15b", "Pipe BBS"),
    ("evil\x1b[2Jclear\x07", "Es\x1bc", "Ctl\x7fBBS"),
]

MENU = "|07(|15A|07)dd Oneliner, (|15W|07)ho is pebble?, (|15Q|07)uit / [|15ENTER|07] Quit"
MENU_NOADD = "|07(|15W|07)ho is pebble?, (|15Q|07)uit / [|15ENTER|07] Quit"
RULE = " " + "-" * 75
ABOUT = "Internet access using CURL for Windows."


def visible(text):
    """The text as the kit shows it: valid pipe codes taken out."""
    out, i = "", 0
    while i < len(text):
        if text[i] == "|" and i + 2 < len(text) and text[i + 1] in "012" and text[i + 2].isdigit():
            i += 3
        else:
            out += text[i]
            i += 1
    return out


def centred(text):
    width = (len(text) - 3 * text.count("|")) % 256
    return " " * max(0, 40 - width // 2) + visible(text)


SPINNER = "\u2502/\u2500\\"


def without_spinner(row):
    """The row with the spinner's frame taken off its end."""
    return row[:-1] if row and row[-1] in SPINNER else row


def is_menu(screen):
    return "global onlinerz" in screen and "Quit" in screen


def is_about(screen):
    return ABOUT in screen


def bar_percent(screen):
    found = re.search(r"Waiting: \S+ (\d+)% Complete", screen)
    return int(found.group(1)) if found else None


def has_bar(screen):
    return "Waiting:" in screen


class MenuTest(unittest.TestCase):
    def setUp(self):
        self.dir = h.DoorDir()
        self.addCleanup(self.dir.cleanup)

    def start(self, *args, wait_bar="", name="Bob", list_text=None, list_file="chalk.txt", **kw):
        self.dir.write("chalkw.cfg", h.config_lines(wait_bar=wait_bar, list_file=list_file, **kw))
        self.dir.write("chalk.txt", h.list_text(ENTRIES) if list_text is None else list_text)
        door = h.Door(self.dir, args + ("/L",))  # the door's own switches go first
        self.addCleanup(door.kill)
        door.wait_for("nter your name")
        door.send(name + "\r")
        return door

    def menu(self, door):
        door.wait_for(lambda: is_menu(door.text()) and "Quit" in door.row(23))
        return door

    # Screens --------------------------------------------------------------

    def test_header_list_and_menu_line(self):
        door = self.menu(self.start(address="http://127.0.0.1:9/"))
        self.assertTrue(door.row(1).startswith("  .-._.-."))
        self.assertEqual(door.row(6), ">> 127.0.0.1 global onlinerz " + ":" * 50)
        self.assertEqual(door.row(7), RULE)
        self.assertEqual(door.row(8), "first line[Ann] - Ann's BBS")
        # Text grey, alias bright white, BBS name light blue.
        cells = door.screen.buffer[7]
        self.assertEqual([(cells[x].fg, cells[x].bold) for x in (0, 11, 19)],
                         [("white", False), ("white", True), ("blue", True)])
        self.assertEqual(door.row(9), "red text [Bob] - Pipe BBS")
        # Control characters from the list never reach the screen; the pipes do their work.
        self.assertEqual(door.row(10), "evil[2Jclear[Esc] - CtlBBS")
        self.assertEqual(door.row(11), RULE)
        self.assertEqual(without_spinner(door.row(23)), centred(MENU))
        self.assertNotIn(b"\x1b[2Jclear", door.raw)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_missing_list_file(self):
        door = self.start(list_file="nowhere.txt")
        door.wait_for("data file does not exist.")
        door.wait_for("Press <ENTER> To continue.")
        door.send("x")
        door.send("\r")
        self.assertEqual(door.wait_exit(), 0)

    def test_list_with_only_the_preamble_or_nothing(self):
        for text in ("<?xml?>\n<onelinerz>\n", ""):
            with self.subTest(text=text):
                self.setUp()
                door = self.menu(self.start(list_text=text))
                self.assertEqual(door.row(7), RULE)
                self.assertEqual(door.row(8), RULE)
                door.send("q")
                self.assertEqual(door.wait_exit(), 0)

    def test_long_escaped_lines_and_references(self):
        # 250 characters with 50 escaped ampersands: 450 bytes on the line,
        # which must neither be split nor shift the entries after it.
        long_text = "&amp;" * 50 + "x" * 200
        entries = [(long_text, "Ann", "Ann&apos;s BBS"), ("Tom &amp; Jerry &lt;3 caf&#233;", "Bo", "Pipe BBS"),
                   ("&#27;[2Jnot a clear", "Cy", "Cy BBS")]
        door = self.menu(self.start(list_text=h.list_text(entries)))
        screen = door.text()
        self.assertIn("Tom & Jerry <3 caf\u00e9[Bo] - Pipe BBS", screen)  # 233 is e-acute in the code page too
        self.assertIn("[2Jnot a clear[Cy] - Cy BBS", screen)
        self.assertIn("&" * 50 + "x" * 200 + "[Ann] - Ann's BBS", screen.replace("\n", ""))
        self.assertNotIn("&amp;", screen)
        self.assertIn(RULE, door.row(7 + 4 + 3))  # 250 + 21 characters take four rows
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_a_huge_list_ends_with_its_newest_entry(self):
        # The start-up check finds where the shown entries start. An LF list
        # is shown as its rewrite will read and rewritten once the menu is
        # up; a CR LF one is already normal. Both show the newest 1,000 alike.
        entries = [(f"entry {i}", "A", "B") for i in range(1500)]
        normal = h.list_text(entries, closing=False).replace("\n", "\r\n").encode()
        for form, text in (("LF", h.list_text(entries)), ("CR LF", normal)):
            with self.subTest(form=form):
                self.setUp()
                door = self.start(list_text=text)
                door.wait_for(lambda: "Quit" in door.row(23))  # the header has scrolled away
                self.assertEqual(door.row(22), "entry 1499[A] - B")  # the rule below it is under the menu line
                self.assertEqual(door.row(1), "entry 1478[A] - B")
                door.send("q")
                self.assertEqual(door.wait_exit(), 0)
                self.assertEqual(self.dir.read("chalk.txt", binary=True), normal)

    # The menu's keys --------------------------------------------------------

    def test_leaving_with_and_without_the_wait_bar(self):
        for key in ("q", "Q", "\r"):
            for wait_bar in ("YES", ""):
                with self.subTest(key=key, wait_bar=wait_bar):
                    self.setUp()
                    door = self.menu(self.start(wait_bar=wait_bar))
                    mark = len(door.history)
                    door.send(key)
                    self.assertEqual(door.wait_exit(), 0)
                    final = door.text()
                    self.assertTrue(is_about(final))
                    if wait_bar:
                        self.assertIn("Waiting:", door.row(23))
                        self.assertIn("100% Complete", door.row(23))
                    else:
                        self.assertIsNone(door.seen(has_bar, mark))

    def test_who_with_the_wait_bar_comes_back_to_the_menu(self):
        door = self.menu(self.start(wait_bar="YES"))
        mark = len(door.history)
        door.send("w")
        door.wait_for(lambda: is_about(door.text()))
        door.wait_for(lambda: is_menu(door.text()) and not is_about(door.text()))
        # About, bar, about again, bar, then the menu. The mirror shows only
        # what changed, so the second about screen (the same text) shows as
        # the bar starting over after it reached 100.
        full = door.seen(lambda s: bar_percent(s) == 100, mark)
        self.assertIsNotNone(full)
        again = door.seen(lambda s: is_about(s) and bar_percent(s) is not None and bar_percent(s) < 100, full)
        self.assertIsNotNone(again)
        self.assertIsNotNone(door.seen(lambda s: bar_percent(s) == 100, again))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_who_without_the_wait_bar_shows_about_twice_and_ends(self):
        door = self.menu(self.start())
        mark = len(door.history)
        door.send("W")
        self.assertEqual(door.wait_exit(), 0)
        first_bar = door.seen(has_bar, mark)
        self.assertIsNotNone(first_bar)
        self.assertTrue(is_about(door.text()))
        self.assertFalse(has_bar(door.text()))

    def test_other_keys_do_nothing(self):
        door = self.menu(self.start())
        before = [door.row(n) for n in range(1, 23)]
        mark = len(door.history)
        door.send("x")
        door.send("5")
        door.send("\x1b[A")  # cursor up
        door.send("\x1b[D")
        door.send("z")
        door.send("a")  # lower case works like upper case
        door.wait_for("Say what?")
        # Nothing of the ignored keys showed before the posting screen.
        menu_screens = [s for s in door.history[mark:] if is_menu(s)]
        for screen in menu_screens:
            self.assertEqual(screen.split("\n")[:22], before)

    def test_noadd_hides_the_entry_and_refuses_to_post(self):
        door = self.menu(self.start("/NOADD"))
        self.assertEqual(without_spinner(door.row(23)), centred(MENU_NOADD))
        door.send("a")
        door.wait_for("Please login to the BBS to post.")
        door.wait_for("Press <ENTER> To continue.")
        door.send("q")
        door.send("\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(self.dir.exists("post1.sh"))

    def test_lower_case_noadd_is_not_recognised(self):
        door = self.menu(self.start("/noadd"))
        self.assertEqual(without_spinner(door.row(23)), centred(MENU))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    # Posting ----------------------------------------------------------------

    def post_screen(self, door, text):
        door.send("a")
        door.wait_for("Say what?")
        door.send(text + "\r")
        door.wait_for("Add this?")
        return door

    def test_declining_with_and_without_the_wait_bar(self):
        for wait_bar in ("YES", ""):
            with self.subTest(wait_bar=wait_bar):
                self.setUp()
                door = self.post_screen(self.menu(self.start(wait_bar=wait_bar)), "no thanks")
                mark = len(door.history)
                door.send("\r")  # the selector starts on No
                if wait_bar:
                    door.wait_for(lambda: is_menu(door.text()))
                    self.assertIsNotNone(door.seen(has_bar, mark))
                    door.send("q")
                self.assertEqual(door.wait_exit(), 0)
                if not wait_bar:
                    self.assertTrue(is_about(door.text()))
                self.assertFalse(self.dir.exists("post1.sh"))

    def test_confirmed_post_ends_at_once_with_the_wait_bar_too(self):
        door = self.post_screen(self.menu(self.start(wait_bar="YES")), "quick")
        mark = len(door.history)
        door.send("y\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIsNone(door.seen(is_about, mark))
        self.assertTrue(self.dir.exists("post1.sh"))

    def test_preview_and_confirmed_post(self):
        door = self.post_screen(self.menu(self.start(name="LOCAL:Bob", bbs="Kit BBS", bbs_name="Posted BBS")),
                                "Hi |12there")
        text = door.text()
        self.assertIn("Say what? Hi |12there", text)
        self.assertIn("Hi there [Bob] - Kit BBS", text)  # the kit's BBS name on screen
        self.assertIn("Add this?  yes  No", text)
        door.send("y\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(is_about(door.text()))
        command = self.dir.read("post1.sh")
        self.assertIn("oneliner=Hi+%7C12there&alias=Bob&bbsname=Posted+BBS", command)

    def test_command_file_that_cannot_be_written(self):
        for post_file in ("no/such/dir/post%N.sh", ""):
            with self.subTest(post_file=post_file):
                self.setUp()
                door = self.post_screen(self.menu(self.start(post_file=post_file)), "lost?")
                door.send("y\r")
                door.wait_for("could not be saved. Please tell the sysop.")
                door.wait_for("To continue.")
                door.send("\r")
                self.assertEqual(door.wait_exit(), 6)
                self.assertIn(b"Chalk Wall: the one-liner could not be saved: cannot create", door.raw)
                self.assertNotIn("Runtime error", door.text())

    def test_selector_keys(self):
        # After each key the selector shows the state it should be in.
        door = self.post_screen(self.menu(self.start()), "keys")
        yes, no = "Add this?  Yes  no", "Add this?  yes  No"
        for key, shown in (("y", yes), (" ", no), (" ", yes), ("c", no), ("D", yes), ("6", no), ("4", yes),
                           ("m", no), ("K", yes), ("x", yes), ("n", no)):
            door.send(key)
            door.wait_for(lambda: shown in door.text())
        self.assertIn("keys [Bob]", door.text())
        door.send("\r")  # No
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(self.dir.exists("post1.sh"))

    def test_an_empty_text_is_refused_and_names_are_cut(self):
        # ESC gives the editor's empty default; blanks, and colour codes with
        # nothing to colour, are empty too (the service would refuse them).
        for keys in ("\x1b", "   \r", "\r", "|04 |B1\r"):
            with self.subTest(keys=keys):
                self.setUp()
                door = self.menu(self.start())
                door.send("a")
                door.wait_for("Say what?")
                door.key(keys) if keys == "\x1b" else door.send(keys)
                door.wait_for("nothing to add: the one-liner is empty.")
                self.assertNotIn("Add this?", door.text())
                door.send("\r")
                self.assertEqual(door.wait_exit(), 0)
                self.assertFalse(self.dir.exists("post1.sh"))
        self.setUp()
        door = self.menu(self.start(name="ZLOCAL:" + "N" * 20))
        door.send("a")
        door.wait_for("Say what?")
        door.send("x\r")
        door.wait_for("Add this?")
        # The first six characters go: ZLOCAL:N... becomes :N..., then 15 are kept.
        self.assertIn(" [:NNNNNNNNNNNNNN] - ", door.text())
        door.send("d\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn("oneliner=x&alias=%3ANNNNNNNNNNNNNN&", self.dir.read("post1.sh"))


if __name__ == "__main__":
    h.main()
