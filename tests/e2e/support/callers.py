"""The caller's end of a running program: the bytes received so far
(`raw`), a screen fed with them as code page 437 (`screen`), the events
cut from them (`events`), and every wait bounded by a timeout. How the
program was started (launchers.py) only decides how bytes are written
and read and what hanging up does."""

import os
import re
import select
import signal
import socket
import time

from . import events, program, screens
from .program import WAIT


class Caller:
    """One running program and the caller's end of its connection.

    proc       the process to wait for and to end (the program, or the
               door host or client it runs under)
    read_fd    what the caller reads: a file descriptor or a socket
    write      writes bytes to the program
    hang_up    ends the caller's side of the connection
    close_fds  files and sockets that close() closes
    stderr     a file holding the standard error of proc, read for
               sanitizer reports and failure messages; None when proc's
               goes elsewhere
    hang_up_ends_reading
               hang_up closes read_fd itself: nothing is read after it
    trailer    bytes that proc, a door host, sends after the program has
               ended; at the end of the connection they are taken off
               `raw`, which then holds the program's bytes alone, and
               `trailer_seen` tells whether they came
    """

    def __init__(self, proc, read_fd, write, hang_up, close_fds=(), label="", stderr=None,
                 hang_up_ends_reading=False, trailer=b""):
        self.proc = proc
        self.read_fd = read_fd
        self._write = write
        self._hang_up = hang_up
        self._hang_up_ends_reading = hang_up_ends_reading
        self._close_fds = list(close_fds)
        self.label = label
        self.stderr = stderr
        self.raw = bytearray()
        self.ended = False        # the connection gave end of file
        self.trailer = trailer
        self.trailer_seen = False
        self.screen, self._stream = screens.new_screen()
        self.reader = events.EventReader()
        # Dice the rules rolled again, over every game this caller played,
        # and how many of them came up as before (player.Checker counts).
        self.rerolled = 0
        self.unchanged = 0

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
            if self.trailer and self.raw.endswith(self.trailer):
                del self.raw[-len(self.trailer):]
                self.trailer_seen = True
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
                    screens.dump(self.screen), bytes(self.raw[-300:]), self._stderr_note()))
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
        if self._hang_up_ends_reading:
            # Closed already: never closed again, its number may be reused.
            self._close_fds = [fd for fd in self._close_fds if fd is not self.read_fd]
            self.ended = True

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
                self.label, timeout, screens.dump(self.screen), bytes(self.raw[-300:]),
                self._stderr_note())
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
        report = program.sanitizer_report(self.stderr_bytes())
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


def read_raw(caller, size, timeout):
    """Reads until size bytes have come (without feeding the screen: 4 MB
    through pyte would take minutes)."""
    deadline = time.monotonic() + timeout
    while len(caller.raw) < size and time.monotonic() < deadline:
        ready = select.select([caller.read_fd], [], [], 0.5)[0]
        if not ready:
            continue
        try:
            if isinstance(caller.read_fd, socket.socket):
                data = caller.read_fd.recv(1 << 20)
            else:
                data = os.read(caller.read_fd, 1 << 20)
        except OSError:
            data = b""
        if not data:
            break
        caller.raw += data
    return bytes(caller.raw)
