"""What reaches the game as keys, and what the door leaves behind on the
handles it was given: a DOOR32.SYS for a caller at the console, a DOOR32.SYS
naming descriptor 0, a socket handed over by a BBS, keys the terminal sends
that the door does not know, and telnet commands from the client."""

import os
import signal
import socket
import struct
import subprocess
import termios
import time

import pytest

from support import dropfiles, launchers, player, program, telnet_client
from support.deadlines import faketime_env
from support.launchers import finish, non_blocking, read_until, start_on

IAC, SB, SE, NOP, AYT, NAWS = 255, 250, 240, 241, 246, 31
RUN_OUT = b"\x1b[1;31mSorry, you've run out of time!\x1b[0;37m\r\n"
LINUX = program.TARGET != "windows-x86"


def urgent_in_line(sock):
    return sock.getsockopt(socket.SOL_SOCKET, socket.SO_OOBINLINE) != 0


# ---------------------------------------------------------------- the console

def test_door32_without_a_socket_reads_the_console_key_by_key(launch, workdir):
    # Line 2 = -1: the caller sits at the local console. The keyboard is
    # raw as for a DOOR.SYS: "q" alone, without Enter and without echo,
    # ends the run, and the terminal is as before afterwards.
    dropfile = dropfiles.write_door32_sys(workdir / "DOOR32.SYS", -1)
    caller = launch.local(workdir, [dropfile.name])
    caller.wait_title()
    shown = len(caller.raw)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b"", "echoed or shown after q: %r" % bytes(caller.raw[shown:])


@pytest.mark.skipif(not LINUX, reason="windows-x86: the local console is a pipe, with no terminal modes")
def test_door32_without_a_socket_makes_the_terminal_raw_and_restores_it(workdir):
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", -1)
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    process = start_on(workdir, ["DOOR32.SYS"], stdin=slave, stdout=slave)
    try:
        screen = read_until(master, b"\x1b[15;70H")
        assert b"\x1b[15;70H" in screen, screen[-200:]
        raw = termios.tcgetattr(slave)
        assert raw[3] & (termios.ECHO | termios.ICANON) == 0
        os.write(master, b"q")
        assert finish(process) == 0
        assert termios.tcgetattr(slave)[:6] == before[:6]
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
        os.close(slave)


# ---------------------------------------------------------------- descriptor 0

@pytest.mark.skipif(not LINUX, reason="windows-x86: a Windows handle is no descriptor 0")
@pytest.mark.parametrize("kind", ["pipe", "pty"])
def test_descriptor_0_that_is_no_socket_stays_blocking(workdir, kind):
    # A DOOR32.SYS written for a local session names descriptor 0: the BBS's
    # own standard input, which the BBS reads again after the door.
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", 0)
    if kind == "pipe":
        given, keep = os.pipe()  # the BBS keeps the write end
    else:
        keep, given = os.openpty()
    try:
        assert not non_blocking(given)
        process = start_on(workdir, ["DOOR32.SYS"], stdin=given, stdout=subprocess.DEVNULL)
        assert finish(process) == 0
        assert not non_blocking(given), "the door left the %s on descriptor 0 non-blocking" % kind
    finally:
        os.close(keep)
        os.close(given)


@pytest.mark.skipif(not LINUX, reason="windows-x86: a Windows handle is no descriptor 0")
@pytest.mark.parametrize("dropfile", ["DOOR32.SYS", "pentad.ini"])
def test_a_session_on_descriptor_0_sends_on_descriptor_0(workdir, dropfile):
    # A DOOR32.SYS naming 0, or a dropfile the door does not know (which
    # leaves the socket at 0 and grants no time): the caller at the far end
    # of a socket on descriptor 0 gets what standard output gets.
    if dropfile == "DOOR32.SYS":
        dropfiles.write_door32_sys(workdir / dropfile, 0)
        wanted = b"\x1b[15;70H"  # the last row of the title board
    else:
        wanted = RUN_OUT
    door_end, caller_end = socket.socketpair()
    try:
        process = start_on(workdir, [dropfile], stdin=door_end.fileno())
        door_end.close()
        got = read_until(caller_end, wanted)
        assert wanted in got, got[-200:]
        if dropfile == "DOOR32.SYS":
            caller_end.sendall(b"q")
        local = process.stdout.read()
        assert finish(process) == 0
        assert got in local, "the caller got what standard output did not"
    finally:
        caller_end.close()
        if process.stdout:
            process.stdout.close()


# ---------------------------------------------------------------- the BBS's socket



WAYS_OUT = ["q", "session time", "hang-up", "reset", "SIGTERM", "SIGHUP", "SIGINT",
            pytest.param("inactivity", marks=pytest.mark.clock)]


@pytest.mark.skipif(not LINUX, reason="windows-x86: Winsock cannot read a socket's mode back")
@pytest.mark.parametrize("way_out", WAYS_OUT)
def test_the_bbs_gets_its_socket_back_in_its_modes(workdir, way_out):
    # The BBS hands its connection over blocking, urgent data apart, and
    # goes on using it after the door: whichever way the run ends, the
    # socket is so again. The test holds the same socket as the BBS does
    # and looks at its modes.
    env = faketime_env(400) if way_out == "inactivity" else None
    bbs, client = launchers.tcp_pair()
    fd = bbs.fileno()
    os.set_inheritable(fd, True)
    minutes = 0 if way_out == "session time" else 60
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", fd, minutes=minutes)
    assert not non_blocking(fd)  # handed over blocking, as a BBS does
    process = start_on(workdir, ["DOOR32.SYS"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, pass_fds=(fd,), env=env)
    try:
        wanted = RUN_OUT if way_out == "session time" else b"\x1b[15;70H"
        got = read_until(client, wanted)
        assert wanted in got, got[-200:]
        if way_out != "session time":
            # Waiting for a key now: the door has made the socket
            # non-blocking, with urgent data in line.
            assert non_blocking(fd) and urgent_in_line(bbs)
        if way_out == "q":
            client.sendall(b"q")
        elif way_out == "hang-up":
            client.close()
        elif way_out == "reset":  # the door's next read fails with an error
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            client.close()
        elif way_out.startswith("SIG"):
            process.send_signal(getattr(signal, way_out))
        assert finish(process) == 0
        assert not non_blocking(fd), "the BBS's socket was left non-blocking after %s" % way_out
        assert not urgent_in_line(bbs), "the BBS's socket was left with urgent data in line after %s" % way_out
    finally:
        bbs.close()
        client.close()


@pytest.mark.skipif(LINUX, reason="%s: the test above looks at the socket itself" % program.TARGET)
@pytest.mark.parametrize("way_out", ["q", "session time"])
def test_the_bbs_gets_its_winsock_socket_back_in_its_modes(workdir, tmp_path, way_out):
    # The Windows-side launcher hands its own blocking socket, urgent data
    # apart, to the door, as a BBS does, and once the door has ended writes
    # what modes it finds the socket in.
    report = tmp_path / "socket-mode"
    minutes = 0 if way_out == "session time" else 60
    host = launchers.start_host(workdir, "--alias", "Tester", "--minutes", minutes,
                                env={"PENTAD_LAUNCH_SOCKET_MODE": str(report)})
    sock = telnet_client.connect(host.port)
    caller = host.caller(sock, close_fds=[sock, host.stdout])
    try:
        if way_out == "q":
            caller.wait_title()
            caller.send(b"q")
        assert caller.wait_exit() == 0
        assert report.read_text() == "blocking, urgent data apart"
    finally:
        caller.close()


# ---------------------------------------------------------------- console keys

# Keys whose bytes hold a menu choice ("1" or "q") but which the door does not
# know: Ctrl-Up, Shift-F1, F1 of older terminals, Ctrl-Home.
UNKNOWN_KEYS = {
    "Ctrl-Up": b"\x1b[1;5A",
    "Shift-F1": b"\x1b[1;2P",
    "old F1": b"\x1b[11~",
    "Ctrl-Home": b"\x1b[1;5H",
}


@pytest.mark.skipif(not LINUX, reason="windows-x86: the console keys are read as key events there")
@pytest.mark.parametrize("key", UNKNOWN_KEYS)
def test_an_unknown_terminal_key_is_no_menu_choice(launch, workdir, key):
    # At the title "1" starts a game and "q" ends the run: the digits and
    # letters inside these keys are neither. The q after them ends the run.
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    shown = len(caller.raw)
    caller.send(UNKNOWN_KEYS[key] + b"q")
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b"", "the key did something: %r" % bytes(caller.raw[shown:])


# ---------------------------------------------------------------- telnet commands

def test_telnet_keepalives_answer_no_keep_question(launch, workdir):
    # IAC NOP and IAC AYT before every answer: had they been keys, they
    # would have answered the keep questions "no" and the turn would roll
    # again; kept all five, the turn goes straight to the score prompt.
    caller = launch.door_host(workdir)
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    checker.press(b" ")
    for _ in range(5):
        caller.send(bytes([IAC, NOP, IAC, AYT]))
        checker.press(b"y")
    assert checker.game.expect[0] == "score"
    assert caller.events[checker.index].kind == "score"


def test_a_window_size_of_49_columns_is_no_menu_choice(launch, workdir):
    # A client's window-size report, 49 columns (the byte "1") by 25 rows,
    # then q: the run ends without a game.
    caller = launch.door_host(workdir)
    caller.wait_title()
    shown = len(caller.raw)
    caller.send(bytes([IAC, SB, NAWS, 0, 49, 0, 25, IAC, SE]) + b"q")
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b"", "the report did something: %r" % bytes(caller.raw[shown:])


# ---------------------------------------------------------------- the dice

def first_dice(launch, workdir):
    """Starts a run, rolls twice keeping nothing; returns the ten dice."""
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    checker.press(b" ")
    dice = list(checker.game.dice)
    checker.press(b"nnnnn")
    checker.press(b" ")
    dice += checker.game.dice
    caller.close()
    return dice


def test_two_runs_a_second_apart_deal_different_dice(launch, tmp_path):
    # The generator is seeded from the clock: two runs deal the same ten
    # dice one time in 60 million.
    first = first_dice(launch, program.prepare_workdir(tmp_path / "one"))
    time.sleep(1)
    second = first_dice(launch, program.prepare_workdir(tmp_path / "two"))
    assert first != second
