"""A caller whose modem line stops taking output while chalk writes a long
wall: a hang-up then ends the door at once, though its output is still
waiting for room on the line."""

import time

import dos_harness as h

ENTRIES = 20000


class StalledLine(h.DosTestCase):
    def test_hang_up_with_output_waiting_ends_the_door_at_once(self):
        entries = [("a long wall, entry %d, for a caller who stops reading" % i, "Bob", "Bobs BBS")
                   for i in range(ENTRIES)]
        self.dir.write("chalk.txt", h.list_text(entries))
        self.dir.write("chalk.cfg", h.kit_config())
        self.dir.write("DOOR.SYS", h.door_sys())
        door = self.start()
        # Only the local console is read: the line fills and the door waits for room.
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            door.pump(0.05)
        self.assertTrue(door.proc.isalive(), "the door ended before the caller hung up")
        hung_up = time.monotonic()
        self.line.hang_up()
        door.wait_local("User Hung up!  Returning to BBS!")
        self.assertEqual(door.wait_exit(), 0)
        # Goal: within a second; generous for a loaded machine or a sanitizer build.
        self.assertLess(time.monotonic() - hung_up, 8.0)


if __name__ == "__main__":
    h.main()
