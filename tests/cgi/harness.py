"""Helpers for the end-to-end tests of cgichalk and chalkwalld: the wall
service, a real CGI web server (lighttpd) and plain HTTP requests, all on
loopback ports picked at run time."""

import base64
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

BIN_DIR = os.environ.get("CHALK_BIN_DIR", "")
TIMEOUT = 60
# For a ThreadSanitizer build of the service: see the file.
TSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan-httplib.supp")  # generous: CI machines may be loaded or running sanitizer builds


def binary(name):
    path = os.path.join(BIN_DIR, name)
    if not os.path.exists(path):
        raise RuntimeError(f"{path} not found; set CHALK_BIN_DIR to the build's bin folder")
    return path


free_port = chalktest.free_port


def wait_for_port(port, proc=None, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"server ended early with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def request(port, method, path, body=None, headers=None, timeout=TIMEOUT):
    """Sends one request; gives (status, headers as a dict, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
    finally:
        conn.close()


def basic(user, password):
    token = base64.b64encode(f"{user}:{password}".encode("latin-1")).decode()
    return {"Authorization": "Basic " + token}


def form_post_headers(auth=None):
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    headers.update(auth or {})
    return headers


def terminate(proc):
    """Asks a server to stop (SIGTERM) and kills it if it has not within TIMEOUT."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class WallService:
    """chalkwalld on a free loopback port with its own database and users."""

    def __init__(self, workdir, users=(("bbs1", "s3cret"),)):
        self.workdir = workdir
        self.db = os.path.join(workdir, "wall.db")
        self.users_file = os.path.join(workdir, "wall.users")
        lines = []
        for user, password in users:
            hashed = subprocess.run([binary("chalkwalld"), "--hash-password"], input=password.encode() + b"\n",
                                    capture_output=True, check=True, timeout=TIMEOUT).stdout.decode().strip()
            lines.append(f"{user}:{hashed}\n")
        with open(self.users_file, "w") as f:
            f.write("# who may post\n" + "".join(lines))
        self.proc = None
        self.port = None
        self.extra_args = []  # options for chalkwalld at every start

    def start(self, *extra_args, port=0):
        """extra_args: more options, such as limits ("--header-timeout", "2")."""
        env = dict(os.environ)
        env["TSAN_OPTIONS"] = (env.get("TSAN_OPTIONS", "") + " suppressions=" + TSAN_SUPPRESSIONS).strip()
        self.proc = subprocess.Popen([binary("chalkwalld"), "--port", str(port), "--db", self.db,
                                      "--users", self.users_file, *self.extra_args, *extra_args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        line = self._read_line_with_timeout()
        if "listening on http://127.0.0.1:" not in line:
            raise RuntimeError(f"chalkwalld did not start: {line!r} {self.proc.stderr.read().decode()!r}")
        self.port = int(line.rsplit(":", 1)[1].split()[0])
        wait_for_port(self.port, self.proc)
        return self

    def _read_line_with_timeout(self):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.proc.stdout.readline().decode()))
        reader.start()
        reader.join(TIMEOUT)
        return result[0] if result else ""

    @property
    def address(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self.proc:
            terminate(self.proc)
        code = self.proc.returncode if self.proc else 0
        if self.proc:
            self.proc.stdout.close()
            self.stderr_text = self.proc.stderr.read().decode(errors="replace")
            self.proc.stderr.close()
            if code != 0:
                sys.stderr.write(f"chalkwalld ended with {code}:\n{self.stderr_text[-6000:]}\n")
        self.proc = None
        return code

    def post(self, text, alias, bbsname, auth=("bbs1", "s3cret")):
        from urllib.parse import urlencode
        body = urlencode({"oneliner": text.encode("latin-1"), "alias": alias.encode("latin-1"),
                          "bbsname": bbsname.encode("latin-1")})
        return request(self.port, "POST", "/api/onelinerz.xml", body, form_post_headers(basic(*auth)))

    def entries(self, limit=15):
        """The list reply read the way the door and the web page read it."""
        status, _, body = request(self.port, "GET", f"/api/onelinerz?limit={limit}")
        assert status == 200, status
        return read_list(body)


read_list = chalktest.read_list  # entries as bytes


class CgiSite:
    """lighttpd with mod_cgi on a free loopback port. Each folder given gets a
    copy of cgichalk (the program finds its configuration beside its own
    file, so a link into the build folder would not do). Under /stream/ the
    same folders are reached with the body handed on as it arrives, the way
    a streaming server passes it, instead of buffered whole first."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.root = os.path.join(workdir, "www")
        os.makedirs(self.root, exist_ok=True)
        self.proc = None
        self.port = None

    def add_program(self, folder, config_lines=None):
        path = os.path.join(self.root, folder)
        os.makedirs(path, exist_ok=True)
        shutil.copy2(binary("cgichalk"), os.path.join(path, "cgichalk"))
        if config_lines is not None:
            with open(os.path.join(path, "cgichalk.cfg"), "w", newline="") as f:
                f.write("".join(line + "\r\n" for line in config_lines))
        return path

    def start(self):
        for attempt in range(10):
            self.port = free_port()
            conf = os.path.join(self.workdir, "lighttpd.conf")
            with open(conf, "w") as f:
                f.write(f'server.document-root = "{self.root}"\n'
                        f'server.bind = "127.0.0.1"\n'
                        f'server.port = {self.port}\n'
                        f'server.modules = ("mod_cgi")\n'
                        f'cgi.assign = ( "/cgichalk" => "" )\n'
                        f'server.max-connections = 256\n'
                        f'$HTTP["url"] =~ "^/stream/" {{ server.stream-request-body = 2 }}\n'
                        f'server.errorlog = "{self.workdir}/lighttpd-error.log"\n')
            stream = os.path.join(self.root, "stream")
            if not os.path.lexists(stream):
                os.symlink(".", stream)
            self.proc = subprocess.Popen([lighttpd_path(), "-D", "-f", conf], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            try:
                wait_for_port(self.port, self.proc)
                return self
            except RuntimeError:
                if self.proc.poll() is None:
                    self.proc.kill()
                self.proc.wait()
        raise RuntimeError("lighttpd did not start")

    def get(self, path):
        return request(self.port, "GET", path)

    def stop(self):
        if self.proc:
            terminate(self.proc)
        self.proc = None


class NginxSite:
    """nginx handing requests to fcgiwrap, which starts the programs by CGI:
    both throw-away processes with their configuration in the work folder,
    nginx on a free loopback port and fcgiwrap on a socket beside it. Folders
    are added as with CgiSite. nginx buffers each request's body whole before
    fcgiwrap hands it to the program, as it does by default."""

    def __init__(self, workdir):
        self.workdir = os.path.join(workdir, "nginx")
        os.makedirs(self.workdir, exist_ok=True)
        self.root = os.path.join(workdir, "www")
        os.makedirs(self.root, exist_ok=True)
        self.socket = os.path.join(self.workdir, "fcgiwrap.sock")
        self.proc = None
        self.wrap = None
        self.port = None

    add_program = CgiSite.add_program

    def _config(self):
        fastcgi = (f"fastcgi_pass unix:{self.socket};\n"
                   "      fastcgi_param SCRIPT_FILENAME $document_root/$folder/cgichalk;\n"
                   "      fastcgi_param QUERY_STRING $query_string;\n"
                   "      fastcgi_param REQUEST_METHOD $request_method;\n"
                   "      fastcgi_param CONTENT_TYPE $content_type;\n"
                   "      fastcgi_param CONTENT_LENGTH $content_length;\n"
                   "      fastcgi_param SCRIPT_NAME $uri;\n"
                   "      fastcgi_param REQUEST_URI $request_uri;\n"
                   "      fastcgi_param SERVER_PROTOCOL $server_protocol;\n"
                   "      fastcgi_param GATEWAY_INTERFACE CGI/1.1;\n"
                   "      fastcgi_param REMOTE_ADDR $remote_addr;\n"
                   "      fastcgi_param SERVER_NAME $server_name;\n"
                   "      fastcgi_param SERVER_PORT $server_port;\n"
                   "      fastcgi_read_timeout 120s;\n")
        temp = "".join(f"  {kind}_temp_path {self.workdir}/{kind};\n"
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        return (f"daemon off;\nmaster_process off;\nworker_processes 1;\npid {self.workdir}/nginx.pid;\n"
                f"error_log {self.workdir}/error.log;\n"
                "events { worker_connections 256; }\n"
                "http {\n  access_log off;\n" + temp +
                f"  client_max_body_size 4m;\n"
                f"  server {{\n    listen 127.0.0.1:{self.port};\n    root {self.root};\n"
                f"    location ~ ^/(?<folder>[^/]+)/cgichalk$ {{\n      {fastcgi}    }}\n"
                "  }\n}\n")

    def start(self):
        self.wrap = subprocess.Popen([fcgiwrap_path(), "-c", "4", "-s", f"unix:{self.socket}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(self.socket):
            if self.wrap.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("fcgiwrap did not start")
            time.sleep(0.02)
        for attempt in range(10):
            self.port = free_port()
            conf = os.path.join(self.workdir, "nginx.conf")
            with open(conf, "w") as f:
                f.write(self._config())
            self.proc = subprocess.Popen([nginx_path(), "-p", self.workdir, "-e", os.path.join(self.workdir, "error.log"),
                                          "-c", conf],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for_port(self.port, self.proc)
                return self
            except RuntimeError:
                if self.proc.poll() is None:
                    self.proc.kill()
                self.proc.wait()
        raise RuntimeError("nginx did not start")

    get = CgiSite.get

    def stop(self):
        for proc in (self.proc, self.wrap):
            if proc:
                terminate(proc)
        self.proc = self.wrap = None


def nginx_path():
    return shutil.which("nginx") or "/usr/sbin/nginx"


def fcgiwrap_path():
    return shutil.which("fcgiwrap") or "/usr/sbin/fcgiwrap"


WEB_SERVERS = {"lighttpd": CgiSite, "nginx": NginxSite}


def lighttpd_path():
    return shutil.which("lighttpd") or "/usr/sbin/lighttpd"


def run_cgi(program, args=(), env=None, body=b"", timeout=TIMEOUT):
    """Starts a cgichalk copy the way a web server does; gives (exit code, stdout)."""
    proc = subprocess.run([program, *args], input=body, env=env or {}, capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout


def make_workdir(name):
    return tempfile.mkdtemp(prefix=f"chalk-{name}-")
