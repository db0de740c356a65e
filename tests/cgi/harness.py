"""Helpers for the end-to-end tests of cgichalk and chalkwalld: the wall
service, a real CGI web server (lighttpd) and plain HTTP requests, all on
loopback ports picked at run time."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

BIN_DIR = chalktest.BIN_DIR
TIMEOUT = chalktest.TIMEOUT
binary = chalktest.binary
free_port = chalktest.free_port
wait_for_port = chalktest.wait_for_port
terminate = chalktest.terminate
TSAN_SUPPRESSIONS = chalktest.TSAN_SUPPRESSIONS
WallService = chalktest.WallService
read_list = chalktest.read_list  # entries as bytes
request = chalktest.request
basic = chalktest.basic
form_post_headers = chalktest.form_post_headers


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
            if self._serving([lighttpd_path(), "-D", "-f", conf]):
                return self
        raise RuntimeError("lighttpd did not start")

    def _serving(self, command):
        """Starts the server on self.port; False (and it gone) when it does not
        listen there, say because another program took the port first."""
        self.proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_port(self.port, self.proc)
            return True
        except RuntimeError:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
            return False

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
            if self._serving([nginx_path(), "-p", self.workdir, "-e", os.path.join(self.workdir, "error.log"),
                              "-c", conf]):
                return self
        raise RuntimeError("nginx did not start")

    get = CgiSite.get
    _serving = CgiSite._serving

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
