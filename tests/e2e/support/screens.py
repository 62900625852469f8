"""Reading a caller's screen: a pyte screen of 80 x 25, or a snapshot of
one's cells, read at a column and row counted from 1 as the program
places its cursor."""

import pyte

COLUMNS, ROWS = 80, 25

# Colours as pyte names them: (foreground, bold).
BRIGHT_RED = ("red", True)
BRIGHT_GREEN = ("green", True)
BRIGHT_YELLOW = ("brown", True)
BRIGHT_WHITE = ("white", True)


def new_screen():
    """An empty screen and the stream that feeds it."""
    screen = pyte.Screen(COLUMNS, ROWS)
    return screen, pyte.Stream(screen)


def _rows(screen):
    return screen.buffer if isinstance(screen, pyte.Screen) else screen


def text(screen, column, row, width):
    """The characters at (column, row), width cells wide, of a screen or a
    snapshot."""
    line = _rows(screen)[row - 1]
    return "".join(line[column - 1 + i].data for i in range(width))


def colour(screen, column, row):
    """The (foreground, bold) of the cell at (column, row) of a screen or a
    snapshot."""
    char = _rows(screen)[row - 1][column - 1]
    return (char.fg, char.bold)


def row_text(screen, row):
    return text(screen, 1, row, COLUMNS)


def dump(screen):
    """The screen's rows, numbered, for a failure message."""
    return "\n".join("%2d|%s|" % (r, row_text(screen, r)) for r in range(1, ROWS + 1))


def snapshot(screen):
    """A copy of every cell (character and attributes) of the screen."""
    return [[screen.buffer[r][c] for c in range(COLUMNS)] for r in range(ROWS)]


def visible(char):
    """What a caller sees of a cell: a blank shows no foreground colour."""
    if char.data == " ":
        return (" ", char.bg, char.reverse)
    return (char.data, char.fg, char.bold, char.bg, char.reverse)


def same_look(row_a, row_b):
    return [visible(c) for c in row_a] == [visible(c) for c in row_b]
