"""The road of a one-liner through the whole demo: a telnet caller adds it in
chalkw, the door host runs the door's command file, the wall service stores
it, the web page (in headless Chromium) and the next caller's menu show it in
its colours, and an addition made through the web form reaches the next
caller's door. The screenshot is kept in the build's test-output folder."""

import os
import sys
import unittest

from PIL import Image

import road_harness as h

MAGENTA = (0xFF, 0x00, 0xFF)  # |13 on the page; no seeded post uses it


class Road(unittest.TestCase):
    def setUp(self):
        self.demo = h.Demo()
        self.addCleanup(self.demo.cleanup)

    def call(self):
        caller = h.Caller(self.demo.telnet_port)
        self.addCleanup(caller.close)
        caller.wait_for("Quit")
        return caller

    def test_a_one_liner_from_the_door_and_one_from_the_web_reach_everyone(self):
        # A caller adds a one-liner; the host runs the command file when the door ends.
        first = self.call()
        first.post("|13magenta|07 road test")
        first.wait_gone()
        stored = h.wait_until(lambda: [e for e in self.demo.entries() if e[0] == "|13magenta|07 road test"],
                              what="the post at the service")
        self.assertEqual(stored, [("|13magenta|07 road test", "Visitor", "Chalk Demo BBS")])

        # The next list page shows it in its colour.
        page = self.demo.web_get()
        self.assertIn(b'<FONT COLOR="#FF00FF">magenta<FONT COLOR="#CFCFCF"> road test', page)
        out_dir = os.environ.get("CHALK_TEST_OUTPUT") or self.demo.workdir
        os.makedirs(out_dir, exist_ok=True)
        png = os.path.join(out_dir, "road-list-page.png")
        h.screenshot(self.demo.page, png, self.demo.workdir)
        image = Image.open(png).convert("RGB")
        self.assertGreater(h.chalktest.count_near(image, MAGENTA, 8), 30, f"no light magenta text in {png}")

        # The next caller's menu shows it, coloured, with the poster and the BBS.
        second = self.call()
        self.assertIn("magenta road test[Visitor] - Chalk Demo BBS", second.text())
        self.assertEqual(second.colour_of("magenta road"), ("magenta", True))
        self.assertEqual(second.colour_of(" road test[Visitor]"), ("white", False))
        second.quit()
        second.wait_gone()

        # An addition through the web form shows in the next caller's door.
        thanks = self.demo.web_add("WebFan", "|11cyan from the web")
        self.assertIn(b"Thanks for adding!", thanks)
        h.wait_until(lambda: ("|11cyan from the web", "WebFan", "Chalk Demo BBS") in self.demo.entries(),
                     what="the web addition at the service")
        third = self.call()
        self.assertIn("cyan from the web[WebFan] - Chalk Demo BBS", third.text())
        self.assertEqual(third.colour_of("cyan from"), ("cyan", True))
        third.quit()
        third.wait_gone()

    def test_ctrl_c_stops_everything(self):
        caller = self.call()  # a door is running when the demo is stopped
        self.assertTrue(self.demo.processes())
        code = self.demo.stop()
        self.assertEqual(code, 130, self.demo.output.decode(errors="replace"))
        self.assertIn(b"Stopped.", self.demo.output)
        caller.wait_gone()
        self.assertEqual(self.demo.processes(), [])
        for port in (self.demo.service_port, self.demo.telnet_port, self.demo.web_port):
            with self.assertRaises(OSError, msg=f"port {port} still open"):
                h.socket.create_connection(("127.0.0.1", port), timeout=5).close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
