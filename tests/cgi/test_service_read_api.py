"""The wall read from anything, over real HTTP: the JSON list and its paging,
the Atom feed read with a real XML parser, validators and 304, health, and
the event stream (resumed, fed by a second instance, held by a thousand
listeners)."""

import json
import os
import re
import resource
import selectors
import shutil
import socket
import time
import unittest
import xml.etree.ElementTree as ET

import harness

AUTH = ("bbs1", "s3cret")
ATOM = "{http://www.w3.org/2005/Atom}"
RFC3339_UTC = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


def get(port, path, headers=None):
    return harness.request(port, "GET", path, headers=headers)


class EventReader:
    """One event-stream connection, read as the events arrive."""

    def __init__(self, port, last_event_id=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT)
        extra = f"Last-Event-ID: {last_event_id}\r\n" if last_event_id is not None else ""
        self.sock.sendall(f"GET /api/v1/events HTTP/1.1\r\nHost: wall\r\n{extra}\r\n".encode())
        self.data = b""
        self.head = self._until(b"\r\n\r\n")

    def _until(self, mark):
        while mark not in self.data:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError(self.data)
            self.data += chunk
        head, _, self.data = self.data.partition(mark)
        return head

    def next_event(self):
        """(id, data as JSON) of the next event; comments and retry lines skipped."""
        while True:
            block = self._until(b"\n\n").decode()
            fields = dict(line.split(": ", 1) for line in block.split("\n") if ": " in line and not line.startswith(":"))
            if "data" in fields:
                return int(fields["id"]), json.loads(fields["data"])

    def close(self):
        self.sock.close()


class ReadApiTest(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.make_workdir("readapi")
        self.service = harness.WallService(self.workdir, users=[AUTH])
        self.others = []

    def tearDown(self):
        codes = [other.stop() for other in self.others]
        # A sanitizer's report makes the exit status non-zero.
        codes.append(self.service.stop())
        shutil.rmtree(self.workdir, ignore_errors=True)
        self.assertEqual(codes, [0] * len(codes))

    def start(self, *args):
        self.service.start(*args)
        return self.service.port

    def post(self, text, alias="Bob", bbsname="The Pit", service=None):
        status, _, body = (service or self.service).post(text, alias, bbsname, auth=AUTH)
        self.assertEqual(status, 201, body)
        return int(re.search(rb'id="(\d+)"', body).group(1))

    def test_json_list_pages_forward_and_speaks_utf8(self):
        port = self.start()
        # Code page 437: 0xB0 a shade block, 0x82 e acute, 0x9B a cent sign.
        ids = [self.post(f"line {i}", alias=f"alias{i}") for i in range(1, 21)]
        self.post("shade \xb0 caf\x82 \x9b <&>", alias="D\x82j\x85", bbsname="Pit \xdb")
        status, headers, body = get(port, "/api/v1/oneliners?limit=3")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("application/json"))
        entries = json.loads(body.decode("utf-8"))["oneliners"]
        self.assertEqual([e["id"] for e in entries], [19, 20, 21])
        self.assertEqual(entries[-1]["text"], "shade \u2591 caf\u00e9 \u00a2 <&>")
        self.assertEqual((entries[-1]["alias"], entries[-1]["bbsname"]), ("D\u00e9j\u00e0", "Pit \u2588"))
        self.assertEqual(set(entries[0]), {"id", "text", "alias", "bbsname", "posted"})
        self.assertRegex(entries[0]["posted"], RFC3339_UTC)
        # The newest N in the XML list's order.
        xml_texts = [e[0] for e in self.service.entries(3)[:-1]]
        self.assertEqual(xml_texts[:2], [e["text"].encode() for e in entries[:2]])
        # A poller pages forward from the last id it has, oldest first.
        seen, since = [], 0
        while True:
            page = json.loads(get(port, f"/api/v1/oneliners?since={since}&limit=8")[2])["oneliners"]
            if not page:
                break
            seen += [e["id"] for e in page]
            since = page[-1]["id"]
        self.assertEqual(seen, ids + [21])
        self.assertEqual(json.loads(get(port, "/api/v1/oneliners")[2])["oneliners"][0]["id"], 7)

    def test_json_list_refuses_bad_limits_and_ids_with_a_reason(self):
        port = self.start()
        cases = [("limit=0", b"limit"), ("limit=1001", b"limit"), ("limit=-5", b"limit"), ("limit=ten", b"limit"),
                 ("limit=", b"limit"), ("since=abc", b"since"), ("since=-1", b"since"), ("since=1.5", b"since"),
                 ("since=99999999999999999999999", b"since")]
        for query, word in cases:
            status, _, body = get(port, "/api/v1/oneliners?" + query)
            self.assertEqual(status, 400, query)
            self.assertIn(word, body, query)
        self.assertEqual(get(port, "/api/v1/oneliners?limit=1000&since=0")[0], 200)

    def test_atom_feed_parses_and_lists_the_newest_first(self):
        port = self.start()
        status, _, body = get(port, "/feed.atom")
        self.assertEqual(status, 200)
        self.assertEqual(ET.fromstring(body).findall(ATOM + "entry"), [])
        for i in range(1, 61):
            self.post(f"entry {i} & <more> \xb0", alias=f"a{i}")
        status, headers, body = get(port, "/feed.atom")
        self.assertTrue(headers["content-type"].startswith("application/atom+xml"))
        feed = ET.fromstring(body)
        self.assertEqual(feed.tag, ATOM + "feed")
        for required in ("id", "title", "updated"):
            self.assertIsNotNone(feed.find(ATOM + required), required)
        entries = feed.findall(ATOM + "entry")
        self.assertEqual(len(entries), 50)
        self.assertEqual(entries[0].find(ATOM + "title").text, "entry 60 & <more> \u2591")
        self.assertEqual(entries[0].find(ATOM + "author/" + ATOM + "name").text, "a60")
        self.assertEqual(entries[-1].find(ATOM + "title").text, "entry 11 & <more> \u2591")
        ids = [e.find(ATOM + "id").text for e in entries]
        self.assertEqual(len(set(ids)), 50)
        for e in entries:
            self.assertRegex(e.find(ATOM + "updated").text, RFC3339_UTC)
        # A Host header cannot put markup into the feed.
        status, _, body = get(port, "/feed.atom", {"Host": 'x"><script>'})
        self.assertEqual(status, 200)
        self.assertNotIn(b"<script>", body)
        ET.fromstring(body)

    def test_validators_give_304_until_the_wall_changes(self):
        port = self.start()
        self.post("first")
        for path in ("/api/onelinerz?limit=15", "/api/v1/oneliners?limit=15", "/api/v1/oneliners?since=0",
                     "/feed.atom"):
            status, headers, body = get(port, path)
            self.assertEqual(status, 200, path)
            etag, modified = headers["etag"], headers["last-modified"]
            self.assertRegex(modified, r"^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$")
            status, again, body = get(port, path, {"If-None-Match": etag})
            self.assertEqual((status, body, again["etag"]), (304, b"", etag), path)
            self.assertEqual(get(port, path, {"If-None-Match": f'"other", {etag}'})[0], 304, path)
            self.assertEqual(get(port, path, {"If-Modified-Since": modified})[0], 304, path)
            self.assertEqual(get(port, path, {"If-None-Match": '"other"'})[0], 200, path)
        # Each representation has its own tag; a new entry changes them all.
        tags = {p: get(port, p)[1]["etag"] for p in ("/api/onelinerz?limit=15", "/api/onelinerz?limit=5",
                                                       "/api/v1/oneliners?limit=15", "/feed.atom")}
        self.assertEqual(len(set(tags.values())), 4)
        self.post("second")
        for path, etag in tags.items():
            status, headers, body = get(port, path, {"If-None-Match": etag})
            self.assertEqual(status, 200, path)
            self.assertIn(b"second", body)
            self.assertNotEqual(headers["etag"], etag)
        # The door's list is byte for byte what it was, validators or not.
        status, _, body = get(port, "/api/onelinerz?limit=1")
        self.assertRegex(body, rb'^<\?xml version="1.0"\?>\n<onelinerz>\n <oneliner>\n  <id>2</id>\n'
                               rb'  <text>second</text>\n  <alias>Bob</alias>\n  <bbsname>The Pit</bbsname>\n'
                               rb'  <posted>[0-9T:Z-]{20}</posted>\n </oneliner>\n</onelinerz>$')

    def test_health(self):
        port = self.start()
        self.assertEqual(get(port, "/healthz")[:3:2], (200, b"ok\n"))

    def test_events_arrive_as_they_are_added_and_resume_from_the_last_id(self):
        port = self.start()
        before = self.post("before the stream")
        reader = EventReader(port)
        try:
            self.assertIn(b"200 OK", reader.head)
            self.assertIn(b"text/event-stream", reader.head)
            ids = [self.post(f"live {i} \xb0") for i in range(3)]
            got = [reader.next_event() for _ in ids]
            self.assertEqual([g[0] for g in got], ids)
            self.assertEqual([g[1]["id"] for g in got], ids)
            self.assertEqual(got[0][1]["text"], "live 0 \u2591")
        finally:
            reader.close()
        self.post("missed")
        # Coming back with the last id seen gives what was missed, in order.
        resumed = EventReader(port, last_event_id=ids[0])
        try:
            self.assertEqual([resumed.next_event()[0] for _ in range(3)], [ids[1], ids[2], ids[2] + 1])
        finally:
            resumed.close()
        self.assertEqual(before, 1)
        status, _, body = harness.request(port, "GET", "/api/v1/events", headers={"Last-Event-ID": "x1"})
        self.assertEqual(status, 400)

    def test_events_come_from_whichever_instance_stored_the_entry(self):
        port = self.start()
        other = harness.WallService(self.workdir, users=[AUTH])
        other.db = self.service.db
        other.start()
        self.others.append(other)
        reader = EventReader(port)
        try:
            new_id = self.post("stored by the other instance", service=other)
            event_id, data = reader.next_event()
            self.assertEqual((event_id, data["text"]), (new_id, "stored by the other instance"))
        finally:
            reader.close()

    def test_lists_show_another_instances_adds_soon_and_their_own_at_once(self):
        port = self.start("--cache-ms", "500")
        other = harness.WallService(self.workdir, users=[AUTH])
        other.db = self.service.db
        other.start()
        self.others.append(other)
        paths = ("/api/onelinerz?limit=15", "/api/v1/oneliners?limit=15", "/feed.atom")
        for path in paths:
            self.assertEqual(get(port, path)[0], 200)
        self.post("from the other instance", service=other)
        deadline = time.monotonic() + 20
        for path in paths:
            while b"from the other instance" not in get(port, path)[2]:
                self.assertLess(time.monotonic(), deadline, path)
                time.sleep(0.1)
        self.post("from this instance")
        for path in paths:
            self.assertIn(b"from this instance", get(port, path)[2], path)

    def test_a_thousand_listeners_hold_no_thread_each(self):
        wanted = 1000
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < wanted + 100:
            self.skipTest(f"open-file limit {hard} too low for {wanted} connections")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, wanted + 500)), hard))
        port = self.start("--max-per-address", str(wanted + 50))
        sel = selectors.DefaultSelector()
        socks = []
        try:
            request = b"GET /api/v1/events HTTP/1.1\r\nHost: wall\r\n\r\n"
            for _ in range(wanted):
                s = socket.create_connection(("127.0.0.1", port), timeout=harness.TIMEOUT)
                s.sendall(request)
                socks.append(s)
            for s in socks:
                s.setblocking(False)
                sel.register(s, selectors.EVENT_READ, bytearray())
            new_id = self.post("to everyone")
            mark = f"id: {new_id}\n".encode()
            pending = set(socks)
            deadline = time.monotonic() + harness.TIMEOUT
            while pending and time.monotonic() < deadline:
                for key, _ in sel.select(timeout=1):
                    try:
                        chunk = key.fileobj.recv(65536)
                    except BlockingIOError:
                        continue
                    self.assertTrue(chunk, "a listener was dropped")
                    key.data.extend(chunk)
                    if mark in key.data and key.fileobj in pending:
                        pending.discard(key.fileobj)
            self.assertEqual(len(pending), 0, f"{len(pending)} of {wanted} listeners got no event")
            with open(f"/proc/{self.service.proc.pid}/status") as status:
                threads = int(re.search(r"Threads:\s+(\d+)", status.read()).group(1))
            self.assertLess(threads, 64)
            self.assertEqual(get(port, "/healthz")[0], 200)
        finally:
            sel.close()
            for s in socks:
                s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
