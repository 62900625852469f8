"""Nothing on the sysop's side holds a caller's door: a sysop's terminal
that nobody reads, an ending signal inside a send (a second one while the
first one's handler sends, or a first one while the door's own send is
under way), a FIFO where the door expects a file, and a caller who reads a
pipe so slowly that no page of it frees in the door's 30-second wait."""

import os
import select
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from support import dropfiles, events, launchers, player, program
from support.callers import Caller, read_raw
from support.events import CLEAR
from support.title import board_bytes, sent_art, write_long_title, write_title_art


def skip_on_windows(why):
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: " + why)


# ------------------------------------------------ a sysop's terminal nobody reads

ROUNDS = 12


def test_a_sysops_terminal_that_nobody_reads_never_holds_the_caller(workdir):
    skip_on_windows("a Windows BBS gives its door a console, which takes the sysop's copy at once")
    # A DOOR32.SYS session whose standard output, the sysop's copy, is a
    # terminal whose screen nobody reads: it fills after a few screens.
    bbs, client = launchers.tcp_pair()
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", bbs.fileno(), minutes=3)
    master, slave = os.openpty()
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(program.command(["DOOR32.SYS"]), cwd=workdir, pass_fds=[bbs.fileno()],
                            stdin=subprocess.DEVNULL, stdout=slave, stderr=stderr, start_new_session=True)
    os.close(slave)
    bbs.close()
    caller = Caller(proc, client, client.sendall, client.close, close_fds=[client, master, stderr],
                    label="socket, sysop's terminal unread", stderr=stderr, hang_up_ends_reading=True)
    try:
        player.quit_games(caller, ROUNDS)
        # Then the caller hangs up: the door notices it at the title screen.
        caller.hang_up()
        assert caller.wait_exit() == 0
    finally:
        caller.close()


# ------------------------------------------------ signals inside a send

DEFAULT_BOARD = board_bytes([(b"No One!", 0)] * 10)

SIGNALS_IN_SENDS = os.path.join(os.path.dirname(program.BINARY), "signals_in_sends.so")


def drain(sock):
    """Everything the socket holds now."""
    data = b""
    while select.select([sock], [], [], 0.2)[0]:
        piece = sock.recv(1 << 20)
        if not piece:
            break
        data += piece
    return data


def start_with_signals_in_sends(workdir, env=None, preload=True):
    """The door on a socket pair, with the library that brings a signal
    inside a send in front of it (unless not preload); returns it and the
    caller's end."""
    skip_on_windows("no POSIX signals")
    if preload and (program.RUNNER or not os.path.exists(SIGNALS_IN_SENDS)):
        pytest.skip("%s: the door is linked statically, so no library can be put in front of its sends"
                    % program.TARGET)
    door, caller = socket.socketpair()
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", door.fileno())
    env = dict(os.environ, **(env or {}))
    if preload:
        env["LD_PRELOAD"] = SIGNALS_IN_SENDS
    if preload and program.SANITIZERS:
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    proc = subprocess.Popen(program.command(["DOOR32.SYS"]), cwd=workdir, pass_fds=[door.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
    door.close()
    return proc, caller


def read_to_the_end(caller, received):
    caller.settimeout(program.WAIT)
    while True:
        piece = caller.recv(1 << 20)
        if not piece:
            return received
        received += piece


def assert_start_of(received, expected):
    assert received == expected[:len(received)], "bytes repeated or lost from byte %d on" % next(
        i for i in range(len(received)) if received[i] != expected[i])


def art_of_short_lines(workdir):
    """A title of 40,000 short art lines, each gathered before it is sent."""
    return write_title_art(workdir, [b"\x1b[0;3%dm%05d art" % (n % 8, n) for n in range(40000)])


# Titles far more than the connection holds, and the signals that come
# while the door waits to send the rest: art lines each longer than the
# gathering buffer, which leave from where they are, with a SIGTERM inside
# the SIGHUP handler's send (the library in front of the door sees to
# that); and short art lines, which leave from the buffer, with a SIGHUP
# alone.
STALLED_SENDS = {
    "long art lines, a second signal in the handler's send": (write_long_title, True),
    "art of short lines, one signal": (art_of_short_lines, False),
}


@pytest.mark.parametrize("case", list(STALLED_SENDS))
def test_an_ending_signal_during_a_stalled_send_sends_nothing_twice(workdir, case):
    title, second_signal = STALLED_SENDS[case]
    expected = title(workdir)
    proc, caller = start_with_signals_in_sends(workdir, preload=second_signal)
    try:
        # The title is far more than the connection holds: the door waits
        # to send the rest. Stopped, with the connection emptied, it has
        # room for what its SIGHUP handler sends.
        received = b""
        deadline = time.monotonic() + program.WAIT
        while len(received) < 100000 and time.monotonic() < deadline:
            if select.select([caller], [], [], 0.5)[0]:
                received += caller.recv(65536)
        time.sleep(1)  # the door fills the connection again, and waits
        os.kill(proc.pid, signal.SIGSTOP)
        received += drain(caller)
        before_signals = len(received)
        os.kill(proc.pid, signal.SIGHUP)
        os.kill(proc.pid, signal.SIGCONT)
        assert proc.wait(timeout=program.WAIT) == 0
        received = read_to_the_end(caller, received)
        assert len(received) > before_signals, "the handler sent nothing of what was left"
        assert_start_of(received, expected)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()


def test_a_hang_up_inside_the_first_send_sends_nothing_twice(workdir):
    # SIGHUP comes while the title's send is under way: which of its bytes
    # went is not yet counted, so the handler sends none of them again.
    proc, caller = start_with_signals_in_sends(workdir, {"PENTAD_SIGHUP_IN_FIRST_SEND": "1"})
    try:
        assert proc.wait(timeout=program.WAIT) == 0
        assert read_to_the_end(caller, b"") == CLEAR + sent_art((workdir / "menu.ans").read_bytes()) + DEFAULT_BOARD
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()


# ------------------------------------------------ FIFOs where files belong

def play_to_the_end(caller):
    """A game quit at once, then a quit from the title; whether the
    game-over screen told of a high score."""
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in (b"x", b"x", b"x", b"D", b"Q"):  # a total of 30, as test_scores_faults
        checker.press(key)
    shown = checker.after_game_over()
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    return shown


def dropfile_fifo(launch, workdir):
    os.mkfifo(workdir / "DOOR.SYS")
    caller = launch.pipes(workdir, ["DOOR.SYS"])
    assert caller.wait_exit() == 0
    assert bytes(caller.raw) == b"Error opening dropfile!" + program.LINE_END


def title_art_fifo(launch, workdir):
    os.unlink(workdir / "menu.ans")
    os.mkfifo(workdir / "menu.ans")
    caller = launch.local(workdir, [dropfiles.write_door_sys(workdir / "DOOR.SYS").name])
    caller.wait_title()
    assert bytes(caller.raw).startswith(events.CLEAR + DEFAULT_BOARD)
    play_to_the_end(caller)


def board_art_fifo(launch, workdir):
    os.unlink(workdir / "pentad.ans")
    os.mkfifo(workdir / "pentad.ans")
    caller = launch.local(workdir, [dropfiles.write_door_sys(workdir / "DOOR.SYS").name])
    caller.wait_title()
    start = len(caller.raw)
    caller.send(b"1")
    caller.wait_bytes(events.ROLL_PROMPT.encode(), start=start)
    # The cleared screen gets the prompt at once: no art in between.
    after = bytes(caller.raw[start:])
    assert after.startswith(events.CLEAR + b"\x1b[")
    assert sent_art((program.ART_DIR / "pentad.ans").read_bytes())[:40] not in after
    caller.send(b"Q")
    caller.wait_bytes(player.GAME_OVER, start=start)
    caller.send(b" ")
    caller.wait_title(start=start)
    caller.send(b"q")
    assert caller.wait_exit() == 0


def scores_fifo(launch, workdir):
    os.mkfifo(workdir / "scores.dat")
    caller = launch.local(workdir, [dropfiles.write_door_sys(workdir / "DOOR.SYS").name])
    caller.wait_title()
    assert bytes(caller.raw).endswith(DEFAULT_BOARD)
    # The total beats every default row, but nothing can be saved: no high
    # score is told of, and the FIFO is neither written nor replaced.
    assert not play_to_the_end(caller)
    assert (workdir / "scores.dat").is_fifo()
    # Under Wine the FIFO's status reads as a file's, so the save takes its
    # lock before the open finds it is none; nothing else is made.
    left = sorted(p.name for p in workdir.iterdir() if p.name.startswith("scores.dat"))
    assert left in (["scores.dat"], ["scores.dat", "scores.dat.lock"] if program.TARGET == "windows-x86" else None)


FIFOS = {
    "DOOR.SYS": dropfile_fifo,
    "menu.ans": title_art_fifo,
    "pentad.ans": board_art_fifo,
    "scores.dat": scores_fifo,
}


@pytest.mark.parametrize("name", list(FIFOS))
def test_a_fifo_where_a_file_belongs_is_a_file_that_cannot_be_opened(launch, workdir, name):
    # Under Wine the FIFO in the folder is a pipe to the Windows build, as a
    # named pipe would be; a device name cannot stand for these four names.
    FIFOS[name](launch, workdir)


# ------------------------------------------------ a pipe read very slowly

PAGE = 4096
PIPE_HOLDS = 16 * PAGE        # a Linux pipe's buffer
SLOW_READ = 100               # bytes a second: a page takes some 41 seconds
SLOW_FOR = 45                 # longer than the door's 30-second wait, and than a page takes


def title_just_past_a_full_pipe(workdir):
    """A title art whose title screen is a little more than a pipe holds;
    returns the title's bytes."""
    base = len(write_title_art(workdir, []))
    size = PIPE_HOLDS + PAGE // 2 - base - 2
    return write_title_art(workdir, [bytes(65 + i % 26 for i in range(size))])


@pytest.mark.slow
def test_a_pipe_reader_taking_less_than_a_page_in_thirty_seconds_gets_every_byte(launch, workdir):
    skip_on_windows("a console session writes the Windows console, which takes every byte at once")
    expected = title_just_past_a_full_pipe(workdir)
    caller = launch.pipes(workdir, [dropfiles.write_door_sys(workdir / "DOOR.SYS").name])
    time.sleep(2 * program.SLOW)  # the pipe is full by now, the door waits
    # A reader who takes a little every second: the door's queue shrinks,
    # although no page of the pipe frees for over 30 seconds.
    started = time.monotonic()
    while time.monotonic() - started < SLOW_FOR:
        if select.select([caller.read_fd], [], [], 0)[0]:
            caller.raw += os.read(caller.read_fd, SLOW_READ)
        time.sleep(1)
    got = read_raw(caller, len(expected), timeout=program.WAIT)
    assert len(got) == len(expected), "%d of %d bytes came" % (len(got), len(expected))
    assert got == expected
    caller.send(b"q")
    assert caller.wait_exit() == 0
