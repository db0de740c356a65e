"""chalkpost against the real wall service: a post is stored once, kept while
the service cannot take it, and refused for good only when the service says
so, whatever happens to the connection or to the senders on the way."""

import os
import shutil
import signal
import socket
import stat
import sys
import threading
import time
import unittest

import delivery_harness as d
from delivery_harness import harness


class ChalkpostTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("chalkpost")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.service = d.Service(self.workdir)
        self.addCleanup(self.service.stop)
        self.door = os.path.join(self.workdir, "door")
        os.mkdir(self.door)

    def post(self, text, address=None, name="post1.sh", **kwargs):
        return d.write_post(os.path.join(self.door, name), address or self.service.address, text, **kwargs)

    def test_a_post_made_while_the_service_is_down_waits_and_is_stored_once_after_a_flush(self):
        path = self.post("made while the wall was down")
        code, err = d.chalkpost(path)
        self.assertEqual(code, 75, err)
        self.assertFalse(os.path.exists(path))
        spooled = d.spool_files(self.door)
        self.assertEqual(len(spooled["outbox"]), 1, spooled)
        self.assertEqual(spooled["rejected"], [])
        for sub in ("outbox", "rejected"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.door, sub)).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.door, "outbox", spooled["outbox"][0])).st_mode),
                         0o600)
        self.assertNotIn(d.PASSWORD, err)

        self.service.start()
        code, err = d.chalkpost("--flush", self.door)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.service.count("made while the wall was down"), 1)
        self.assertEqual(d.spool_files(self.door), {"outbox": [], "rejected": []})
        self.assertEqual(d.chalkpost("--flush", os.path.join(self.door, "outbox")), (0, ""))  # nothing left
        self.assertEqual(self.service.count("made while the wall was down"), 1)

    def test_a_post_the_service_refuses_goes_to_rejected_with_the_reason(self):
        self.service.start()
        code, err = d.chalkpost(self.post("wrong login", password="not it"))
        self.assertEqual(code, 65, err)
        spooled = d.spool_files(self.door)
        self.assertEqual(spooled["outbox"], [])
        self.assertEqual(len(spooled["rejected"]), 2, spooled)
        post, reason = spooled["rejected"]
        self.assertEqual(reason, post + ".reason")
        with open(os.path.join(self.door, "rejected", reason)) as f:
            text = f.read()
        self.assertIn("status: 401\n", text)
        self.assertIn("401 Unauthorized", text)
        self.assertIn("401", err)
        self.assertEqual(self.service.count("wrong login"), 0)
        # Refused for good: a flush does not send it again.
        self.assertEqual(d.chalkpost("--flush", self.door)[0], 0)
        self.assertEqual(len(d.spool_files(self.door)["rejected"]), 2)

    def test_a_reply_lost_after_the_service_stored_the_post_is_resent_and_stored_once(self):
        self.service.start()
        proxy = d.Proxy(self.service.port, cut=1)
        self.addCleanup(proxy.close)
        code, err = d.chalkpost(self.post("reply lost on the way", address=proxy.address))
        self.assertEqual(code, 75, err)
        self.assertEqual(self.service.count("reply lost on the way"), 1)  # stored, though chalkpost cannot know
        code, err = d.chalkpost("--flush", self.door)
        self.assertEqual(code, 0, err)
        self.assertEqual(len(proxy.bodies), 2)  # sent again ...
        self.assertEqual(self.service.count("reply lost on the way"), 1)  # ... and stored once
        self.assertEqual(d.spool_files(self.door), {"outbox": [], "rejected": []})

    def test_flushes_at_once_and_one_killed_half_way_store_every_post_once(self):
        texts = [f"queued post {n:02d}" for n in range(20)]
        for n, text in enumerate(texts):
            self.assertEqual(d.chalkpost(self.post(text, name=f"post{n}.sh"))[0], 75)
        self.assertEqual(len(d.spool_files(self.door)["outbox"]), 20)
        self.service.start()
        proxy = d.Proxy(self.service.port, delay=0.1)  # slow enough to be caught half way
        self.addCleanup(proxy.close)
        # The posts name the service's own port; the proxy stands on it instead.
        for name in d.spool_files(self.door)["outbox"]:
            path = os.path.join(self.door, "outbox", name)
            with open(path) as f:
                content = f.read().replace(self.service.address, proxy.address)
            with open(path, "w") as f:
                f.write(content)

        first, second = d.start_chalkpost("--flush", self.door), d.start_chalkpost("--flush", self.door)
        late = d.start_chalkpost(self.post("posted during the flushes", address=proxy.address, name="late.sh"))
        deadline = time.monotonic() + d.TIMEOUT
        while len(proxy.bodies) < 6 and time.monotonic() < deadline:
            time.sleep(0.01)
        first.kill()
        for p in (first, second, late):
            p.wait(d.TIMEOUT)
            p.stderr.close()
        self.assertEqual(late.returncode, 0)
        code, err = d.chalkpost("--flush", self.door)
        self.assertEqual(code, 0, err)

        for text in texts + ["posted during the flushes"]:
            self.assertEqual(self.service.count(text), 1, text)
        sent = [b for b in proxy.bodies]
        twice = [b for b in set(sent) if sent.count(b) > 1]
        self.assertLessEqual(len(twice), 1, twice)  # only the one in flight when the flush was killed
        self.assertEqual(d.spool_files(self.door), {"outbox": [], "rejected": []})
        self.assertEqual(sorted(os.listdir(self.door)), ["outbox", "rejected"])

    def test_a_service_that_never_answers_neither_holds_the_caller_nor_loses_the_post(self):
        silent = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(silent.close)
        held = []
        threading.Thread(target=lambda: held.append(silent.accept()), daemon=True).start()
        path = self.post("into the void", address=f"http://127.0.0.1:{silent.getsockname()[1]}")
        started = time.monotonic()
        proc = d.start_chalkpost("--timeout", "2", path)
        deadline = time.monotonic() + d.TIMEOUT
        while not held and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(signal.SIGHUP)  # the BBS hangs up its process group
        proc.wait(d.TIMEOUT)
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.returncode, 75, err)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(len(d.spool_files(self.door)["outbox"]), 1)

    def test_usage_errors_and_a_missing_file(self):
        self.assertEqual(d.chalkpost()[0], 64)
        self.assertEqual(d.chalkpost("--timeout", "x", "f")[0], 64)
        self.assertEqual(d.chalkpost(os.path.join(self.door, "none.sh"))[0], 66)
        code, out = d.chalkpost("--help")
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
