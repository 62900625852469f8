"""The caller hangs up at each kind of prompt: the program ends by itself
with exit status 0 and leaves scores.dat as it was (or as the game over
just wrote it)."""

import fcntl
import os
import signal
import socket
import struct
import termios
import time

import pytest

from support import dropfiles, player, program, rules

BEFORE = b"".join(b"Row %d\n%d\n" % (i, 100 - 10 * i) for i in range(10))

# Keys from the first roll prompt that lead to the prompt (at the start of
# a run the dice are 0, so the game over comes with a total of 30).
TO_PROMPT = {
    "roll": [],
    "keep": [b" "],
    "score": [b"x", b"x", b"x"],
    "game over": [b"x", b"x", b"x", b"D", b"Q"],
}


def hang_up_and_check(caller, workdir, expected_file):
    caller.hang_up()
    assert caller.wait_exit() == 0
    assert (workdir / "scores.dat").read_bytes() == expected_file


@pytest.mark.parametrize("transport", ["door host", "pty"])
@pytest.mark.parametrize("prompt", ["title"] + list(TO_PROMPT))
def test_hang_up(launch, workdir, transport, prompt):
    (workdir / "scores.dat").write_bytes(BEFORE)
    if transport == "door host":
        caller = launch.door_host(workdir, alias="Leaver")
    else:
        dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Leaver")
        caller = launch.pty(workdir, [dropfile.name])
    if prompt == "title":
        caller.wait_title()
        hang_up_and_check(caller, workdir, BEFORE)
        return
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TO_PROMPT[prompt]:
        checker.press(key)
    expected = BEFORE
    if prompt == "game over":
        table, went_in = rules.insert(rules.parse_table(BEFORE), b"Leaver", 30)
        assert went_in
        expected = rules.table_bytes(table, program.LINE_END)
        caller.wait_bytes(player.HIGH_SCORE)
    hang_up_and_check(caller, workdir, expected)


def assert_terminal_cooked(caller):
    lflag = termios.tcgetattr(caller.read_fd)[3]
    assert lflag & termios.ICANON and lflag & termios.ECHO, "the terminal is left raw"


@pytest.mark.parametrize("key", [b"\x03", b"\x1c"], ids=["Ctrl-C", "Ctrl-backslash"])
def test_the_consoles_signal_keys_end_the_run_cleanly(launch, workdir, key):
    program.skip_without_terminal()
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    caller.send(key)
    assert caller.wait_exit() == 0
    assert_terminal_cooked(caller)


def test_ctrl_z_at_the_console_is_a_key_not_a_stop(launch, workdir):
    program.skip_without_terminal()
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    # No suspend character while the door runs: under a shell with job
    # control Ctrl-Z would otherwise stop the door with the terminal raw.
    assert termios.tcgetattr(caller.read_fd)[6][termios.VSUSP] in (0, b"\x00")
    caller.send(b"\x1a")  # the title screen ignores it, and the run goes on
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert_terminal_cooked(caller)


# ---------------------------------------------------------------- every way, every place
#
# Each way a caller can go, at each place the door may be when it happens;
# the run ends by itself with exit status 0, well within the bound (a bound
# against hanging on, not a measurement of speed). Mid-art, the caller has
# stopped reading while a board far larger than every buffer on the way is
# sent, so the door is waiting to send when the caller goes.

WAYS = {
    "door host": ["close", "half-close", "reset"],
    "pty": ["terminal close", "SIGHUP"],
}
PLACES = ["title", "roll", "keep", "score", "game over", "mid-art"]
HANG_UP_BOUND = 2.0 * program.SLOW
ART_LINES = 100000   # 8 MB: more than a socket's buffers on both sides hold


def big_board():
    return b"".join(b"\x1b[1;37mART LINE %06d %s\r\n" % (i, b"=" * 56) for i in range(ART_LINES))


def wait_until_stalled(caller):
    """Reads nothing more and waits until the bytes waiting for the caller
    stop growing: the door is then stuck sending."""
    last, steady = -1, 0
    deadline = time.monotonic() + program.WAIT
    while steady < 3 and time.monotonic() < deadline:
        time.sleep(0.1)
        waiting = struct.unpack("i", fcntl.ioctl(caller.read_fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        steady = steady + 1 if waiting == last else 0
        last = waiting
    assert steady >= 3, "%s: the door never stopped sending" % caller.label


def go(caller, way):
    if way in ("close", "terminal close"):
        caller.hang_up()
    elif way == "half-close":
        caller.read_fd.shutdown(socket.SHUT_WR)
    elif way == "reset":
        # No lingering: the connection is reset rather than closed.
        caller.read_fd.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        caller.hang_up()
    elif way == "SIGHUP":
        os.kill(caller.proc.pid, signal.SIGHUP)


def ended_within(caller, bound):
    """The exit status, once the program has ended without the caller reading
    anything more; fails when it is still running after bound seconds."""
    deadline = time.monotonic() + bound
    while caller.proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.02)
    assert caller.proc.poll() is not None, "%s: still running %.0f s after the caller went" % (caller.label, bound)
    return caller.proc.returncode


CASES = [pytest.param(transport, way, place, id="%s-%s" % (way, place))
         for transport, ways in WAYS.items() for way in ways for place in PLACES]


@pytest.mark.parametrize("transport,way,place", CASES)
def test_every_way_of_going_ends_the_run(launch, workdir, transport, way, place):
    if (way, place) == ("half-close", "mid-art") and program.TARGET == "windows-x86":
        # Seen both ways under Wine, ending about when the bound does.
        pytest.skip("windows-x86: a half-close mid-art reaches the program through the door host's "
                    "relay, which under Wine passes it on only about as late as the bound")
    if transport == "pty" and program.TARGET == "windows-x86":
        pytest.skip("windows-x86: the console is a pipe from the Windows-side launcher, "
                    "with no terminal to close and no POSIX signals")
    (workdir / "scores.dat").write_bytes(BEFORE)
    if place == "mid-art":
        (workdir / "pentad.ans").write_bytes(big_board())
    if transport == "door host":
        caller = launch.door_host(workdir, alias="Leaver", receive_buffer=4096)
    else:
        dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Leaver")
        caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    expected = BEFORE
    if place == "mid-art":
        caller.send(b"1")
        caller.wait_bytes(b"ART LINE 000000")
        wait_until_stalled(caller)
    elif place != "title":
        checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
        for key in TO_PROMPT[place]:
            checker.press(key)
        if place == "game over":
            table, _ = rules.insert(rules.parse_table(BEFORE), b"Leaver", 30)
            expected = rules.table_bytes(table, program.LINE_END)
            caller.wait_bytes(player.HIGH_SCORE)
    go(caller, way)
    assert ended_within(caller, HANG_UP_BOUND) == 0
    assert (workdir / "scores.dat").read_bytes() == expected
