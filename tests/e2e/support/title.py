"""The bytes of a title screen: an art file as the door sends it, the
high-score board drawn over it, and a table of names so long that the
title outgrows every buffer between the door and its caller."""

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


# Ten names of 800 KB: a title screen of 8 MB, far more than the buffers of
# a socket or a terminal hold, so the door waits for the caller.
NAME_SIZE = 800 * 1000


def long_names():
    """Ten names of letters in an order that shows any lost or repeated byte."""
    names = []
    for n in range(10):
        pattern = bytes(65 + (i * 7 + n) % 26 for i in range(997))
        names.append((pattern * (NAME_SIZE // len(pattern) + 1))[:NAME_SIZE])
    return names


def write_long_scores(workdir):
    """Writes the ten long names to scores.dat; returns the title the door
    then sends, from the clear screen to the last score."""
    table = [(name, 1000 - n) for n, name in enumerate(long_names())]
    (workdir / "scores.dat").write_bytes(rules.table_bytes(table))
    art = (workdir / "menu.ans").read_bytes() if (workdir / "menu.ans").exists() else b""
    return CLEAR + sent_art(art, program.TARGET == "windows-x86") + board_bytes(table)
