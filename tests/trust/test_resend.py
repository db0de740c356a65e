"""A post sent again after its reply was lost is stored once: the same text,
alias and BBS within ten minutes get the first entry's id back."""

import os
import shutil
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cgi"))
import harness  # noqa: E402

AUTH = ("bbs1", "s3cret")


class ResendTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("resend")
        self.service = harness.WallService(self.workdir, users=[AUTH, ("bbs2", "other pw")]).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def rows(self):
        db = sqlite3.connect(self.service.db)
        try:
            return db.execute("SELECT id, text, alias, bbsname FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()

    def test_a_resend_gets_the_first_id_and_anything_else_is_new(self):
        status, _, body = self.service.post("|04hello all", "Bob", "The Pit")
        self.assertEqual((status, body), (201, b'<?xml version="1.0"?>\n<added id="1"/>\n'))
        cases = [
            # (what differs, text, alias, bbs, login, status, id)
            ("nothing: a resend", "|04hello all", "Bob", "The Pit", AUTH, 200, 1),
            ("nothing, through another login", "|04hello all", "Bob", "The Pit", ("bbs2", "other pw"), 200, 1),
            ("the alias", "|04hello all", "Bobby", "The Pit", AUTH, 201, 2),
            ("the BBS", "|04hello all", "Bob", "The Pit 2", AUTH, 201, 3),
            ("the text", "|04hello all!", "Bob", "The Pit", AUTH, 201, 4),
            ("the letter case of the text", "|04Hello all", "Bob", "The Pit", AUTH, 201, 5),
            ("only control characters, which are not stored", "|04hello\x07 all", "Bob", "The Pit", AUTH, 200, 1),
        ]
        for name, text, alias, bbs, login, want_status, want_id in cases:
            status, _, body = self.service.post(text, alias, bbs, auth=login)
            self.assertEqual((status, body), (want_status, f'<?xml version="1.0"?>\n<added id="{want_id}"/>\n'
                                              .encode()), name)
        self.assertEqual(len(self.rows()), 5)
        self.assertEqual([e[0] for e in self.service.entries()].count(b"|04hello all"), 3)

    def test_the_same_post_after_the_window_is_stored_again(self):
        self.assertEqual(self.service.post("again", "Bob", "Pit")[0], 201)
        db = sqlite3.connect(self.service.db)
        db.execute("UPDATE onelinerz SET posted_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-11 minutes')")
        db.commit()
        db.close()
        status, _, body = self.service.post("again", "Bob", "Pit")
        self.assertEqual((status, body), (201, b'<?xml version="1.0"?>\n<added id="2"/>\n'))
        # The second one is now the one a resend finds.
        self.assertEqual(self.service.post("again", "Bob", "Pit")[2], b'<?xml version="1.0"?>\n<added id="2"/>\n')


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
