"""Who may post as which BBS, what a post may hold, and what moderators can
do, over real HTTP against a running chalkwalld."""

import json
import os
import shutil
import sys
import unittest

import trust_harness as th

PIT = ("pit", "pit pw")
ANY = ("anybbs", "any pw")
MOD = ("mod", "mod pw")
LOGINS = [(*PIT, "bbs", "The Pit"), ANY, (*MOD, "moderator")]


class IdentityAndModerationTest(unittest.TestCase):
    def setUp(self):
        self.workdir = th.harness.make_workdir("trust")
        words = os.path.join(self.workdir, "blocked.txt")
        with open(words, "w") as f:
            f.write("# no thanks\nbad\nfree money\n")
        self.service = th.GuardedService(self.workdir, LOGINS, ["--blocked-words", words]).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def post(self, text, alias="Bob", bbs="The Pit", login=PIT):
        return self.service.post(text, alias, bbs, auth=login)

    def test_each_login_posts_as_its_own_bbs_and_only_text_worth_showing(self):
        cases = [
            # (name, login, text, bbs, status, stored bbs name, reason)
            ("bound login under its name", PIT, "one", "The Pit", 201, "The Pit", None),
            ("its name in other case and blanks", PIT, "two", "  the PIT ", 201, "The Pit", None),
            ("another BBS's name", PIT, "three", "Other BBS", 403, None, b'this login posts only as BBS "The Pit"'),
            ("an unbound login under any name", ANY, "four", "Elsewhere", 201, "Elsewhere", None),
            ("a moderator", MOD, "five", "Hub", 201, "Hub", None),
            ("a password cut at a NUL", ("pit", "pit pw\0junk"), "six", "The Pit", 401, None, None),
            ("an unknown user", ("ghost", "pit pw"), "seven", "The Pit", 401, None, None),
            ("a blocked word", PIT, "this is bad", "The Pit", 400, None, b"a word this wall does not take"),
            ("a blocked word in colour codes", PIT, "|04b|05ad", "The Pit", 400, None, None),
            ("a blocked word spelled out", PIT, "so b a d", "The Pit", 400, None, None),
            ("two blocked words in a row", PIT, "get FREE |12money", "The Pit", 400, None, None),
            ("a longer word holding one", PIT, "first class badge", "The Pit", 201, "The Pit", None),
            ("colour codes and blanks only", PIT, "|04 |15  |B1", "The Pit", 400, None, b"empty once colour codes"),
        ]
        stored = 0
        for name, login, text, bbs, want, want_bbs, reason in cases:
            status, headers, body = self.post(text, bbs=bbs, login=login)
            self.assertEqual(status, want, (name, body))
            if reason:
                self.assertIn(reason, body, name)
            if want == 401:
                self.assertEqual(headers.get("www-authenticate"), 'Basic realm="chalk wall"', name)
            if want == 201:
                stored += 1
                row = self.service.rows()[-1]
                self.assertEqual((row[1], row[3], row[4]), (text.encode(), want_bbs.encode(), login[0]), name)
        self.assertEqual(len(self.service.rows()), stored)

    def test_moderators_hide_restore_and_the_list_follows(self):
        for i in range(3):
            self.assertEqual(self.post(f"line {i}")[0], 201)
        lists = ["/api/onelinerz", "/api/v1/oneliners", "/feed.atom"]
        tags = {path: self.service.call("GET", path)[1]["etag"] for path in lists}
        cases = [
            ("hide without a login", "DELETE", "/api/v1/oneliners/2", None, 401),
            ("hide as a bbs", "DELETE", "/api/v1/oneliners/2", PIT, 403),
            ("hide with a wrong password", "DELETE", "/api/v1/oneliners/2", ("mod", "nope"), 401),
            ("hide an unknown id", "DELETE", "/api/v1/oneliners/99", MOD, 404),
            ("hide a malformed id", "DELETE", "/api/v1/oneliners/x1", MOD, 404),
            ("restore as a bbs", "POST", "/api/v1/oneliners/2/restore", PIT, 403),
            ("hide as a moderator", "DELETE", "/api/v1/oneliners/2?reason=rude", MOD, 204),
        ]
        for name, method, path, login, want in cases:
            status, _, body = self.service.call(method, path, login)
            self.assertEqual(status, want, (name, body))
        self.assertEqual([e[0] for e in self.service.entries()[:-1]], [b"line 0", b"line 2"])
        self.assertEqual([r[5] for r in self.service.rows()], [0, 1, 0], "hidden, not deleted")
        for path in lists:
            # Gone from every list, and no reader keeps it from a cached copy.
            status, _, body = self.service.call("GET", path, headers={"If-None-Match": tags[path]})
            self.assertEqual(status, 200, path)
            self.assertIn(b"line 2", body, path)
            self.assertNotIn(b"line 1", body, path)
        # A resend of the hidden line stays hidden rather than coming back.
        self.assertEqual(self.post("line 1")[0:3:2], (200, b'<?xml version="1.0"?>\n<added id="2"/>\n'))
        self.assertEqual(len(self.service.entries()), 3)

        status, _, _ = self.service.call("POST", "/api/v1/oneliners/2/restore?reason=appealed", MOD)
        self.assertEqual(status, 204)
        self.assertEqual([e[0] for e in self.service.entries()[:-1]], [b"line 0", b"line 1", b"line 2"])
        self.assertEqual(self.service.call("POST", "/api/v1/oneliners/99/restore", MOD)[0], 404)

    def test_bans_refuse_posts_with_their_reason_until_lifted(self):
        cases = [
            ("without a login", None, {"alias": "Spammer", "reason": "flooding"}, 401),
            ("as a bbs", PIT, {"alias": "Spammer", "reason": "flooding"}, 403),
            ("naming nobody", MOD, {"reason": "flooding"}, 400),
            ("without a reason", MOD, {"alias": "Spammer"}, 400),
            ("not JSON", MOD, "alias=Spammer", 400),
            ("a name that is not text", MOD, {"alias": 7, "reason": "x"}, 400),
        ]
        for name, login, body, want in cases:
            status, _, text = self.service.call("POST", "/api/v1/bans", login, body,
                                                {"Content-Type": "application/json"})
            self.assertEqual(status, want, (name, text))

        status, headers, body = self.service.call("POST", "/api/v1/bans", MOD, {"alias": "Spammer", "reason": "flooding"})
        self.assertEqual((status, json.loads(body)), (201, {"id": 1}))
        self.assertEqual(headers["content-type"], "application/json")
        status, _, body = self.service.call("POST", "/api/v1/bans", MOD, {"bbsname": "Bad Place", "reason": "spam board"})
        self.assertEqual((status, json.loads(body)), (201, {"id": 2}))

        refused = [
            (" spammer ", "The Pit", PIT, b"403 Forbidden: banned from this wall: flooding\n"),
            ("Bob", "bad place", ANY, b"403 Forbidden: banned from this wall: spam board\n"),
        ]
        for alias, bbs, login, reply in refused:
            status, _, body = self.post("hello", alias=alias, bbs=bbs, login=login)
            self.assertEqual((status, body), (403, reply), alias)
        self.assertEqual(self.service.rows(), [])

        bans = json.loads(self.service.call("GET", "/api/v1/bans", MOD)[2])["bans"]
        self.assertEqual([(b["id"], b["alias"], b["bbsname"], b["by"]) for b in bans],
                         [(1, "Spammer", None, "mod"), (2, None, "Bad Place", "mod")])
        self.assertEqual(self.service.call("DELETE", "/api/v1/bans/1", PIT)[0], 403)
        self.assertEqual(self.service.call("DELETE", "/api/v1/bans/1?reason=sorry", MOD)[0], 204)
        self.assertEqual(self.service.call("DELETE", "/api/v1/bans/1", MOD)[0], 404)
        self.assertEqual(self.post("hello", alias="Spammer")[0], 201)

    def test_the_moderation_log_names_who_did_what_and_why_for_moderators_only(self):
        self.assertEqual(self.post("entry")[0], 201)
        self.service.call("DELETE", "/api/v1/oneliners/1?reason=rude", MOD)
        self.service.call("POST", "/api/v1/oneliners/1/restore?reason=appealed", MOD)
        self.service.call("POST", "/api/v1/bans", MOD, {"alias": "X", "bbsname": "Y", "reason": "both"})
        self.service.call("DELETE", "/api/v1/bans/1?reason=lifted", MOD)
        self.assertEqual(self.service.call("GET", "/api/v1/moderation", None)[0], 401)
        self.assertEqual(self.service.call("GET", "/api/v1/moderation", PIT)[0], 403)
        self.assertEqual(self.service.call("GET", "/api/v1/moderation?limit=0", MOD)[0], 400)
        status, _, body = self.service.call("GET", "/api/v1/moderation", MOD)
        self.assertEqual(status, 200)
        actions = json.loads(body)["actions"]
        self.assertEqual([(a["action"], a["target"], a["by"], a["reason"]) for a in actions],
                         [("unban", 1, "mod", "lifted"), ("ban", 1, "mod", "both"),
                          ("restore", 1, "mod", "appealed"), ("hide", 1, "mod", "rude")])
        for a in actions:
            self.assertRegex(a["at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(len(json.loads(self.service.call("GET", "/api/v1/moderation?limit=2", MOD)[2])["actions"]), 2)


class OperatorCommandsTest(unittest.TestCase):
    """The same actions from the operator's shell, straight on the database."""

    def setUp(self):
        self.workdir = th.harness.make_workdir("operator")
        self.service = th.GuardedService(self.workdir, [(*PIT, "bbs", "The Pit"), MOD]).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_hide_restore_ban_unban_and_log_from_the_shell(self):
        for text in ("first", "second"):
            self.assertEqual(self.service.post(text, "Bob", "The Pit", auth=PIT)[0], 201)
        as_alice = {"LOGNAME": "alice"}
        steps = [
            (("hide", "1", "--reason", "off topic"), 0, "one-liner 1 hidden\n"),
            (("hide", "99"), 1, ""),
            (("hide", "one"), 2, ""),
            (("restore", "1"), 0, "one-liner 1 restored\n"),
            (("hide", "2"), 0, "one-liner 2 hidden\n"),
            (("ban", "--alias", "Troll", "--bbs", "Under Bridge", "--reason", "abuse"), 0, "ban 1 added\n"),
            (("ban", "--reason", "nobody"), 2, ""),
            (("ban", "--alias", "Troll"), 2, ""),
            (("unban", "7"), 1, ""),
            (("bogus",), 2, ""),
        ]
        for args, want, out in steps:
            code, stdout, stderr = self.service.command(*args, env=as_alice)
            self.assertEqual(code, want, (args, stdout, stderr))
            if out:
                self.assertEqual(stdout, out, args)
            if want:
                self.assertTrue(stderr.startswith("chalkwalld"), (args, stderr))
        # The running service sees the shell's changes.
        self.assertEqual([e[0] for e in self.service.entries()[:-1]], [b"first"])
        status, _, body = self.service.post("hi", "troll", "under bridge", auth=MOD)
        self.assertEqual((status, body), (403, b"403 Forbidden: banned from this wall: abuse\n"))

        code, stdout, _ = self.service.command("log", env=as_alice)
        self.assertEqual(code, 0)
        lines = [line.split("\t") for line in stdout.splitlines()]
        self.assertEqual([(f[2], f[3], f[4], f[5]) for f in lines],
                         [("ban", "1", "alice", "abuse"), ("hide", "2", "alice", ""), ("restore", "1", "alice", ""),
                          ("hide", "1", "alice", "off topic")])
        code, stdout, _ = self.service.command("bans")
        self.assertEqual(stdout.split("\t")[2:4], ["alias=Troll", "bbs=Under Bridge"])
        typo = self.service.db + ".typo"
        proc = th.subprocess.run([th.binary("chalkwalld"), "--db", typo, "log"], capture_output=True,
                                 timeout=th.TIMEOUT)
        self.assertEqual(proc.returncode, 1)
        self.assertFalse(os.path.exists(typo), "no empty wall made for a mistyped path")
        code, stdout, _ = self.service.command("unban", "1", env={"LOGNAME": "", "USER": ""})
        self.assertEqual(code, 0)
        self.assertEqual(self.service.command("log", "--limit", "1")[1].split("\t")[4], "operator")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
