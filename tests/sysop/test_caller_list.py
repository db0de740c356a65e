"""What a telnet caller is sent of a long wall: the newest 1,000 entries,
each once and in order, though the local screen only shows the last."""

import os
import re
import sys
import unittest

import sysop_harness as h

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

SHOWN = 1000


class CallerListTest(unittest.TestCase):
    def test_a_long_wall_sends_the_caller_its_newest_1000_entries(self):
        for count in (SHOWN - 1, SHOWN, SHOWN + 500):
            with self.subTest(entries=count):
                entries = [(f"entry {i}", "Ann", "Ann's BBS") for i in range(count)]
                door = h.Door(wall="\r\n".join(chalktest.list_lines(entries) + ["</onelinerz>"]))
                self.addCleanup(door.close)
                door.wait_menu()
                sent = [int(n) for n in re.findall(rb"entry (\d+)\[", door.remote_raw)]
                self.assertEqual(sent, list(range(max(0, count - SHOWN), count)))
                door.close()


if __name__ == "__main__":
    h.main()
