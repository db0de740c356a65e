"""Credentials as an attacker would try them: guessing names by timing,
guessing passwords without end, and the operator's adduser command that puts
logins into the users file."""

import os
import shutil
import stat
import statistics
import sys
import time
import unittest

import trust_harness as th

PIT = ("pit", "pit pw")


class GuessingTest(unittest.TestCase):
    def setUp(self):
        self.workdir = th.harness.make_workdir("guess")
        self.service = None

    def tearDown(self):
        if self.service:
            self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start(self, *args):
        self.service = th.GuardedService(self.workdir, [PIT, ("other", "other pw")], args).start()
        return self.service

    def test_a_wrong_name_takes_as_long_as_a_wrong_password(self):
        self.start("--login-failures", "1000/60")

        def median_time(login):
            times = []
            for i in range(7):
                started = time.monotonic()
                status = self.service.post(f"t{i}", "a", "b", auth=login)[0]
                times.append(time.monotonic() - started)
                self.assertEqual(status, 401)
            return statistics.median(times)

        wrong_password = median_time(("pit", "guess"))
        wrong_name = median_time(("nobody", "guess"))
        # Without the decoy hash a wrong name answered some 60 times sooner;
        # the bound is loose so that a loaded machine does not make it fail.
        self.assertGreater(wrong_name, wrong_password / 4, (wrong_name, wrong_password))

    def test_repeated_wrong_logins_are_held_back_and_logged(self):
        self.start("--login-failures", "3/60", "--login-hold", "2")
        for i in range(3):
            self.assertEqual(self.service.post("x", "a", "b", auth=("pit", f"guess{i}"))[0], 401)
        status, headers, body = self.service.post("x", "a", "b", auth=PIT)
        self.assertEqual(status, 429, body)
        self.assertEqual(headers.get("retry-after"), "2")
        self.assertEqual(body, b"429 Too Many Requests: too many wrong logins; try again later\n")
        # Held back even when the right password comes, until the hold ends.
        self.assertEqual(self.service.post("x", "a", "b", auth=("other", "other pw"))[0], 429)
        deadline = time.monotonic() + 30
        while self.service.post("x", "a", "b", auth=PIT)[0] == 429 and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(self.service.post("y", "a", "b", auth=PIT)[0], 201)
        self.service.stop()
        log = self.service.stderr_text
        self.assertIn("too many wrong logins from 127.0.0.1: held back for 2 s", log)
        self.assertIn('too many wrong logins for user "pit": held back for 2 s', log)
        self.assertNotIn("guess", log, "no password in the log")

    def test_a_users_file_others_can_read_is_warned_about(self):
        self.start()
        os.chmod(self.service.users_file, 0o644)
        self.service.stop()
        self.service.start()
        self.service.stop()
        self.assertIn(f"warning: others may read the users file {self.service.users_file} (chmod 600 it)",
                      self.service.stderr_text)


class AddUserTest(unittest.TestCase):
    def setUp(self):
        self.workdir = th.harness.make_workdir("adduser")
        self.users = os.path.join(self.workdir, "wall.users")

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def adduser(self, *args, password=b"new pw\n"):
        proc = th.subprocess.run([th.binary("chalkwalld"), "--users", self.users, "adduser", *args], input=password,
                                 capture_output=True, timeout=th.TIMEOUT)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_adduser_writes_an_owner_only_file_and_keeps_the_other_lines(self):
        with open(self.users, "w") as f:
            f.write("# our BBSes\nold:$y$j9T$abc$def\n")
        os.chmod(self.users, 0o644)
        code, out, err = self.adduser("hub", "--role", "moderator", "--bbs", "Hub: Main Board")
        self.assertEqual(code, 0, err)
        self.assertIn("hub (moderator, posting as Hub: Main Board)", out)
        self.assertEqual(stat.S_IMODE(os.stat(self.users).st_mode), 0o600)
        with open(self.users) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:2], ["# our BBSes", "old:$y$j9T$abc$def"])
        self.assertRegex(lines[2], r"^hub:\$[^:]+:moderator:Hub: Main Board$")
        self.assertNotIn("new pw", "\n".join(lines))
        # Again for the same name: its line replaced, not doubled.
        self.assertEqual(self.adduser("hub", "--role", "bbs", password=b"other pw\n")[0], 0)
        with open(self.users) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 3)
        self.assertRegex(lines[2], r"^hub:\$[^:]+$")
        self.assertEqual(os.listdir(self.workdir).count("wall.users"), 1)
        self.assertEqual([n for n in os.listdir(self.workdir) if n.startswith("wall.users.")], ["wall.users.lock"],
                         "no temporary file left")

    def test_the_new_login_posts_as_its_bbs(self):
        self.assertEqual(self.adduser("pit", "--bbs", "The Pit", password=b"pit pw\n")[0], 0)
        service_dir = os.path.join(self.workdir, "service")
        os.mkdir(service_dir)
        service = th.GuardedService(service_dir, [], ())
        service.users_file = self.users
        service.start()
        try:
            self.assertEqual(service.post("hi", "Bob", "the pit", auth=PIT)[0], 201)
            self.assertEqual(service.post("hi", "Bob", "Elsewhere", auth=PIT)[0], 403)
        finally:
            service.stop()

    def test_adduser_refuses_what_it_cannot_write(self):
        with open(self.users, "w") as f:
            f.write("broken line\n")
        cases = [
            ("a broken file", ("x",), b"pw\n", 1, "the file is left as it is"),
            ("no password", ("x",), b"", 2, "no password given"),
            ("an empty password", ("x",), b"\n", 1, "the password is empty"),
            ("a colon in the name", ("a:b",), b"pw\n", 2, "no colon"),
            ("an unknown role", ("x", "--role", "admin"), b"pw\n", 2, "bbs or moderator"),
            ("a password on the command line", ("x", "--password", "pw"), b"pw\n", 2, "unknown argument"),
        ]
        for name, args, password, want, message in cases:
            code, _, err = self.adduser(*args, password=password)
            self.assertEqual(code, want, (name, err))
            self.assertIn(message, err, name)
        with open(self.users) as f:
            self.assertEqual(f.read(), "broken line\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
