#!/usr/bin/python3
"""What a verified login costs an add: sequential adds on one keep-alive
connection to a running chalkwalld with the cache of verified logins on
(the default) and off (--login-cache 0), beside the floor of a request that
needs no login (the XML list of an empty wall). Prints the median time of
each and the ratios to the floor.

Usage: bench/add_cost.py BIN_DIR [ADDS]"""

import base64
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from urllib.parse import urlencode


def start(bin_dir, workdir, *args):
    users = os.path.join(workdir, "users")
    hashed = subprocess.run([os.path.join(bin_dir, "chalkwalld"), "--hash-password"], input=b"pw\n",
                            capture_output=True, check=True).stdout.decode().strip()
    with open(users, "w") as f:
        f.write(f"bench:{hashed}\n")
    os.chmod(users, 0o600)
    proc = subprocess.Popen([os.path.join(bin_dir, "chalkwalld"), "--port", "0", "--users", users, "--db",
                             os.path.join(workdir, "wall.db"), *args], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    line = proc.stdout.readline().decode()
    return proc, int(line.split("http://127.0.0.1:")[1].split()[0])


def timed(conn, method, path, body=None, headers=None):
    started = time.perf_counter()
    conn.request(method, path, body=body, headers=headers or {})
    resp = conn.getresponse()
    resp.read()
    return time.perf_counter() - started, resp.status


def main():
    bin_dir = sys.argv[1]
    adds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    auth = {"Authorization": "Basic " + base64.b64encode(b"bench:pw").decode(),
            "Content-Type": "application/x-www-form-urlencoded"}
    results = {}
    for name, args in (("add, login cached", ()), ("add, every login hashed", ("--login-cache", "0"))):
        workdir = tempfile.mkdtemp(prefix="chalk-addcost-")
        proc, port = start(bin_dir, workdir, *args)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            floor = [timed(conn, "GET", "/api/onelinerz?limit=1")[0] for _ in range(adds)]
            times = []
            for i in range(adds):
                t, status = timed(conn, "POST", "/api/onelinerz.xml",
                                  urlencode({"oneliner": f"bench {i}", "alias": "a", "bbsname": "b"}), auth)
                assert status == 201, status
                times.append(t)
            results[name] = statistics.median(times)
            results.setdefault("floor: list request, no login", statistics.median(floor))
        finally:
            proc.terminate()
            proc.wait()
            shutil.rmtree(workdir, ignore_errors=True)
    floor = results["floor: list request, no login"]
    for name, value in results.items():
        print(f"{name:32s} {value * 1000:8.2f} ms  {value / floor:6.1f}x floor")
    print(f"hashed / cached: {results['add, every login hashed'] / results['add, login cached']:.1f}x")


if __name__ == "__main__":
    main()
