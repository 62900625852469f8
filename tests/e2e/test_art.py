"""The two art files as a caller's terminal shows them: they fit a 24-row,
80-column screen without scrolling or wrapping, they label what the game
writes, and they leave every place the game writes to the game."""

import os
import re
import subprocess
import sys
import tempfile

import pyte
import pytest

ART = os.path.join(os.path.dirname(__file__), "..", "..", "art")
SENTINEL = "\u00a4"


def art_bytes(name):
    with open(os.path.join(ART, name), "rb") as f:
        return f.read()


def span(row, first, last):
    return [(col, row) for col in range(first, last + 1)]


# Every place (column, row) the game writes on each screen.
TITLE_PLACES = [place for row in range(6, 16) for place in span(row, 50, 80)]
BOARD_PLACES = (
    [place for row in range(2, 23) for place in span(row, 67, 74)]
    + [(col, 11) for col in (9, 15, 21, 27, 33)]
    + span(13, 9, 32)                                       # the prompts, 24 wide
    + span(18, 10, 10 + len("GAME OVER!  You scored: ") + 3)  # four-digit totals
    + span(19, 10, 10 + len("You got a high score!") - 1)
)
PLACES = {"menu.ans": TITLE_PLACES, "pentad.ans": BOARD_PLACES}


def shown(data, rows=25, prefill=None):
    """The screen after the art was sent to a terminal of 80 columns."""
    screen = pyte.Screen(80, rows)
    stream = pyte.Stream(screen)
    if prefill:
        for row in range(1, rows + 1):
            stream.feed(f"\x1b[{row};1H" + prefill * 80)
        stream.feed("\x1b[1;1H")
    stream.feed(data.decode("cp437"))
    return screen


def text_of(screen, row):
    return "".join(screen.buffer[row - 1][col].data for col in range(80))


@pytest.mark.parametrize("name", sorted(PLACES))
def test_art_leaves_every_place_the_game_writes(name):
    screen = shown(art_bytes(name), prefill=SENTINEL)
    touched = [(col, row) for col, row in PLACES[name]
               if screen.buffer[row - 1][col - 1].data != SENTINEL]
    assert touched == []


@pytest.mark.parametrize("name", sorted(PLACES))
def test_art_fits_the_screen_without_scrolling_or_wrapping(name):
    data = art_bytes(name)
    assert data.endswith(b"\r\n")
    lines = data[:-2].split(b"\r\n")
    # The door sends CR LF after every line: a 24th line would scroll a
    # 24-row screen by one, and every place on it would be off by a row.
    assert len(lines) <= 23
    assert b"\x1a" not in data  # the end-of-file marker would cut the screen short
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    for number, line in enumerate(lines):
        where = f"{name} line {number + 1}"
        assert len(line) <= 253, where
        assert b"\r" not in line and b"\n" not in line, where
        assert not [b for b in line if b < 0x20 and b != 0x1B], where
        stream.feed(line.decode("cp437"))
        # Nothing in column 80: a terminal that wraps at once would move on
        # to the next row before the line end.
        assert screen.cursor.y == number and screen.cursor.x <= 79, where
        stream.feed("\r\n")


@pytest.mark.parametrize("name", sorted(PLACES))
def test_art_ends_with_plain_colours(name):
    # The game's numbers take whatever colours the art left behind.
    attrs = shown(art_bytes(name)).cursor.attrs
    assert (attrs.fg, attrs.bg, attrs.bold) == ("default", "default", False)


BOARD_LABELS = [
    (2, "1", "Ones"), (3, "2", "Twos"), (4, "3", "Threes"), (5, "4", "Fours"),
    (6, "5", "Fives"), (7, "6", "Sixes"), (8, None, "Upper sum"), (9, None, "Upper bonus"),
    (10, None, "Upper total"), (12, "A", "Three of a Kind"), (13, "B", "Four of a Kind"),
    (14, "C", "Full House"), (15, "D", "Small Straight"), (16, "E", "Large Straight"),
    (17, "F", "Five of a Kind"), (18, "G", "Chance"), (19, None, "Five of a Kind bonus"),
    (20, None, "Lower total"), (22, None, "GRAND TOTAL"),
]


@pytest.mark.parametrize("row,key,label", BOARD_LABELS)
def test_board_labels_each_row_the_game_writes(row, key, label):
    line = text_of(shown(art_bytes("pentad.ans")), row)
    assert label in line[:66]
    if key is not None:
        assert re.search(rf"(^|\s){key}\s", line[:66]), line


def test_board_marks_each_die_place():
    screen = shown(art_bytes("pentad.ans"))
    for col in (9, 15, 21, 27, 33):
        around = [screen.buffer[10][c - 1].data for c in (col - 2, col + 2)]
        around += [screen.buffer[r - 1][col - 1].data for r in (10, 12)]
        assert all(mark.strip() for mark in around), f"die at column {col}"


def test_title_offers_play_and_quit():
    screen = shown(art_bytes("menu.ans"))
    lines = [text_of(screen, row) for row in range(1, 25)]
    assert any(re.search(r"\b1\b.*Play", line) for line in lines)
    assert any(re.search(r"\bQ\b.*Quit", line) for line in lines)


def test_committed_art_is_what_the_script_draws():
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(ART, "make_art.py"), out], check=True)
        for name in PLACES:
            with open(os.path.join(out, name), "rb") as f:
                assert f.read() == art_bytes(name), name
