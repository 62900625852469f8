"""The bytes of a title screen: an art file as the door sends it, the
high-score board drawn over it, and title art so long that the title
outgrows every buffer between the door and its caller."""

from . import program, rules
from .events import CLEAR


def sent_art(data, windows=False):
    """The bytes the program sends for an art file: each line up to the
    first byte 26, ended with CR LF whatever the file used."""
    if windows:
        data = data.replace(b"\r\n", b"\n")
    out = b""
    pos = 0
    while pos < len(data):
        end = data.find(b"\n", pos)
        line = data[pos:] if end < 0 else data[pos:end]
        pos = len(data) if end < 0 else end + 1
        if line.endswith(b"\r"):
            line = line[:-1]
        if b"\x1a" in line:
            before = line[:line.index(b"\x1a")]
            return out + (before + b"\r\n" if before or not windows else b"")
        out += line + b"\r\n"
    return out


def board_bytes(table):
    out = b""
    for n, (name, score) in enumerate(table, start=1):
        out += b"\x1b[%d;50H\x1b[1;33m%d" % (n + 5, n)
        out += b"\x1b[%d;53H\x1b[1;37m%s" % (n + 5, name)
        out += b"\x1b[%d;70H\x1b[1;32m%d" % (n + 5, score)
    return out


# Ten art lines of 800 KB before the shipped title art: a title screen of
# 8 MB, far more than the buffers of a socket or a terminal hold, so the
# door waits for the caller. (The board shows no more of a name than its
# place has room for, so the art is what grows.)
LINE_SIZE = 800 * 1000


def long_lines():
    """Ten lines of letters in an order that shows any lost or repeated byte."""
    lines = []
    for n in range(10):
        pattern = bytes(65 + (i * 7 + n) % 26 for i in range(997))
        lines.append((pattern * (LINE_SIZE // len(pattern) + 1))[:LINE_SIZE])
    return lines


def write_title_art(workdir, lines):
    """Writes menu.ans as the lines, then the shipped title art; returns the
    title the door then sends without a scores.dat, from the clear screen
    to the last score."""
    shipped = (program.ART_DIR / "menu.ans").read_bytes()
    art = b"".join(line + b"\r\n" for line in lines) + shipped
    (workdir / "menu.ans").write_bytes(art)
    (workdir / "scores.dat").unlink(missing_ok=True)
    return CLEAR + sent_art(art, program.TARGET == "windows-x86") + board_bytes([rules.DEFAULT_ROW] * 10)


def write_long_title(workdir):
    """The title art of the ten long lines (write_title_art)."""
    return write_title_art(workdir, long_lines())
