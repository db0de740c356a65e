"""The sysop's documents, followed to the letter. Every sh block of docs/
runs, in the order of the road, against a throw-away installation (cmake
--install into a temporary root), with the service started from its unit's
ExecStart line and the page served by the real lighttpd, nginx with fcgiwrap
and Apache on free loopback ports; a block that cannot run says why in a
"not run" comment before it. The documents' links and anchors resolve,
every sample is named by a document, and every message of the
troubleshooting table is still in the programs."""

import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, os.pardir, os.pardir))
DOCS = os.path.join(REPO, "docs")
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import chalktest  # noqa: E402

BUILD = os.environ.get("CHALK_BUILD_DIR", os.path.join(REPO, "build"))
TIMEOUT = 120

# The order a sysop reads them in; a new document must take its place here.
ROAD = ["README.md", "install.md", "service.md", "moderation.md", "door.md", "delivery.md", "linux-bbs.md",
        "web.md", "check.md", "operate.md", "troubleshoot.md", "caller.md"]
# For the project's developers, not the sysop: kept in the source tree only.
DEVELOPER = ["architecture.md"]
# What the logins of service.md and moderation.md are given as their password
# on standard input, and what the PostgreSQL role of service.md is given.
PASSWORD = "my service password\n"
PG_ROLE_PASSWORD = "the-password"
PG_CLUSTER = os.path.join(REPO, "tests", "support", "pg-cluster")
SMOKE = "smoke test: hello from the sysop"

FENCE = re.compile(r"^ *```(\S*)\n(.*?)^ *```\n", re.M | re.S)
NOT_RUN = re.compile(r"<!-- not run: (\S[^>]*) -->\s*$")


def read(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as f:
        return f.read()


def sh_blocks(name):
    """[(heading, text, reason not run or None)] of a document's sh blocks."""
    text = read(name)
    blocks = []
    for m in FENCE.finditer(text):
        if m.group(1) != "sh":
            continue
        before = text[:m.start()]
        headings = re.findall(r"^#+ (.*)$", FENCE.sub("", before), re.M)  # not a "# comment" of a block
        skip = NOT_RUN.search(before.rstrip("\n").splitlines()[-1] if before.strip() else "")
        blocks.append((headings[-1] if headings else "", m.group(2), skip.group(1) if skip else None))
    return blocks


def broken_links(md):
    """The relative links and anchors of a Markdown file that do not resolve
    where the file is."""
    with open(md, encoding="utf-8") as f:
        text = f.read()
    broken, targets = [], []
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"\w+://", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(md), path)) if path else md
        targets.append(full)
        if not os.path.exists(full):
            broken.append(f"no {target}")
        elif anchor and full.endswith(".md"):
            with open(full, encoding="utf-8") as f:
                anchors = {slug(h) for h in re.findall(r"^#+ (.*)$", f.read(), re.M)}
            if anchor not in anchors:
                broken.append(f"no heading for #{anchor} in {path or os.path.basename(md)}")
    return broken, targets


def slug(heading):
    s = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", "")).replace(" ", "-")
    return s


def wait_until(check, what, proc=None, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"{what}: the process ended with {proc.returncode}")
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {timeout} s")


def stop(proc):
    if proc:
        chalktest.terminate(proc, timeout=20)


class Road:
    """The throw-away machine: a root holding what a stock Debian with the
    web servers has, the installation, and the blocks' runner."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="chalk-docs-")
        os.chmod(self.root, 0o755)  # the web servers' users walk through it
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)
        os.symlink(BUILD, os.path.join(self.work, "build"))
        self.service_port, self.web_port = chalktest.free_ports(2)
        for d in ["etc/systemd/system", "etc/cron.d", "etc/lighttpd/conf-available", "etc/lighttpd/conf-enabled",
                  "etc/nginx/snippets", "etc/nginx/sites-available", "etc/nginx/sites-enabled",
                  "etc/apache2/conf-available", "etc/apache2/conf-enabled", "etc/ssl/certs", "etc/ssl/private",
                  "var/www/html", "var/backups", "var/bbs/node1", "var/bbs/node3", "run"]:
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        # Debian's default nginx site, as the package installs it.
        with open(os.path.join(self.root, "etc/nginx/sites-available/default"), "w") as f:
            f.write("server {\n\tlisten 80 default_server;\n\tlisten [::]:80 default_server;\n"
                    "\troot /var/www/html;\n\tindex index.html index.htm index.nginx-debian.html;\n"
                    "\tserver_name _;\n\tlocation / {\n\t\ttry_files $uri $uri/ =404;\n\t}\n}\n")
        os.symlink("../sites-available/default", os.path.join(self.root, "etc/nginx/sites-enabled/default"))
        self.password_file = os.path.join(self.work, "password")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD)
        self.outputs = {}  # heading: the standard output of its blocks
        self.pg_dir = self.pg_port = None

    def pg_start(self):
        """A throw-away PostgreSQL server, as fresh as a new installation's:
        without the database service.md has its administrator make."""
        self.pg_dir = tempfile.mkdtemp(prefix="chalk-docs-pg-")
        os.chmod(self.pg_dir, 0o755)  # the server's user (nobody, under root) walks through it
        start = subprocess.run([PG_CLUSTER, "start", self.pg_dir], capture_output=True, text=True, timeout=TIMEOUT)
        assert start.returncode == 0, "the PostgreSQL cluster did not start:\n" + start.stderr
        with open(os.path.join(self.pg_dir, "port")) as f:
            self.pg_port = int(f.read())
        subprocess.run(["psql", "-X", "-q", "-h", self.pg_dir, "-p", str(self.pg_port), "-U", "chalk", "-d", "postgres",
                        "-c", "DROP DATABASE chalkwall"], check=True, capture_output=True, timeout=TIMEOUT)

    def pg_stop(self):
        if self.pg_dir:
            subprocess.run([PG_CLUSTER, "destroy", self.pg_dir], capture_output=True, timeout=TIMEOUT)
            self.pg_dir = None

    def path(self, p):
        return os.path.join(self.root, p.lstrip("/"))

    def rewrite(self, text, web_port=None):
        text = text.replace("127.0.0.1:8917", f"127.0.0.1:{self.service_port}")
        if self.pg_port:
            # The database machine is the throw-away cluster, which speaks no TLS.
            text = re.sub(r"db\.example\.org(:5432)?", f"127.0.0.1:{self.pg_port}", text)
            text = text.replace("sslmode=verify-full", "sslmode=disable")
        text = text.replace("--port 8917", f"--port {self.service_port}")
        text = text.replace("http://127.0.0.1/", f"http://127.0.0.1:{web_port or self.web_port}/")
        return re.sub(r"(^|[^\w.~$/-])/(etc|var|opt|run)/", lambda m: m.group(1) + self.root + "/" + m.group(2) + "/",
                      text, flags=re.M)

    def env(self, web_port=None):
        return dict(os.environ, BASH_ENV=os.path.join(HERE, "stubs.sh"), ROOT=self.root,
                    SERVICE_PORT=str(self.service_port), WEB_PORT=str(web_port or self.web_port),
                    SAMPLES=os.path.join(DOCS, "samples"), LC_ALL="C.UTF-8", CHALK_PASSWORD=PASSWORD.strip(),
                    PG_DIR=self.pg_dir or "", PG_PORT=str(self.pg_port or ""), PG_ROLE_PASSWORD=PG_ROLE_PASSWORD)

    def run_block(self, doc, heading, text, web_port=None):
        script = os.path.join(self.work, "block.sh")
        with open(script, "w") as f:
            f.write(self.rewrite(text, web_port))
        with open(self.password_file) as stdin:
            # A session of its own, without a terminal: what would prompt on
            # one reads standard input instead.
            run = subprocess.run(["bash", "-e", "-o", "pipefail", "-x", script], cwd=self.work, env=self.env(web_port),
                                 stdin=stdin, capture_output=True, text=True, timeout=TIMEOUT, start_new_session=True)
        if run.returncode != 0:
            logs = ""
            for log in glob.glob(os.path.join(self.work, "*", "error.log")) + [self.path("/run/chalkwalld.log")]:
                if os.path.exists(log):
                    with open(log, errors="replace") as f:
                        logs += f"--- {log}\n" + f.read()[-3000:]
            raise AssertionError(f"{doc}, \"{heading}\": the block ended with {run.returncode}\n--- block\n{text}"
                                 f"--- stdout\n{run.stdout}--- stderr\n{run.stderr}{logs}")
        return run.stdout

    def run_doc(self, doc, after=None, web_port=None):
        """Runs a document's blocks in order; after(heading) runs once the
        last block under each heading has run."""
        blocks = [b for b in sh_blocks(doc) if b[2] is None]
        for i, (heading, text, _) in enumerate(blocks):
            print(f"{doc}: {heading}", file=sys.stderr, flush=True)
            self.outputs[heading] = self.outputs.get(heading, "") + self.run_block(doc, heading, text, web_port)
            if after and (i + 1 == len(blocks) or blocks[i + 1][0] != heading):
                after(heading)

    def service_stop(self):
        pid_file = self.path("/run/chalkwalld.pid")
        if os.path.exists(pid_file):
            try:
                os.kill(int(open(pid_file).read()), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass

    def request(self, method, path, login, data=None):
        """(status, body) of a request to the service with a login."""
        headers = chalktest.basic(login, PASSWORD.strip())
        if data is not None:
            headers = chalktest.form_post_headers(headers)
        status, _, body = chalktest.request(self.service_port, method, path, data, headers, timeout=30)
        return status, body.decode("latin-1")

    def list_text(self):
        return chalktest.request(self.service_port, "GET", "/api/onelinerz?limit=100", timeout=30)[2].decode("latin-1")


def rewritten_copies(road, pattern, into):
    """The web server's enabled configuration files, as the guide installed
    them, copied into `into` with the installation's paths rewritten to
    where the throw-away one lives; their paths, in order."""
    copies = []
    for f in sorted(glob.glob(road.path(pattern))):
        copy = os.path.join(into, os.path.basename(f))
        with open(f) as src, open(copy, "w") as dst:
            dst.write(road.rewrite(src.read()))
        copies.append(copy)
    return copies


class Lighttpd:
    def __init__(self, road, port):
        self.road, self.port, self.proc = road, port, None
        self.dir = os.path.join(road.work, "lighttpd")
        os.makedirs(self.dir, exist_ok=True)

    def start(self):
        includes = "".join(f'include "{copy}"\n'
                           for copy in rewritten_copies(self.road, "/etc/lighttpd/conf-enabled/*.conf", self.dir))
        conf = os.path.join(self.dir, "lighttpd.conf")
        with open(conf, "w") as f:
            # The parts of Debian's lighttpd.conf that matter here, in its
            # order: conf-enabled/ comes before the static file module.
            f.write(f'server.modules = ( "mod_indexfile", "mod_access", "mod_alias", "mod_redirect" )\n'
                    f'server.document-root = "{self.road.path("/var/www/html")}"\n'
                    f'server.bind = "127.0.0.1"\nserver.port = {self.port}\n'
                    f'server.errorlog = "{self.dir}/error.log"\n'
                    'index-file.names = ( "index.html" )\n'
                    'mimetype.assign = ( ".html" => "text/html", ".png" => "image/png" )\n' + includes +
                    'server.modules += ( "mod_dirlisting", "mod_staticfile" )\n')
        lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"
        check = subprocess.run([lighttpd, "-tt", "-f", conf], capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr
        self.proc = subprocess.Popen([lighttpd, "-D", "-f", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        chalktest.wait_for_port(self.port, self.proc)
        return self

    def stop(self):
        stop(self.proc)


class Nginx:
    """nginx with the sites of sites-enabled, each a rewritten copy: its
    listen lines on this test's loopback ports, its paths in the root."""

    def __init__(self, road, name, ports):
        self.road, self.ports, self.proc, self.wrap = road, ports, None, None
        self.dir = os.path.join(road.work, name)
        os.makedirs(os.path.join(self.dir, "snippets"), exist_ok=True)

    def site(self, text):
        text = self.road.rewrite(text)
        text = re.sub(r"^\s*listen \[::\]:\d+[^;]*;\n", "", text, flags=re.M)
        for public, port in self.ports.items():
            text = re.sub(rf"listen {public}\b", f"listen 127.0.0.1:{port}", text)
        return text.replace("include snippets/", f"include {self.dir}/snippets/")

    def start(self, fcgiwrap=False):
        for f in glob.glob(self.road.path("/etc/nginx/snippets/*")):
            with open(f) as src, open(os.path.join(self.dir, "snippets", os.path.basename(f)), "w") as dst:
                dst.write(self.road.rewrite(src.read()))
        shutil.copy("/etc/nginx/fastcgi_params", self.dir)
        sites = ""
        for f in sorted(glob.glob(self.road.path("/etc/nginx/sites-enabled/*"))):
            with open(f) as src:
                sites += self.site(src.read())
        temp = "".join(f"  {k}_temp_path {self.dir}/{k};\n" for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"daemon off;\nmaster_process off;\nworker_processes 1;\npid {self.dir}/nginx.pid;\n"
                    f"error_log {self.dir}/error.log;\nevents {{ worker_connections 64; }}\n"
                    f"http {{\n  access_log off;\n  include /etc/nginx/mime.types;\n{temp}{sites}}}\n")
        if fcgiwrap:
            socket_path = self.road.path("/run/fcgiwrap.socket")
            self.wrap = subprocess.Popen([shutil.which("fcgiwrap") or "/usr/sbin/fcgiwrap", "-c", "2", "-s",
                                          f"unix:{socket_path}"], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            wait_until(lambda: os.path.exists(socket_path), "fcgiwrap", self.wrap)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        check = subprocess.run([nginx, "-t", "-p", self.dir, "-c", conf], capture_output=True, text=True)
        assert check.returncode == 0, check.stderr + "\n" + sites
        self.proc = subprocess.Popen([nginx, "-p", self.dir, "-c", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for port in self.ports.values():
            chalktest.wait_for_port(port, self.proc)
        return self

    def stop(self):
        stop(self.proc)
        stop(self.wrap)


class Apache:
    MODULES = "/usr/lib/apache2/modules"

    def __init__(self, road, port):
        self.road, self.port, self.proc = road, port, None
        self.dir = os.path.join(road.work, "apache")
        os.makedirs(self.dir, exist_ok=True)

    def start(self):
        includes = "".join(f"Include {copy}\n"
                           for copy in rewritten_copies(self.road, "/etc/apache2/conf-enabled/*.conf", self.dir))
        user = ""
        if os.geteuid() == 0:
            # Apache will not serve as root: the site's files go to www-data,
            # as on a real machine.
            user = "User www-data\nGroup www-data\n"
            www = pwd.getpwnam("www-data")
            for path in [self.road.path("/var/www/wall")] + glob.glob(self.road.path("/var/www/wall/*")):
                os.chown(path, www.pw_uid, www.pw_gid)
            os.chmod(self.dir, 0o777)
        mods = "".join(f"LoadModule {m}_module {self.MODULES}/mod_{m}.so\n"
                       for m in ("mpm_prefork", "authz_core", "alias", "cgid", "mime", "dir"))
        conf = os.path.join(self.dir, "apache2.conf")
        with open(conf, "w") as f:
            f.write(f"ServerRoot {self.dir}\nServerName 127.0.0.1\nListen 127.0.0.1:{self.port}\n"
                    f"PidFile {self.dir}/apache2.pid\nErrorLog {self.dir}/error.log\nMutex file:{self.dir}\n"
                    f"{mods}ScriptSock {self.dir}/cgid.sock\n{user}TypesConfig /etc/mime.types\n"
                    "DirectoryIndex index.html\n"
                    f"DocumentRoot {self.road.path('/var/www/html')}\n"
                    "<Directory />\n  Require all denied\n</Directory>\n"
                    f"<Directory {self.road.path('/var/www')}>\n  Require all granted\n</Directory>\n" + includes)
        apache = shutil.which("apache2") or "/usr/sbin/apache2"
        # A group of its own: at its stop Apache signals its whole process group.
        self.proc = subprocess.Popen([apache, "-f", conf, "-DFOREGROUND"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        chalktest.wait_for_port(self.port, self.proc)
        return self

    def stop(self):
        stop(self.proc)


class DocumentsTest(unittest.TestCase):
    def test_every_document_is_on_the_road_and_every_sh_block_runs_or_says_why(self):
        self.assertEqual(sorted(ROAD + DEVELOPER),
                         sorted(os.path.basename(p) for p in glob.glob(os.path.join(DOCS, "*.md"))))
        for doc in ROAD:
            text = read(doc)
            for m in FENCE.finditer(text):
                self.assertNotIn(m.group(1), ("", "bash", "shell", "console"),
                                 f"{doc}: a command block is marked sh (run by this test) or text")

    def test_links_and_anchors_resolve_and_every_sample_is_named(self):
        named = set()
        for doc in ROAD + DEVELOPER + ["../service/README.md"]:
            broken, targets = broken_links(os.path.normpath(os.path.join(DOCS, doc)))
            self.assertEqual(broken, [], doc)
            named.update(targets)
        for sample in glob.glob(os.path.join(DOCS, "samples", "*")) + glob.glob(os.path.join(REPO, "service", "samples", "*")):
            mentioned = any(os.path.basename(sample) in read(doc) for doc in ROAD)
            self.assertTrue(sample in named or mentioned, f"no document names {sample}")

    def test_every_message_of_the_troubleshooting_table_is_in_the_programs(self):
        sources = []
        for pattern in ("app/**/*.cpp", "app/**/*.h", "doorkit/**/*.cpp", "doorkit/**/*.h", "cgi/**/*.cpp",
                        "programs/**/*.cpp", "service/**/*.cpp", "service/**/*.h", "delivery/**/*.cpp",
                        "wall/**/*.cpp", "platform/**/*.cpp", "comm/**/*.cpp", "demo/refresh-list"):
            for path in glob.glob(os.path.join(REPO, pattern), recursive=True):
                if "_test" not in path and "/testing/" not in path:
                    with open(path, encoding="utf-8", errors="replace") as f:
                        sources.append(f.read())
        # As the messages appear: colour codes out, quotes unescaped.
        text = re.sub(r"\|\d\d", "", "\n".join(sources)).replace('\\"', '"')
        checked = 0
        for row in re.findall(r"^\| `([^`]+)`", read("troubleshoot.md"), re.M):
            if re.match(r"\d{3}$", row):
                continue  # an HTTP status, not a message
            for piece in row.split("…"):
                piece = piece.strip()
                if len(piece) >= 3:
                    self.assertTrue(piece in text, f"troubleshoot.md: \"{row}\" is not in the programs")
            checked += 1
        self.assertGreater(checked, 20)

    def test_a_first_start_without_its_folder_says_so(self):
        with tempfile.TemporaryDirectory() as d:
            users = os.path.join(d, "users")
            with open(users, "w") as f:
                f.write("")
            os.chmod(users, 0o600)
            run = subprocess.run([os.path.join(BUILD, "bin", "chalkwalld"), "--port", "0", "--db",
                                  os.path.join(d, "missing", "wall.db"), "--users", users],
                                 capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(run.returncode, 1)
            self.assertIn(f"the folder {d}/missing does not exist", run.stderr)

    def test_help_of_the_shell_programs_and_every_option_the_guides_name(self):
        helps = ""
        for program in ("chalkwalld", "chalkpost", "chalkhost"):
            run = subprocess.run([os.path.join(BUILD, "bin", program), "--help"], capture_output=True, text=True,
                                 timeout=TIMEOUT)
            self.assertEqual(run.returncode, 0, program)
            self.assertIn("usage:", run.stdout)
            self.assertRegex(run.stdout, r"(?i)exit (status|codes)", program)
            helps += run.stdout
        named = {o for doc in ROAD for o in re.findall(r"`(--[a-z][a-z-]*)", read(doc))} - {"--prefix"}
        self.assertGreater(len(named), 10)
        for option in sorted(named):
            self.assertRegex(helps, rf"(?m)^\s+{option}\b", f"the guides name {option}, which no --help lists")


class RoadTest(unittest.TestCase):
    """The whole road in one go, as one sysop would take it."""

    def setUp(self):
        self.road = Road()
        self.servers = []
        self.addCleanup(self.cleanup)
        self.road.pg_start()

    def cleanup(self):
        for s in self.servers:
            s.stop()
        self.road.service_stop()
        self.road.pg_stop()
        if not os.environ.get("CHALK_DOCS_KEEP"):
            shutil.rmtree(self.road.root, ignore_errors=True)

    def serve(self, server, *args):
        self.servers.append(server)
        return server.start(*args)

    def test_the_road(self):
        r = self.road
        r.run_doc("install.md")
        for p in ("/opt/chalk/door/chalkw", "/opt/chalk/door/chalk", "/opt/chalk/door/chalkpost",
                  "/opt/chalk/bin/chalkwalld", "/opt/chalk/bin/chalkpost", "/opt/chalk/door/refresh-list",
                  "/var/www/wall/cgichalk", "/etc/chalkwall/users", "/var/lib/chalkwall",
                  "/opt/chalk/share/chalkwall/www/chalk_hdr.png", "/opt/chalk/share/chalkwall/help/chalkwalld.txt"):
            self.assertTrue(os.path.exists(r.path(p)), p)
        self.installed_guides()

        r.run_doc("service.md")
        self.assertIn(":$", open(r.path("/etc/chalkwall/users")).read().split("mybbs", 1)[1][:3])
        self.assertEqual(r.outputs["PostgreSQL"], "")  # no bans on the new wall, and no error
        self.stored_entries(42)
        self.checked = set()
        r.run_doc("moderation.md", after=self.moderated)
        self.assertEqual(self.checked, {"Logins", "Hiding lines", "Bans", "From the operator's shell"})

        r.run_doc("door.md")
        self.assertIn("</onelinerz>", open(r.path("/opt/chalk/door/chalk.txt"), encoding="latin-1").read())

        # A post the door left on node 3, for the delivery guide's commands.
        post = r.path("/opt/chalk/door/post3.sh")
        with open(post, "w") as f:
            f.write(f"curl -u 'mybbs:my service password' -X POST -d \"oneliner=left+on+node+3&alias=Ann&"
                    f"bbsname=The+Chalk+Pit\" 'http://127.0.0.1:{r.service_port}/api/onelinerz.xml'\nexit\n")
        os.chmod(post, 0o700)
        r.run_doc("delivery.md")
        self.assertIn("left on node 3", r.list_text())
        r.run_doc("linux-bbs.md")

        r.run_doc("web.md")
        # The check, against each web server the guide sets up.
        ports = chalktest.free_ports(3)
        self.serve(Lighttpd(r, ports[0]))
        r.run_doc("check.md", web_port=ports[0])
        self.serve(Nginx(r, "nginx", {"80": ports[1]}), True)
        r.run_doc("check.md", web_port=ports[1])
        if os.path.exists(os.path.join(Apache.MODULES, "mod_cgid.so")):
            self.serve(Apache(r, ports[2]))
            r.run_doc("check.md", web_port=ports[2])
        else:
            print("apache2 not installed: its page is not tried", file=sys.stderr)
        self.assertEqual(r.list_text().count(SMOKE), 1)  # the same line again is stored once

        users_before = open(r.path("/etc/chalkwall/users")).read()

        def after(heading):
            if heading == "Backups while it runs":
                self.assertGreater(os.path.getsize(r.path("/var/backups/chalkwall/wall-now.db")), 0)
                dumps = glob.glob(os.path.join(r.work, "chalkwall-*.dump"))
                self.assertEqual(len(dumps), 1)
                self.assertGreater(os.path.getsize(dumps[0]), 0)
            elif heading == "TLS in front of the service":
                self.tls_proxy()
            elif heading == "Upgrading":
                self.assertEqual(open(r.path("/etc/chalkwall/users")).read(), users_before)
                self.assertTrue(os.path.exists(r.path("/opt/chalk/door/chalkw.cfg")))
                self.assertIn(SMOKE, r.list_text())
                self.cron_lines()
            elif heading == "Uninstalling":
                self.assertFalse(os.path.exists(r.path("/opt/chalk")))
                self.assertTrue(os.path.exists(r.path("/var/lib/chalkwall/chalkwall.db")))
                self.assertFalse(os.path.exists(r.path("/run/chalkwalld.pid")))
        r.run_doc("operate.md", after=after)
        for doc in ("troubleshoot.md", "caller.md", "README.md"):
            r.run_doc(doc)

    def installed_guides(self):
        """The installed guides, and the service's README beside them, link
        only to what the installation holds."""
        doc = r"/opt/chalk/share/chalkwall/doc"
        installed = sorted(os.path.relpath(p, self.road.path(doc))
                           for p in glob.glob(self.road.path(doc + "/**/*.md"), recursive=True))
        self.assertEqual(installed, sorted([f"docs/{d}" for d in ROAD] + ["service/README.md"]))
        for md in installed:
            broken, targets = broken_links(self.road.path(f"{doc}/{md}"))
            self.assertEqual(broken, [], f"installed {md}")
            for target in targets:
                self.assertTrue(target.startswith(self.road.path(doc)), f"installed {md} links out to {target}")
        with open(self.road.path("/opt/chalk/share/chalkwall/samples/chalkwalld.service")) as f:
            for page in re.findall(r"^Documentation=file://(\S+)", f.read(), re.M):
                self.assertTrue(os.path.exists(self.road.path(page)), f"the unit's Documentation={page}")

    def stored_entries(self, count):
        """What a wall that has been up a while holds: entries 1 to count, for
        the moderation guide's ids."""
        for i in range(1, count + 1):
            data = urllib.parse.urlencode({"oneliner": f"entry number {i}", "alias": f"Caller{i % 5}",
                                           "bbsname": "The Chalk Pit"}).encode()
            status, body = self.road.request("POST", "/api/onelinerz.xml", "mybbs", data)
            self.assertEqual(status, 201, body)
        self.assertIn("entry number 42", self.road.list_text())

    def moderated(self, heading):
        """What each section of the moderation guide left on the wall."""
        r = self.road
        status, body = r.request("GET", "/api/v1/moderation?limit=20", "anna")
        self.assertEqual(status, 200, body)
        actions = [(a["action"], a["target"], a["reason"]) for a in json.loads(body)["actions"]]
        self.checked.add(heading.split(":")[0])
        if heading.startswith("Logins"):
            # The moderator's login counts once the service has read the file again.
            self.assertEqual(actions, [])
            self.assertEqual(r.request("GET", "/api/v1/moderation", "mybbs")[0], 403)
        elif heading == "Hiding lines":
            self.assertEqual(actions, [("restore", 42, "ok"), ("hide", 42, "rude")])
            self.assertIn("entry number 42", r.list_text())
        elif heading == "Bans":
            self.assertEqual(actions[:3], [("unban", 1, ""), ("ban", 2, "ads"), ("ban", 1, "flooding")])
            self.assertIn('"Spammer"', r.outputs[heading])  # the list of bans before the unban
            bans = json.loads(r.request("GET", "/api/v1/bans", "anna")[1])
            self.assertEqual([b["id"] for b in bans["bans"]], [2])
        elif heading == "From the operator's shell":
            self.assertEqual(actions[:4], [("unban", 3, ""), ("ban", 3, "flooding"), ("restore", 42, ""),
                                           ("hide", 42, "rude")])
            self.assertIn("entry number 42", r.list_text())
            out = r.outputs[heading].splitlines()
            fields = [line.split("\t") for line in out if line.count("\t") == 5]
            # bans: id, time, alias, BBS, who, reason; log: id, time, action, target, who, reason.
            self.assertEqual([f[2:4] + f[5:] for f in fields if f[2].startswith("alias=")],
                             [["alias=-", "bbs=Spam Board", "ads"]], r.outputs[heading])
            logged = [f for f in fields if not f[2].startswith("alias=")]
            self.assertEqual([(f[2], f[3]) for f in logged[:4]], [("unban", "3"), ("ban", "3"), ("restore", "42"),
                                                                   ("hide", "42")], r.outputs[heading])

    def tls_proxy(self):
        """The TLS sample in front of the service, with a certificate of its own."""
        r = self.road
        cert, key = r.path("/etc/ssl/certs/wall.example.net.pem"), r.path("/etc/ssl/private/wall.example.net.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=wall.example.net", "-addext", "subjectAltName=DNS:wall.example.net",
                        "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=TIMEOUT)
        os.remove(r.path("/etc/nginx/sites-enabled/default"))  # only the proxy in this nginx
        port = chalktest.free_port()
        self.serve(Nginx(r, "nginx-tls", {"443": port}))
        run = subprocess.run(["curl", "-fsS", "--cacert", cert, "--resolve", f"wall.example.net:{port}:127.0.0.1",
                              f"https://wall.example.net:{port}/api/onelinerz?limit=15"], capture_output=True,
                             text=True, timeout=TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(SMOKE, run.stdout)

    def cron_lines(self):
        """The command of every cron file the guides installed, run as cron would."""
        r = self.road
        files = glob.glob(r.path("/etc/cron.d/*"))
        self.assertEqual(sorted(os.path.basename(f) for f in files), ["chalkpost", "chalkwall-backup", "chalkwall-list"])
        for f in files:
            for line in open(f):
                if line.strip() and not line.startswith("#"):
                    fields = line.split(None, 6)
                    self.assertIn(fields[5], ("bbs", "chalkwall"), line)
                    command = r.rewrite(fields[6]).replace("\\%", "%")
                    run = subprocess.run(["sh", "-c", command], env=r.env(), capture_output=True, text=True,
                                         timeout=TIMEOUT)
                    self.assertEqual(run.returncode, 0, f"{f}: {line}{run.stderr}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
