#!/usr/bin/python3
"""The list request of a running chalkwalld at 1,000 and at 1,000,000 stored
entries, on SQLite and (under tests/support/pg-cluster run) on PostgreSQL,
loaded with wrk at 1, 10 and 100 connections:

    tests/support/pg-cluster run -- bench/store_http_bench.py --bin build-bench/bin

Each database is seeded with one bulk insert. Not a test: the figures
depend on the machine; BENCHMARKS.md holds the ones measured, and the
column to read is the ratio of the 1,000,000 row to the 1,000 row."""

import argparse
import os
import re
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "cgi"))
import harness  # noqa: E402

SECONDS = 5


def wrk(port, connections):
    out = subprocess.run(["wrk", "-t", str(min(connections, 4)), "-c", str(connections), "-d", f"{SECONDS}s",
                          "--latency", f"http://127.0.0.1:{port}/api/onelinerz?limit=15"],
                         capture_output=True, check=True, timeout=SECONDS + 60).stdout.decode()
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return rate, float(p99.group(1)) * scale, int(errors.group(1)) if errors else 0


class Service(harness.WallService):
    """chalkwalld with the per-address cap above wrk's connection count:
    all of wrk's connections come from one address."""

    def __init__(self, workdir, where):
        super().__init__(workdir)
        self.db = where

    def start(self):
        self.proc = subprocess.Popen([harness.binary("chalkwalld"), "--port", "0", "--db", self.db, "--users",
                                      self.users_file, "--max-per-address", "1000"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        self.port = int(line.rsplit(":", 1)[1].split()[0])
        harness.wait_for_port(self.port, self.proc)
        return self

    def stop(self):
        harness.terminate(self.proc)
        self.proc.stdout.close()


def seed_sqlite(path, count):
    db = sqlite3.connect(path)
    db.execute("DELETE FROM onelinerz")
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
               " INSERT INTO onelinerz (text, alias, bbsname, posted_by, posted_at)"
               " SELECT 'seed ' || i, 'seeder', 'Seed BBS', 'seed', '2020-01-01T00:00:00Z' FROM n", (count,))
    db.commit()
    db.close()


def seed_postgres(uri, count):
    subprocess.run(["psql", "-X", "-q", uri, "-c", "DELETE FROM onelinerz", "-c",
                    "INSERT INTO onelinerz (text, alias, bbsname, posted_by, posted_at)"
                    " SELECT convert_to('seed ' || i, 'UTF8'), 'seeder', 'Seed BBS', 'seed', '2020-01-01'"
                    f" FROM generate_series(1, {count}) i", "-c", "VACUUM ANALYZE onelinerz"],
                   check=True, timeout=600)


def run(name, where, seed):
    workdir = harness.make_workdir("bench")
    try:
        service = Service(workdir, where)
        service.start()  # makes the schema
        print(f"\n{name}")
        first = {}
        for size in (1000, 1000000):
            seed(where, size)
            for connections in (1, 10, 100):
                rate, p99, errors = wrk(service.port, connections)
                note = ""
                if size == 1000:
                    first[connections] = rate
                else:
                    note = f"  x{rate / first[connections]:.2f} of the 1,000 rate"
                print(f"  {size:>9,} entries, {connections:>3} connections: {rate:8.0f} req/s  p99 {p99:6.2f} ms"
                      f"  non-2xx {errors}{note}", flush=True)
        service.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    harness.BIN_DIR = os.path.abspath(args.bin)
    workdir = harness.make_workdir("bench-db")
    try:
        path = os.path.join(workdir, "wall.db")
        run("SQLite", path, seed_sqlite)
        uri = os.environ.get("CHALK_TEST_PG_URI")
        if uri:
            subprocess.run(["psql", "-X", "-q", uri, "-c", "SET client_min_messages = warning", "-c",
                            "DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log"], check=True)
            run("PostgreSQL", uri, seed_postgres)
        else:
            print("\nPostgreSQL: skipped (run under tests/support/pg-cluster run)")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
