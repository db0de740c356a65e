#!/usr/bin/python3
"""Whole-process benchmarks of the built programs, each printed with the peer
or limit it is measured against in the same run:

    road_bench.py --bin build/bin cgi          cgichalk's list page vs lighttpd sending a static copy
    road_bench.py --bin build/bin normalise    list normalisation of a 100 MB file vs perl and sed

Everything runs on 127.0.0.1 ports chosen at run time. Not a test: the
figures depend on the machine; BENCHMARKS.md holds the ones measured."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
import chalktest  # noqa: E402

BIN = ""
TIMEOUT = 120


def log(*args):
    print(*args, flush=True)


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def list_text(count, text="|07the quick |14brown|07 fox jumps over the |12lazy|07 dog"):
    out = ['<?xml version="1.0"?>', "<onelinerz>"]
    for i in range(count):
        out += [" <oneliner>", f"  <id>{i}</id>", f"  <text>{text} {i}</text>", "  <alias>Bencher</alias>",
                "  <bbsname>Bench BBS</bbsname>", "  <when>now</when>", " </oneliner>"]
    return "\n".join(out) + "\n"


# --- cgichalk under lighttpd ------------------------------------------------------------------

free_port = chalktest.free_port


def wait_port(port, proc=None):
    chalktest.wait_for_port(port, proc, timeout=20)


def fetch(url):
    t0 = time.perf_counter()
    with urllib.request.urlopen(url, timeout=TIMEOUT) as r:
        body = r.read()
    return time.perf_counter() - t0, body


def listen_overflows():
    """The kernel's count of connections refused because a listen queue was full."""
    with open("/proc/net/netstat") as f:
        lines = f.read().splitlines()
    for names, values in zip(lines[::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            table = dict(zip(names.split()[1:], values.split()[1:]))
            return int(table.get("ListenOverflows", 0))
    return 0


def timed_requests(url, count, parallel):
    """count requests, parallel at a time; gives the per-request times and the wall time."""
    times, lock = [], threading.Lock()
    left = [count]

    def worker():
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            t, _ = fetch(url)
            with lock:
                times.append(t)

    t0 = time.perf_counter()
    threads = [threading.Thread(target=worker) for _ in range(parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, time.perf_counter() - t0


def bench_cgi(args):
    work = tempfile.mkdtemp(prefix="chalk-bench-")
    procs = []
    try:
        service = chalktest.WallService(work, users=[("bench", "pw")], bin_dir=BIN, quiet=True).start()
        procs.append(service.proc)
        sport = service.port
        for i in range(15):
            subprocess.run(["curl", "-sf", "-o", "/dev/null", "-u", "bench:pw", "-X", "POST", "-d",
                            f"oneliner=%7C12bench%7C07+line+{i}&alias=Bencher&bbsname=Bench+BBS",
                            f"http://127.0.0.1:{sport}/api/onelinerz.xml"], check=True)
        www = os.path.join(work, "www")
        os.makedirs(os.path.join(www, "wall"))
        shutil.copy2(os.path.join(BIN, "cgichalk"), os.path.join(www, "wall"))
        wport = free_port()
        with open(os.path.join(www, "wall", "cgichalk.cfg"), "w", newline="") as f:
            f.write("\r\n".join(["chalk.txt", f"http://127.0.0.1:{wport}", "", "bench", "pw", "Bench BBS",
                                 f"http://127.0.0.1:{sport}"]) + "\r\n")
        conf = os.path.join(work, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write(f'server.document-root = "{www}"\nserver.bind = "127.0.0.1"\nserver.port = {wport}\n'
                    f'server.modules = ("mod_cgi")\ncgi.assign = ( "/cgichalk" => "" )\n'
                    f'mimetype.assign = ( ".html" => "text/html" )\nserver.max-connections = 256\n'
                    f'server.errorlog = "{work}/lighttpd-error.log"\n')
        lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
        web = subprocess.Popen([lighttpd, "-D", "-f", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(web)
        wait_port(wport, web)
        page_url = f"http://127.0.0.1:{wport}/wall/cgichalk"
        _, page = fetch(page_url)
        rows = page.lower().count(b"<tr>")
        if rows < 16:
            raise RuntimeError(f"the list page holds {rows - 1} rows, not the 15 entries:\n{page[-800:]!r}")
        with open(os.path.join(www, "static.html"), "wb") as f:
            f.write(page)
        static_url = f"http://127.0.0.1:{wport}/static.html"
        for url in (page_url, static_url):
            timed_requests(url, 20, 1)  # warm up
        log(f"cgichalk's list page (15 entries, {len(page)} bytes), lighttpd on loopback, "
            f"{args.requests} requests each")
        for parallel in (1, 50):
            for name, url in (("cgichalk (runs curl against the service)", page_url),
                              ("lighttpd sending a static copy         ", static_url)):
                overflows = listen_overflows()
                times, wall = timed_requests(url, args.requests, parallel)
                overflows = listen_overflows() - overflows
                log(f"  {parallel:2d} at once, {name}: median {statistics.median(times) * 1e3:7.2f} ms   "
                    f"p99 {pct(times, 99) * 1e3:7.2f} ms   {args.requests / wall:7.0f} pages/s"
                    + (f"   ({overflows} connections refused by a full listen queue)" if overflows else ""))
        curl_times = []
        for _ in range(min(args.requests, 100)):
            t0 = time.perf_counter()
            subprocess.run(["curl", "-sf", "-o", "/dev/null", "-u", "bench:pw",
                            f"http://127.0.0.1:{sport}/api/onelinerz?limit=15"], check=True)
            curl_times.append(time.perf_counter() - t0)
        log(f"   1 at once, curl alone fetching the list from the service: median "
            f"{statistics.median(curl_times) * 1e3:7.2f} ms   p99 {pct(curl_times, 99) * 1e3:7.2f} ms")
    finally:
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


# --- list normalisation -----------------------------------------------------------------------

PERL = r'next unless s/\n\z//; tr/\r//d; print substr($_, 0, 65536), "\r\n"'
# sed does the line-end part only: it does not cut a line at 64 KiB (none of these files has one).
SED = [r"s/\r//g", r"s/$/\r/"]


def make_list_file(path, megabytes):
    """A list reply of LF-ended lines, a few of them over 255 characters (a field with many escapes)."""
    block = list_text(50).encode() + b"x" * 600 + b"\n"
    with open(path, "wb") as f:
        for _ in range(megabytes * 1024 * 1024 // len(block) + 1):
            f.write(block)


def run_measured(argv, stdin_path=None, stdout_path=None):
    """Runs argv under GNU time; gives (seconds, peak resident memory in MiB) of
    that program alone (a process started straight from this script would
    inherit the script's own peak into its count)."""
    report = tempfile.NamedTemporaryFile(prefix="chalk-time-", delete=False)
    report.close()
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        t0 = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv], stdin=stdin,
                              stdout=stdout)
        seconds = time.monotonic() - t0
        if proc.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed with {proc.returncode}")
        with open(report.name) as f:
            kib = f.read().split()[-1]
    finally:
        for f in (stdin, stdout):
            if f is not subprocess.DEVNULL:
                f.close()
        os.remove(report.name)
    return seconds, int(kib) / 1024


def bench_normalise(args):
    tool = os.path.join(BIN, "road_normalise")
    if not os.path.exists(tool):
        raise SystemExit(f"{tool} not found: configure with -DCHALK_BENCHMARKS=ON and build")
    work = tempfile.mkdtemp(prefix="chalk-bench-", dir=args.tmp)
    try:
        log("list normalisation (CR LF line ends, lines kept whole up to 64 KiB), best of "
        f"{args.runs} runs; the door rewrites in place and syncs to disk, perl and sed write a copy")
        for mb in (1, 10, 100):
            source = os.path.join(work, f"list-{mb}.txt")
            make_list_file(source, mb)
            size = os.path.getsize(source)
            ours, perl, sed = [], [], []
            target = os.path.join(work, "chalk.txt")
            for _ in range(args.runs):
                shutil.copyfile(source, target)
                ours.append(run_measured([tool, target]))
                perl.append(run_measured(["perl", "-ne", PERL], source, target + ".perl"))
                sed.append(run_measured(["sed", "-e", SED[0], "-e", SED[1]], source, target + ".sed"))
            if not filecmp_equal(target, target + ".perl"):
                raise RuntimeError("perl's rewrite differs from the door's")
            # The file is now in CR LF form, as it is at every later start: only read, not rewritten.
            again = [run_measured([tool, target]) for _ in range(args.runs)]
            if not filecmp_equal(target, target + ".perl"):
                raise RuntimeError("a second normalisation changed the file")
            best = lambda runs: min(runs)  # noqa: E731
            t, m = best(ours)
            ta, _ = best(again)
            tp, mp = best(perl)
            ts, ms = best(sed)
            log(f"  {size / 1e6:6.1f} MB  door's normalisation {size / t / 1e6:7.1f} MB/s, peak {m:6.1f} MiB | "
                f"perl, same rewrite {size / tp / 1e6:7.1f} MB/s, peak {mp:6.1f} MiB | "
                f"sed, line ends only {size / ts / 1e6:7.1f} MB/s, peak {ms:6.1f} MiB | "
                f"door, file already CR LF {size / ta / 1e6:7.1f} MB/s")
            for name in (source, target, target + ".perl", target + ".sed"):
                os.remove(name)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def filecmp_equal(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def main():
    global BIN
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="the build's bin folder")
    sub = ap.add_subparsers(dest="what", required=True)
    p = sub.add_parser("cgi")
    p.add_argument("--requests", type=int, default=500)
    p = sub.add_parser("normalise")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--tmp", default=None, help="folder for the test files (default: the system's)")
    args = ap.parse_args()
    BIN = os.path.abspath(args.bin)
    {"cgi": bench_cgi, "normalise": bench_normalise}[args.what](args)


if __name__ == "__main__":
    main()
