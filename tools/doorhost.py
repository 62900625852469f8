#!/usr/bin/env python3
"""A small local door host: lets a telnet client play pentad without a BBS.

It listens on 127.0.0.1 and, for every connection, does what a BBS does
before it starts a door: puts the telnet client into character mode (the
host will echo, no go-ahead) and reads the client's answers, asks for the
caller's name unless one was given, writes a DOOR32.SYS naming the accepted
socket and starts pentad with that socket inherited.

Layout: one game directory is the working directory of every node, so all
callers share its art and its scores.dat; while a call lasts, node N's
dropfile is <game directory>/nodeN/DOOR32.SYS, removed again (with the
folder, when the host made it) once the call ends. A node number is the
lowest one free.

The release archives ship this host beside the program, where it starts
that pentad unless told otherwise.

Only the Python 3 standard library is used.
"""

import argparse
import fcntl
import os
import select
import shlex
import socket
import struct
import subprocess
import sys
import textwrap
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3

NAME_LIMIT = 30          # the longest name the host takes
NAME_WAIT = 300.0        # seconds a caller may take for the name
CRLF_WAIT = 0.2          # how long to wait for the LF or NUL after a CR
STRAGGLER_WAIT = 0.05    # how long to wait for more after the telnet answers


LOG_WIDTH = 80           # the log fits a terminal of 80 columns
LOG_INDENT = "    "      # the further lines of one entry


def log(text, *more):
    """One entry of the log: the time of day and the text, then any more
    lines indented under it; a line too long for the width goes on."""
    stamp = time.strftime("%H:%M:%S ")
    lines = textwrap.wrap(stamp + text, LOG_WIDTH, subsequent_indent=LOG_INDENT, break_on_hyphens=False)
    for line in more:
        lines += textwrap.wrap(LOG_INDENT + line, LOG_WIDTH, subsequent_indent=LOG_INDENT, break_on_hyphens=False)
    print("\n".join(lines), flush=True)


class Telnet:
    """The host's side of one connection until pentad takes it over.

    Reads bytes one command at a time, answers the client's option requests
    (nothing but our ECHO and SGA is agreed) and hands on the data bytes.
    """

    def __init__(self, conn):
        self.conn = conn
        self.pending = bytearray()   # bytes received, not yet parsed
        self.answered = set()        # our options the client has answered
        self.closed = False

    def send(self, data):
        try:
            self.conn.sendall(data)
        except OSError:
            self.closed = True

    def _fill(self, timeout):
        """Receives what has arrived within timeout; False when nothing."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.conn], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            data = self.conn.recv(512)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.pending += data
        return True

    def _command(self):
        """Parses one telnet command at the front of pending.

        Returns the number of bytes it used, 0 when the command is not
        complete yet."""
        p = self.pending
        if len(p) < 2:
            return 0
        verb = p[1]
        if verb in (DO, DONT, WILL, WONT):
            if len(p) < 3:
                return 0
            self._answer(verb, p[2])
            return 3
        if verb == SB:
            end = p.find(bytes([IAC, SE]), 2)
            return 0 if end < 0 else end + 2
        return 2  # NOP, GA, AYT and the like: nothing to do

    def _answer(self, verb, option):
        if verb in (DO, DONT):
            if option in (ECHO, SGA):
                self.answered.add(option)   # the reply to our WILL
            elif verb == DO:
                self.send(bytes([IAC, WONT, option]))
        elif verb == WILL:
            # The client going without go-ahead suits us; nothing else.
            self.send(bytes([IAC, DO if option == SGA else DONT, option]))

    def next_byte(self, timeout, until=None):
        """The next data byte within timeout, or None; also None as soon as
        until() holds after a command."""
        deadline = time.monotonic() + timeout
        while True:
            while self.pending:
                if self.pending[0] != IAC:
                    return self.pending.pop(0)
                if len(self.pending) >= 2 and self.pending[1] == IAC:
                    del self.pending[:2]
                    return IAC
                used = self._command()
                if not used:
                    break
                del self.pending[:used]
                if until and until():
                    return None
            if not self._fill(deadline - time.monotonic()):
                return None

    def negotiate(self, timeout):
        """Offers character mode and waits, at most timeout seconds, for
        the client to answer both offers. Bytes typed meanwhile are dropped."""
        self.send(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
        deadline = time.monotonic() + timeout
        both = lambda: self.answered == {ECHO, SGA}
        while not both() and not self.closed and time.monotonic() < deadline:
            self.next_byte(deadline - time.monotonic(), until=both)
        # What the client sends right after its answers (its own requests,
        # or keys typed too early) is not meant for the game.
        while self.next_byte(STRAGGLER_WAIT if self.answered else 0) is not None:
            pass

    def ask_name(self):
        """Asks for the caller's name, echoing it; None when the caller left."""
        while not self.closed:
            self.send(b"\r\nWhat is your name? ")
            name = bytearray()
            while True:
                key = self.next_byte(NAME_WAIT)
                if key is None:
                    return None
                if key in (13, 10):
                    break
                if key in (8, 127):
                    if name:
                        del name[-1]
                        self.send(b"\b \b")
                elif 32 <= key < 127 and len(name) < NAME_LIMIT:
                    name.append(key)
                    self.send(bytes([key]))
            if key == 13:
                # A telnet Enter is CR LF or CR NUL: the second byte is no key.
                follow = self.next_byte(CRLF_WAIT)
                if follow is not None and follow not in (0, 10, IAC):
                    self.pending.insert(0, follow)
            self.send(b"\r\n")
            name = bytes(name).strip()
            if name:
                return name
        return None


class Nodes:
    """Hands out the lowest free node number."""

    def __init__(self):
        self.lock = threading.Lock()
        self.busy = set()

    def take(self):
        with self.lock:
            node = 1
            while node in self.busy:
                node += 1
            self.busy.add(node)
            return node

    def give_back(self, node):
        with self.lock:
            self.busy.discard(node)


def write_door32(game_dir, node, fd, alias, minutes):
    """Writes nodeN/DOOR32.SYS and returns its path relative to game_dir,
    with a function that removes what it made."""
    folder = os.path.join(game_dir, "node%d" % node)
    relative = os.path.join("node%d" % node, "DOOR32.SYS")
    made_folder = not os.path.isdir(folder)
    os.makedirs(folder, exist_ok=True)
    lines = [
        b"2",                          # communication type: telnet
        str(fd).encode(),              # the socket pentad inherits
        b"115200",                     # baud rate
        b"pentad door host",           # BBS software
        b"1",                          # user record number
        alias,                         # the caller's full name
        alias,                         # the caller's handle
        b"100",                        # security level
        str(minutes).encode(),         # minutes left
        b"1",                          # emulation: ANSI
        str(node).encode(),            # node number
    ]
    with open(os.path.join(game_dir, relative), "wb") as f:
        f.write(b"\n".join(lines) + b"\n")

    def remove():
        # The door's folder is left as it was found: a sysop who tries the
        # door with this host finds no node folders there afterwards.
        try:
            os.remove(os.path.join(game_dir, relative))
            if made_folder:
                os.rmdir(folder)
        except OSError:
            pass
    return relative, remove


# What serve returns for a caller who hung up before the game began.
LEFT_EARLY = "left early"

# The door's last words on its local copy of the screen, when it ends a
# call by itself.
INACTIVITY_MESSAGE = b"Timeout!"
TIME_UP_MESSAGE = b"Sorry, you've run out of time!"
TAIL_KEPT = 256


class LocalCopy:
    """Reads the door's standard output, its copy of what the caller sees,
    so that the pipe never fills, and keeps the last bytes of it."""

    def __init__(self, stream):
        self.stream = stream
        self.tail = b""
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.stream.read1(65536)
            if not data:
                break
            self.tail = (self.tail + data)[-TAIL_KEPT:]
        self.stream.close()

    def finish(self):
        self.thread.join(timeout=10)
        return self.tail


def caller_hung_up(conn):
    """Whether the caller's side of the connection has closed."""
    try:
        return conn.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def how_the_call_ended(tail, conn):
    """Tells from the door's last words and the connection how a call ended."""
    last_words = tail.rstrip()[-64:]
    if INACTIVITY_MESSAGE in last_words:
        return "inactivity: no key for 15 minutes"
    if TIME_UP_MESSAGE in last_words:
        return "time-out: the caller's time ran out"
    if caller_hung_up(conn):
        return "hang-up: the caller left"
    return "quit: the caller left the door"


# What the host sends once the door has ended, as a BBS does when a door
# returns: the colours and attributes reset, and the cursor on the last row,
# below the art (the door draws on 23 of 24 rows), so that what the caller's
# client prints next, a telnet client's closing words or a shell's prompt,
# does not land on the board.
RESET_AFTER_DOOR = b"\x1b[0m\x1b[24;1H"
RESET_WAIT = 5.0         # seconds a caller who reads nothing may hold it up


def reset_terminal(conn):
    """Puts the caller's terminal back after the door, unless the caller
    has gone; the door may have left the socket in non-blocking mode."""
    if caller_hung_up(conn):
        return
    try:
        conn.settimeout(RESET_WAIT)
        conn.sendall(RESET_AFTER_DOOR)
    except OSError:
        pass


def run_door(command, args, **popen):
    """Starts the door in the game directory, its local copy read as it
    goes; returns (the process, its LocalCopy), or (None, why) when it
    could not be started."""
    try:
        game = subprocess.Popen(command, cwd=args.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, **popen)
    except OSError as error:
        return None, "cannot start pentad: %s" % error
    local = LocalCopy(game.stdout)
    return game, local


def serve(conn, peer, node, args):
    """Runs one caller's session; returns (pentad's exit status, how the
    call ended), (None, why) when it could not be started, or LEFT_EARLY."""
    telnet = Telnet(conn)
    telnet.negotiate(args.negotiate_seconds)
    alias = args.alias.encode() if args.alias else telnet.ask_name()
    if alias is None or telnet.closed:
        return LEFT_EARLY
    if args.winsock_launcher:
        return serve_through_winsock(conn, node, alias, args)
    fd = conn.fileno()
    dropfile, remove = write_door32(args.dir, node, fd, alias, args.minutes)
    try:
        log("node %d: %s from %s:%d" % (node, alias.decode(errors="replace"), peer[0], peer[1]))
        command = shlex.split(args.runner) + [args.binary, dropfile]
        game, local = run_door(command, args, pass_fds=(fd,))
        if game is None:
            return None, local
        status = game.wait()
        ended = how_the_call_ended(local.finish(), conn)
        reset_terminal(conn)
        return status, ended
    finally:
        remove()


SIOCATMARK = 0x8905  # Linux's ioctl: is the next byte the urgent one?


def at_urgent_mark(sock):
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), SIOCATMARK, bytes(4)))[0] != 0


def relay(source, sink, end_sink=True):
    """Copies bytes from source to sink until source ends, urgent data
    (a telnet client's synch) as urgent data, in its place: a read stops
    short of the urgent byte, which is taken apart at the mark. Then ends
    sink's sending side, so the far end sees the hang-up, unless end_sink
    is False (the caller's side, which the terminal's reset follows)."""
    try:
        while True:
            _, _, urgent = select.select([source], [], [source])
            if urgent and at_urgent_mark(source):
                sink.send(source.recv(1, socket.MSG_OOB), socket.MSG_OOB)
                continue
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    if not end_sink:
        return
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def serve_through_winsock(conn, node, alias, args):
    """The Windows program under Wine cannot take a Linux descriptor: the
    Windows-side launcher connects a Winsock socket of its own to a second
    port here, makes it inheritable and writes its handle into the
    DOOR32.SYS before it starts pentad; this host relays between the two
    connections."""
    inner = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    inner.bind(("127.0.0.1", 0))
    inner.listen(1)
    dropfile, remove = write_door32(args.dir, node, 0, alias, args.minutes)
    try:
        return relay_through_winsock(conn, inner, node, alias, dropfile, args)
    finally:
        remove()


def relay_through_winsock(conn, inner, node, alias, dropfile, args):
    """Starts the launcher, takes its connection on inner and relays the
    caller's bytes both ways until the program ends."""
    command = shlex.split(args.runner) + [args.winsock_launcher, "--socket", str(inner.getsockname()[1]),
                                          dropfile, args.binary, dropfile]
    log("node %d: %s through the Winsock launcher" % (node, alias.decode(errors="replace")))
    game, local = run_door(command, args)
    if game is None:
        inner.close()
        return None, local
    inner.settimeout(60)
    try:
        door, _ = inner.accept()
    except OSError:
        game.kill()
        return game.wait(), "the launcher did not connect"
    finally:
        inner.close()
    door.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threads = [threading.Thread(target=relay, args=(conn, door), daemon=True),
               threading.Thread(target=relay, args=(door, conn, False), daemon=True)]
    for thread in threads:
        thread.start()
    status = game.wait()
    threads[1].join(timeout=10)  # what the program sent before it ended
    door.close()
    ended = how_the_call_ended(local.finish(), conn)
    reset_terminal(conn)
    return status, ended


def serve_and_close(conn, peer, nodes, args):
    # Keys and screens are a few bytes each: send them at once.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    node = nodes.take()
    result = None
    try:
        result = serve(conn, peer, node, args)
        return None if result is LEFT_EARLY else result[0]
    finally:
        conn.close()
        nodes.give_back(node)
        # Logged once the node is free again, for the next caller.
        if result is LEFT_EARLY:
            log("node %d: %s:%d left before the game began" % (node, peer[0], peer[1]))
        elif result is not None and result[0] is None:
            log("node %d: %s" % (node, result[1]))
        elif result is not None:
            log("node %d: pentad ended, status %d; %s" % (node, result[0], result[1]))


def parse_args(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    # Beside the program in a release folder; in the source tree, tools/.
    beside = os.path.join(here, "pentad")
    default_binary = os.environ.get("PENTAD_BINARY") or (
        beside if os.path.isfile(beside) else os.path.join(here, "..", "build", "native", "pentad"))
    parser = argparse.ArgumentParser(description="Serves pentad to telnet clients on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=2323,
                        help="port to listen on; 0 picks a free one (default 2323)")
    parser.add_argument("--dir", default=".",
                        help="game directory: the art, scores.dat and the node dropfiles (default .)")
    parser.add_argument("--binary", default=default_binary, help="the pentad program")
    parser.add_argument("--runner", default=os.environ.get("PENTAD_RUNNER", ""),
                        help="command prefix for pentad, e.g. qemu-arm")
    parser.add_argument("--winsock-launcher",
                        help="the Windows build's pentad_launch.exe: hand the caller over through it")
    parser.add_argument("--alias", help="the caller's name for every connection (default: ask)")
    parser.add_argument("--minutes", type=int, default=60, help="minutes granted per call (default 60)")
    parser.add_argument("--once", action="store_true",
                        help="serve one connection, then exit with pentad's exit status")
    parser.add_argument("--negotiate-seconds", type=float, default=2.0,
                        help="how long to wait for the client's telnet answers (default 2)")
    args = parser.parse_args(argv)
    args.dir = os.path.abspath(args.dir)
    args.binary = os.path.abspath(args.binary)
    return args


def main(argv):
    args = parse_args(argv)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("127.0.0.1", args.port))
    except OSError as error:
        print("doorhost: cannot listen on 127.0.0.1:%d: %s" % (args.port, error), file=sys.stderr)
        return 1
    listener.listen(8)
    port = listener.getsockname()[1]
    log("pentad door host listening on 127.0.0.1:%d; Ctrl-C stops it" % port,
        "from a UTF-8 terminal:  luit -encoding CP437 telnet 127.0.0.1 %d" % port,
        "where code page 437 shows:  telnet 127.0.0.1 %d" % port)
    nodes = Nodes()
    try:
        if args.once:
            conn, peer = listener.accept()
            listener.close()
            status = serve_and_close(conn, peer, nodes, args)
            if status is None:
                return 1
            return status if status >= 0 else 128 - status
        while True:
            conn, peer = listener.accept()
            threading.Thread(target=serve_and_close, args=(conn, peer, nodes, args),
                             daemon=True).start()
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
