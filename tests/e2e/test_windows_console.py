"""The Windows program at a real console: Wine's console in a
pseudo-terminal turns the terminal's keys into console key events, which
the door reads. Ordinary keys come as their byte in the console's input
code page, Enter as 13, Backspace as 8, a cursor, function or editing key
as 255 and its scan code. A Ctrl-C on the console ends the run with status
0 and the console's modes as they were. Wine re-renders console output, so
the screen is read through the terminal emulator, and only plain text is
written there."""
import fcntl
import os
import re
import select
import socket
import struct
import subprocess
import tempfile
import termios
import time

import pyte
import pytest

from support import dropfiles, program, screens

if program.TARGET != "windows-x86":
    pytest.skip("the Windows console: windows-x86 only", allow_module_level=True)

KEYS = [
    (b"a", "key 97"),
    (b"\r", "key 13"),
    (b"\x7f", "key 8"),
    (b"\x1b[A", "key 255 72"),
    (b"\x1b[D", "key 255 75"),
    (b"\x1b[C", "key 255 77"),
    (b"\x1b[B", "key 255 80"),
    (b"\x1bOP", "key 255 59"),
    (b"\x1bOQ", "key 255 60"),
    (b"\x1bOR", "key 255 61"),
    (b"\x1bOS", "key 255 62"),
    (b"\x1b[15~", "key 255 63"),
    (b"\x1b[17~", "key 255 64"),
    (b"\x1b[18~", "key 255 65"),
    (b"\x1b[19~", "key 255 66"),
    (b"\x1b[20~", "key 255 67"),
    (b"\x1b[21~", "key 255 68"),
    (b"\x1b[H", "key 255 71"),
    (b"\x1b[F", "key 255 79"),
    (b"\x1b[5~", "key 255 73"),
    (b"\x1b[6~", "key 255 81"),
    (b"\x1b[2~", "key 255 82"),
    (b"\x1b[3~", "key 255 83"),
    (b"q", "key 113"),
]

# A console whose input code page has a letter at 224, or at 255, the
# byte that starts a special key's two: (code page, letters typed, the
# keys each gives). Each letter is a key of its own, never the start of a
# special key; the terminal sends them as UTF-8.
CODE_PAGE_LETTERS = [
    (866, "рая", ["key 224", "key 160", "key 239"]),     # Cyrillic, DOS
    (1251, "аяр", ["key 224", "key 255", "key 240"]),    # Cyrillic, Windows
    (1253, "ΰα", ["key 224", "key 225"]),                # Greek, Windows
]


class Console:
    """A Windows program under Wine with a pseudo-terminal as its console."""

    def __init__(self, workdir, command, rows=screens.ROWS):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, screens.COLUMNS, 0, 0))
        self.stderr = tempfile.TemporaryFile()
        # Wine reads the terminal's characters in the locale's encoding.
        env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(program.RUNNER + command, cwd=workdir, stdin=slave, stdout=slave,
                                        stderr=self.stderr, env=env, start_new_session=True)
        os.close(slave)
        self.screen = pyte.Screen(screens.COLUMNS, rows)
        self.stream = pyte.ByteStream(self.screen)

    def pump(self, seconds=0.0):
        """Feeds the screen what the console drew; False once it has closed."""
        if select.select([self.master], [], [], seconds)[0]:
            try:
                self.stream.feed(os.read(self.master, 65536))
            except OSError:
                return False
        return True

    def read_until(self, done):
        deadline = time.monotonic() + program.WAIT
        while not done() and time.monotonic() < deadline:
            if not self.pump(0.1):
                return

    def shows(self, text):
        return any(text in line for line in self.screen.display)

    def raw(self):
        # Keys typed before the console reads its input would be lost, and
        # before Wine has made the terminal raw the terminal echoes them.
        return not termios.tcgetattr(self.master)[3] & termios.ECHO

    def key_lines(self):
        return [line.strip() for line in self.screen.display if line.startswith("key")]

    def finish(self):
        """Waits for the end; the screen whole (the console draws a line a
        character at a time) and the exit status, None when still running."""
        self.read_until(lambda: self.process.poll() is not None)
        while select.select([self.master], [], [], 0.5)[0] and self.pump():
            pass
        return self.process.poll()

    def error_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("latin-1")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        self.stderr.close()


def type_keys(workdir, keys, *tool_args):
    """Runs key_codes at a console, types the keys one by one, each after
    the line of the one before; returns the key lines and the exit status."""
    tool = os.path.join(os.path.dirname(program.BINARY), "key_codes.exe")
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    # A line for every key, all on the screen at once.
    console = Console(workdir, [tool, dropfile.name] + [str(a) for a in tool_args], rows=len(keys) + 5)
    try:
        console.read_until(lambda: console.shows("ready") and console.raw())
        for count, key in enumerate(keys, 1):
            os.write(console.master, key)
            console.read_until(lambda: len(console.key_lines()) >= count)
            if len(console.key_lines()) < count:
                break
        status = console.finish()
        return console.key_lines(), status, "\n".join(console.screen.display)
    finally:
        console.close()


def test_console_keys_arrive_as_the_door_reports_them(workdir):
    lines, status, screen = type_keys(workdir, [key for key, _ in KEYS])
    assert lines == [line for _, line in KEYS], screen
    assert status == 0


@pytest.mark.parametrize("code_page, letters, expected", CODE_PAGE_LETTERS,
                         ids=[str(case[0]) for case in CODE_PAGE_LETTERS])
def test_letters_of_the_console_code_page_are_keys_of_their_own(workdir, code_page, letters, expected):
    # Each letter alone must come out before the next is typed: a letter
    # taken for the start of a special key would wait for another key.
    lines, status, screen = type_keys(workdir, [c.encode() for c in letters] + [b"q"], code_page)
    assert lines == expected + ["key 113"], screen
    assert status == 0


def modes_reported(text):
    """The launcher's report: {"input": (before, during, after), "output": ...}."""
    modes = {}
    for name, before, during, after in re.findall(r"(input|output) before (\w+) during (\w+) after (\w+)", text):
        modes[name] = (int(before, 16), int(during, 16), int(after, 16))
    return modes


ENABLE_PROCESSED_INPUT = 0x1


# "console, Ctrl-C ignored": the door started in a process group of its
# own, which Windows starts with Ctrl-C ignored; at the console the player
# still ends the run with it, as on a Linux terminal.
@pytest.mark.parametrize("session", ["console", "console, Ctrl-C ignored", "socket"])
def test_ctrl_c_ends_the_run_with_status_0_and_the_console_as_it_was(workdir, session):
    scores = b"".join(b"Marker Row %d\r\n%d\r\n" % (i, 100 - i) for i in range(10))
    (workdir / "scores.dat").write_bytes(scores)
    go = workdir / "go"
    launcher = [program.LAUNCHER]
    listener = caller = None
    if session == "socket":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(program.WAIT)
        dropfiles.write_door32_sys(workdir / "DOOR32.SYS", 0)  # the launcher writes the handle
        launcher += ["--socket", str(listener.getsockname()[1]), "DOOR32.SYS"]
        dropfile = "DOOR32.SYS"
    else:
        dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS").name
    launcher += ["--console"] + (["--new-group"] if "ignored" in session else [])
    console = Console(workdir, launcher + ["--ctrl-c-when", go.name, program.BINARY, dropfile])
    try:
        if session == "socket":
            caller, _ = listener.accept()
            caller.setblocking(False)
            received = b""
            deadline = time.monotonic() + program.WAIT
            while b"Marker Row 9" not in received and time.monotonic() < deadline:
                # The local copy goes to the console, which must be read
                # too, or the door waits for it.
                console.pump()
                if select.select([caller], [], [], 0.1)[0]:
                    received += caller.recv(65536)
            assert b"Marker Row 9" in received
        else:
            console.read_until(lambda: console.shows("Marker Row 9") and console.raw())
            assert console.shows("Marker Row 9"), "\n".join(console.screen.display)
        go.write_bytes(b"")
        status = console.finish()
        report = console.error_text()
        assert status == 0, "%s\n%s" % ("still running" if status is None else "exit status %d" % status, report)
        modes = modes_reported(report)
        assert set(modes) == {"input", "output"}, report
        for name, (before, _, after) in modes.items():
            assert after == before, "%s mode 0x%x left as 0x%x" % (name, before, after)
        # Ctrl-C stays the console's signal while the door runs, as on a
        # Linux terminal; without it a Windows console would pass Ctrl-C on
        # as the key 3.
        assert modes["input"][1] & ENABLE_PROCESSED_INPUT, report
        assert (workdir / "scores.dat").read_bytes() == scores
    finally:
        console.close()
        for s in (caller, listener):
            if s is not None:
                s.close()
