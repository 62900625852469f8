#!/usr/bin/python3
"""Takes the pictures of docs/ from a real game: runs the built pentad at
a pseudo-terminal of 80 x 24 in a scratch folder (the shipped art, a sample
DOOR.SYS and scores.dat), plays a few turns with a simple player, reads the
screen with pyte and renders it with ansilove.

    docs/make_pictures.py [PATH OF PENTAD]   (default build/native/pentad)

writes docs/title.png (the title screen with its board) and docs/board.png
(a game in progress). Needs Debian's python3-pyte, faketime and ansilove,
which it installs when run as root; it runs with Debian's /usr/bin/python3,
which has pyte, whichever Python started it.

The pictures are the same at every run: the door's clock stands still at
one moment (libfaketime), so its random generator, seeded from the clock,
rolls the same dice, and the player below plays them the same way.
"""

import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import fcntl
import termios

SYSTEM_PYTHON = "/usr/bin/python3"
try:
    import pyte
except ImportError:
    # Another Python first on PATH (a virtual environment, pyenv) lacks
    # Debian's python3-pyte: run again with the system's.
    if os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON) or not os.path.exists(SYSTEM_PYTHON):
        sys.exit("pyte is missing: apt-get install python3-pyte")
    os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(TOP, "docs")

# The moment the door's clock stands still at, and so the seed of its dice.
PICTURE_CLOCK = "2026-12-24 20:00:00"
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

SCORES = [("DiceFan", 243), ("NightOwl", 221), ("Sysop", 198), ("RollerGirl", 176),
          ("Lucky7", 160), ("BoxCar", 142), ("Snake Eyes", 118), ("Newbie", 97)]


def door_sys(alias):
    lines = ["COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", alias, "Local console",
             "", "", "", "100", "1", "01/01/26", "3600"] + [""] * 16 + ["Sysop", alias] + [""] * 16
    return "".join(line + "\r\n" for line in lines)


def prepare(folder):
    for name in ("menu.ans", "pentad.ans"):
        shutil.copy(os.path.join(TOP, "art", name), folder)
    with open(os.path.join(folder, "DOOR.SYS"), "w", newline="") as f:
        f.write(door_sys("DiceFan"))
    rows = SCORES + [("No One!", 0)] * (10 - len(SCORES))
    with open(os.path.join(folder, "scores.dat"), "w") as f:
        for name, score in rows:
            f.write(f"{name}\n{score}\n")


class Door:
    """The program at a pseudo-terminal, its screen kept by pyte."""

    def __init__(self, binary, folder):
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.environ.update(TERM="xterm", LD_PRELOAD=LIBFAKETIME, FAKETIME=PICTURE_CLOCK,
                              FAKETIME_DONT_FAKE_MONOTONIC="1")
            os.execv(binary, [binary, "DOOR.SYS"])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.settle()

    def settle(self, quiet=0.4):
        """Reads until the program has been quiet for a while."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.stream.feed(data.decode("cp437"))

    def keys(self, text):
        for key in text:
            os.write(self.fd, key.encode("cp437"))
            self.settle(0.15)

    def dice(self):
        return [int(self.screen.buffer[10][col - 1].data) for col in (9, 15, 21, 27, 33)]

    def open_categories(self):
        rows = [2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18]
        return [k for k, row in zip("123456ABCDEFG", rows) if not self.screen.buffer[row - 1][66].data.strip()]

    def end(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)


def points(key, dice):
    counts = [dice.count(face) for face in range(1, 7)]
    if key in "123456":
        return int(key) * counts[int(key) - 1]
    faces = set(dice)
    return {
        "A": sum(dice) if max(counts) >= 3 else 0,
        "B": sum(dice) if max(counts) >= 4 else 0,
        "C": 25 if sorted(counts)[-2:] == [2, 3] or max(counts) == 5 else 0,
        "D": 30 if any(set(run) <= faces for run in ((1, 2, 3, 4), (2, 3, 4, 5), (3, 4, 5, 6))) else 0,
        "E": 40 if any(set(run) <= faces for run in ((1, 2, 3, 4, 5), (2, 3, 4, 5, 6))) else 0,
        "F": 50 if max(counts) == 5 else 0,
        "G": sum(dice),
    }[key]


def play_turn(door, stop_at_keep=False):
    """Rolls, keeps the most common face, and scores the best open row."""
    for roll in (1, 2):
        door.keys(" ")
        dice = door.dice()
        best = max(range(1, 7), key=lambda face: (dice.count(face), face))
        answers = "".join("y" if die == best else "n" for die in dice)
        if stop_at_keep and roll == 2:
            door.keys(answers[:2])
            return
        door.keys(answers)
    door.keys(" ")
    dice = door.dice()
    open_rows = door.open_categories()
    door.keys(max(open_rows, key=lambda k: (points(k, dice), -open_rows.index(k))))


def render(screen, path):
    """The screen as ANSI, one row at a time from its own start, then a PNG."""
    colours = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
    out = []
    for y in range(screen.lines):
        cells = [screen.buffer[y][x] for x in range(screen.columns)]
        while cells and cells[-1].data == " " and cells[-1].bg == "default":
            cells.pop()
        out.append(f"\x1b[{y + 1};1H")
        last = None
        for cell in cells:
            fg = colours.index(cell.fg) if cell.fg in colours else 7
            attrs = ("1;" if cell.bold else "") + f"3{fg}"
            if cell.bg in colours:
                attrs += f";4{colours.index(cell.bg)}"
            if attrs != last:
                out.append(f"\x1b[0;{attrs}m")
                last = attrs
            out.append(cell.data or " ")
    with tempfile.NamedTemporaryFile(suffix=".ans", delete=False) as f:
        f.write("".join(out).encode("cp437", "replace") + b"\x1b[0m")
    subprocess.run(["ansilove", "-q", "-o", path, f.name], check=True)
    os.unlink(f.name)


def need_tools():
    missing = [package for package, present in (("ansilove", shutil.which("ansilove")),
                                                ("faketime", os.path.exists(LIBFAKETIME))) if not present]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("Missing: %s. Run as root: apt-get install -y %s" % (" ".join(missing), " ".join(missing)))
    print("Installing Debian packages for the pictures: " + " ".join(missing), flush=True)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True)


def main():
    need_tools()
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "native", "pentad"))
    with tempfile.TemporaryDirectory() as folder:
        prepare(folder)
        door = Door(binary, folder)
        render(door.screen, os.path.join(DOCS, "title.png"))
        door.keys("1")
        for _ in range(7):
            play_turn(door)
        play_turn(door, stop_at_keep=True)
        render(door.screen, os.path.join(DOCS, "board.png"))
        door.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
