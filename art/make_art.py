#!/usr/bin/env python3
"""Draws the two screens of pentad as code page 437 ANSI files.

    python3 art/make_art.py [DIR]  writes menu.ans and pentad.ans into DIR
                                   (art/ when no DIR is given)

menu.ans is the title screen: the game draws its ten-row high-score board
over columns 50 to 80 of rows 6 to 15. pentad.ans is the game board: the game
writes the dice on row 11, its prompts on row 13 from column 9, the numbers
of the score sheet from column 67 on rows 2 to 22, and the game-over lines
from column 10 of rows 18 and 19. The art never touches those places: blank
cells are stepped over with a cursor move, so whatever the screen holds there
stays, and every line ends with a colour reset, so the game's numbers come
out in its own colours on a plain background.

Two rules keep the screen from scrolling on a 24-row terminal. The door
sends every line followed by CR LF, so an art file of 23 lines leaves the
cursor at the start of row 24, and a 24th line would scroll everything up by
one. And nothing is written in column 80: terminals that wrap as soon as the
last column is written would otherwise move to the next row before the CR LF.
"""

import os
import sys

COLUMNS = 79  # column 80 is never written
ROWS = 23     # the CR LF after the last line must not scroll a 24-row screen

BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)
PLAIN = (WHITE, False, None)  # foreground, bold, background: what a reset gives


def new_canvas():
    """A screen of untouched cells, indexed [row][column], both from 1."""
    return [[None] * (COLUMNS + 1) for _ in range(ROWS + 1)]


def put(canvas, column, row, text, fg=WHITE, bold=False, bg=None):
    for offset, char in enumerate(text):
        col = column + offset
        if not 1 <= col <= COLUMNS or not 1 <= row <= ROWS:
            raise ValueError(f"{text!r} leaves the screen at column {col}, row {row}")
        canvas[row][col] = (char, (fg, bold, bg))


def centre(canvas, first, last, row, text, **style):
    put(canvas, first + (last - first + 1 - len(text)) // 2, row, text, **style)


def is_blank(cell):
    return cell is None or (cell[0] == " " and cell[1][2] is None)


def sgr(attrs):
    fg, bold, bg = attrs
    codes = ["0"] + (["1"] if bold else []) + [f"3{fg}"] + ([f"4{bg}"] if bg is not None else [])
    return "\x1b[" + ";".join(codes) + "m"


def encode_row(cells):
    """One row as text: blank runs become cursor moves, trailing blanks go."""
    out = []
    current = None  # unknown at the start of the file; PLAIN after each line
    col = 1
    last = max((c for c in range(1, COLUMNS + 1) if not is_blank(cells[c])), default=0)
    while col <= last:
        if is_blank(cells[col]):
            run = col
            while is_blank(cells[run]):
                run += 1
            out.append(f"\x1b[{run - col}C")
            col = run
            continue
        char, attrs = cells[col]
        if attrs != current:
            out.append(sgr(attrs))
            current = attrs
        out.append(char)
        col += 1
    if current is not None and current != PLAIN:
        out.append("\x1b[0m")
    return "".join(out)


def encode(canvas):
    data = b"".join(encode_row(canvas[row]).encode("cp437") + b"\r\n" for row in range(1, ROWS + 1))
    for line in data.split(b"\r\n"):
        if len(line) > 253:
            raise ValueError(f"a line of {len(line)} bytes does not fit the door's line buffer")
    bad = [b for b in data if (b < 0x20 and b not in (0x1B, 0x0D, 0x0A)) or b == 0x7F]
    if bad:
        raise ValueError(f"control bytes {sorted(set(bad))} in the art")
    # A final reset, so the game's first numbers take no colour of the art.
    if not data.rstrip(b"\r\n").endswith(b"\x1b[0m") and b"\x1b[" in data:
        data = data[:-2] + b"\x1b[0m\r\n"
    return data


# Block letters eight pixels high, two pixels to a cell row ('#' is lit).
FONT = {
    "P": ["###### ", "#######", "##   ##", "##   ##", "#######", "###### ", "##     ", "##     "],
    "E": ["#######", "#######", "##     ", "#####  ", "#####  ", "##     ", "#######", "#######"],
    "N": ["##    ##", "###   ##", "####  ##", "## ## ##", "##  ####", "##   ###", "##    ##", "##    ##"],
    "T": ["########", "########", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   "],
    "A": [" ##### ", "#######", "##   ##", "##   ##", "#######", "#######", "##   ##", "##   ##"],
    "D": ["###### ", "#######", "##   ##", "##   ##", "##   ##", "##   ##", "#######", "###### "],
}
LOGO_GAP = 2
LOGO_COLOURS = [(YELLOW, True), (YELLOW, False), (RED, True), (RED, False)]


def logo_width(word):
    return sum(len(FONT[letter][0]) for letter in word) + LOGO_GAP * (len(word) - 1)


def draw_logo(canvas, column, row, word):
    """The word in half-block letters, four rows high, a colour per row."""
    x = column
    for letter in word:
        glyph = FONT[letter]
        for dy in range(0, len(glyph), 2):
            fg, bold = LOGO_COLOURS[dy // 2]
            for dx in range(len(glyph[0])):
                top, bottom = glyph[dy][dx] == "#", glyph[dy + 1][dx] == "#"
                char = {(True, True): "█", (True, False): "▀", (False, True): "▄"}.get((top, bottom))
                if char:
                    put(canvas, x + dx, row + dy // 2, char, fg=fg, bold=bold)
        x += len(glyph[0]) + LOGO_GAP



# Small letters three rows high, drawn with half blocks, for the game board.
SMALL_FONT = {
    "P": ["█▀▀▄", "█▄▄▀", "█   "],
    "E": ["█▀▀▀", "█▀▀ ", "█▄▄▄"],
    "N": ["█▄ █", "█ ▀█", "█  █"],
    "T": ["▀▀█▀▀", "  █  ", "  █  "],
    "A": ["▄▀▀▄", "█▄▄█", "█  █"],
    "D": ["█▀▀▄", "█  █", "█▄▄▀"],
}
SMALL_GAP = 2
SMALL_COLOURS = [(YELLOW, True), (YELLOW, False), (RED, True)]


def small_logo_width(word="PENTAD"):
    return sum(len(SMALL_FONT[letter][0]) for letter in word) + SMALL_GAP * (len(word) - 1)


def draw_small_logo(canvas, column, row, word="PENTAD"):
    x = column
    for letter in word:
        for dy, line in enumerate(SMALL_FONT[letter]):
            fg, bold = SMALL_COLOURS[dy]
            for dx, char in enumerate(line):
                if char != " ":
                    put(canvas, x + dx, row + dy, char, fg=fg, bold=bold)
        x += len(SMALL_FONT[letter][0]) + SMALL_GAP


def frame(canvas, first, last, top, bottom, style, double=True):
    h, v, corners = ("═", "║", "╔╗╚╝") if double else ("─", "│", "┌┐└┘")
    put(canvas, first, top, corners[0] + h * (last - first - 1) + corners[1], **style)
    put(canvas, first, bottom, corners[2] + h * (last - first - 1) + corners[3], **style)
    for row in range(top + 1, bottom):
        put(canvas, first, row, v, **style)
        put(canvas, last, row, v, **style)


def draw_menu():
    c = new_canvas()
    blue = dict(fg=BLUE, bold=True)
    # The name across the top; the game writes the board's rows under its heading.
    draw_logo(c, 1 + (COLUMNS - logo_width("PENTAD")) // 2, 1, "PENTAD")
    put(c, 50, 5, " " * 29, bg=RED)
    centre(c, 50, 78, 5, "H A L L   O F   F A M E", fg=YELLOW, bold=True, bg=RED)
    put(c, 50, 16, "▀" * 29, fg=RED)

    # The menu: the only choices the title screen takes.
    centre(c, 2, 46, 6, "five dice  ·  three rolls  ·  thirteen rows", fg=CYAN)
    frame(c, 8, 41, 8, 13, blue)
    put(c, 9, 9, " " * 32, bg=BLUE)
    centre(c, 9, 40, 9, "M E N U", fg=WHITE, bold=True, bg=BLUE)
    for row, key, text in ((11, "1", "Play a game"), (12, "Q", "Quit to the BBS")):
        put(c, 13, row, "[", fg=BLUE, bold=True)
        put(c, 14, row, key, fg=YELLOW, bold=True)
        put(c, 15, row, "]", fg=BLUE, bold=True)
        put(c, 18, row, text, fg=WHITE, bold=True)
    centre(c, 8, 41, 13, " Press 1 or Q ", fg=CYAN)

    # Five dice showing a large straight, as on the game board.
    for i in range(5):
        col = 13 + 6 * i
        put(c, col - 2, 15, "┌───┐", fg=WHITE)
        put(c, col - 2, 16, "│ " + str(i + 2) + " │", fg=WHITE)
        put(c, col, 16, str(i + 2), fg=WHITE, bold=True)
        put(c, col - 2, 17, "└───┘", fg=WHITE)

    # How to play, in a band across the foot of the screen.
    put(c, 1, 18, "▄" * COLUMNS, fg=BLUE)
    lines = [
        ("Roll five dice up to three times a turn, keeping the ones you like", WHITE, False),
        ("between rolls, then score the turn in one of the thirteen rows.", WHITE, False),
        ("35 bonus for an upper sum over 67  ·  100 for each further five alike", CYAN, False),
    ]
    for i, (text, fg, bold) in enumerate(lines):
        centre(c, 1, COLUMNS, 19 + i, text, fg=fg, bold=bold)
    put(c, 1, 23, "▀" * COLUMNS, fg=BLUE)
    return c


# The score sheet: (row, key, label); the game writes the numbers at column 67.
SHEET = [
    (2, "1", "Ones"), (3, "2", "Twos"), (4, "3", "Threes"),
    (5, "4", "Fours"), (6, "5", "Fives"), (7, "6", "Sixes"),
    (12, "A", "Three of a Kind"), (13, "B", "Four of a Kind"), (14, "C", "Full House"),
    (15, "D", "Small Straight"), (16, "E", "Large Straight"), (17, "F", "Five of a Kind"),
    (18, "G", "Chance"),
]
SUMS = [
    (8, "Upper sum"), (9, "Upper bonus"), (10, "Upper total"),
    (19, "Five of a Kind bonus"), (20, "Lower total"),
]
DICE_COLUMNS = [9, 15, 21, 27, 33]
SHEET_LEFT, DIVIDER, LEADER_END = 42, 40, 65


def draw_sheet_row(c, row, label, key=None, label_style=None):
    style = label_style or dict(fg=WHITE)
    if key is not None:
        put(c, SHEET_LEFT, row, key, fg=YELLOW, bold=True)
    put(c, SHEET_LEFT + 3, row, label, **style)
    dots_from = SHEET_LEFT + 3 + len(label) + 1
    put(c, dots_from, row, "." * (LEADER_END - dots_from + 1), fg=BLACK, bold=True)


def draw_board():
    c = new_canvas()
    blue = dict(fg=BLUE, bold=True)
    frame(c, 1, COLUMNS, 1, ROWS, blue)
    for row in range(2, ROWS):
        put(c, DIVIDER, row, "║", **blue)
    put(c, DIVIDER, 1, "╦", **blue)
    put(c, DIVIDER, ROWS, "╩", **blue)
    put(c, SHEET_LEFT + 1, 1, " UPPER SECTION ", fg=WHITE, bold=True)

    # Score sheet: a key and a label per row, dots leading to the number.
    for row, key, label in SHEET:
        draw_sheet_row(c, row, label, key)
    for row, label in SUMS:
        draw_sheet_row(c, row, label, label_style=dict(fg=CYAN))
    put(c, DIVIDER, 11, "╠══", **blue)
    put(c, SHEET_LEFT + 1, 11, " LOWER SECTION ", fg=WHITE, bold=True)
    put(c, SHEET_LEFT + 16, 11, "═" * (LEADER_END - SHEET_LEFT - 15), **blue)
    put(c, SHEET_LEFT, 21, "─" * (LEADER_END - SHEET_LEFT + 1), fg=BLUE)
    put(c, SHEET_LEFT, 22, "GRAND TOTAL", fg=WHITE, bold=True)
    put(c, SHEET_LEFT + 12, 22, "." * (LEADER_END - SHEET_LEFT - 11), fg=BLACK, bold=True)

    # The name, and the dice: a box around each place, its number above it.
    draw_small_logo(c, 2 + (DIVIDER - 2 - small_logo_width()) // 2, 3)
    centre(c, 2, DIVIDER - 1, 7, "five dice  ·  three rolls a turn", fg=CYAN)
    for i, col in enumerate(DICE_COLUMNS):
        put(c, col, 9, str(i + 1), fg=BLACK, bold=True)
        put(c, col - 2, 10, "┌───┐", fg=WHITE)
        put(c, col - 2, 11, "│", fg=WHITE)
        put(c, col + 2, 11, "│", fg=WHITE)
        put(c, col - 2, 12, "└───┘", fg=WHITE)

    # The keys of a turn, and the two bonus rules.
    put(c, 2, 15, "─" * (DIVIDER - 2), fg=BLUE)
    keys = [
        (16, [("SPACE", YELLOW), (" roll   ", WHITE), ("Y", YELLOW), (" keep   ", WHITE), ("Q", YELLOW), (" quit", WHITE)]),
        (17, [("1", YELLOW), ("-", WHITE), ("6", YELLOW), (" or ", WHITE), ("A", YELLOW), ("-", WHITE), ("G", YELLOW), (" score the turn", WHITE)]),
    ]
    for row, pieces in keys:
        width = sum(len(text) for text, _ in pieces)
        col = 2 + (DIVIDER - 2 - width) // 2
        for text, fg in pieces:
            put(c, col, row, text, fg=fg, bold=(fg == YELLOW))
            col += len(text)
    put(c, 2, 20, "─" * (DIVIDER - 2), fg=BLUE)
    centre(c, 2, DIVIDER - 1, 21, "35 for an upper sum over 67", fg=CYAN)
    centre(c, 2, DIVIDER - 1, 22, "100 for each further five alike", fg=CYAN)
    return c


def main():
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, canvas in (("menu.ans", draw_menu()), ("pentad.ans", draw_board())):
        with open(os.path.join(here, name), "wb") as out:
            out.write(encode(canvas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
