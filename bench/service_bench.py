#!/usr/bin/env python3
"""chalkwalld's list requests under load, beside lighttpd sending the same
bytes as static files, in one run on one machine.

  service_bench.py --bin build-bench/bin [--seconds 5]

1. The XML list and the JSON list at 1, 10 and 100 concurrent clients (wrk
   from the Debian archive, keep-alive), each beside lighttpd serving a copy
   of the very reply: request rate, the ratio to lighttpd's, p99 latency.
2. 1,000 connections at once (wrk -c 1000): errors and non-2xx replies.
3. The list's latency with 200 slow or idle connections open (half send a
   header byte every half second, half say nothing).
Wall entries are posted first (15, the XML list's default)."""

import argparse
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
import chalktest  # noqa: E402


free_port = chalktest.free_port


def wait_port(port, proc=None):
    chalktest.wait_for_port(port, proc, timeout=20)


def to_ms(text):
    value, unit = re.match(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]


def wrk(url, connections, seconds):
    threads = min(connections, 4)
    out = subprocess.run(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--latency",
                          "--timeout", "5s", url], capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = to_ms(re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1))
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    total = int(re.search(r"(\d+) requests in", out).group(1))
    return {"rate": rate, "p99": p99, "errors": sum(int(g) for g in errors.groups()) if errors else 0,
            "non2xx": int(non2xx.group(1)) if non2xx else 0, "requests": total}


class Service(chalktest.WallService):
    """chalkwalld with one login, its log dropped (a loaded run logs much)."""

    def __init__(self, bindir, work, extra, db=None):
        os.makedirs(work, exist_ok=True)
        super().__init__(work, users=[("bench", "bench")], bin_dir=bindir, quiet=True)
        if db:
            self.db = db
        self.start(*extra)

    def post(self, text):
        status, _, _ = super().post(text, "Bench", "Bench BBS", auth=("bench", "bench"))
        assert status == 201, status

    def get(self, path):
        status, _, body = chalktest.request(self.port, "GET", path, timeout=20)
        return status, body


def lighttpd(work, root):
    port = free_port()
    conf = os.path.join(work, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write(f'server.document-root = "{root}"\nserver.bind = "127.0.0.1"\nserver.port = {port}\n'
                f'server.max-connections = 2048\nserver.max-fds = 8192\n'
                f'mimetype.assign = (".xml" => "application/xml", ".json" => "application/json")\n'
                f'server.errorlog = "{work}/lighttpd-error.log"\n')
    proc = subprocess.Popen([shutil.which("lighttpd") or "/usr/sbin/lighttpd", "-D", "-f", conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc, port


def slow_clients_latency(service, count=200, samples=50):
    socks, stop = [], threading.Event()
    for i in range(count):
        s = socket.socket()
        s.bind(("127.0.0.2", 0))
        s.connect(("127.0.0.1", service.port))
        socks.append(s)
    request = b"GET /api/onelinerz HTTP/1.1\r\nHost: wall\r\nX-Slow: " + b"a" * 1000

    def trickle():
        i = 0
        while not stop.wait(0.5):
            for s in socks[: count // 2]:
                try:
                    s.send(request[i % len(request):i % len(request) + 1])
                except OSError:
                    pass
            i += 1

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(1)
    times = []
    try:
        for _ in range(samples):
            started = time.monotonic()
            status, _ = service.get("/api/onelinerz?limit=15")
            assert status == 200
            times.append((time.monotonic() - started) * 1000)
    finally:
        stop.set()
        t.join()
        for s in socks:
            s.close()
    times.sort()
    return times[len(times) // 2], times[int(len(times) * 0.99) - 1], times[-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--seconds", type=int, default=5)
    args = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    work = tempfile.mkdtemp(prefix="chalk-service-bench-")
    root = os.path.join(work, "www")
    os.makedirs(root)
    service = Service(args.bin, work, ["--max-per-address", "5000", "--max-connections", "5000"])
    web = None
    try:
        for i in range(15):
            service.post(f"bench one-liner number {i} with some words in it")
        for name, path in (("list.xml", "/api/onelinerz"), ("list.json", "/api/v1/oneliners")):
            status, body = service.get(path)
            assert status == 200
            with open(os.path.join(root, name), "wb") as f:
                f.write(body)
        web, web_port = lighttpd(work, root)
        print(f"wrk, keep-alive, {args.seconds} s a run; the same bytes from lighttpd as static files")
        print(f"{'request':<15} {'clients':>7} {'chalkwalld req/s':>17} {'lighttpd req/s':>15} {'ratio':>6} "
              f"{'p99 chalkwalld':>15} {'p99 lighttpd':>13}")
        for kind, path, static in (("XML", "/api/onelinerz", "/list.xml"),
                                   ("JSON", "/api/v1/oneliners", "/list.json")):
            for clients in (1, 10, 100):
                ours = wrk(f"http://127.0.0.1:{service.port}{path}", clients, args.seconds)
                theirs = wrk(f"http://127.0.0.1:{web_port}{static}", clients, args.seconds)
                bad = ours["errors"] + ours["non2xx"]
                print(f"{kind:<15} {clients:>7} {ours['rate']:>17.0f} {theirs['rate']:>15.0f} "
                      f"{ours['rate'] / theirs['rate']:>5.2f}x {ours['p99']:>12.2f} ms {theirs['p99']:>10.2f} ms"
                      + (f"  ({bad} failed)" if bad else ""))
        # The same service asking the database on every request, for scale.
        uncached = Service(args.bin, os.path.join(work, "uncached"),
                           ["--max-per-address", "5000", "--cache-ms", "0"], db=service.db)
        try:
            for clients in (1, 10, 100):
                ours = wrk(f"http://127.0.0.1:{uncached.port}/api/onelinerz", clients, args.seconds)
                theirs = wrk(f"http://127.0.0.1:{web_port}/list.xml", clients, args.seconds)
                print(f"{'XML, no copies':<15} {clients:>7} {ours['rate']:>17.0f} {theirs['rate']:>15.0f} "
                      f"{ours['rate'] / theirs['rate']:>5.2f}x {ours['p99']:>12.2f} ms {theirs['p99']:>10.2f} ms")
        finally:
            uncached.stop()
        held = wrk(f"http://127.0.0.1:{service.port}/api/onelinerz", 1000, args.seconds)
        peer = wrk(f"http://127.0.0.1:{web_port}/list.xml", 1000, args.seconds)
        for name, r in (("chalkwalld", held), ("lighttpd  ", peer)):
            print(f"1000 connections at once on the XML list, {name}: {r['requests']} requests, "
                  f"{r['errors']} socket errors, {r['non2xx']} non-2xx, {r['rate']:.0f} req/s, p99 {r['p99']:.2f} ms")
        median, p99, worst = slow_clients_latency(service)
        print(f"XML list with 200 slow or idle connections open: median {median:.2f} ms, p99 {p99:.2f} ms, "
              f"max {worst:.2f} ms (goal: under 100 ms)")
    finally:
        service.stop()
        if web:
            web.terminate()
            web.wait(30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
