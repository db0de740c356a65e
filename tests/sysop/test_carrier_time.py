"""chalkw's own ends with a telnet caller: the caller hangs up while the
door waits, or the caller has no time left."""

import unittest

import sysop_harness as h

CARRIER_MESSAGE = "% carrier dropped, returning to bbs ..."
TIME_UP = "Sorry, time's up!  Returning to BBS ..."


class CarrierAndTimeTest(unittest.TestCase):
    def start(self, **kw):
        door = h.Door(**kw)
        self.addCleanup(door.close)
        door.wait_menu()
        return door

    def test_caller_hangs_up_while_the_door_waits(self):
        def at_menu(door):
            pass

        def in_line_editor(door):
            door.call("a")
            door.wait_for("Say what?")
            door.call("half a line")
            door.wait_for("half a line")

        for where in (at_menu, in_line_editor):
            with self.subTest(where=where.__name__):
                door = self.start()
                where(door)
                sent = len(door.remote_raw)
                door.hang_up(listen=True)
                door.wait_for(lambda: CARRIER_MESSAGE in door.local.flat(), "the carrier message")
                self.assertEqual(door.wait_exit(), 10)
                # The message is the local screen's alone (the menu's spinner
                # may still have sent a frame).
                self.assertTrue(door.caller_hung_up())
                self.assertNotIn(b"arrier", door.remote_raw[sent:])

    def test_no_time_left_ends_at_the_first_key_wait(self):
        door = h.Door(minutes=0)
        self.addCleanup(door.close)
        door.wait_for(TIME_UP)
        self.assertEqual(door.wait_exit(), 0)
        for screen in door.both():
            # The door drew its screen up to the menu, then waited for a key.
            self.assertIn("Quit", screen.text())
        self.assertTrue(door.local.row(25).startswith(" [user] Carol"))
        self.assertEqual(door.local.row(25)[52:62], "[time] 0  ")


if __name__ == "__main__":
    h.main()
