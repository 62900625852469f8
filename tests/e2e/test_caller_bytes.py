"""What callers' terminals send and see, the way callers really play: over
a telnet socket, through a BBS that relays standard input as a pipe, and
at a terminal. Escape sequences are one key or none, Enter sent as CR LF or
CR NUL is one key, a telnet command split across packets is one command,
and a name on the high-score board carries no command to anyone's
terminal."""

import os
import subprocess
import time

import pytest

from support import deadlines, dropfiles, launchers, player, program, rules, screens

WINDOWS = program.TARGET == "windows-x86"
SOURCES = ["socket", "pipe", pytest.param("pty", marks=pytest.mark.skipif(
    WINDOWS, reason="windows-x86: the local console is a pipe, tested as one"))]

IAC, WILL, SB, SE = b"\xff", b"\xfb", b"\xfa", b"\xf0"
SPECIAL = b"\xff"  # stands for a two-byte special key in the rules model


# The three sources of a caller's bytes, as launchers.start_game names them.
TRANSPORTS = {"socket": "door host", "pipe": "pipes", "pty": "pty"}


def start(launch, workdir, source, alias="Tester"):
    return launchers.start_game(launch, workdir, TRANSPORTS[source], alias)


def reach(caller, prompt):
    """A fresh game's first roll prompt, its first keep question or the
    score prompt (all five kept); returns the Checker standing there."""
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    if prompt in ("keep", "score"):
        checker.press(b" ")
    if prompt == "score":
        checker.press(b"yyyyy")
    assert checker.game.expect[0] == prompt
    return checker


def send_apart(caller, pieces, gap):
    for i, piece in enumerate(pieces):
        if i:
            time.sleep(gap)
        caller.send(piece)


def end_the_game(checker):
    """Answers on to the next roll prompt and quits the game there, every
    screen checked: had the bytes before made other keys than the model's,
    the prompts would soon differ from the ones it expects."""
    while checker.game.expect[0] != "roll":
        if checker.game.expect[0] == "keep":
            checker.press(b"n")
        else:
            open_keys = [k for i, k in enumerate(rules.CATEGORY_KEYS) if checker.game.slots[i] == -1]
            checker.press(open_keys[0].encode())
    checker.press(b"Q")
    assert checker.game.expect[0] == "over"
    # The next screen is the game-over one: no key made a prompt more.
    checker.after_game_over()


# What a caller's terminal sends at a prompt: (prompt, the pieces sent, the
# seconds between them, the keys the game must take from them).
EVERY_SOURCE = {
    "cursor up at the score prompt": ("score", [b"\x1b[A"], 0, [SPECIAL]),
    "cursor down at the roll prompt": ("roll", [b"\x1b[B"], 0, [SPECIAL]),
    "cursor up, its bytes a few milliseconds apart": ("score", [b"\x1b", b"[", b"A"], 0.004, [SPECIAL]),
    "F1 of the VT220 at the score prompt": ("score", [b"\x1b[11~"], 0, [SPECIAL]),
    "Ctrl-Up at the score prompt": ("score", [b"\x1b[1;5A"], 0, []),
    "a cursor position report at the roll prompt": ("roll", [b"\x1b[16;53R"], 0, []),
    "device attributes and a focus event at a keep question": ("keep", [b"\x1b[?1;2c\x1b[I"], 0, []),
    "bracketed paste markers at the score prompt": ("score", [b"\x1b[200~\x1b[201~"], 0, []),
    "ESC [ 1 ; 5 and Ctrl-A": ("keep", [b"\x1b[1;5\x01"], 0, [b"\x1b", b"[", b"1", b";", b"5", b"\x01"]),
    "ESC [, 40 digits and A": ("score", [b"\x1b[" + b"2" * 40 + b"A"], 0,
                               [b"\x1b", b"["] + [b"2"] * 40 + [b"A"]),
    "Enter as CR LF at a keep question": ("keep", [b"\r\n"], 0, [b"\r"]),
    "Enter as CR LF, the LF a moment later": ("keep", [b"\r", b"\n"], 0.2, [b"\r"]),
    "Enter as CR NUL at a keep question": ("keep", [b"\r\0"], 0, [b"\r"]),
    "Enter as CR LF at the roll prompt": ("roll", [b"\r\n"], 0, [b"\r"]),
    "CR NUL LF is two keys": ("keep", [b"\r\0\n"], 0, [b"\r", b"\n"]),
    "a bare LF is a key": ("keep", [b"\n"], 0, [b"\n"]),
}

NAWS = IAC + SB + b"\x1f\x00\x31\x00\x19" + IAC + SE  # 49 columns: the byte "1"
ENVIRONMENT = IAC + SB + b"\x27\x00\x00USER\x01" + b"caller1 " * 36 + IAC + SE

SOCKET_ONLY = {
    "IAC, and WILL ECHO a moment later": ("keep", [IAC, WILL + b"\x01"], 0.2, []),
    "a window size cut after its fifth byte": ("roll", [NAWS[:5], NAWS[5:]], 0.2, []),
    "an environment report of 300 bytes": ("roll", [ENVIRONMENT], 0, []),
}


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("case", list(EVERY_SOURCE))
def test_what_a_terminal_sends_at_a_prompt(launch, workdir, source, case):
    prompt, pieces, gap, keys = EVERY_SOURCE[case]
    if 0 < gap < 0.025 and program.RUNNER:
        pytest.skip("%s: under an emulator the program's 25 ms are not kept apart from a few "
                    "milliseconds between the sender's bytes" % program.TARGET)
    caller = start(launch, workdir, source)
    checker = reach(caller, prompt)
    send_apart(caller, pieces, gap)
    checker.expect_keys(keys)
    end_the_game(checker)


@pytest.mark.parametrize("case", list(SOCKET_ONLY))
def test_telnet_commands_at_a_prompt(launch, workdir, case):
    prompt, pieces, gap, keys = SOCKET_ONLY[case]
    caller = start(launch, workdir, "socket")
    checker = reach(caller, prompt)
    send_apart(caller, pieces, gap)
    checker.expect_keys(keys)
    end_the_game(checker)


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("report", [b"\x1b[16;53R", b"\x1b[?1;2c", b"\x1b[>1;10;0c"])
def test_a_terminals_report_at_the_title_starts_no_game(launch, workdir, source, report):
    caller = start(launch, workdir, source)
    caller.wait_title()
    shown = len(caller.raw)
    caller.send(report + b"q")
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b"", "the report did something: %r" % bytes(caller.raw[shown:])


# Names as a caller may choose them, and how the board shows them.
NAMES = [
    (b"Ask\x1b[6n", "Ask?[6n"),
    (b"\x1b]0;owned\x07Title", "?]0;owned?Title"),
    (b"Wipe\x1b[2J", "Wipe?[2J"),
    (b"Bell\x07\x07\x7f", "Bell???"),
]


@pytest.mark.parametrize("source", ["socket", "pipe"])
def test_a_name_on_the_board_sends_no_terminal_command(launch, workdir, source):
    stored = b"".join(name + b"\n" + str(90 - i).encode() + b"\n" for i, (name, _) in enumerate(NAMES))
    stored += b"`bright red`Red\n10\n"
    (workdir / "scores.dat").write_bytes(stored)
    caller = start(launch, workdir, source)
    caller.wait_title()
    board = bytes(caller.raw[caller.raw.find(b"\x1b[6;50H"):])  # after the clear screen and the art
    for name, shown in NAMES:
        assert name not in board
    for command in (b"\x1b[6n", b"\x1b]", b"\x07", b"\x1b[2J", b"\x7f"):
        assert command not in board, "the board sent %r" % command
    for row, (_, shown) in enumerate(NAMES, start=6):
        assert screens.text(caller.screen, 53, row, len(shown)) == shown
    # A markup word in a name still colours it.
    assert screens.text(caller.screen, 53, 10, 3) == "Red"
    assert screens.colour(caller.screen, 53, 10) == screens.BRIGHT_RED
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert (workdir / "scores.dat").read_bytes() == stored  # kept as it came


def cpu_seconds(pid):
    """The processor time the process has used so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.skipif(WINDOWS, reason="windows-x86: the program runs inside Wine's processes")
def test_an_idle_socket_caller_costs_the_door_no_processor_time(workdir):
    # The door sleeps while its caller sits at the title, waking about once
    # a second for the deadlines: a wait that spun would use the whole span.
    bbs, client = launchers.tcp_pair()
    fd = bbs.fileno()
    os.set_inheritable(fd, True)
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", fd)
    process = launchers.start_on(workdir, ["DOOR32.SYS"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, pass_fds=(fd,))
    try:
        got = launchers.read_until(client, b"\x1b[15;70H")
        assert b"\x1b[15;70H" in got, got[-200:]
        before, started = cpu_seconds(process.pid), time.monotonic()
        time.sleep(3)
        used, span = cpu_seconds(process.pid) - before, time.monotonic() - started
        assert used < span / 4, "%.2f s of processor time in %.2f s of waiting" % (used, span)
        client.sendall(b"q")
        assert launchers.finish(process) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        bbs.close()
        client.close()


@pytest.mark.clock
def test_both_deadlines_in_one_second_show_timeout(launch, workdir):
    # A DOOR.SYS granting exactly 15 minutes and no key: the inactivity
    # deadline and the session's fall in the same second, and the caller
    # sees "Timeout!", the inactivity being tested first.
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=900)
    caller = launch.pty(workdir, [dropfile.name], env=deadlines.faketime_env(100))
    caller.wait_title()
    assert caller.wait_exit(timeout=60) == 0
    deadlines.ends_with_message(caller, deadlines.TIMEOUT)
