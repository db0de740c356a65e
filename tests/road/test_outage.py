"""The demo through an outage of the wall service: a one-liner posted at the
door while the service is stopped waits in the door's outbox and reaches
the wall once, soon after the service is back."""

import os
import signal
import subprocess
import sys
import time
import unittest

import road_harness as h

TEXT = "posted while the wall was down"


class Outage(unittest.TestCase):
    def test_a_post_made_during_an_outage_arrives_once_after_it(self):
        demo = h.Demo(flush_seconds=3)  # the demo's 30 s, shortened for the test
        self.addCleanup(demo.cleanup)
        service = [pid for pid, cmd in demo.processes()
                   if "chalkwalld" in cmd and f"--port {demo.service_port}" in cmd]
        self.assertEqual(len(service), 1, demo.processes())
        os.kill(service[0], signal.SIGTERM)
        h.wait_until(lambda: not any(pid == service[0] for pid, _ in demo.processes()), what="the service to stop")

        caller = h.Caller(demo.telnet_port)
        self.addCleanup(caller.close)
        caller.post(TEXT)
        caller.wait_gone()
        outbox = os.path.join(demo.dir, "door", "outbox")
        h.wait_until(lambda: "post waits in the outbox" in demo.log("host.log"), what="the post to wait")
        self.assertEqual(len([n for n in os.listdir(outbox) if n.endswith(".post")]), 1)

        # The service comes back as the demo started it.
        restarted = subprocess.Popen(
            [os.path.join(h.BIN_DIR, "chalkwalld"), "--port", str(demo.service_port),
             "--db", os.path.join(demo.dir, "service", "chalkwall.db"),
             "--users", os.path.join(demo.dir, "service", "chalkwall.users")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(restarted.wait)
        self.addCleanup(restarted.terminate)
        back = time.monotonic()
        h.wait_until(lambda: TEXT in [e[0] for e in self.entries_or_none(demo)], timeout=60,
                     what="the post to reach the wall")
        self.assertLess(time.monotonic() - back, 60)
        self.assertEqual([e[0] for e in demo.entries()].count(TEXT), 1)
        self.assertEqual([n for n in os.listdir(outbox) if n.endswith(".post")], [])

    @staticmethod
    def entries_or_none(demo):
        try:
            return demo.entries()
        except OSError:
            return []


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
