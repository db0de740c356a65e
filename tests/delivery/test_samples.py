"""The sample files of docs/samples, tried as a sysop installs them: the
door's folder in place of /opt/chalk/door, the real chalkpost and wall
service, a stand-in door that posts."""

import os
import shutil
import subprocess
import sys
import unittest

import delivery_harness as d
from delivery_harness import harness

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "docs", "samples")
INSTALLED = "/opt/chalk/door"


class SamplesTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("samples")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.service = d.Service(self.workdir).start()
        self.addCleanup(self.service.stop)
        self.door = os.path.join(self.workdir, "door")
        os.mkdir(self.door)
        shutil.copy2(harness.binary("chalkpost"), self.door)
        for name in ("post-event", "door-wrapper"):
            shutil.copy2(os.path.join(SAMPLES, name), self.door)
        self.env = dict(os.environ, CHALK_DOOR_DIR=self.door)

    def sample(self, name):
        """The sample's text with this test's door folder in place of /opt/chalk/door."""
        with open(os.path.join(SAMPLES, name)) as f:
            return f.read().replace(INSTALLED, self.door)

    def post(self, node, text, address=None):
        return d.write_post(os.path.join(self.door, f"post{node}.sh"), address or self.service.address, text)

    def test_post_event_sends_the_nodes_post_and_is_quiet_without_one(self):
        self.post(3, "sent by the post event")
        run = subprocess.run([os.path.join(self.door, "post-event"), "3"], env=self.env, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.service.count("sent by the post event"), 1)
        run = subprocess.run([os.path.join(self.door, "post-event"), "3"], env=self.env, capture_output=True)
        self.assertEqual((run.returncode, run.stderr), (0, b""))

    def test_door_wrapper_runs_the_door_then_sends_its_post(self):
        # A stand-in door: checks its switches, posts as node 2 and ends with 0.
        with open(os.path.join(self.door, "chalkw"), "w") as f:
            f.write(f"""#!/bin/sh
[ "$1" = /P/var/bbs/node2 ] && [ "$2" = /N2 ] || exit 9
cp {self.workdir}/ready.sh {self.door}/post2.sh
""")
        os.chmod(os.path.join(self.door, "chalkw"), 0o755)
        d.write_post(os.path.join(self.workdir, "ready.sh"), self.service.address, "sent by the wrapper")
        run = subprocess.run([os.path.join(self.door, "door-wrapper"), "2", "/var/bbs/node2"], env=self.env,
                             capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.service.count("sent by the wrapper"), 1)

    def flush_later(self):
        """A post that could not go when it was made (the service away)."""
        self.service.stop()
        self.post(1, "sent by a flush")
        self.assertEqual(d.chalkpost(os.path.join(self.door, "post1.sh"))[0], 75)
        self.service.start()

    def test_the_cron_line_flushes_the_outbox(self):
        self.flush_later()
        lines = [l for l in self.sample("chalkpost.cron").splitlines() if l.strip() and not l.startswith("#")]
        self.assertEqual(len(lines), 1)
        fields = lines[0].split(None, 6)
        self.assertEqual(fields[:5], ["*/2", "*", "*", "*", "*"])
        run = subprocess.run(["/bin/sh", "-c", fields[6]], capture_output=True)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(self.service.count("sent by a flush"), 1)

    def test_the_systemd_units_are_valid_and_the_service_flushes_the_outbox(self):
        units = os.path.join(self.workdir, "units")
        os.mkdir(units)
        for name in ("chalkpost-flush.service", "chalkpost-flush.timer"):
            with open(os.path.join(units, name), "w") as f:
                f.write(self.sample(name).replace("User=bbs\n", ""))
        analyze = shutil.which("systemd-analyze")
        if analyze:
            run = subprocess.run([analyze, "verify", "--man=no", os.path.join(units, "chalkpost-flush.service"),
                                  os.path.join(units, "chalkpost-flush.timer")], capture_output=True)
            problems = [l for l in run.stderr.decode().splitlines() if "chalkpost-flush" in l]
            self.assertEqual(problems, [], run.stderr.decode())
        self.flush_later()
        exec_start = [l.split("=", 1)[1] for l in self.sample("chalkpost-flush.service").splitlines()
                      if l.startswith("ExecStart=")]
        run = subprocess.run(exec_start[0].split(), capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.service.count("sent by a flush"), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
