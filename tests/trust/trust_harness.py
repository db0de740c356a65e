"""chalkwalld with logins of each role and BBS binding, and the helpers the
moderation tests share: JSON requests, the moderators' routes, the operator's
commands, and reading the database behind the service."""

import json
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cgi"))
import harness  # noqa: E402,F401  (re-exported for the tests)
from harness import TIMEOUT, basic, binary, request  # noqa: E402


def hash_password(password):
    return subprocess.run([binary("chalkwalld"), "--hash-password"], input=password.encode() + b"\n",
                          capture_output=True, check=True, timeout=TIMEOUT).stdout.decode().strip()


def users_file_text(logins):
    """logins: (user, password[, role[, bbs name]]) tuples."""
    lines = ["# who may post"]
    for login in logins:
        user, password, *rest = login
        lines.append(":".join([user, hash_password(password), *rest]))
    return "\n".join(lines) + "\n"


class GuardedService(harness.WallService):
    def __init__(self, workdir, logins, args=()):
        super().__init__(workdir, users=[])
        self.write_users(logins)
        self.extra_args = list(args)

    def write_users(self, logins):
        """Replaces the users file whole, as an editor saving it would."""
        temp = self.users_file + ".new"
        with open(temp, "w") as f:
            f.write(logins if isinstance(logins, str) else users_file_text(logins))
        os.chmod(temp, 0o600)
        os.replace(temp, self.users_file)

    def call(self, method, path, login=None, body=None, headers=None):
        """(status, headers, body) of a request with basic credentials."""
        all_headers = dict(headers or {})
        if login:
            all_headers.update(basic(*login))
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            all_headers["Content-Type"] = "application/json"
        return request(self.port, method, path, body, all_headers)

    def rows(self):
        """Everything stored, hidden or not: (id, text, alias, bbsname, posted_by, hidden)."""
        db = sqlite3.connect(self.db)
        try:
            return db.execute("SELECT id, text, alias, bbsname, posted_by, hidden FROM onelinerz ORDER BY id").fetchall()
        finally:
            db.close()

    def command(self, *args, stdin=b"", env=None):
        """Runs chalkwalld with --db and --users of this service: (exit code, stdout, stderr)."""
        run_env = dict(os.environ)
        run_env.update(env or {})
        proc = subprocess.run([binary("chalkwalld"), "--db", self.db, "--users", self.users_file, *args],
                              input=stdin, capture_output=True, timeout=TIMEOUT, env=run_env)
        return proc.returncode, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")
