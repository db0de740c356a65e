"""The list page as a visitor sees it: headless Chromium loads it from the
CGI web server and takes a screenshot, and the picture must show the
one-liners' colours. The PNG is kept in the build's test-output folder."""

import os
import shutil
import sys
import unittest

from PIL import Image

import harness

USER, PASSWORD = "bbs1", "s3cret"
# Large bold text on black, so that the inside of each letter is drawn in the
# exact font colour. The footer's text is sized away, so every colour found
# comes from the table.
BODY_HEAD = ("<style>body{background:#000000;font-size:0}"
             " td{font:bold 40px 'DejaVu Sans Mono',monospace}</style>")

COLOURS = {
    "light grey text (|07)": (0xCF, 0xCF, 0xCF),
    "white alias (|15)": (0xFF, 0xFF, 0xFF),
    "light blue BBS name (|09)": (0x00, 0x00, 0xFF),
    "light red (|12)": (0xFF, 0x00, 0x00),
    "light green (`0)": (0x00, 0xFF, 0x00),
    "yellow (|14)": (0xFF, 0xFF, 0x00),
    "light magenta (`#)": (0xFF, 0x00, 0xFF),
    "light cyan (|11)": (0x00, 0xFF, 0xFF),
}


class ListPageScreenshot(unittest.TestCase):
    def setUp(self):
        if harness.chalktest.find_chromium() is None:
            self.fail("chromium not found: install Debian's chromium or set CHALK_CHROMIUM")
        self.workdir = harness.make_workdir("cgi-shot")
        self.service = harness.WallService(self.workdir, users=[(USER, PASSWORD)]).start()
        for text, alias, bbs in [("|12RED |14YELLOW", "Ann", "Pit"), ("`0GREEN `#MAGENTA |11CYAN", "Bob", "Den"),
                                 ("plain grey words", "Cy", "Hub")]:
            self.assertEqual(self.service.post(text, alias, bbs, auth=(USER, PASSWORD))[0], 201)
        self.site = harness.CgiSite(self.workdir)
        self.site.add_program("wall", ["chalk.txt", "http://site.example", BODY_HEAD, USER, PASSWORD, "Shot BBS",
                                       self.service.address])
        self.site.start()
        out_dir = os.environ.get("CHALK_TEST_OUTPUT") or self.workdir
        os.makedirs(out_dir, exist_ok=True)
        self.png = os.path.join(out_dir, "cgichalk-list-page.png")
        if os.path.exists(self.png):
            os.remove(self.png)

    def tearDown(self):
        self.site.stop()
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_screenshot_shows_the_colours(self):
        harness.chalktest.screenshot(f"http://127.0.0.1:{self.site.port}/wall/cgichalk", self.png, self.workdir)

        image = Image.open(self.png).convert("RGB")
        for name, colour in COLOURS.items():
            self.assertGreater(harness.chalktest.count_near(image, colour, 6), 50, f"no {name} in {self.png}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
