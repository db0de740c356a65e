"""Runs a door the way BBS software on Linux does: with the caller on the
door's standard input and output, a pseudo-terminal that is the door's
controlling terminal, or with a connected loopback socket handed over in
door32.sys. The test holds the BBS's side and reads the caller's screen
through a terminal emulator (code page 437, ESC[2J also homes the cursor)."""

import fcntl
import os
import select
import sys
import struct
import subprocess
import termios
import time

import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

# Generous: the machine may be loaded and the build may carry sanitizers.
TIMEOUT = float(os.environ.get("CHALK_TEST_TIMEOUT", "60"))


BbsScreen = chalktest.BbsScreen


def list_text(entries):
    return "\r\n".join(chalktest.list_lines(entries)) + "\r\n"


def chalkw_config(drop_dir):
    """chalkw.cfg of the Linux BBS tests: node 3's drop files in drop_dir."""
    return ["3", drop_dir, "Sid Sysop", "Kit BBS", "chalk.txt", "post%N.sh", "wall", "secret", "Posted BBS", "NO",
            "http://127.0.0.1:9"]


def chalk_config():
    """chalk.cfg of the Linux BBS tests."""
    return ["Wicket BBS", "Sid Sysop", "DOOR.SYS", "38400", "chalk.txt", "post.sh", "wall", "secret", "Posted BBS",
            "NO"]


def door_sys(port="COM1:", rate="38400", node="1", user="Ann Caller", minutes="60", graphics="GR"):
    lines = ["0"] * 20
    lines[0], lines[1], lines[3], lines[4] = port, rate, node, rate
    lines[9], lines[18], lines[19] = user, minutes, graphics
    return lines


class DoorDir(chalktest.NodeDir):
    """A node directory with a copy of the program beside its configuration."""

    def __init__(self, program):
        super().__init__("chalk-linuxbbs-", program)


def safe_env(door_dir, extra=None):
    env = dict(os.environ, TERM="ansi")
    # A port nobody set up is a device that does not exist, never a real serial port.
    for n in range(1, 5):
        env[f"CHALK_COM{n}"] = os.path.join(door_dir.path, f"no-such-com{n}")
    env.update(extra or {})
    return env


class Caller:
    """The caller's side of a line: reads what the door sends into a screen."""

    def __init__(self, fd, screen=None):
        self.fd = fd
        self.raw = b""
        self.screen = screen or BbsScreen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.closed = False

    def pump(self, wait=0.1):
        if self.closed:
            time.sleep(wait)
            return False
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""  # EIO: the door's side of the pty is closed
        if not data:
            return False
        self.raw += data
        self.stream.feed(data.decode("cp437"))
        return True

    def text(self):
        return "\n".join(self.screen.display)

    def send(self, data):
        os.write(self.fd, data.encode("cp437") if isinstance(data, str) else data)

    def wait_for(self, text, proc, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in self.text():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {text!r}; screen:\n{self.text()}")
            if not self.pump() and proc.poll() is not None:
                if text in self.text():
                    return
                raise AssertionError(f"door ended ({proc.returncode}) before {text!r}; screen:\n{self.text()}")

    def hang_up(self):
        os.close(self.fd)
        self.closed = True


class ChalkwDoor:
    """How a BBS starts chalkw on standard I/O: its configuration beside it,
    and a test case's own door folder (self.dir)."""
    menu = "(A)dd Oneliner, (W)ho is pebble?, (Q)uit / [ENTER] Quit"

    def write_config(self):
        self.dir.write("chalkw.cfg", chalkw_config(self.dir.path))

    def args(self):
        return ["/S"]

    def cwd(self):
        return "/"  # chalkw finds its configuration beside itself


class ChalkDoor:
    """How a BBS starts chalk on standard I/O, in its door folder."""
    menu = "(A)dd Oneliner, (Q)uit / [ENTER] Quit"

    def write_config(self):
        self.dir.write("chalk.cfg", chalk_config())

    def args(self):
        return ["/S", "/D" + self.dir.path]

    def cwd(self):
        return self.dir.path  # chalk reads chalk.cfg from the current directory


def show_until_ended(proc, caller, timeout):
    """Keeps the caller's screen up to date until the door's process ends."""
    deadline = time.monotonic() + timeout
    while proc.poll() is None:
        if time.monotonic() > deadline:
            proc.kill()
            raise AssertionError("door did not end; screen:\n" + caller.text())
        caller.pump(0.1)


class PtyDoor:
    """The door on a pseudo-terminal as its standard input and output, and
    as its controlling terminal, the way BBS software starts such doors."""

    def __init__(self, door_dir, args, cwd, env=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.slave = os.dup(slave)  # kept to look at the terminal's mode after the door
        self.stderr_path = os.path.join(door_dir.path, "stderr.log")

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([door_dir.program] + list(args), cwd=cwd, env=safe_env(door_dir, env),
                                         stdin=slave, stdout=slave, stderr=err, start_new_session=True,
                                         preexec_fn=controlling_terminal, close_fds=True)
        os.close(slave)
        self.caller = Caller(master)

    def wait_exit(self, timeout=TIMEOUT):
        show_until_ended(self.proc, self.caller, timeout)
        # What it wrote last is still in the pty.
        while self.caller.pump(0.1):
            if not select.select([self.caller.fd], [], [], 0)[0]:
                break
        return self.proc.returncode

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def terminal_mode(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.caller.closed:
            self.caller.hang_up()
        os.close(self.slave)


def door_sys_52(user="Ann Caller", handle="Annie", minutes="60"):
    """DOOR.SYS as today's BBS packages write it: 52 lines, the real name on
    line 10 and the caller's handle on line 36."""
    lines = door_sys(port="COM0:", rate="0", user=user, minutes=minutes) + ["0"] * 32
    lines[35] = handle
    return lines


class NodePtyDoor:
    """The door on a pseudo-terminal made with node-pty, the way BBS software
    written for Node.js starts a door on standard I/O (bbs_pty.js is that
    BBS's side). Hanging up sends SIGHUP to the door's process group while
    the terminal stays open, as such a BBS does when the caller drops."""

    def __init__(self, door_dir, args, cwd, node_pty_dir, env=None, screen=None):
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nodepty", "bbs_pty.js")
        self.report_path = os.path.join(door_dir.path, "bbs_pty.log")
        full_env = safe_env(door_dir, env)
        full_env["CHALK_NODE_PTY_DIR"] = node_pty_dir
        with open(self.report_path, "wb") as report:
            self.proc = subprocess.Popen(["node", runner, cwd, door_dir.program] + list(args), env=full_env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=report)
        self.caller = NodePtyCaller(self.proc, screen)

    def wait_exit(self, timeout=TIMEOUT):
        """The door's exit code, its signal and the milliseconds it took after the hang-up."""
        show_until_ended(self.proc, self.caller, timeout)
        while self.caller.pump(0.1):
            pass
        with open(self.report_path, "rb") as f:
            report = f.read().decode(errors="replace")
        for line in report.splitlines():
            if line.startswith("EXIT "):
                code, sig, ms = (int(x) for x in line.split()[1:4])
                return code, sig, ms
        raise AssertionError("no exit report from the BBS side: " + report)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        if not self.caller.closed:
            self.proc.stdin.close()


class NodePtyCaller(Caller):
    def __init__(self, proc, screen):
        super().__init__(proc.stdout.fileno(), screen)
        self.proc = proc
        self.hung_up = False

    def pump(self, wait=0.1):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return True
        data = os.read(self.fd, 65536)
        if not data:
            return False
        self.raw += data
        self.stream.feed(data.decode("cp437"))
        return True

    def send(self, data):
        self.proc.stdin.write(data.encode("cp437") if isinstance(data, str) else data)
        self.proc.stdin.flush()

    def hang_up(self):
        self.proc.stdin.close()
        self.closed = True
