"""The door host with many quick callers and with callers who type early:
everyone gets the goodbye, the host's memory stays where it was, and keys
typed during the greeting reach the door."""

import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "comm"))
import door_host_test as base  # noqa: E402

base.BIN = os.environ.get("CHALK_BIN_DIR", base.BIN)


def call_and_quit(port):
    """One caller: waits for the door, posts, types on while the host sends
    the post (keys no one reads), and reads until the host closes. Gives all
    it received."""
    s = base.connect(port)
    with s:
        data = base.read_until(s, b"Q quits")
        s.sendall(b"P")
        data += base.read_until(s, b"posted\r\n")
        try:
            s.sendall(b"xyz")
        except OSError:
            return data + b"<reset>"
        while True:
            try:
                chunk = s.recv(4096)
            except ConnectionResetError:
                return data + b"<reset>"
            if not chunk:
                return data
            data += chunk


def call_many(port, count, threads=4):
    """count callers, threads at a time; gives what each received."""
    results = [None] * count
    next_one = iter(range(count))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                n = next(next_one, None)
            if n is None:
                return
            try:
                results[n] = call_and_quit(port)
            except OSError as e:
                results[n] = f"<{e}>".encode()

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return results


def memory(pid):
    """VmSize and VmRSS of a process, in kB."""
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return int(fields["VmSize"].split()[0]), int(fields["VmRSS"].split()[0])


class HostCallersTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="chalk-host-")
        self.addCleanup(shutil.rmtree, self.workdir, True)

    def host(self, *extra):
        # Each node's door leaves a post, sent to a port where nothing listens.
        post = os.path.join(self.workdir, "post%N.sh")
        h = base.Host(self.workdir, "--nodes-max", "8", "--post-file", post, "--door-arg", "/C" + post, *extra)
        self.addCleanup(h.stop)
        return h

    def wait_sessions_ended(self, h, count):
        deadline = time.monotonic() + base.WAIT
        while h.log_text().count("door ended") < count:
            self.assertLess(time.monotonic(), deadline, h.log_text()[-2000:])
            time.sleep(0.05)
        time.sleep(0.2)  # the session's last steps after its log line

    def test_every_quick_caller_gets_the_goodbye(self):
        h = self.host()
        results = call_many(h.port, 100)
        missed = [n for n, got in enumerate(results) if b"Back at the BBS. Goodbye!\r\n" not in got]
        self.assertEqual(missed, [], results[missed[0]] if missed else None)

    def test_memory_after_300_callers_is_where_it_was_after_10(self):
        # One allocator arena, so that only what the sessions keep counts, not
        # the arenas (64 MB of address space each) threads happen to open.
        os.environ["MALLOC_ARENA_MAX"] = "1"
        self.addCleanup(os.environ.pop, "MALLOC_ARENA_MAX")
        h = self.host()
        call_many(h.port, 10)
        self.wait_sessions_ended(h, 10)
        size10, rss10 = memory(h.proc.pid)
        call_many(h.port, 290)
        self.wait_sessions_ended(h, 300)
        size300, rss300 = memory(h.proc.pid)
        # A thread left unjoined keeps its stack, 8 MB of address space each:
        # 290 of them would add over 2 GB.
        self.assertLess(size300 - size10, 64 * 1024, (size10, size300))
        # Resident memory: loose, as a sanitizer's allocator keeps freed
        # blocks a while; a leak of 200 kB a caller still shows.
        self.assertLess(rss300 - rss10, 64 * 1024, (rss10, rss300))

    def test_keys_typed_during_the_greeting_reach_the_door(self):
        h = self.host("--telnet-greet")
        cases = [
            ("before any answer", b"k"),
            ("after the answers, in the same packet", b"\xff\xfd\x01\xff\xfd\x03k"),
            ("after a window size report", b"\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x51\xff\xf0k"),
        ]
        for what, sent in cases:
            s = base.connect(h.port)
            with s:
                s.sendall(sent)
                got = base.read_until(s, b"Q quits\r\n")
                got += base.read_until(s, b"k")
                self.assertIn(b"Q quits\r\nk", got, what)
                s.sendall(b"Q")
                base.read_until(s, b"Goodbye")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
