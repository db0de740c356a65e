"""Runs the built chalk the way a BBS would: in a door directory of its own,
its local console in a pseudo-terminal, and the modem line a second pty pair
whose slave the door opens as COM1 (CHALK_COM1). Both screens are read back
through a terminal emulator: the caller's as code page 437 with the BBS
meaning of ESC[2J (clear and home), the sysop's as the mirror's Unicode."""

import os
import sys
import termios
import time
import unittest

import pexpect
import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

# Generous: the machine may be loaded and the build may carry sanitizers.
TIMEOUT = float(os.environ.get("CHALK_TEST_TIMEOUT", "60"))
CHALK = os.environ.get("CHALK_BIN", "")


def kit_config(drop_type="DOOR.SYS", rate="0", bbs="Wicket BBS", sysop="Sid Sysop", wait_bar="NO"):
    """chalk.cfg: the kit's four lines, then the application's six."""
    return [bbs, sysop, drop_type, rate, "chalk.txt", "post.sh", "wall", "secret", "Posted BBS", wait_bar]


def door_sys(port="COM1:", rate="38400", user="Ann Caller", minutes="60", graphics="GR"):
    lines = ["0"] * 20
    lines[0], lines[4], lines[9], lines[18], lines[19] = port, rate, user, minutes, graphics
    return lines


def dorinfo(com="COM1", rate="38400 BAUD,N,8,1", first="ANN", last="CALLER", emulation="1", minutes="60"):
    return ["Wicket BBS", "SID", "SYSOP", com, rate, "0", first, last, "Town", emulation, "100", minutes]


def list_text(entries):
    return "\r\n".join(chalktest.list_lines(entries)) + "\r\n"


BbsScreen = chalktest.BbsScreen


class DoorDir(chalktest.NodeDir):
    def __init__(self):
        super().__init__("chalk-dos-test-")


class ModemLine:
    """A pty pair: the test holds the master (the caller), the door opens the slave."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.device = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.raw = b""
        self.screen = BbsScreen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.closed = False

    def pump(self):
        while not self.closed:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                return
            except OSError:
                return  # the door closed its side
            if not data:
                return
            self.raw += data
            self.stream.feed(data.decode("cp437"))

    def send(self, data):
        os.write(self.master, data.encode("cp437") if isinstance(data, str) else data)

    def speed(self):
        fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[5]
        finally:
            os.close(fd)

    def hang_up(self):
        os.close(self.master)
        self.closed = True

    def close(self):
        if not self.closed:
            self.hang_up()


class Chalk:
    """chalk with its local console in a pty; `line` (a ModemLine) is COM<com>."""

    def __init__(self, door_dir, args=(), line=None, com=1, env=None):
        self.line = line
        full_env = dict(os.environ, TERM="xterm")
        for n in range(1, 5):
            full_env.pop(f"CHALK_COM{n}", None)
        # A port nobody set up is a device that does not exist, never a real serial port.
        for n in range(1, 5):
            full_env[f"CHALK_COM{n}"] = os.path.join(door_dir.path, f"no-such-com{n}")
        if line is not None:
            full_env[f"CHALK_COM{com}"] = line.device
        full_env.update(env or {})
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.local_raw = b""  # everything the local console was sent, for screens that pass quickly
        self.proc = pexpect.spawn(CHALK, list(args), cwd=door_dir.path, env=full_env, dimensions=(25, 80))
        self.exit_code = None

    def pump(self, seconds=0.05):
        try:
            data = self.proc.read_nonblocking(65536, timeout=seconds)
            self.local_raw += data
            self.stream.feed(data)
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            pass
        if self.line is not None:
            self.line.pump()

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        end = time.time() + timeout
        while time.time() < end:
            self.pump()
            if predicate():
                return
            if not self.proc.isalive():
                self.pump()
                if predicate():
                    return
                break
        raise AssertionError(f"timed out waiting for {what}\nlocal:\n{self.local_text()}\ncaller:\n{self.caller_text()}")

    def wait_local(self, text, timeout=TIMEOUT):
        self.wait_for(lambda: text in self.local_text(), f"local {text!r}", timeout)

    def wait_caller(self, text, timeout=TIMEOUT):
        self.wait_for(lambda: text in self.caller_text(), f"caller {text!r}", timeout)

    def settle(self, seconds=0.5):
        end = time.time() + seconds
        while time.time() < end:
            self.pump()

    def local_text(self):
        return "\n".join(self.screen.display)

    def caller_text(self):
        return "\n".join(self.line.screen.display) if self.line is not None else ""

    def key(self, data):
        """A key at the sysop's keyboard."""
        self.proc.send(data)

    def wait_exit(self, timeout=TIMEOUT):
        end = time.time() + timeout
        while self.proc.isalive() and time.time() < end:
            self.pump()
        self.pump()
        if self.proc.isalive():
            self.proc.terminate(force=True)
            raise AssertionError("chalk did not end\n" + self.local_text())
        self.proc.wait()
        self.exit_code = self.proc.exitstatus
        return self.exit_code

    def close(self):
        if self.proc.isalive():
            self.proc.terminate(force=True)


class DosTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = DoorDir()
        self.dir.write("chalk.txt", list_text([("Hello |12wall", "Bob", "Bobs BBS")]))
        self.line = ModemLine()
        self.door = None

    def tearDown(self):
        if self.door is not None:
            self.door.close()
        self.line.close()
        self.dir.cleanup()

    def start(self, args=(), line=True, com=1, env=None):
        self.door = Chalk(self.dir, args, self.line if line else None, com, env)
        return self.door


def main():
    if not CHALK:
        raise SystemExit("CHALK_BIN must name the built chalk")
    unittest.main(verbosity=2)
