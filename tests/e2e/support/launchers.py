"""Starting pentad the three ways a caller meets it:

  start_pty         a pseudo-terminal is the program's terminal (DOOR.SYS or
                    DORINFO1.DEF, socket -1), the way a sysop plays locally;
  start_pipes       standard input and output are pipes;
  start_door_host   tools/doorhost.py accepts a real TCP connection, writes a
                    DOOR32.SYS naming it and starts the program on it.

Each returns a callers.Caller. start_host starts the door host alone, for
tests that connect to it themselves. The program's standard error (or the
door host's, which the games it starts inherit) goes to a file the Caller
reads for sanitizer reports."""

import fcntl
import os
import re
import select
import shlex
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

from . import dropfiles, program, telnet_client
from .callers import Caller
from .program import WAIT
from .screens import COLUMNS, ROWS

DOORHOST = program.REPO / "tools" / "doorhost.py"


def controlling_tty():
    """For preexec_fn: the child leads a new session (start_new_session);
    its standard input, a pty's slave, becomes its controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def start_pty(workdir, args, env=None, term="xterm"):
    """Starts the program with a pseudo-terminal as its terminal. The
    Windows program's local console is a pipe instead: Wine re-renders
    console output into a pseudo-terminal, so its bytes are not the
    program's."""
    if program.TARGET == "windows-x86":
        return start_pipes(workdir, args, env=env)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    environment = dict(os.environ, TERM=term, LINES=str(ROWS), COLUMNS=str(COLUMNS))
    environment.update(env or {})
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(program.command(args), cwd=workdir, stdin=slave, stdout=slave,
                            stderr=stderr, env=environment, start_new_session=True,
                            preexec_fn=controlling_tty)
    os.close(slave)
    return Caller(proc, master, lambda data: os.write(master, data), lambda: os.close(master),
                  close_fds=[master, stderr], label="pty", stderr=stderr, hang_up_ends_reading=True)


def start_pipes(workdir, args, env=None, stdin=True):
    """Starts the program with pipes as standard input and output
    (stdin=False gives it /dev/null); hanging up closes its input."""
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(program.command(args), cwd=workdir,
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
    return Caller(proc, proc.stdout.fileno(), write, hang_up, close_fds=fds, label="pipes", stderr=stderr)


def read_line(fd, timeout):
    """One line a starting server writes to fd (the address it listens on)."""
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


# What the door host sends once the door has ended: the caller's terminal
# put back (attributes reset, the cursor on the last row).
HOST_RESET = b"\x1b[0m\x1b[24;1H"


class DoorHost(subprocess.Popen):
    """tools/doorhost.py, listening on `port`; its log is its standard
    output. Its standard error, and that of every game it starts, goes to
    the file `stderr_file`, so that their sanitizer reports are read."""

    def __init__(self, workdir, options=(), once=True, env=None):
        command = [sys.executable, str(DOORHOST), "--port", "0", "--dir", str(workdir),
                   "--binary", program.BINARY,
                   "--runner", " ".join(shlex.quote(r) for r in program.RUNNER)]
        if program.TARGET == "windows-x86":
            command += ["--winsock-launcher", program.LAUNCHER]
        command += (["--once"] if once else []) + [str(o) for o in options]
        self.stderr_file = tempfile.TemporaryFile()
        super().__init__(command, stdout=subprocess.PIPE, stderr=self.stderr_file,
                         start_new_session=True, env=dict(os.environ, **(env or {})))
        self.banner = read_line(self.stdout.fileno(), WAIT)
        self.port = int(re.search(r"127\.0\.0\.1:([0-9]+)", self.banner).group(1))

    def caller(self, sock, label="door host", close_fds=()):
        """A Caller on sock, a connection to this host, that reads the
        host's standard error; close_fds are closed with it."""
        return Caller(self, sock, sock.sendall, sock.close, close_fds=close_fds, label=label,
                      stderr=self.stderr_file, hang_up_ends_reading=True, trailer=HOST_RESET)


def start_host(workdir, *options, once=True, env=None):
    """Starts tools/doorhost.py on a free port with the options, for one
    call (once) or many. For Windows the host hands the caller over through
    the Windows-side launcher, as a Winsock handle that a parent made
    inheritable. env adds to the environment of the host and of what it
    starts."""
    return DoorHost(workdir, options, once=once, env=env)


def start_door_host(workdir, alias="Tester", minutes=60, options=(), receive_buffer=None, nagle=False):
    """Starts the door host for one connection and connects to it as a
    telnet client that agrees to character mode (see telnet_client.connect
    for receive_buffer and nagle)."""
    host = start_host(workdir, "--alias", alias, "--minutes", minutes, *options)
    sock = telnet_client.connect(host.port, receive_buffer=receive_buffer, nagle=nagle)
    return host.caller(sock, close_fds=[sock, host.stdout, host.stderr_file])


def tcp_pair():
    """A connected TCP pair on the loopback, Nagle's rule on as a BBS hands
    its caller's connection over: (the BBS's end, the client's)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    accepted, _ = listener.accept()
    listener.close()
    return accepted, client


def non_blocking(fd):
    return bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK)


def start_on(workdir, args, stdin, stdout=subprocess.PIPE, pass_fds=(), env=None):
    command = program.RUNNER + [program.BINARY] + [str(a) for a in args]
    return subprocess.Popen(command, cwd=workdir, stdin=stdin, stdout=stdout,
                            stderr=subprocess.DEVNULL, pass_fds=pass_fds,
                            env=dict(os.environ, **(env or {})), start_new_session=True)


def read_until(source, wanted, data=b"", timeout=program.WAIT):
    """Reads a socket or descriptor until wanted has come, it ends or the
    time is up; returns everything read."""
    deadline = time.monotonic() + timeout
    while wanted not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([source], [], [], left)[0]:
            break
        try:
            part = source.recv(65536) if isinstance(source, socket.socket) else os.read(source, 65536)
        except OSError:
            break
        if not part:
            break
        data += part
    return data


def finish(process):
    try:
        return process.wait(timeout=program.WAIT)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def start_game(launch, workdir, transport, alias="Tester"):
    if transport == "door host":
        return launch.door_host(workdir, alias=alias)
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias=alias)
    if transport == "pipes":
        return launch.pipes(workdir, [dropfile.name])
    if transport == "pty":
        return launch.pty(workdir, [dropfile.name])
    return launch.local(workdir, [dropfile.name])
