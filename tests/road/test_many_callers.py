"""Twenty telnet callers at once on twenty nodes, each adding a one-liner:
every one of them reaches the wall service, none lost or run twice."""

import sys
import threading
import unittest

import road_harness as h

CALLERS = 20


class ManyCallers(unittest.TestCase):
    def test_twenty_callers_posting_at_once_all_arrive(self):
        demo = h.Demo(nodes=CALLERS)
        self.addCleanup(demo.cleanup)
        before = len([e for e in demo.entries() if any(e)])
        callers = [h.Caller(demo.telnet_port) for _ in range(CALLERS)]
        for c in callers:
            self.addCleanup(c.close)
        errors = []

        def run(n, caller):
            try:
                caller.post(f"caller {n:02d} was here")
                caller.wait_gone()
                if "Goodbye!" not in caller.text():
                    raise AssertionError("no goodbye on the screen:\n" + caller.text())
            except Exception as e:  # reported below with the caller's number
                errors.append(f"caller {n}: {e}")

        threads = [threading.Thread(target=run, args=(n, c)) for n, c in enumerate(callers, 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(h.TIMEOUT * 3)
        self.assertEqual(errors, [], demo.log("host.log"))

        entries = [e for e in demo.entries() if any(e)]
        posted = sorted(e[0] for e in entries if e[0].startswith("caller "))
        self.assertEqual(posted, [f"caller {n:02d} was here" for n in range(1, CALLERS + 1)],
                         demo.log("host.log")[-4000:])
        self.assertEqual(len(entries), before + CALLERS)
        self.assertEqual(demo.log("host.log").count(": post stored"), CALLERS)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
