"""The sample nginx and HAProxy configurations in service/samples/, run for
real in front of two chalkwalld instances on one PostgreSQL database: lists
and posts through the proxy, the event stream passed on unbuffered, and the
wall still answering while one instance is down. Run under
tests/support/pg-cluster run."""

import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_shared_database as shared  # noqa: E402

harness = shared.harness
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "service", "samples")


def sample(name, listen, upstreams):
    """The sample's text with its ports replaced by the test's."""
    with open(os.path.join(SAMPLES, name)) as f:
        text = f.read()
    text = re.sub(r"\blisten 80;", f"listen 127.0.0.1:{listen};", text)
    text = re.sub(r"bind :80\b", f"bind 127.0.0.1:{listen}", text)
    text = text.replace("127.0.0.1:8917", f"127.0.0.1:{upstreams[0]}").replace("127.0.0.1:8918",
                                                                            f"127.0.0.1:{upstreams[1]}")
    # No syslog socket in a test.
    return text.replace("log /dev/log local0", "log stderr format short local0")


class ProxyTest(unittest.TestCase):
    proxy = None  # "nginx" or "haproxy"

    def setUp(self):
        if not (shared.URI and shutil.which(self.proxy)):
            self.skipTest(f"needs {self.proxy} and tests/support/pg-cluster run")
        shared.psql("SET client_min_messages = warning;"
                    " DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log")
        self.dir = harness.make_workdir(self.proxy)
        self.instances = []
        for _ in range(2):
            d = os.path.join(self.dir, f"i{len(self.instances)}")
            os.makedirs(d)
            self.instances.append(shared.Instance(d, shared.URI).start())
        self.port = harness.free_port()
        self.proc = self.start_proxy([i.port for i in self.instances])
        harness.wait_for_port(self.port, self.proc)

    def tearDown(self):
        if getattr(self, "proc", None):
            harness.terminate(self.proc)
        for i in getattr(self, "instances", []):
            if i.proc:
                i.stop()
        if getattr(self, "dir", None):
            shutil.rmtree(self.dir, ignore_errors=True)

    def start_proxy(self, upstreams):
        raise NotImplementedError

    def through(self, method, path, body=None, headers=None):
        return harness.request(self.port, method, path, body, headers)

    def post(self, text):
        body = f"oneliner={text}&alias=al&bbsname=Pit"
        return self.through("POST", "/api/onelinerz.xml", body, harness.form_post_headers(harness.basic(*shared.AUTH)))

    def test_the_wall_through_the_proxy(self):
        for n in range(6):
            self.assertEqual(self.post(f"p{n}")[0], 201)
        status, _, body = self.through("GET", "/api/onelinerz?limit=15")
        self.assertEqual(status, 200)
        texts = [e[0] for e in harness.read_list(body)[:-1]]
        self.assertEqual(texts, [f"p{n}".encode() for n in range(6)])
        self.assertEqual(self.instances[0].entries(15), self.instances[1].entries(15))

        # The event stream arrives as it is written, not when the proxy's
        # buffer fills or the stream ends.
        stream = socket.create_connection(("127.0.0.1", self.port), timeout=harness.TIMEOUT)
        try:
            stream.sendall(b"GET /api/v1/events HTTP/1.1\r\nHost: wall\r\nAccept: text/event-stream\r\n"
                           b"Last-Event-ID: 6\r\n\r\n")
            time.sleep(0.5)
            self.assertEqual(self.post("live")[0], 201)
            seen = b""
            deadline = time.monotonic() + 30
            while b'"text":"live"' not in seen and time.monotonic() < deadline:
                chunk = stream.recv(4096)
                if not chunk:
                    break
                seen += chunk
            self.assertIn(b"text/event-stream", seen)
            self.assertRegex(seen, rb'id: 7\ndata: [^\n]*"text":"live"')
        finally:
            stream.close()

        # One instance down: the wall still answers through the other.
        self.instances[0].stop()
        for _ in range(4):
            status, _, body = self.through("GET", "/api/onelinerz?limit=15")
            self.assertEqual(status, 200)
            self.assertIn(b"live", body)


class NginxTest(ProxyTest):
    proxy = "nginx"

    def start_proxy(self, upstreams):
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"daemon off;\nmaster_process off;\npid {self.dir}/nginx.pid;\n"
                    f"error_log {self.dir}/error.log warn;\nevents {{}}\n"
                    f"http {{\naccess_log off;\nclient_body_temp_path {self.dir}/body;\n"
                    f"proxy_temp_path {self.dir}/proxy;\n"
                    + sample("nginx-chalkwall.conf", self.port, upstreams) + "\n}\n")
        subprocess.run(["nginx", "-t", "-q", "-p", self.dir, "-c", conf], check=True, timeout=60)
        return subprocess.Popen(["nginx", "-p", self.dir, "-c", conf], stderr=subprocess.DEVNULL)


class HaproxyTest(ProxyTest):
    proxy = "haproxy"

    def start_proxy(self, upstreams):
        conf = os.path.join(self.dir, "haproxy.cfg")
        with open(conf, "w") as f:
            f.write(sample("haproxy-chalkwall.cfg", self.port, upstreams))
        subprocess.run(["haproxy", "-c", "-q", "-f", conf], check=True, timeout=60)
        proc = subprocess.Popen(["haproxy", "-db", "-f", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return proc


del ProxyTest

if __name__ == "__main__":
    unittest.main(verbosity=2)
