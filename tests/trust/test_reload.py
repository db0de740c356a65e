"""The users file and the blocked words read again on SIGHUP while posts and
moderators' requests keep coming: no request in flight fails, and what
changed counts at once."""

import json
import os
import shutil
import signal
import sys
import threading
import time
import unittest

import trust_harness as th

PIT = ("pit", "pit pw")
MOD = ("mod", "mod pw")


class ReloadTest(unittest.TestCase):
    def setUp(self):
        self.workdir = th.harness.make_workdir("reload")
        # Hashing is the slow part of making a file: do it once per login.
        self.lines = {
            "pit": f"pit:{th.hash_password('pit pw')}:bbs:The Pit",
            "mod": f"mod:{th.hash_password('mod pw')}:moderator",
            "mod as bbs": f"mod:{th.hash_password('mod pw')}",
            "spare": f"spare:{th.hash_password('spare pw')}",
        }
        self.service = th.GuardedService(self.workdir, self.file("pit", "mod")).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def file(self, *names):
        return "# reloaded\n" + "".join(self.lines[n] + "\n" for n in names)

    def reload(self, *names):
        self.service.write_users(self.file(*names) if names else "")
        self.service.proc.send_signal(signal.SIGHUP)

    def wait_for(self, check, what):
        deadline = time.monotonic() + th.TIMEOUT
        while not check():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def test_requests_in_flight_never_fail_while_the_file_is_reloaded(self):
        stop = threading.Event()
        failures, counts = [], {"posts": 0, "log reads": 0}
        lock = threading.Lock()

        def poster(n):
            i = 0
            while not stop.is_set():
                status, _, body = self.service.post(f"poster {n} post {i}", f"alias{n}", "The Pit", auth=PIT)
                with lock:
                    counts["posts"] += 1
                    if status != 201:
                        failures.append((status, body))
                i += 1

        def moderator():
            while not stop.is_set():
                status, _, body = self.service.call("GET", "/api/v1/moderation", MOD)
                with lock:
                    counts["log reads"] += 1
                    if status != 200:
                        failures.append((status, body))

        threads = [threading.Thread(target=poster, args=(n,)) for n in range(6)] + [threading.Thread(target=moderator)]
        for t in threads:
            t.start()
        try:
            # Both logins stay in every version of the file; what else is in
            # it changes with each reload.
            for i in range(20):
                self.reload("pit", "mod", *(["spare"] if i % 2 else []))
                time.sleep(0.05)
        finally:
            stop.set()
            for t in threads:
                t.join()
        self.assertEqual(failures, [])
        self.assertGreater(counts["posts"], 20)
        self.assertGreater(counts["log reads"], 5)

    def test_a_removed_user_is_refused_at_once_and_a_new_role_counts(self):
        self.assertEqual(self.service.post("before", "Bob", "The Pit", auth=PIT)[0], 201)
        self.assertEqual(self.service.call("GET", "/api/v1/moderation", MOD)[0], 200)
        # Both logins were just verified, so a cache would still hold them.
        self.reload("mod as bbs", "spare")
        self.wait_for(lambda: self.service.post("after", "Bob", "The Pit", auth=PIT)[0] == 401, "pit removed")
        self.assertEqual(self.service.call("GET", "/api/v1/moderation", MOD)[0], 403, "demoted")
        self.assertEqual(self.service.post("spare's", "Al", "Anywhere", auth=("spare", "spare pw"))[0], 201)

        self.reload("mod", "spare")
        self.wait_for(lambda: self.service.call("GET", "/api/v1/moderation", MOD)[0] == 200, "promoted")

    def test_a_file_that_fails_to_parse_is_refused_and_the_old_one_kept(self):
        self.service.write_users(self.file("pit") + "mod:plaintext\n")
        self.service.proc.send_signal(signal.SIGHUP)
        # The next reload that works shows the broken one was passed over.
        time.sleep(0.5)
        self.assertEqual(self.service.post("still", "Bob", "The Pit", auth=PIT)[0], 201)
        actions = json.loads(self.service.call("GET", "/api/v1/moderation", MOD)[2])["actions"]
        self.assertEqual(actions, [])
        self.reload("pit")
        self.wait_for(lambda: self.service.call("GET", "/api/v1/moderation", MOD)[0] == 401, "good file taken")
        self.service.stop()
        log = self.service.stderr_text
        self.assertIn("users file not reloaded, the one in use is kept: " + self.service.users_file +
                      ":3: expected user:hash", log)
        self.assertIn(f"users file {self.service.users_file} reloaded: 1 user(s)", log)


class BlockedWordsReloadTest(unittest.TestCase):
    def setUp(self):
        self.workdir = th.harness.make_workdir("words")
        self.words = os.path.join(self.workdir, "blocked.txt")
        with open(self.words, "w") as f:
            f.write("bad\n")
        self.service = th.GuardedService(self.workdir, [PIT], ["--blocked-words", self.words]).start()

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_the_blocked_words_are_read_again_and_a_missing_file_keeps_them(self):
        self.assertEqual(self.service.post("so bad", "Bob", "Pit", auth=PIT)[0], 400)
        with open(self.words + ".new", "w") as f:
            f.write("ugly\n")
        os.replace(self.words + ".new", self.words)
        self.service.proc.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + th.TIMEOUT
        while self.service.post("so bad", "Bob", "Pit", auth=PIT)[0] != 201:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        self.assertEqual(self.service.post("so ugly", "Bob", "Pit", auth=PIT)[0], 400)
        os.remove(self.words)
        self.service.proc.send_signal(signal.SIGHUP)
        time.sleep(0.5)
        self.assertEqual(self.service.post("still ugly", "Bob", "Pit", auth=PIT)[0], 400)
        self.service.stop()
        self.assertIn("blocked words not reloaded, the list in use is kept: cannot open blocked words file",
                      self.service.stderr_text)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
