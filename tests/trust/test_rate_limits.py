"""Rate limits per alias and per login over two chalkwalld instances on one
database, so that spreading posts over instances gains nothing: on
PostgreSQL when run under tests/support/pg-cluster run, and on one SQLite
file shared by both in any case."""

import os
import shutil
import subprocess
import sys
import unittest

import trust_harness as th

PIT = ("pit", "pit pw")
OTHER = ("other", "other pw")
PG_URI = os.environ.get("CHALK_TEST_PG_URI", "")


class RateLimitCases:
    def database(self):
        raise NotImplementedError

    def setUp(self):
        self.workdirs = []
        db = self.database()
        self.instances = []
        for name in ("a", "b"):
            d = th.harness.make_workdir("rate-" + name)
            self.workdirs.append(d)
            service = th.GuardedService(d, [PIT, OTHER], ["--rate-alias", "3/60", "--rate-user", "5/60"])
            service.db = db
            self.instances.append(service.start())

    def tearDown(self):
        for service in self.instances:
            service.stop()
        for d in self.workdirs:
            shutil.rmtree(d, ignore_errors=True)

    def test_limits_count_posts_on_every_instance(self):
        a, b = self.instances
        steps = [
            # (instance, alias, login, status)
            (a, "Bob", PIT, 201), (b, "Bob", PIT, 201), (a, "Bob", PIT, 201),
            (b, "Bob", PIT, 429),  # the alias's fourth in the minute
            (b, "bob", PIT, 201),  # another alias, as the byte string differs
            (a, "Carol", PIT, 201),  # the login's fifth
            (b, "Dave", PIT, 429),  # the login's sixth
            (a, "Dave", OTHER, 201),  # another login has its own count
        ]
        for n, (service, alias, login, want) in enumerate(steps):
            status, headers, body = service.post(f"post {n}", alias, "The Pit", auth=login)
            self.assertEqual(status, want, (n, body))
            if want == 429:
                self.assertEqual(headers.get("retry-after"), "60", n)
                what = "alias" if alias == "Bob" else "login"
                self.assertEqual(body, f"429 Too Many Requests: too many posts from this {what}: at most "
                                       f"{3 if what == 'alias' else 5} in 60 seconds\n".encode())
        # A resend of a stored post is answered with its id, limit or not.
        status, _, body = b.post("post 0", "Bob", "The Pit", auth=PIT)
        self.assertEqual((status, body), (200, b'<?xml version="1.0"?>\n<added id="1"/>\n'))
        texts = [e[0] for e in a.entries(100)[:-1]]
        self.assertEqual(texts, [f"post {n}".encode() for n in (0, 1, 2, 4, 5, 7)])
        self.assertEqual(b.entries(100), a.entries(100))


class SqliteRateLimitTest(RateLimitCases, unittest.TestCase):
    def database(self):
        d = th.harness.make_workdir("rate-db")
        self.workdirs.append(d)
        return os.path.join(d, "wall.db")


@unittest.skipUnless(PG_URI, "run under tests/support/pg-cluster run")
class PostgresRateLimitTest(RateLimitCases, unittest.TestCase):
    def database(self):
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", PG_URI, "-c",
                        "SET client_min_messages = warning;"
                        " DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log"],
                       check=True, capture_output=True, timeout=th.TIMEOUT)
        return PG_URI


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
