"""A caller whose line stops taking output while chalkw writes a long wall
(a dead modem, a client window closed without a goodbye): a hang-up then
ends the door at once, though its output is still queued."""

import os
import sys
import time
import unittest

import sysop_harness as h

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

ENTRIES = 20000
CARRIER_MESSAGE = "% carrier dropped, returning to bbs ..."


def long_wall(padding=""):
    entries = [("a long wall, entry %d, for a caller who stops reading%s" % (i, padding), "Ann", "Ann's BBS")
               for i in range(ENTRIES)]
    return "\r\n".join(chalktest.list_lines(entries) + ["</onelinerz>"])


class StalledCallerTest(unittest.TestCase):
    def test_hang_up_with_output_queued_ends_the_door_at_once(self):
        # Rows of 80 bytes leave the screen gathered until the menu's first
        # wait, which is where the door waits for room; rows of 300 make more
        # than the door gathers, so it waits for room inside the screen.
        for where, padding in (("at the menu", ""), ("inside the screen", "." * 220)):
            with self.subTest(where=where):
                door = h.Door(wall=long_wall(padding), line_buffer=4096)
                self.addCleanup(door.close)
                # The caller reads nothing: the line fills and the door waits for room.
                door.pump_local(1.5)
                self.assertTrue(door.proc.isalive(), "the door ended before the caller hung up")
                hung_up = time.monotonic()
                door.caller.close()  # unread data: the connection is reset
                door.caller_open = False
                status = door.wait_exit()
                took = time.monotonic() - hung_up
                self.assertEqual(status, 10)
                self.assertIn(CARRIER_MESSAGE, door.local.flat())
                # Goal: within a second; generous for a loaded machine or a sanitizer build.
                self.assertLess(took, 8.0)
                # The list's last line had no line end: its rewrite, due since
                # the start, was made on the way out.
                with open(os.path.join(door.dir, "chalk.txt"), "rb") as f:
                    self.assertTrue(f.read().endswith(b"</oneliner>\r\n"))


if __name__ == "__main__":
    h.main()
