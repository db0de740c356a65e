"""Several chalkwalld on one PostgreSQL database, over real HTTP: a burst of
adds spread over two instances with one of them killed and restarted in the
middle, the database server stopped and started under running instances,
and a database newer than the program refused. Run under
tests/support/pg-cluster run, which provides the server."""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cgi"))
import harness  # noqa: E402

AUTH = ("bbs1", "s3cret")
URI = os.environ.get("CHALK_TEST_PG_URI", "")
CLUSTER_DIR = os.environ.get("CHALK_TEST_PG_DIR", "")
CLUSTER = os.environ.get("CHALK_PG_CLUSTER", "")


def psql(sql):
    out = subprocess.run(["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", URI, "-c", sql],
                         capture_output=True, check=True, timeout=harness.TIMEOUT)
    return [line.split("\t") for line in out.stdout.decode().splitlines() if line]


def cluster(action):
    subprocess.run([CLUSTER, action, CLUSTER_DIR], check=True, stdout=subprocess.DEVNULL, timeout=120)


class Instance(harness.WallService):
    """chalkwalld on a database URI instead of a file of its own."""

    def __init__(self, workdir, uri):
        super().__init__(workdir, users=[AUTH])
        self.db = uri
        self.banner = ""

    def start(self):
        super().start()
        self.banner = self.proc.stdout.readline().decode()  # "wall in ..."
        return self

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.proc = None


@unittest.skipUnless(URI and CLUSTER_DIR, "run under tests/support/pg-cluster run")
class SharedDatabaseTest(unittest.TestCase):
    def setUp(self):
        psql("SET client_min_messages = warning; DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log")
        self.workdirs = []
        self.instances = []

    def tearDown(self):
        for i in self.instances:
            if i.proc:
                i.stop()
        for d in self.workdirs:
            harness.shutil.rmtree(d, ignore_errors=True)

    def instance(self, uri=URI):
        d = harness.make_workdir("shared")
        self.workdirs.append(d)
        i = Instance(d, uri).start()
        self.instances.append(i)
        return i

    def stored(self):
        return psql("SELECT id, encode(text, 'escape'), encode(alias, 'escape'), encode(bbsname, 'escape'),"
                    " posted_by FROM onelinerz ORDER BY id")

    def test_burst_over_two_instances_one_killed_stores_every_acknowledged_add_once(self):
        password = os.environ["PGPASSWORD"]
        # One instance has the password in its URI: it must show nowhere.
        with_password = URI.replace("chalk@", f"chalk:{password}@", 1)
        a = self.instance(with_password)
        b = self.instance()
        targets = [a, b]
        acknowledged, attempted, statuses = [], [], []
        lock = threading.Lock()
        killed, restarted = threading.Event(), threading.Event()
        after_restart = []

        counter = iter(range(100000))
        last = [100000]  # the burst ends 200 posts after the restart

        def post(n):
            text = f"burst {n}"
            target = targets[n % 2]
            with lock:
                attempted.append(text)
            try:
                status, _, body = target.post(text, f"alias{n % 7}", "The Pit")
            except OSError:
                return  # the instance was down: not acknowledged
            with lock:
                statuses.append(status)
                if status == 201:
                    acknowledged.append((text, body))
                    if target is b and restarted.is_set():
                        after_restart.append(text)
            if n == 120 and not killed.is_set():
                killed.set()
                b.kill()
                time.sleep(0.2)
                b.start()
                restarted.set()
                with lock:
                    last[0] = len(attempted) + 200

        def poster():
            while True:
                with lock:
                    n = next(counter)
                    if n >= last[0]:
                        return
                post(n)

        with ThreadPoolExecutor(16) as pool:
            for f in [pool.submit(poster) for _ in range(16)]:
                f.result()
        self.assertTrue(killed.is_set())

        rows = self.stored()
        texts = [r[1] for r in rows]
        ids = [int(r[0]) for r in rows]
        self.assertEqual(ids, sorted(set(ids)), "ids unique and increasing")
        self.assertTrue(set(texts) <= set(attempted), "nothing stored that was not sent")
        for text, body in acknowledged:
            self.assertEqual(texts.count(text), 1, text)
            stored_id = ids[texts.index(text)]
            self.assertEqual(body, f'<?xml version="1.0"?>\n<added id="{stored_id}"/>\n'.encode())
        for row in rows:  # nothing half-written
            n = int(row[1].split()[1])
            self.assertEqual(row[2:], [f"alias{n % 7}", "The Pit", "bbs1"])
        # Posts to the killed instance failed while it was down; the rest were
        # all answered, and the restarted instance took posts again.
        self.assertEqual(set(statuses), {201})
        self.assertGreater(len(acknowledged), 150)
        self.assertTrue(after_restart)

        # Both instances list the same wall, the newest last.
        self.assertEqual(a.entries(100), b.entries(100))
        self.assertEqual([e[0].decode() for e in a.entries(100)[:-1]], texts[-100:])

        self.assertIn("chalk:***@", a.banner)
        for i in (a, b):
            self.assertEqual(i.stop(), 0)
            self.assertNotIn(password, i.banner + i.stderr_text)

    def test_database_stopped_answers_503_and_service_resumes_on_its_own(self):
        a = self.instance()
        self.assertEqual(a.post("before", "al", "Pit")[0], 201)
        self.assertEqual(harness.request(a.port, "GET", "/healthz")[0], 200)
        cluster("stop")
        try:
            for method, path, body in (("GET", "/api/onelinerz?limit=15", None),
                                       ("POST", "/api/onelinerz.xml", "oneliner=during&alias=al&bbsname=Pit")):
                headers = harness.form_post_headers(harness.basic(*AUTH)) if body else {}
                status, got, text = harness.request(a.port, method, path, body, headers)
                self.assertEqual(status, 503, (method, text))
                self.assertTrue(got["content-type"].startswith("text/plain"))
                self.assertIn(b"database unavailable", text)
                for secret in (b"postgresql://", b"SELECT", b"INSERT", b"127.0.0.1"):
                    self.assertNotIn(secret, text)
            self.assertEqual(harness.request(a.port, "GET", "/healthz")[0], 503)
        finally:
            cluster("start")
        # Back without a restart of the service.
        deadline = time.monotonic() + 30
        while harness.request(a.port, "GET", "/api/onelinerz?limit=15")[0] != 200:
            self.assertLess(time.monotonic(), deadline, "service did not resume")
            time.sleep(0.2)
        self.assertEqual(a.post("after", "al", "Pit")[0], 201)
        self.assertEqual([e[0] for e in a.entries(15)[:-1]], [b"before", b"after"])
        self.assertEqual(harness.request(a.port, "GET", "/healthz")[0], 200)

    def test_a_database_newer_than_the_program_is_refused(self):
        self.instance().stop()  # makes the schema
        psql("UPDATE chalk_schema SET version = version + 1")
        d = harness.make_workdir("newer")
        self.workdirs.append(d)
        users = os.path.join(d, "users")
        with open(users, "w") as f:
            f.write("")
        run = subprocess.run([harness.binary("chalkwalld"), "--port", "0", "--db", URI, "--users", users],
                             capture_output=True, timeout=harness.TIMEOUT)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"newer than this chalkwalld", run.stderr)


class SqliteLayoutTest(unittest.TestCase):
    def test_a_file_newer_than_the_program_is_refused_and_an_old_one_upgraded(self):
        import sqlite3
        d = harness.make_workdir("layout")
        try:
            users = os.path.join(d, "users")
            open(users, "w").close()
            old = os.path.join(d, "old.db")
            db = sqlite3.connect(old)
            db.executescript(
                "CREATE TABLE onelinerz (id INTEGER PRIMARY KEY AUTOINCREMENT, text BLOB NOT NULL,"
                " alias BLOB NOT NULL, bbsname BLOB NOT NULL, posted_by TEXT NOT NULL,"
                " posted_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));"
                "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES ('kept', 'al', 'bbs', 'u');")
            db.close()
            service = harness.WallService(d, users=[AUTH])
            service.db = old
            service.start()
            try:
                self.assertEqual(service.entries(15)[0], (b"kept", b"al", b"bbs"))
            finally:
                service.stop()
            db = sqlite3.connect(old)
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], 2)
            db.execute("PRAGMA user_version = 99")
            db.commit()
            db.close()
            run = subprocess.run([harness.binary("chalkwalld"), "--port", "0", "--db", old, "--users", users],
                                 capture_output=True, timeout=harness.TIMEOUT)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn(b"newer than this chalkwalld", run.stderr)
        finally:
            harness.shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
