#!/usr/bin/env python3
"""The benchmark harness: builds the door for speed, runs it as a BBS would
(a DOOR32.SYS naming a TCP socket on the loopback, or a pseudo-terminal)
and prints one table. Every figure is measured beside its reference in the
same run and shown as a ratio to it; every figure is the median of several
rounds.

  bench/run.py            the full run (make bench); a few minutes
  bench/run.py --short    every row once, on small sizes: a few seconds,
                          to show that the harness still works; its figures
                          mean little

Exit status: 0 when every row produced a figure (targets met or not), 1
when a row could not be measured. Only the Python 3 standard library.
"""

import argparse
import math
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BUILD = REPO / "build" / "bench"
BUILD_1MS = REPO / "build" / "bench-1ms"
ART = REPO / "art"

FULL = dict(rounds=5, idle_seconds=20.0, games=3, echo_keys=552, key_limit=None,
            art_sizes=(1 << 20, 10 << 20), slow_bytes=20 * 1024,
            name_sizes=(1 << 10, 100 << 10, 10 << 20), markup_sizes=(100 << 10, 300 << 10))
SHORT = dict(rounds=1, idle_seconds=1.0, games=1, echo_keys=30, key_limit=30,
             art_sizes=(64 << 10, 256 << 10), slow_bytes=1200,
             name_sizes=(1 << 10, 10 << 10, 100 << 10), markup_sizes=(10 << 10, 30 << 10))

ANSWER_WAIT = 20.0       # seconds for one answer before the row gives up
SLOW_READER_RATE = 2400  # bytes a second
# The slow reader's socket buffers, and the door's: together they hold about
# 14 KB, so that the full run's 20 KB file makes the door wait for the reader.
SMALL_BUFFER = 4096

# ---------------------------------------------------------------- the game's screens
#
# Each key's answer is complete when the door has written what it ends with
# before it waits again: a prompt, the game-over total or the title board's
# last score. scores.dat holds scores no game reaches, so no game ends with
# a high score and the title screen is the same every time.

ROLL = b"\x1b[13;9H\x1b[1;37mPress SPACE Bar to Roll "
SCORE = b"\x1b[13;9H              \x1b[1;37mScore as: "
CATEGORY_KEYS = b"123456ABCDEFG"
BOARD_SCORES = [90010 - n for n in range(10)]
TITLE_END = b"\x1b[15;70H\x1b[1;32m%d" % BOARD_SCORES[-1]


def keep_prompt(die):
    return b"\x1b[13;9H     \x1b[1;37mKeep Dice %d (Y/N): " % die


def ends_with(tail):
    return lambda answer: answer.endswith(tail)


HIGH_SCORE = b"\x1b[19;10HYou got a high score!"


def game_over_complete(answer, high_score=False):
    """The game-over line ends with the grand total that the same answer
    wrote on the score sheet just before it (and, with high_score, with the
    line that says it reached the table)."""
    at = answer.rfind(b"You scored: ")
    if at < 0:
        return False
    totals = re.findall(rb"\x1b\[22;67H(-?[0-9]+)", answer[:at])
    return bool(totals) and answer.endswith(b"You scored: " + totals[-1] + (HIGH_SCORE if high_score else b""))


def game_keys(title_end=TITLE_END, high_score=False):
    """(key, answer complete?) for one game, from the title screen back to it
    (whose board ends with title_end): every roll taken, no die kept, the
    categories scored in sheet order; with high_score the game reaches the
    table."""
    over = lambda answer: game_over_complete(answer, high_score)
    keys = [(b"1", ends_with(ROLL))]
    for turn in range(13):
        for roll in (1, 2):
            keys.append((b" ", ends_with(keep_prompt(1))))
            for die in range(2, 6):
                keys.append((b"n", ends_with(keep_prompt(die))))
            keys.append((b"n", ends_with(ROLL)))
        keys.append((b" ", ends_with(SCORE)))
        last = turn == 12
        keys.append((CATEGORY_KEYS[turn:turn + 1], over if last else ends_with(ROLL)))
    keys.append((b"x", ends_with(title_end)))
    return keys


# ---------------------------------------------------------------- set-up

def build(jobs):
    def one(directory, poll_every_millisecond):
        subprocess.run(["cmake", "-S", str(REPO / "bench"), "-B", str(directory),
                        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS=",
                        "-DPENTAD_BENCH_POLL_EVERY_MILLISECOND=" + ("ON" if poll_every_millisecond else "OFF")],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(directory), "-j", str(jobs)],
                       check=True, stdout=subprocess.DEVNULL)
    one(BUILD, False)
    one(BUILD_1MS, True)


def program(name, directory=BUILD):
    return str(directory / "pentad" / "pentad") if name == "pentad" else str(directory / name)


class Workdir:
    """A game directory: the shipped art, a scores.dat, the dropfiles."""

    def __init__(self, top, first_name=b"Bench", board=BOARD_SCORES):
        self.path = Path(tempfile.mkdtemp(dir=top))
        for art in ("menu.ans", "pentad.ans"):
            shutil.copy(ART / art, self.path / art)
        rows = []
        for n, score in enumerate(board):
            rows += [first_name if n == 0 else b"Bench %d" % (n + 1), b"%d" % score]
        (self.path / "scores.dat").write_bytes(b"\n".join(rows) + b"\n")

    def door32(self, fd):
        lines = [b"2", b"%d" % fd, b"115200", b"bench", b"1", b"Bench Caller", b"bench",
                 b"100", b"60", b"1", b"1"]
        path = self.path / "DOOR32.SYS"
        path.write_bytes(b"\n".join(lines) + b"\n")
        return str(path)

    def door_sys(self):
        lines = ["COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "Bench Caller", "Benchville",
                 "555-0100", "555-0101", "SECRET", "100", "5", "12-22-26", "3600", "60",
                 "GR", "24", "Y", "", "", "12-31-99", "1", "Y", "0", "0", "0", "0", "999999",
                 "12-22-26", "C:\\DOORS", "Sysop Name", "bench"]
        lines += ["0"] * (52 - len(lines))
        path = self.path / "DOOR.SYS"
        path.write_bytes(("\r\n".join(lines) + "\r\n").encode())
        return str(path)


def tcp_pair(nodelay=False, small_buffers=False):
    """(caller's end, door's end) of a TCP connection on the loopback. The
    door's end is as a BBS hands it over: Nagle's rule on unless nodelay."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if small_buffers:
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SMALL_BUFFER)
    caller.connect(listener.getsockname())
    door, _ = listener.accept()
    listener.close()
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # as telnet clients do
    if nodelay:
        door.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if small_buffers:
        door.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SMALL_BUFFER)
    return caller, door


def start(argv, cwd, door_socket=None, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL):
    """Starts a program with the door's socket inherited under its own number."""
    fds = (door_socket.fileno(),) if door_socket is not None else ()
    return subprocess.Popen(argv, cwd=cwd, pass_fds=fds, stdin=stdin, stdout=stdout,
                            stderr=subprocess.DEVNULL)


def spawn_fast(argv, cwd, door_socket, socket_as_stdout):
    """Like start, with as little of the harness's own cost in the time as
    possible (posix_spawn, no pipes): for the start-up figure."""
    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0)]
    if socket_as_stdout:
        actions.append((os.POSIX_SPAWN_DUP2, door_socket.fileno(), 1))
    else:
        os.set_inheritable(door_socket.fileno(), True)
        actions.append((os.POSIX_SPAWN_DUP2, null, 1))
    actions.append((os.POSIX_SPAWN_DUP2, null, 2))
    here = os.getcwd()
    os.chdir(cwd)
    try:
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    finally:
        os.chdir(here)
        os.close(null)
    return pid


def reap(pid, kill=False):
    """Ends (if asked) and reaps a child started by spawn_fast."""
    if kill:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    os.waitpid(pid, 0)


def peak_memory(pid):
    """The peak resident set of a running process, in bytes. (Not the
    ru_maxrss of its end: that counts the harness's own pages, which the
    child held between fork and exec.)"""
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) * 1024


class Reader:
    """The caller's end of a connection: reads until an answer is complete."""

    def __init__(self, connection):
        self.connection = connection
        self.fd = connection.fileno() if hasattr(connection, "fileno") else connection
        self.received = bytearray()

    def read_some(self, timeout):
        """What arrives within timeout: None for nothing, b"" at the end."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        try:
            if isinstance(self.connection, socket.socket):
                return self.connection.recv(1 << 20)
            return os.read(self.fd, 1 << 20)
        except OSError:
            return b""

    def until(self, complete, what, start=None):
        """Reads until complete(bytes since start) holds; returns those bytes."""
        start = len(self.received) if start is None else start
        deadline = time.monotonic() + ANSWER_WAIT
        while not complete(bytes(self.received[start:])):
            left = deadline - time.monotonic()
            data = self.read_some(max(left, 0)) if left > 0 else None
            if not data:
                tail = bytes(self.received[-120:])
                raise RuntimeError("%s: no complete answer (%s); last bytes %r"
                                   % (what, "connection closed" if data == b"" else "timed out", tail))
            self.received += data
        return bytes(self.received[start:])


def median(values):
    return statistics.median(values)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


# ---------------------------------------------------------------- idle

def proc_counters(pid):
    """(CPU seconds, voluntary context switches) of a running process."""
    with open("/proc/%d/schedstat" % pid) as f:
        cpu = int(f.read().split()[0]) / 1e9
    with open("/proc/%d/status" % pid) as f:
        switches = int(re.search(r"voluntary_ctxt_switches:\s+(\d+)", f.read()).group(1))
    return cpu, switches


def idle_once(top, binary, terminal, seconds, results, key):
    try:
        idle_measure(top, binary, terminal, seconds, results, key)
    except Exception as error:  # reported in the table, not as a thread's traceback
        results.setdefault("errors", []).append("%s: %s" % (type(error).__name__, error))


def idle_measure(top, binary, terminal, seconds, results, key):
    """Starts the door, waits for its title, then types nothing for seconds:
    the CPU time and wake-ups of that wait."""
    work = Workdir(top)
    if terminal:
        master, slave = os.openpty()
        proc = subprocess.Popen([binary, work.door_sys()], cwd=work.path, stdin=slave, stdout=slave,
                                stderr=subprocess.DEVNULL, start_new_session=True,
                                env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        reader = Reader(master)
    else:
        caller, door = tcp_pair()
        proc = start([binary, work.door32(door.fileno())], work.path, door)
        door.close()
        reader = Reader(caller)
    try:
        reader.until(ends_with(TITLE_END), "idle title")
        cpu0, wake0 = proc_counters(proc.pid)
        begin = time.monotonic()
        end = begin + seconds
        while time.monotonic() < end:
            reader.read_some(min(0.2, max(end - time.monotonic(), 0)))
        cpu1, wake1 = proc_counters(proc.pid)
        elapsed = time.monotonic() - begin
        results[key] = ((cpu1 - cpu0), (wake1 - wake0) / elapsed)
    finally:
        proc.kill()
        proc.wait()
        if terminal:
            os.close(master)
        else:
            caller.close()


def measure_idle(top, cfg):
    """Every round of both sessions and both builds at once: an idle door
    spends the time asleep, so they do not disturb each other."""
    results, threads = {}, []
    builds = {"door": program("pentad"), "1ms": program("pentad", BUILD_1MS)}
    for round_ in range(cfg["rounds"]):
        for terminal in (False, True):
            for name, binary in builds.items():
                key = (terminal, name, round_)
                thread = threading.Thread(target=idle_once, daemon=True,
                                          args=(top, binary, terminal, cfg["idle_seconds"], results, key))
                thread.start()
                threads.append(thread)
    for thread in threads:
        thread.join()
    if "errors" in results:
        raise RuntimeError(results["errors"][0])
    figures = {}
    for terminal in (False, True):
        for name in builds:
            got = [results[(terminal, name, r)] for r in range(cfg["rounds"]) if (terminal, name, r) in results]
            if got:
                figures[(terminal, name)] = (median(c for c, _ in got), median(w for _, w in got))
    return figures


# ---------------------------------------------------------------- keys

def door_keys(top, cfg, nodelay):
    """The time from sending each key to having its whole answer, over a
    run of games; and the run's resource usage."""
    keys = game_keys() * cfg["games"]
    if cfg["key_limit"]:
        keys = keys[:cfg["key_limit"]]
    work = Workdir(top)
    caller, door = tcp_pair(nodelay)
    proc = start([program("pentad"), work.door32(door.fileno())], work.path, door)
    door.close()
    reader = Reader(caller)
    times = []
    try:
        reader.until(ends_with(TITLE_END), "title")
        for n, (key, complete) in enumerate(keys):
            begin = time.perf_counter()
            caller.send(key)
            reader.until(complete, "answer to key %d %r" % (n, key))
            times.append(time.perf_counter() - begin)
    finally:
        proc.kill()
        proc.wait()
        caller.close()
    return times


def echo_keys(top, cfg, nodelay):
    caller, door = tcp_pair(nodelay)
    proc = start([program("echo_server"), str(door.fileno())], top, door)
    door.close()
    reader = Reader(caller)
    times = []
    try:
        for n in range(cfg["echo_keys"]):
            begin = time.perf_counter()
            caller.send(b"k")
            reader.until(lambda answer: len(answer) >= 1, "echo %d" % n)
            times.append(time.perf_counter() - begin)
    finally:
        caller.close()
        proc.kill()
        proc.wait()
    return times


def measure_keys(top, cfg):
    """Median and 99th percentile of each round; the figures are the medians
    of the rounds. The door and its echo alternate, round by round."""
    figures = {}
    for nodelay in (False, True):
        rounds = {"door": [], "echo": []}
        for _ in range(cfg["rounds"]):
            for name, run in (("echo", echo_keys), ("door", door_keys)):
                times = run(top, cfg, nodelay)
                rounds[name].append((median(times), percentile(times, 0.99), len(times)))
        for name, got in rounds.items():
            figures[(nodelay, name)] = (median(m for m, _, _ in got), median(p for _, p, _ in got),
                                        got[0][2])
    return figures


# ---------------------------------------------------------------- system calls

SYSCALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
SENDS = {"sendto", "send", "sendmsg", "sendmmsg", "write", "writev", "pwrite64"}
RECEIVES = {"recvfrom", "recv", "recvmsg", "read", "readv"}


def count_calls(log, fd):
    """From an strace log: every system call, and the sends on the socket
    split at each key received (first the title's, then one count per key)."""
    calls = 0
    screens = [0]
    calls_per_screen = [0]
    for line in Path(log).read_text(errors="replace").splitlines():
        match = SYSCALL.match(line)
        if not match:
            continue
        name, args, result = match.groups()
        calls += 1
        calls_per_screen[-1] += 1
        first = args.split(",", 1)[0].strip()
        if first != str(fd):
            continue
        if name in SENDS:
            screens[-1] += 1
        elif name in RECEIVES and result == "1":
            screens.append(0)
            calls_per_screen.append(0)
    return calls, screens, calls_per_screen


def traced(top, argv_for, keys, screens_in=None):
    """Runs a program under strace through one game (and the key that ends
    the run); returns the counts and the bytes of every screen."""
    work = Workdir(top)
    log = work.path / "strace.log"
    fd, screens = played(work, argv_for, ["strace", "-f", "-qq", "-s", "0", "-o", str(log)], keys, screens_in)
    return count_calls(log, fd), screens


def played(work, argv_for, wrapper, keys, screens_in=None, title_end=TITLE_END):
    """Runs a program under the wrapper command through one game (and the
    key that ends the run); returns the door's descriptor and the bytes of
    every screen. With screens_in, an answer is complete at its length."""
    caller, door = tcp_pair(nodelay=True)  # the counts do not depend on it; the time does
    argv = list(wrapper) + argv_for(work, door)
    fd = door.fileno()
    proc = start(argv, work.path, door)
    door.close()
    reader = Reader(caller)
    screens = []
    try:
        exact = (lambda n: (lambda answer: len(answer) >= n))
        first = exact(len(screens_in[0])) if screens_in else ends_with(title_end)
        screens.append(reader.until(first, "title of %s" % argv[0]))
        for n, (key, complete) in enumerate(keys):
            caller.send(key)
            if screens_in:
                complete = exact(len(screens_in[n + 1]))
            screens.append(reader.until(complete, "answer %d of %s" % (n, argv[0])))
        caller.send(b"q")
        proc.wait(timeout=ANSWER_WAIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()
    return fd, screens


def measure_calls(top):
    keys = game_keys()

    def door_argv(work, door):
        return [program("pentad"), work.door32(door.fileno())]

    (calls, sends, per_screen), screens = traced(top, door_argv, keys)
    screen_file = Path(tempfile.mkdtemp(dir=top)) / "screens"
    screen_file.write_bytes(b"".join(len(s).to_bytes(4, "little") + s for s in screens))

    def replay_argv(work, door):
        return [program("replay"), str(door.fileno()), str(screen_file)]

    (ref_calls, ref_sends, ref_per_screen), ref_screens = traced(top, replay_argv, keys, screens)
    if ref_screens != screens:
        raise RuntimeError("the replay sent other bytes than the door")
    # The game's keys; the last one's answer is the title screen again.
    answers = sends[1:len(keys)]
    return dict(title=sends[0], answer_max=max(answers), answer_median=median(answers),
                game_sends=sum(sends), game_calls=calls,
                key_calls=median(per_screen[1:len(keys) + 1]),
                ref_title=ref_sends[0], ref_answer_max=max(ref_sends[1:len(keys)]),
                ref_game_sends=sum(ref_sends), ref_game_calls=ref_calls,
                ref_key_calls=median(ref_per_screen[1:len(keys) + 1]),
                screens=screen_file)


# ---------------------------------------------------------------- a game against the minimal door
#
# The minimal door (minimal_door.c) sends the door's bytes for the same keys
# with as little as a door can: one poll and one read a key, the art and
# the table read from the folder, the total saved under a lock with fsync
# and rename. Here the table holds only zeros, so that both save the game.
# Both are counted from main on, with every symbol bound at load time: the
# dynamic loader's work is the build's, not the door's (the release is
# static).

SAVING_BOARD = [0] * 10
SAVING_TITLE_END = b"\x1b[15;70H\x1b[1;32m0"


def calls_from_dropfile(log):
    """The system calls of an strace log from the dropfile's open on."""
    calls, counting = 0, False
    for line in Path(log).read_text(errors="replace").splitlines():
        match = SYSCALL.match(line)
        if not match:
            continue
        counting = counting or (match.group(1) in ("open", "openat") and 'DOOR32.SYS"' in match.group(2))
        calls += counting
    return calls


def callgrind_total(path):
    """The instructions a callgrind output file counts."""
    for line in Path(path).read_text().splitlines():
        if line.startswith(("totals:", "summary:")):
            return int(line.split()[1])
    raise RuntimeError("no total in %s" % path)


def minimal_door_game(top):
    keys = game_keys(SAVING_TITLE_END, high_score=True)
    saving = lambda: Workdir(top, board=SAVING_BOARD)

    def door_argv(work, door):
        return [program("pentad"), work.door32(door.fileno())]

    work = saving()
    log = work.path / "strace.log"
    trace = ["strace", "-f", "-qq", "-s", "256", "-o", str(log)]
    _, screens = played(work, door_argv, trace, keys, title_end=SAVING_TITLE_END)
    door_calls = calls_from_dropfile(log)
    answers = Path(tempfile.mkdtemp(dir=top)) / "answers"
    answers.write_bytes(b"".join(len(s).to_bytes(4, "little") + s for s in screens[1:len(keys)]))

    def minimal_argv(work, door):
        return [program("minimal_door"), work.door32(door.fileno()), str(answers)]

    work = saving()
    log = work.path / "strace.log"
    _, minimal_screens = played(work, minimal_argv, ["strace", "-f", "-qq", "-s", "256", "-o", str(log)],
                                keys, screens)
    if minimal_screens != screens:
        raise RuntimeError("the minimal door sent other bytes than the door")
    minimal_calls = calls_from_dropfile(log)

    def instructions(argv_for, screens_in):
        work = saving()
        out = work.path / "callgrind.out"
        played(work, argv_for, ["env", "LD_BIND_NOW=1", "valgrind", "-q", "--tool=callgrind", "--toggle-collect=main",
                                "--callgrind-out-file=%s" % out], keys, screens_in, SAVING_TITLE_END)
        return callgrind_total(out)

    return dict(calls=door_calls, ref_calls=minimal_calls,
                instructions=instructions(door_argv, None), ref_instructions=instructions(minimal_argv, screens))


def fill_minimal_door(table, g):
    table.row("system calls per game, from the dropfile (vs minimal door)", g["calls"], g["ref_calls"],
              ratio(g["calls"], g["ref_calls"]), "<= x1.1", yes(g["calls"] <= 1.1 * g["ref_calls"]))
    table.row("user instructions per game, from main (vs minimal door)", g["instructions"],
              g["ref_instructions"], ratio(g["instructions"], g["ref_instructions"]), "", "")


# ---------------------------------------------------------------- memory

def whole_game_memory(top, screen_file):
    """Peak resident set (bytes) of the door through a game, and of the
    replay of the same screens."""
    keys = game_keys()
    work = Workdir(top)
    caller, door = tcp_pair(nodelay=True)
    proc = start([program("pentad"), work.door32(door.fileno())], work.path, door)
    door.close()
    reader = Reader(caller)
    reader.until(ends_with(TITLE_END), "title")
    for n, (key, complete) in enumerate(keys):
        caller.send(key)
        reader.until(complete, "answer %d" % n)
    door_rss = peak_memory(proc.pid)  # back at the title screen, waiting
    caller.send(b"q")
    proc.wait(timeout=ANSWER_WAIT)
    caller.close()

    screens = Path(screen_file).read_bytes()
    lengths, at = [], 0
    while at < len(screens):
        n = int.from_bytes(screens[at:at + 4], "little")
        lengths.append(n)
        at += 4 + n
    caller, door = tcp_pair(nodelay=True)
    proc = start([program("replay"), str(door.fileno()), str(screen_file)], top, door)
    door.close()
    reader = Reader(caller)
    reader.until(lambda a: len(a) >= lengths[0], "replay title")
    for n, length in enumerate(lengths[1:]):
        caller.send(b"k")
        reader.until(lambda a, length=length: len(a) >= length, "replay answer %d" % n)
    replay_rss = peak_memory(proc.pid)
    caller.send(b"k")
    proc.wait(timeout=ANSWER_WAIT)
    caller.close()
    return door_rss, replay_rss


def title_memory(top, name_bytes):
    """Peak resident set (bytes) of the door showing the title screen with a
    name of name_bytes bytes in the first row of scores.dat (0: a short name)."""
    work = Workdir(top, first_name=b"N" * name_bytes if name_bytes else b"Bench")
    caller, door = tcp_pair()
    proc = start([program("pentad"), work.door32(door.fileno())], work.path, door)
    door.close()
    reader = Reader(caller)
    try:
        reader.until(ends_with(TITLE_END), "title with a name of %d bytes" % name_bytes)
        rss = peak_memory(proc.pid)
        caller.send(b"q")
        proc.wait(timeout=ANSWER_WAIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()
    return rss


def measure_memory(top, cfg, screen_file):
    game = [whole_game_memory(top, screen_file) for _ in range(cfg["rounds"])]
    figures = {"game": (median(d for d, _ in game), median(r for _, r in game))}
    for size in (0,) + tuple(cfg["name_sizes"]):
        figures[size] = median(title_memory(top, size) for _ in range(cfg["rounds"]))
    return figures


# ---------------------------------------------------------------- art

def art_file(top, size):
    """An art file of size bytes whose lines end with CR LF, so that what the
    caller receives is the file byte for byte."""
    line = b"\x1b[1;33m" + bytes(range(0xB0, 0xE0)) + b"\x1b[0;37m" + b"pentad " * 3 + b"\r\n"
    body = line * (size // len(line) + 1)
    cut = body.rfind(b"\r\n", 0, size) + 2
    path = Path(tempfile.mkdtemp(dir=top)) / ("art-%d.ans" % size)
    path.write_bytes(body[:cut])
    return path


def send_art(top, path, use_cat, small_buffers=False, reader_rate=None):
    """Seconds from the start of the sender to the last byte at the caller,
    and whether every byte arrived as it is in the file."""
    expected = path.read_bytes()
    work = Workdir(top)
    caller, door = tcp_pair(small_buffers=small_buffers)
    begin = time.perf_counter()
    if use_cat:
        proc = start(["cat", str(path)], work.path, stdout=door)
    else:
        proc = start([program("lintel_bench"), "sendfile", work.door32(door.fileno()), str(path)],
                     work.path, door)
    door.close()
    received = bytearray()
    deadline = time.monotonic() + (len(expected) / reader_rate * 3 + 30 if reader_rate else 60)
    try:
        while len(received) < len(expected) and time.monotonic() < deadline:
            if reader_rate:
                allowed = int(SLOW_READER_RATE * (time.perf_counter() - begin)) - len(received)
                if allowed <= 0:
                    time.sleep(0.05)
                    continue
                data = caller.recv(allowed)
            else:
                data = caller.recv(1 << 20)
            if not data:
                break
            received += data
        elapsed = time.perf_counter() - begin
        proc.wait(timeout=ANSWER_WAIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()
    return elapsed, bytes(received) == expected


def measure_art(top, cfg):
    figures = {}
    for size in cfg["art_sizes"]:
        path = art_file(top, size)
        runs = {"door": [], "cat": []}
        for _ in range(cfg["rounds"]):
            for name in ("cat", "door"):
                seconds, whole = send_art(top, path, name == "cat")
                if not whole:
                    raise RuntimeError("%s lost bytes of a %d-byte file" % (name, size))
                runs[name].append(path.stat().st_size / seconds)
        figures[size] = (median(runs["door"]), median(runs["cat"]))
    # The slow reader: every round of both senders at once, since the time
    # is the reader's.
    path = art_file(top, cfg["slow_bytes"])
    results, threads = {}, []
    for round_ in range(cfg["rounds"]):
        for name in ("cat", "door"):
            def one(name=name, round_=round_):
                results[(name, round_)] = send_art(top, path, name == "cat", True, SLOW_READER_RATE)
            thread = threading.Thread(target=one, daemon=True)
            thread.start()
            threads.append(thread)
    for thread in threads:
        thread.join()
    slow = {}
    for name in ("cat", "door"):
        got = [results[(name, r)] for r in range(cfg["rounds"])]
        slow[name] = (median(path.stat().st_size / s for s, _ in got), all(w for _, w in got))
    figures["slow"] = slow
    figures["slow_bytes"] = path.stat().st_size
    return figures


# ---------------------------------------------------------------- start-up

def startup_once(top, reference):
    work = Workdir(top)
    caller, door = tcp_pair()
    reader = Reader(caller)
    begin = time.perf_counter()
    if reference:
        pid = spawn_fast([program("one_byte")], work.path, door, True)
        complete = lambda answer: len(answer) >= 1
    else:
        pid = spawn_fast([program("pentad"), work.door32(door.fileno())], work.path, door, False)
        complete = ends_with(TITLE_END)
    try:
        reader.until(complete, "start-up")
        elapsed = time.perf_counter() - begin
    finally:
        door.close()
        reap(pid, kill=not reference)
        caller.close()
    return elapsed


def measure_startup(top, cfg):
    runs = {"door": [], "ref": []}
    for _ in range(cfg["rounds"]):
        runs["ref"].append(startup_once(top, True))
        runs["door"].append(startup_once(top, False))
    return median(runs["door"]), median(runs["ref"])


# ---------------------------------------------------------------- markup

def markup_cpu(top, kind, size, rounds):
    work = Workdir(top)
    done = subprocess.run([program("lintel_bench"), "markup", work.door_sys(), kind, str(size),
                           str(rounds)], cwd=work.path, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
                          timeout=300)
    return median(float(v) for v in done.stderr.split())


def measure_markup(top, cfg):
    return {(kind, size): markup_cpu(top, kind, size, cfg["rounds"])
            for size in cfg["markup_sizes"] for kind in ("colour", "plain")}


# ---------------------------------------------------------------- the table

class Table:
    def __init__(self):
        self.rows = []
        self.failed = []

    def row(self, figure, value, reference, ratio, target, met):
        self.rows.append((figure, value, reference, ratio, target, met))

    def missing(self, section, error):
        self.failed.append((section, error))
        self.rows.append((section, "no figure", "", "", "", "error"))

    def print(self, out=sys.stdout):
        head = ("figure", "pentad", "reference", "ratio", "target", "met")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(6)]
        line = lambda r: "  ".join(str(c).ljust(w) if i in (0, 4) else str(c).rjust(w)
                                   for i, (c, w) in enumerate(zip(r, widths))).rstrip()
        print(line(head), file=out)
        print("  ".join("-" * w for w in widths), file=out)
        for r in self.rows:
            print(line(r), file=out)
        for section, error in self.failed:
            print("error in %s: %s" % (section, error), file=out)


def ms(seconds):
    return "%.3f ms" % (seconds * 1e3)


def ratio(a, b):
    return "x%.3g" % (a / b) if b else "x-"


def yes(condition):
    return "yes" if condition else "NO"


def fill_idle(table, figures, seconds):
    for terminal, session in ((False, "socket"), (True, "terminal")):
        door, loop = figures.get((terminal, "door")), figures.get((terminal, "1ms"))
        if not door or not loop:
            table.missing("idle, %s session" % session, "no round finished")
            continue
        if loop[1] < 100:  # else the reference is no reference
            table.missing("idle, %s session" % session, "the 1 ms build woke only %.1f times a second:"
                          " does PENTAD_BENCH_POLL_EVERY_MILLISECOND still give its idle wait?" % loop[1])
            continue
        table.row("idle %s session, wake-ups/s" % session, "%.2f /s" % door[1], "%.1f /s" % loop[1],
                  ratio(door[1], loop[1]), "<= 1.1 /s", yes(door[1] <= 1.1))
        table.row("idle %s session, CPU in %g s" % (session, seconds), ms(door[0]), ms(loop[0]),
                  ratio(door[0], loop[0]), "<= x0.01", yes(door[0] <= loop[0] / 100))


def fill_keys(table, figures):
    for nodelay, how in ((False, "Nagle on"), (True, "TCP_NODELAY")):
        door, echo = figures[(nodelay, "door")], figures[(nodelay, "echo")]
        table.row("key's whole answer, %s, median (%d keys)" % (how, door[2]), ms(door[0]),
                  ms(echo[0]), ratio(door[0], echo[0]), "<= x3", yes(door[0] <= 3 * echo[0]))
        table.row("key's whole answer, %s, 99th percentile" % how, ms(door[1]), ms(echo[1]),
                  ratio(door[1], echo[1]), "", "")


def fill_calls(table, c):
    table.row("sends, title screen", c["title"], c["ref_title"], ratio(c["title"], c["ref_title"]),
              "<= 3", yes(c["title"] <= 3))
    table.row("sends, a key's answer in a game (the most)", c["answer_max"], c["ref_answer_max"],
              ratio(c["answer_max"], c["ref_answer_max"]), "<= 1", yes(c["answer_max"] <= 1))
    table.row("sends per game", c["game_sends"], c["ref_game_sends"],
              ratio(c["game_sends"], c["ref_game_sends"]), "", "")
    table.row("system calls per key's answer (median)", c["key_calls"], c["ref_key_calls"],
              ratio(c["key_calls"], c["ref_key_calls"]), "", "")
    table.row("system calls per game", c["game_calls"], c["ref_game_calls"],
              ratio(c["game_calls"], c["ref_game_calls"]), "", "")


def fill_art(table, figures):
    for size in (s for s in figures if isinstance(s, int)):
        door, cat = figures[size]
        table.row("art %s to a full-speed reader (vs cat)" % human(size), "%.1f MB/s" % (door / 1e6),
                  "%.1f MB/s" % (cat / 1e6), ratio(door, cat), ">= x0.25", yes(door >= cat / 4))
    slow = figures["slow"]
    door, cat = slow["door"], slow["cat"]
    table.row("art %s to a %d B/s reader, every byte" % (human(figures["slow_bytes"]), SLOW_READER_RATE),
              "%.0f B/s%s" % (door[0], "" if door[1] else " LOST"),
              "%.0f B/s%s" % (cat[0], "" if cat[1] else " LOST"), ratio(door[0], cat[0]),
              "all bytes", yes(door[1]))


def fill_startup(table, figures):
    door, ref = figures
    table.row("start-up, exec to title's last byte", ms(door), ms(ref), ratio(door, ref), "", "")


def fill_memory(table, figures, sizes):
    door, replay = figures["game"]
    table.row("peak memory, whole game (vs replay)", human(door), human(replay), ratio(door, replay), "", "")
    base = figures[0]
    for size in sizes:
        per_byte = (figures[size] - base) / size
        long_name = size == max(sizes)
        table.row("peak memory, title with a %s name, per byte" % human(size), human(figures[size]),
                  human(base) + " (short)", "%.2f B/B" % per_byte, "<= 3 B/B" if long_name else "",
                  yes(per_byte <= 3) if long_name else "")


def fill_markup(table, figures, sizes):
    for size in sizes:
        colour, plain = figures[("colour", size)], figures[("plain", size)]
        table.row("markup CPU, %s of colour words (vs plain)" % human(size), ms(colour), ms(plain),
                  ratio(colour, plain), "<= x2", yes(colour <= 2 * plain))
    small, large = (figures[("colour", s)] for s in sizes)
    times = large / small
    table.row("markup CPU, colour %s vs %s" % (human(sizes[1]), human(sizes[0])), ms(large), ms(small),
              ratio(large, small), "<= x4", yes(times <= 4))


def human(size):
    for unit, scale in (("MB", 1 << 20), ("KB", 1 << 10)):
        if size >= scale:
            return "%g %s" % (round(size / scale, 1), unit)
    return "%d B" % size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--short", action="store_true", help="every row once on small sizes")
    parser.add_argument("--no-build", action="store_true", help="use the programs already in build/bench")
    args = parser.parse_args()
    cfg = SHORT if args.short else FULL
    jobs = min(os.cpu_count() or 2, 8)
    started = time.monotonic()
    if not args.no_build:
        build(jobs)
    for tool in ("strace", "valgrind"):
        if not shutil.which(tool):
            print("%s is missing: run scripts/install-deps.sh" % tool, file=sys.stderr)

    table = Table()
    top = tempfile.mkdtemp(prefix="pentad-bench-")
    try:
        sections = [
            ("idle", lambda: fill_idle(table, measure_idle(top, cfg), cfg["idle_seconds"])),
            ("key answers", lambda: fill_keys(table, measure_keys(top, cfg))),
            ("system calls and memory", lambda: calls_and_memory(table, top, cfg)),
            ("a game against the minimal door", lambda: fill_minimal_door(table, minimal_door_game(top))),
            ("art", lambda: fill_art(table, measure_art(top, cfg))),
            ("start-up", lambda: fill_startup(table, measure_startup(top, cfg))),
            ("markup", lambda: fill_markup(table, measure_markup(top, cfg), cfg["markup_sizes"])),
        ]
        for name, run in sections:
            try:
                run()
            except Exception as error:  # one section's failure leaves the others' figures
                table.missing(name, "%s: %s" % (type(error).__name__, error))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    mode = "short run, figures not meaningful" if args.short else "medians of %d rounds" % cfg["rounds"]
    print("pentad benchmarks (%s; %.0f s)" % (mode, time.monotonic() - started))
    table.print()
    return 1 if table.failed else 0


def calls_and_memory(table, top, cfg):
    calls = measure_calls(top)
    fill_calls(table, calls)
    fill_memory(table, measure_memory(top, cfg, calls["screens"]), cfg["name_sizes"])


if __name__ == "__main__":
    sys.exit(main())
