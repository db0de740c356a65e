"""Runs the built chalkw as a BBS would for a telnet caller: a door32.sys of
comm type 2 names a connected loopback TCP socket that chalkw inherits, and
the test holds the other end of it (the caller). The sysop's console is a
pseudo-terminal on chalkw's standard input and output. Both screens are
rendered by terminal emulators, so tests read what each side sees, colours
included."""

import codecs
import os
import select
import shutil
import socket
import sys
import tempfile
import time

import ptyprocess
import pyte

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import chalktest  # noqa: E402

# Generous: the machine may be loaded and the build may carry sanitizers.
TIMEOUT = float(os.environ.get("CHALK_TEST_TIMEOUT", "60"))

CHALKW = None  # set by main()

CONFIG = [
    "4",            # door32.sys
    ".",            # its directory: beside the program
    "Test Sysop",
    "Sysop BBS",
    "chalk.txt",    # ListFile
    "post%N.sh",    # PostCommandFile
    "wall user",
    "wall password",
    "Sysop BBS",
    "NO",           # no wait bar
    "http://127.0.0.1:9",
]

WALL = """<?xml version="1.0"?>
<onelinerz>
 <oneliner>
  <id>1</id>
  <text>a line on the wall</text>
  <alias>Ann</alias>
  <bbsname>Ann's BBS</bbsname>
  <when>now</when>
 </oneliner>
</onelinerz>"""  # no line end after the closing tag, as the service sends it

# PC colour numbers as a terminal emulator reports them: (colour name, bold).
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def pc_colour(number):
    return PC_COLOURS[number & 7], number > 7


def alt(letter):
    """An Alt letter as a terminal sends it: ESC, then the letter."""
    return "\x1b" + letter


class BbsTerminal(chalktest.BbsScreen):
    """A caller's terminal as BBS callers use them: a clear homes the cursor,
    and ESC [ s / ESC [ u save and restore the cursor's position."""

    def save_position(self, *args, **kwargs):
        self.saved_position = (self.cursor.x, self.cursor.y)

    def restore_position(self, *args, **kwargs):
        x, y = getattr(self, "saved_position", (0, 0))
        self.cursor.x, self.cursor.y = x, y


class BbsStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="save_position", u="restore_position")


class Screen:
    """A pyte screen of 80 x 25 with helpers to read rows and cells."""

    def __init__(self, caller=False):
        self.screen = BbsTerminal(80, 25) if caller else pyte.Screen(80, 25)
        self.stream = BbsStream(self.screen) if caller else pyte.Stream(self.screen)

    def feed(self, text):
        self.stream.feed(text)

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def flat(self):
        """All rows run together: a text that wrapped at the right edge is found whole."""
        return "".join(self.screen.display)

    def row(self, n):
        """Row n (1-based), trailing blanks kept."""
        return self.screen.display[n - 1]

    def cell(self, column, row):
        """The character at a 1-based cell."""
        return self.screen.buffer[row - 1][column - 1]

    def bg(self, column, row):
        return self.cell(column, row).bg

    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def find_row(self, needle):
        """The first row (1-based) holding `needle`, or None."""
        for n, line in enumerate(self.screen.display, 1):
            if needle in line:
                return n
        return None

    def colour_at(self, column, row):
        """The PC colour of a cell's character, as pc_colour gives it."""
        c = self.cell(column, row)
        return c.fg, c.bold


class TelnetStripper:
    """Takes the telnet commands out of what the door sends the caller."""

    IAC = 255

    def __init__(self):
        self.state = 0  # 0 data, 1 after IAC, 2 option byte of WILL/WONT/DO/DONT

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == self.IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == self.IAC:
                    out.append(b)
                    self.state = 0
                elif 251 <= b <= 254:
                    self.state = 2
                else:
                    self.state = 0
            else:
                self.state = 0
        return bytes(out)


class Door:
    """One chalkw run with a telnet caller (or, with local=True, none)."""

    def __init__(self, minutes=60, user="Carol", local=False, extra_config=None, bbs_holds=False, wall=None,
                 line_buffer=None):
        """With `bbs_holds`, the test keeps its own copy of the door's end of
        the connection, as BBS software does: the door ending then does not end
        the connection; only the door's shutting it does. `wall` replaces the
        list file's text; `line_buffer` makes both ends' socket buffers that
        small (bytes), so that a caller who stops reading fills the line soon."""
        self.dir = tempfile.mkdtemp(prefix="chalkw-sysop-")
        self.program = os.path.join(self.dir, "chalkw")
        shutil.copy2(CHALKW, self.program)
        self._write("chalkw.cfg", "\r\n".join(extra_config or CONFIG) + "\r\n")
        self._write("chalk.txt", WALL if wall is None else wall)
        self.caller = None
        door_end = None
        if not local:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            self.caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if line_buffer:
                self.caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, line_buffer)
            self.caller.settimeout(TIMEOUT)
            self.caller.connect(listener.getsockname())
            door_end, _ = listener.accept()
            if line_buffer:
                door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, line_buffer)
            listener.close()
            os.set_inheritable(door_end.fileno(), True)
        handle = door_end.fileno() if door_end else 0
        self._write("door32.sys", "\r\n".join([
            "0" if local else "2",   # comm type: local, telnet
            str(handle),            # the socket's descriptor
            "115200",
            "Test BBS Software",
            "7",                    # user record
            "Carol Real",
            user,                   # alias: the name the door uses
            "100",                  # security level
            str(minutes),           # minutes left
            "1",                    # ANSI
            "1",                    # node
        ]) + "\r\n")
        env = dict(os.environ, TERM="xterm")
        self.proc = ptyprocess.PtyProcess.spawn([self.program], cwd="/", env=env, dimensions=(25, 80),
                                                pass_fds=[handle] if door_end else [])
        self.bbs_end = None
        if door_end and bbs_holds:
            self.bbs_end = door_end
        elif door_end:
            door_end.close()  # the door alone holds the connection now
        self.local = Screen()
        self.local_decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.remote = Screen(caller=True)
        self.stripper = TelnetStripper()
        self.remote_raw = b""
        self.local_open = True
        self.caller_open = self.caller is not None
        self.status = None

    def _write(self, name, content):
        with open(os.path.join(self.dir, name), "w", newline="") as f:
            f.write(content)

    # Output --------------------------------------------------------------

    def pump(self, wait=0.2):
        """Takes in what either side was shown, waiting up to `wait` seconds for something."""
        fds = []
        if self.local_open:
            fds.append(self.proc.fd)
        if self.caller_open:
            fds.append(self.caller.fileno())
        if not fds:
            time.sleep(wait)
            return
        ready, _, _ = select.select(fds, [], [], wait)
        if self.local_open and self.proc.fd in ready:
            self._read_local()
        if self.caller_open and self.caller.fileno() in ready:
            try:
                data = self.caller.recv(65536)
            except OSError:
                data = b""
            if data:
                data = self.stripper.feed(data)
                self.remote_raw += data
                self.remote.feed(data.decode("cp437"))
            else:
                self.caller_open = False

    def _read_local(self):
        """What the local screen has to show, or its end."""
        try:
            data = os.read(self.proc.fd, 65536)
        except OSError:
            data = b""
        if data:
            self.local.feed(self.local_decoder.decode(data))
        else:
            self.local_open = False

    def pump_local(self, seconds):
        """Shows the local screen for `seconds` and reads nothing from the caller's line."""
        deadline = time.monotonic() + seconds
        while self.local_open and time.monotonic() < deadline:
            ready, _, _ = select.select([self.proc.fd], [], [], 0.05)
            if ready:
                self._read_local()

    def wait_for(self, predicate, what="", timeout=TIMEOUT):
        if isinstance(predicate, str):
            needle = predicate
            what = what or needle
            predicate = lambda: all(needle in screen.flat() for screen in self.both())
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\nlocal:\n%s\ncaller:\n%s" %
                                     (what or predicate, self.local.text(), self.remote.text()))
            if not self.local_open and not self.caller_open:
                if predicate():
                    break
                raise AssertionError("door ended before %s\nlocal:\n%s\ncaller:\n%s" %
                                     (what or predicate, self.local.text(), self.remote.text()))
            self.pump()

    def both(self):
        """The screens there are: the local one and, with a caller, the caller's."""
        return [self.local] + ([self.remote] if self.caller is not None else [])

    def wait_menu(self):
        self.wait_for(lambda: "Quit" in self.local.row(23) and (self.caller is None or "Quit" in self.remote.row(23)),
                      "the menu")

    # Input ---------------------------------------------------------------

    def sysop(self, keys):
        """Keys on the local keyboard (the pty)."""
        self.proc.write(keys.encode("latin-1"))

    def call(self, keys):
        """Keys from the caller (the socket)."""
        self.caller.sendall(keys.encode("latin-1"))

    def hang_up(self, listen=False):
        """The caller hangs up; with `listen`, only its sending half goes, so
        the test still sees whatever the door sends after."""
        if listen:
            self.caller.shutdown(socket.SHUT_WR)
        else:
            self.caller.close()
            self.caller_open = False

    # End -----------------------------------------------------------------

    def wait_exit(self, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.local_open or self.proc.isalive():
            if time.monotonic() > deadline:
                raise AssertionError("door did not end\nlocal:\n%s\ncaller:\n%s" % (self.local.text(), self.remote.text()))
            self.pump(0.1)
        self.status = self.proc.wait()
        # Whatever the caller was still owed.
        while self.caller_open and time.monotonic() < deadline:
            self.pump(0.1)
        return self.status

    def caller_hung_up(self, timeout=TIMEOUT):
        """True once the door's side of the connection is closed."""
        deadline = time.monotonic() + timeout
        while self.caller_open and time.monotonic() < deadline:
            self.pump(0.1)
        return not self.caller_open

    def close(self):
        if self.proc.isalive():
            self.proc.kill(9)
            self.proc.wait()
        try:
            self.proc.close()
        except Exception:
            pass
        if self.caller is not None:
            self.caller.close()
        if self.bbs_end is not None:
            self.bbs_end.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    chalktest.main_with_program(sys.modules[__name__])
