"""The title screen: the byte stream a caller receives, and the high-score
board drawn over menu.ans from whatever scores.dat holds."""

import pytest

from support import dropfiles, program, rules, screens
from support.events import CLEAR
from support.screens import BRIGHT_GREEN, BRIGHT_WHITE, BRIGHT_YELLOW
from support.title import board_bytes, sent_art

RUN_OUT = b"\x1b[1;31mSorry, you've run out of time!\x1b[0;37m\r\n"


def title_then_run_out(launch, workdir, transport):
    """Starts a session that grants no time: the title is drawn, and the
    first wait for a key ends the run. Returns the caller after the end."""
    if transport == "door host":
        caller = launch.door_host(workdir, alias="Tester", minutes=0)
    else:
        if transport == "DOOR.SYS":
            dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=0)
        else:
            dropfile = dropfiles.write_dorinfo1_def(workdir / "DORINFO1.DEF", minutes=0)
        caller = launch.pipes(workdir, [dropfile.name], stdin=False)
    assert caller.wait_exit() == 0
    return caller


def screen_before(raw, end_marker):
    screen, stream = screens.new_screen()
    stream.feed(bytes(raw[:raw.rfind(end_marker)]).decode("cp437"))
    return screen


# A small art file of its own kinds of lines: LF and CR LF ends, a CR in a
# line, an empty line, and an end-of-file marker with bytes after it.
FIXTURE_ART = (b"\x1b[0;36m\xc9\xcd\xcd\xbb PENTAD\n"
               b"\x1b[1;37m1\x1b[0;37m Play  \x1b[1;37mQ\x1b[0;37m Quit\r\n"
               b"\n"
               b"over\rwritten\n"
               b"end\x1a SAUCE junk\r\nnever sent\n")


@pytest.mark.parametrize("transport", ["DOOR.SYS", "DORINFO1.DEF", "door host"])
@pytest.mark.parametrize("art", ["shipped art", "fixture art"])
def test_title_stream_is_clear_art_lines_then_board(launch, workdir, transport, art):
    if art == "fixture art":
        (workdir / "menu.ans").write_bytes(FIXTURE_ART)
    elif not (workdir / "menu.ans").exists():
        pytest.fail("art/menu.ans is not shipped")
    art_bytes = (workdir / "menu.ans").read_bytes()
    caller = title_then_run_out(launch, workdir, transport)
    expected = (CLEAR + sent_art(art_bytes, program.TARGET == "windows-x86")
                + board_bytes([rules.DEFAULT_ROW] * 10) + RUN_OUT)
    assert bytes(caller.raw) == expected


def test_title_without_menu_art_draws_the_board_on_a_cleared_screen(launch, workdir):
    (workdir / "menu.ans").unlink(missing_ok=True)
    caller = title_then_run_out(launch, workdir, "DOOR.SYS")
    assert bytes(caller.raw) == CLEAR + board_bytes([rules.DEFAULT_ROW] * 10) + RUN_OUT


# (scores.dat bytes or None, the ten rows expected on the board as
# (name, score text)). Short files leave empty names and 0; rows are shown
# in the file's order; CR LF and LF both read; lines past the 20th unused.
DEFAULTS = [("No One!", "0")] * 10
BOARDS = {
    "missing": (None, DEFAULTS),
    "short": (b"Ann\n120\nBob\n", [("Ann", "120"), ("Bob", "0")] + [("", "0")] * 8),
    "unsorted": (b"".join(b"P%d\n%d\n" % (i, s) for i, s in enumerate([5, 300, 0, 41, 41, 7, 99, 1, 2, 3])),
                 [("P%d" % i, str(s)) for i, s in enumerate([5, 300, 0, 41, 41, 7, 99, 1, 2, 3])]),
    "crlf": (b"".join(b"Name %d\r\n%d\r\n" % (i, 100 - i) for i in range(10)),
             [("Name %d" % i, str(100 - i)) for i in range(10)]),
    "number forms": (b"A\n  42\nB\n12.5\nC\n13.5\nD\n&H10\nE\n0x10\nF\n1e3\nG\nlots\nH\n\nI\n-7\nJ\n8 points\nK\n9\n",
                     [("A", "42"), ("B", "12"), ("C", "14"), ("D", "16"), ("E", "0"), ("F", "1000"),
                      ("G", "0"), ("H", "0"), ("I", "-7"), ("J", "8")]),
}


@pytest.mark.parametrize("case", list(BOARDS))
def test_board_shows_scores_dat_rows_in_place_and_colour(launch, workdir, case):
    data, expected = BOARDS[case]
    if data is not None:
        (workdir / "scores.dat").write_bytes(data)
    caller = title_then_run_out(launch, workdir, "DOOR.SYS")
    screen = screen_before(caller.raw, RUN_OUT)
    for n, (name, score) in enumerate(expected, start=1):
        row = n + 5
        place = str(n)
        assert screens.text(screen, 50, row, len(place)) == place
        assert screens.colour(screen, 50, row) == BRIGHT_YELLOW
        assert screens.text(screen, 53, row, len(name)) == name, "row %d" % n
        if name:
            assert screens.colour(screen, 53, row) == BRIGHT_WHITE
        assert screens.text(screen, 70, row, len(score)) == score, "row %d" % n
        assert screens.colour(screen, 70, row) == BRIGHT_GREEN
    if data is None:
        assert not (workdir / "scores.dat").exists()
    else:
        assert (workdir / "scores.dat").read_bytes() == data


def test_a_name_fills_its_place_up_to_the_score(launch, workdir):
    # 17 bytes fill columns 53 to 69; of a longer name only those show.
    (workdir / "scores.dat").write_bytes(b"ABCDEFGHIJKLMNOPQ\n6\nABCDEFGHIJKLMNOPQRS\n5\n")
    caller = title_then_run_out(launch, workdir, "DOOR.SYS")
    screen = screen_before(caller.raw, RUN_OUT)
    for row, score in ((6, "6"), (7, "5")):
        assert screens.text(screen, 53, row, 21) == "ABCDEFGHIJKLMNOPQ" + score + "   "
        assert screens.colour(screen, 69, row) == BRIGHT_WHITE
        assert screens.colour(screen, 70, row) == BRIGHT_GREEN


@pytest.mark.parametrize("quit_key", [b"Q", b"q"])
def test_other_keys_change_nothing_and_quit_ends_at_once(launch, workdir, quit_key):
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.local(workdir, [dropfile.name])
    caller.wait_title()
    drawn = len(caller.raw)
    caller.send(b"x")
    caller.send(b"2")
    caller.send(b"\r")
    caller.send(b"\x1b[A")
    caller.send(b" ")
    caller.send(quit_key)
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[drawn:]) == b""
    assert not (workdir / "scores.dat").exists()
