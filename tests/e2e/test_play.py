"""make play as a developer meets it (scripts/play.sh): the art's code page
437 line characters reach a UTF-8 terminal as the characters they are,
through luit, whenever the terminal's character set is UTF-8 or not known."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import time

import pyte
import pytest

from support import launchers, program
from support.program import WAIT

PLAY = program.REPO / "scripts" / "play.sh"
LOCALE_VARIABLES = ("LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE")


def art_rows(name):
    """The art's rows as a code page 437 terminal shows them."""
    screen = pyte.Screen(80, 24)
    stream = pyte.Stream(screen)
    data = (program.ART_DIR / name).read_bytes().split(b"\x1a")[0]
    lines = [line for line in data.replace(b"\r\n", b"\n").split(b"\n") if line]
    stream.feed(b"".join(line + b"\r\n" for line in lines).decode("cp437"))
    return screen.display


@pytest.mark.parametrize("locale", [{}, {"LANG": "C"}, {"LC_ALL": "POSIX"}, {"LANG": "C.UTF-8"}],
                         ids=["no locale", "LANG=C", "LC_ALL=POSIX", "LANG=C.UTF-8"])
def test_make_play_shows_the_line_characters_in_a_utf8_terminal(locale, tmp_path):
    if program.TARGET != "linux-x86_64" or program.RUNNER:
        pytest.skip("%s: make play runs the Linux x86-64 build" % program.TARGET)
    environment = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    environment.update(locale, TERM="xterm", PENTAD_BINARY=program.BINARY, PENTAD_PLAY_DIR=str(tmp_path))
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    play = subprocess.Popen(["bash", str(PLAY)], stdin=slave, stdout=slave, stderr=slave, env=environment,
                            start_new_session=True, preexec_fn=launchers.controlling_tty)
    os.close(slave)
    # The terminal of this test is a UTF-8 one.
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    menu = art_rows("menu.ans")
    assert any(ord(c) > 127 for row in menu[0:5] for c in row), "the art has no line characters to show"
    try:
        deadline = time.monotonic() + WAIT
        while screen.display[0:5] != menu[0:5]:
            assert time.monotonic() < deadline, "the title's art, as UTF-8:\n" + "\n".join(screen.display)
            if select.select([master], [], [], 0.2)[0]:
                try:
                    stream.feed(os.read(master, 65536))
                except OSError:
                    break
        assert screen.display[0:5] == menu[0:5], "\n".join(screen.display)
        os.write(master, b"q")
        assert play.wait(timeout=WAIT) == 0
    finally:
        if play.poll() is None:
            play.kill()
            play.wait()
        os.close(master)
