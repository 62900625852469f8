"""Runs pentad as a caller meets it and reads its screen.

Three ways in:
  start_pty         a pseudo-terminal is the program's terminal (DOOR.SYS or
                    DORINFO1.DEF, socket -1), the way a sysop plays locally;
  start_pipes       standard input and output are pipes;
  start_door_host   tools/doorhost.py accepts a real TCP connection, writes a
                    DOOR32.SYS naming it and starts the program on it.

Each returns a Caller: the bytes received so far (`raw`), a pyte screen of
80 x 25 fed with them as code page 437 (`screen`), and every wait bounded by
a timeout. The program is started as $PENTAD_RUNNER $PENTAD_BINARY.
"""

import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pyte

REPO = Path(__file__).resolve().parents[2]
ART_DIR = REPO / "art"
ART_FILES = ("menu.ans", "pentad.ans")
DOORHOST = REPO / "tools" / "doorhost.py"

BINARY = os.environ.get("PENTAD_BINARY") or str(REPO / "build" / "native" / "pentad")
# The sanitizers the program was built with (scripts/test-hardening.sh), e.g.
# "address,undefined"; empty for an ordinary build.
SANITIZERS = os.environ.get("PENTAD_SANITIZERS", "")
RUNNER = shlex.split(os.environ.get("PENTAD_RUNNER", ""))
TARGET = os.environ.get("PENTAD_TARGET", "linux-x86_64")
# The Windows build's test tool that starts it on Windows-side pipes.
LAUNCHER = os.path.join(os.path.dirname(BINARY), "pentad_launch.exe")

# An emulated target starts and runs slower; every bound grows with it.
SLOW = {"linux-arm": 3, "windows-x86": 5}.get(TARGET, 3) if RUNNER else 1
WAIT = 10.0 * SLOW

# Files the program writes, and what it writes before the session exists.
LINE_END = b"\r\n" if TARGET == "windows-x86" else b"\n"

COLUMNS, ROWS = 80, 25

CLEAR = b"\x1b[2J\x1b[1;1H"
ROLL_PROMPT = "Press SPACE Bar to Roll "
SCORE_PROMPT = "              Score as: "


def keep_prompt(die):
    return "     Keep Dice %d (Y/N): " % die


# Colours as pyte names them: (foreground, bold).
BRIGHT_RED = ("red", True)
BRIGHT_GREEN = ("green", True)
BRIGHT_YELLOW = ("brown", True)
BRIGHT_WHITE = ("white", True)


def prepare_workdir(path, art=ART_FILES):
    """A working directory holding the shipped art files named in art."""
    path.mkdir(parents=True, exist_ok=True)
    for name in art:
        if (ART_DIR / name).exists():
            shutil.copy(ART_DIR / name, path / name)
    return path


# ---------------------------------------------------------------- dropfiles

def write_door_sys(path, alias="Tester", seconds=3600, node=1, name="Test Caller"):
    """A 52-line DOOR.SYS; line 18 grants the seconds."""
    lines = ["COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", name, "Testville",
             "555-0100", "555-0101", "SECRET", "100", "5", "12-22-26",
             str(seconds), "60", "GR", "24", "Y", "", "", "12-31-99", "1",
             "Y", "0", "0", "0", "0", "999999", "12-22-26", "C:\\DOORS",
             "Sysop Name", alias]
    lines[3] = str(node)
    lines += ["0"] * (52 - len(lines))
    Path(path).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return Path(path)


def write_dorinfo1_def(path, first="Test", last="Caller", minutes=60):
    lines = ["Test BBS", "Sysop", "Name", "COM0", "0 BAUD,N,8,1", " 0", first, last,
             "Testville", "1", "100", str(minutes), "-1"]
    Path(path).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return Path(path)


# ---------------------------------------------------------------- screen

def new_screen():
    screen = pyte.Screen(COLUMNS, ROWS)
    return screen, pyte.Stream(screen)


def text(screen, column, row, width):
    """The characters at (column, row), counted from 1, width cells wide."""
    line = screen.buffer[row - 1]
    return "".join(line[column - 1 + i].data for i in range(width))


def colour(screen, column, row):
    char = screen.buffer[row - 1][column - 1]
    return (char.fg, char.bold)


def row_text(screen, row):
    return text(screen, 1, row, COLUMNS)


def dump(screen):
    return "\n".join("%2d|%s|" % (r, row_text(screen, r)) for r in range(1, ROWS + 1))


def snapshot(screen):
    """A copy of every cell (character and attributes) of the screen."""
    return [[screen.buffer[r][c] for c in range(COLUMNS)] for r in range(ROWS)]


# ---------------------------------------------------------------- events

# What the game writes each time it waits for a key: a prompt at (9, 13), the
# game-over line at (10, 18); and the clear screen that begins each screen.
EVENT = re.compile(
    rb"\x1b\[13;9H(?:\x1b\[1;37m(?P<roll>Press SPACE Bar to Roll )"
    rb"|     \x1b\[1;37m(?P<keep>Keep Dice ([1-5]) \(Y/N\): )"
    rb"|(?P<score>              \x1b\[1;37mScore as: ))"
    rb"|(?P<over>\x1b\[18;10H\x1b\[1;31mGAME OVER! \x1b\[1;37m You scored: (-?[0-9]+))"
    rb"|(?P<clear>\x1b\[2J\x1b\[1;1H)")


class Event:
    """One thing the program wrote: kind is "roll", "keep", "score",
    "over" or "clear"; value is the die of a keep prompt or the total of a
    game over; screen is a copy of the screen right after it."""

    def __init__(self, kind, value, end, screen):
        self.kind, self.value, self.end, self.screen = kind, value, end, screen

    def __repr__(self):
        return "Event(%s %r @%d)" % (self.kind, self.value, self.end)


class EventReader:
    """Splits the byte stream into events, each with the screen at its end."""

    def __init__(self):
        self.screen, self.stream = new_screen()
        self.fed = 0
        self.events = []

    def scan(self, raw, ended):
        while True:
            match = EVENT.search(raw, self.fed)
            if not match:
                return
            kind = match.lastgroup
            if kind == "over" and match.end() == len(raw) and not ended:
                return  # the total may not be complete yet
            value = None
            if kind == "keep":
                value = int(match.group(3))
            elif kind == "over":
                value = int(match.group(6))
            self.stream.feed(bytes(raw[self.fed:match.end()]).decode("cp437"))
            self.fed = match.end()
            self.events.append(Event(kind, value, self.fed, snapshot(self.screen)))


def visible(char):
    """What a caller sees of a cell: a blank shows no foreground colour."""
    if char.data == " ":
        return (" ", char.bg, char.reverse)
    return (char.data, char.fg, char.bold, char.bg, char.reverse)


def same_look(row_a, row_b):
    return [visible(c) for c in row_a] == [visible(c) for c in row_b]


def cells_text(cells, column, row, width):
    return "".join(cells[row - 1][column - 1 + i].data for i in range(width))


def cells_colour(cells, column, row):
    char = cells[row - 1][column - 1]
    return (char.fg, char.bold)


# ---------------------------------------------------------------- caller

class Caller:
    """One running program and the caller's end of its connection."""

    def __init__(self, proc, read_fd, write, hang_up, close_fds=(), label=""):
        self.proc = proc
        self.read_fd = read_fd
        self._write = write
        self._hang_up = hang_up
        self._close_fds = list(close_fds)
        self.label = label
        self.raw = bytearray()
        self.ended = False        # the connection gave end of file
        self.screen, self._stream = new_screen()
        self.reader = EventReader()
        self.stderr = getattr(proc, "stderr_file", None)  # the door host's, see start_host

    # -- reading
    def pump(self, timeout):
        """Reads what arrives within timeout. False at end of file."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.read_fd], [], [], max(timeout, 0))
        if not ready:
            return True
        try:
            if isinstance(self.read_fd, socket.socket):
                data = self.read_fd.recv(65536)
            else:
                data = os.read(self.read_fd, 65536)
        except (OSError, ConnectionError):
            data = b""   # a pty master reads EIO once the program is gone
        if not data:
            self.ended = True
            self.reader.scan(self.raw, True)
            return False
        self.raw += data
        self._stream.feed(data.decode("cp437"))
        self.reader.scan(self.raw, False)
        return True

    def wait_for(self, predicate, what, timeout=WAIT):
        """Reads until predicate() holds; fails after timeout seconds."""
        deadline = time.monotonic() + timeout
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0 or (self.ended and not predicate()):
                raise AssertionError("%s: no %s within %.0f s%s\n%s\nlast bytes: %r%s" % (
                    self.label, what, timeout, " (connection closed)" if self.ended else "",
                    dump(self.screen), bytes(self.raw[-300:]), self._stderr_note()))
            self.pump(min(left, 0.2))

    def wait_bytes(self, pattern, what=None, start=0, timeout=WAIT):
        """Waits for pattern in raw at or after start; returns its end."""
        self.wait_for(lambda: self.raw.find(pattern, start) >= 0, what or repr(pattern), timeout)
        return self.raw.find(pattern, start) + len(pattern)

    @property
    def events(self):
        return self.reader.events

    def wait_event(self, index, what="event", timeout=WAIT):
        """Waits for events[index] and returns it."""
        self.wait_for(lambda: len(self.events) > index, "%s #%d" % (what, index), timeout)
        return self.events[index]

    def board_drawn(self, start=0):
        """True once the title's high-score board is complete after start:
        row 10's score is written and its digits ended (or nothing follows
        yet, in which case the program is waiting for the menu key)."""
        return re.search(rb"\x1b\[15;70H\x1b\[1;32m-?[0-9]+", self.raw[start:]) is not None

    def wait_title(self, start=0, timeout=WAIT):
        self.wait_for(lambda: self.board_drawn(start), "title board", timeout)

    # -- writing
    def send(self, data):
        self._write(data)

    # -- the end
    def hang_up(self):
        self._hang_up()

    def wait_exit(self, timeout=WAIT):
        """Reads to the end and returns the exit status (killing after timeout)."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            if not self.ended:
                self.pump(min(0.05, deadline - time.monotonic()))
            else:
                time.sleep(0.01)
        if self.proc.poll() is None:
            message = "%s: the program did not end within %.0f s\n%s\nlast bytes: %r%s" % (
                self.label, timeout, dump(self.screen), bytes(self.raw[-300:]), self._stderr_note())
            self.close()
            raise AssertionError(message)
        # What was written before the end still arrives.
        while not self.ended and time.monotonic() < deadline + 1:
            self.pump(0.05)
            if not self.ended and not select.select([self.read_fd], [], [], 0.05)[0]:
                break
        return self.proc.returncode

    def close(self):
        """Ends the program if it still runs; raises AssertionError when it
        wrote a sanitizer report."""
        report = sanitizer_report(self.stderr_bytes())
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                self.proc.kill()
            self.proc.wait(timeout=WAIT)
        for fd in self._close_fds:
            try:
                fd.close() if hasattr(fd, "close") else os.close(fd)
            except OSError:
                pass
        self._close_fds = []
        if report:
            raise AssertionError("%s: sanitizer report on standard error:\n%s" % (self.label, report))

    def stderr_bytes(self):
        """Everything the program (or the door host) wrote to standard error."""
        if self.stderr is None or self.stderr.closed:
            return b""
        self.stderr.seek(0)
        return self.stderr.read()

    def _stderr_note(self):
        data = self.stderr_bytes()
        return "\nstderr: %r" % data[-500:] if data else ""


# The first line of every report of AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer.
SANITIZER_REPORT = re.compile(rb"ERROR: (?:Address|Leak)Sanitizer|runtime error: |UndefinedBehaviorSanitizer")


def sanitizer_report(data):
    """The sanitizer report in data, from its first line on, or None."""
    match = SANITIZER_REPORT.search(data)
    if not match:
        return None
    start = data.rfind(b"\n", 0, match.start()) + 1
    return data[start:start + 3000].decode("utf-8", "replace")


def _command(args):
    # Wine cannot peek at a pipe made on the Linux side: the Windows program
    # gets pipes made by the Windows-side launcher, which copies to and from
    # these.
    launcher = [LAUNCHER] if TARGET == "windows-x86" else []
    return RUNNER + launcher + [BINARY] + [str(a) for a in args]


def _controlling_tty():
    # The child leads a new session; its terminal becomes the pty's slave.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def skip_without_terminal():
    """For tests of the terminal itself (its modes, its signal keys)."""
    import pytest
    if TARGET == "windows-x86":
        pytest.skip("windows-x86: the local console is a pipe from the Windows-side launcher, "
                    "with no terminal modes and no signal keys")


def start_pty(workdir, args, env=None, term="xterm"):
    """Starts the program with a pseudo-terminal as its terminal. The
    Windows program's local console is a pipe instead: Wine re-renders
    console output into a pseudo-terminal, so its bytes are not the
    program's."""
    if TARGET == "windows-x86":
        return start_pipes(workdir, args, env=env)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    environment = dict(os.environ, TERM=term, LINES=str(ROWS), COLUMNS=str(COLUMNS))
    environment.update(env or {})
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(_command(args), cwd=workdir, stdin=slave, stdout=slave,
                            stderr=stderr, env=environment, start_new_session=True,
                            preexec_fn=_controlling_tty)
    os.close(slave)

    def write(data):
        os.write(master, data)

    def hang_up():
        os.close(master)
        caller._close_fds.remove(master)
        caller.ended = True

    caller = Caller(proc, master, write, hang_up, close_fds=[master, stderr], label="pty")
    caller.stderr = stderr
    return caller


def start_pipes(workdir, args, env=None, stdin=True):
    """Starts the program with pipes as standard input and output
    (stdin=False gives it /dev/null)."""
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(_command(args), cwd=workdir,
                            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=stderr,
                            env=dict(os.environ, **(env or {})), start_new_session=True)

    def write(data):
        proc.stdin.write(data)
        proc.stdin.flush()

    def hang_up():
        if proc.stdin:
            proc.stdin.close()

    fds = [proc.stdout, stderr] + ([proc.stdin] if stdin else [])
    caller = Caller(proc, proc.stdout.fileno(), write, hang_up, close_fds=fds, label="pipes")
    caller.stderr = stderr
    return caller


def _read_line(fd, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("door host wrote no line within %.0f s: %r" % (timeout, data))
        byte = os.read(fd, 1)
        if not byte:
            raise AssertionError("door host ended before it listened: %r" % data)
        data += byte
    return data.decode()


def start_host(workdir, *options, once=True, env=None):
    """Starts tools/doorhost.py on a free port; returns (process, port).
    For Windows the host hands the caller over through the Windows-side
    launcher, as a Winsock handle that a parent made inheritable. env adds
    to the environment of the host and of what it starts."""
    command = [sys.executable, str(DOORHOST), "--port", "0", "--dir", str(workdir),
               "--binary", BINARY, "--runner", " ".join(shlex.quote(r) for r in RUNNER)]
    if TARGET == "windows-x86":
        command += ["--winsock-launcher", LAUNCHER]
    command += (["--once"] if once else []) + [str(o) for o in options]
    # The games the host starts write to its standard error: a file, so
    # that their sanitizer reports are read.
    stderr = tempfile.TemporaryFile()
    host = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=stderr, start_new_session=True,
                            env=dict(os.environ, **(env or {})))
    host.stderr_file = stderr
    line = _read_line(host.stdout.fileno(), WAIT)
    port = int(re.search(r"127\.0\.0\.1:([0-9]+)", line).group(1))
    return host, port


IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
ECHO, SGA = 1, 3


def connect(port, answer=True, receive_buffer=None):
    """Connects to the door host, reads its two offers and agrees to both.
    receive_buffer, when given, is the caller's socket receive buffer in
    bytes: a small one makes a caller who stops reading stall the door soon."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        # Before connecting, so the window offered is as small from the start.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(WAIT)
    sock.connect(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    offers = bytes([IAC, WILL, ECHO, IAC, WILL, SGA])
    got = b""
    deadline = time.monotonic() + WAIT
    while len(got) < len(offers) and time.monotonic() < deadline:
        part = sock.recv(len(offers) - len(got))
        if not part:
            break
        got += part
    assert got == offers, "door host's telnet offers: %r" % got
    if answer:
        sock.sendall(bytes([IAC, DO, ECHO, IAC, DO, SGA]))
    sock.settimeout(None)
    return sock


def start_door_host(workdir, alias="Tester", minutes=60, options=(), receive_buffer=None):
    """Starts the door host for one connection and connects to it as a
    telnet client that agrees to character mode."""
    host, port = start_host(workdir, "--alias", alias, "--minutes", minutes, *options)
    sock = connect(port, receive_buffer=receive_buffer)

    def write(data):
        sock.sendall(data)

    def hang_up():
        sock.close()
        caller.ended = True

    caller = Caller(host, sock, write, hang_up, close_fds=[sock, host.stdout, host.stderr_file],
                    label="door host")
    caller.stderr = host.stderr_file
    caller.port = port
    return caller
