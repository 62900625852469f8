"""What callers' terminals send and see, the way callers really play: over
a telnet socket, through a BBS that relays standard input as a pipe, and
at a terminal. Escape sequences are one key or none, Enter sent as CR LF or
CR NUL is one key, a telnet command split across packets is one command,
and a name on the high-score board carries no command to anyone's
terminal."""

import os
import socket
import subprocess
import time

import pytest

from support import deadlines, dropfiles, events, launchers, player, program, rules, screens
from support.screens import BRIGHT_RED, BRIGHT_WHITE

WINDOWS = program.TARGET == "windows-x86"
SOURCES = ["socket", "pipe", pytest.param("pty", marks=pytest.mark.skipif(
    WINDOWS, reason="windows-x86: the local console is a pipe, tested as one"))]

IAC, WILL, SB, SE, DM = b"\xff", b"\xfb", b"\xfa", b"\xf0", b"\xf2"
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
    # A network's pieces: the rest of a sequence within the escape wait
    # of the byte before it, however long the whole takes.
    "ESC, then [A 150 ms later": ("score", [b"\x1b", b"[A"], 0.15, [SPECIAL]),
    "ESC [, then A 300 ms later": ("score", [b"\x1b[", b"A"], 0.3, [SPECIAL]),
    "cursor left, its bytes 300 ms apart": ("score", [b"\x1b", b"[", b"D"], 0.3, [SPECIAL]),
    "F1 of the VT220 at the score prompt": ("score", [b"\x1b[11~"], 0, [SPECIAL]),
    "Ctrl-Up at the score prompt": ("score", [b"\x1b[1;5A"], 0, []),
    "a cursor position report at the roll prompt": ("roll", [b"\x1b[16;53R"], 0, []),
    "device attributes and a focus event at a keep question": ("keep", [b"\x1b[?1;2c\x1b[I"], 0, []),
    "bracketed paste markers at the score prompt": ("score", [b"\x1b[200~\x1b[201~"], 0, []),
    "ESC 1 is two keys": ("keep", [b"\x1b1"], 0, [b"\x1b", b"1"]),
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
    # What a client's send eof, send susp and send abort send, and the end
    # of a record: commands of two bytes.
    "EOF, SUSP, ABORT and EOR": ("keep", [IAC + b"\xec" + IAC + b"\xed" + IAC + b"\xee" + IAC + b"\xef"], 0, []),
    "IAC and a byte below the commands": ("keep", [IAC + b"\xeb"], 0, [IAC, b"\xeb"]),
}


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("case", list(EVERY_SOURCE))
def test_what_a_terminal_sends_at_a_prompt(launch, workdir, source, case):
    prompt, pieces, gap, keys = EVERY_SOURCE[case]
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


def quiet_for(caller, seconds):
    """Reads for the seconds; True when no byte came meanwhile."""
    shown = len(caller.raw)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and caller.pump(deadline - time.monotonic()):
        pass
    return len(caller.raw) == shown


def test_a_synch_is_no_key(launch, workdir):
    # A client's send synch: IAC DM, the data mark sent as TCP urgent data.
    caller = start(launch, workdir, "socket")
    checker = reach(caller, "keep")
    caller.read_fd.send(IAC + DM, socket.MSG_OOB)
    assert quiet_for(caller, 1), "the synch was a key: %r" % bytes(caller.raw[-100:])
    assert screens.text(caller.screen, 9, 13, 24) == player.prompt_text("keep", 1)
    # The next key answers Keep Dice 1 alone.
    checker.press(b"y")
    assert quiet_for(caller, 0.3), "the key was two: %r" % bytes(caller.raw[-100:])
    end_the_game(checker)


# Each key as a client writes it when it holds back a small write until
# the one before is acknowledged (Nagle's rule, left on by some telnet
# clients): each byte on its own, so the first goes at once and the rest
# a round trip and a delayed acknowledgement later.
HELD_BACK = [b"\x1b[D", b"\x1b[A", b"\x1bOB", b"\r\n", b"\x1b[C", b"\x1b[B"]


def test_a_client_that_holds_back_small_writes(launch, workdir):
    caller = launch.door_host(workdir, nagle=True)
    checker = reach(caller, "score")
    for key in HELD_BACK:
        send_apart(caller, [bytes([byte]) for byte in key], 0)
        # A cursor key scores nothing, Enter is one key: the prompt repeats.
        checker.expect_keys([b"\r"] if key == b"\r\n" else [SPECIAL])
    end_the_game(checker)


@pytest.mark.parametrize("source", SOURCES)
def test_a_lone_escape_is_a_key_once_the_escape_wait_is_over(launch, workdir, source):
    caller = start(launch, workdir, source)
    checker = reach(caller, "roll")
    caller.send(b"\x1b")
    # Its next byte may still come: nothing yet.
    assert quiet_for(caller, 0.4), "ESC was taken within 0.4 s"
    checker.expect_keys([b"\x1b"])  # it passes the roll
    end_the_game(checker)


@pytest.mark.parametrize("source", SOURCES)
def test_escape_and_q_together_at_the_title_end_the_door_at_once(launch, workdir, source):
    # q cannot go on a sequence, so the ESC is a key at once, and the q,
    # received with it, is read without waiting for more input. Sent just
    # after a second of the wall clock, when a wait for input would sleep
    # for the whole second before it looked at the q.
    caller = start(launch, workdir, source)
    caller.wait_title()
    time.sleep(1.02 - time.time() % 1)
    sent = time.monotonic()
    caller.send(b"\x1bq")
    assert caller.wait_exit() == 0
    took = time.monotonic() - sent
    assert took < 0.2, "the door ended %.2f s after ESC q" % took


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("report", [b"\x1b[16;53R", b"\x1b[?1;2c", b"\x1b[>1;10;0c"])
def test_a_terminals_report_at_the_title_starts_no_game(launch, workdir, source, report):
    caller = start(launch, workdir, source)
    caller.wait_title()
    shown = len(caller.raw)
    caller.send(report + b"q")
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b"", "the report did something: %r" % bytes(caller.raw[shown:])


# Names as callers may choose them, and what the board shows of each from
# column 53, in its colour: the first 17 bytes as stored (a colour word's
# bytes count), control bytes and 255 (telnet's IAC) as "?", then colour
# words expanded on their own, after the board's bright white.
NAMES = [
    (b"Ask\x1b[6n", "Ask?[6n", BRIGHT_WHITE),
    (b"\x1b]0;owned\x07Title", "?]0;owned?Title", BRIGHT_WHITE),
    (b"Wipe\x1b[2J", "Wipe?[2J", BRIGHT_WHITE),
    (b"Bell\x07\x07\x7f", "Bell???", BRIGHT_WHITE),
    (b"Eve\xff\xfa", b"Eve?\xfa".decode("cp437"), BRIGHT_WHITE),  # IAC SB: IAC as "?", 250 as it is
    (b"LongNameABCDEFGHIJKLMNOPQRSTUV", "LongNameABCDEFGHI", BRIGHT_WHITE),
    (b"red`Bob", "red`Bob", BRIGHT_WHITE),
    (b"`bright red`ABCDEFGHIJ", "ABCDE", BRIGHT_RED),
    (b"`bright red`Red", "Red", BRIGHT_RED),
]


def art_screen(raw, start):
    """The screen as the title's art left it, before the board: what is
    sent from the clear screen at start up to the board's first place."""
    screen, stream = screens.new_screen()
    stream.feed(bytes(raw[start:raw.find(b"\x1b[6;50H", start)]).decode("cp437"))
    return screen


def check_board(caller, start):
    """The title drawn after start (a clear screen's place in raw): every
    name as NAMES says, the score at column 70 and nothing after it, and
    every cell outside the board's places as the art left it."""
    caller.wait_title(start)
    for row, (_, shown, colour) in enumerate(NAMES, start=6):
        score = str(90 - row)
        place = screens.text(caller.screen, 53, row, 28)
        assert place == shown.ljust(17) + score.ljust(11), "row %d: %r" % (row, place)
        assert all(screens.colour(caller.screen, 53 + i, row) == colour for i in range(len(shown))), row
    art = art_screen(caller.raw, start)
    for row in range(1, screens.ROWS + 1):
        board_row = 6 <= row <= 15
        for column in range(1, 50 if board_row else screens.COLUMNS + 1):
            assert screens.text(caller.screen, column, row, 1) == screens.text(art, column, row, 1), \
                "(%d, %d) is not the art's" % (column, row)


@pytest.mark.parametrize("source", ["socket", "pipe"])
def test_names_on_the_board_stay_in_their_place(launch, workdir, source):
    stored = b"".join(name + b"\n" + str(84 - i).encode() + b"\n" for i, (name, _, _) in enumerate(NAMES))
    stored += b"No One!\n0\n"
    (workdir / "scores.dat").write_bytes(stored)
    caller = start(launch, workdir, source)
    check_board(caller, 0)
    board = bytes(caller.raw[caller.raw.find(b"\x1b[6;50H"):])  # after the clear screen and the art
    for command in (b"\x1b[6n", b"\x1b]", b"\x07", b"\x1b[2J", b"\x7f"):
        assert command not in board, "the board sent %r" % command
    # A game, and the title again: no byte 255 ever goes to the caller.
    checker = reach(caller, "roll")
    checker.press(b"Q")
    checker.after_game_over()
    check_board(caller, caller.events[-1].end - len(events.CLEAR))
    assert b"\xff" not in caller.raw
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
