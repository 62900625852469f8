"""The Windows program's local keyboard at a real console: Wine's console in
a pseudo-terminal turns the terminal's keys into console key events, which
the door reads with _kbhit and _getch. Ordinary keys come as their byte,
Enter as 13, Backspace as 8, a cursor key as 255 and its scan code. Wine
re-renders console output, so the screen is read through the terminal
emulator, and only plain text is written there."""
import fcntl
import os
import select
import struct
import subprocess
import termios
import time

import pyte
import pytest

import harness

if harness.TARGET != "windows-x86":
    pytest.skip("the Windows console keyboard: windows-x86 only", allow_module_level=True)

KEYS = [
    (b"a", "key 97"),
    (b"\r", "key 13"),
    (b"\x7f", "key 8"),
    (b"\x1b[A", "key 255 72"),
    (b"\x1b[D", "key 255 75"),
    (b"\x1b[C", "key 255 77"),
    (b"\x1b[B", "key 255 80"),
    (b"q", "key 113"),
]


def key_lines(screen):
    return [line.strip() for line in screen.display if line.startswith("key")]


def test_console_keys_arrive_as_the_door_reports_them(workdir):
    tool = os.path.join(os.path.dirname(harness.BINARY), "key_codes.exe")
    dropfile = harness.write_door_sys(workdir / "DOOR.SYS")
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", harness.ROWS, harness.COLUMNS, 0, 0))
    process = subprocess.Popen(harness.RUNNER + [tool, dropfile.name], cwd=workdir, stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, TERM="xterm"),
                               start_new_session=True)
    os.close(slave)
    screen = pyte.Screen(harness.COLUMNS, harness.ROWS)
    stream = pyte.ByteStream(screen)

    def read_until(done):
        deadline = time.monotonic() + harness.WAIT
        while not done() and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    stream.feed(os.read(master, 65536))
                except OSError:
                    return

    try:
        # Keys typed before the console reads its input would be lost, and
        # before Wine has made the terminal raw the terminal echoes them.
        read_until(lambda: any(line.startswith("ready") for line in screen.display)
                   and not termios.tcgetattr(master)[3] & termios.ECHO)
        for count, (key, _) in enumerate(KEYS, 1):
            os.write(master, key)
            read_until(lambda: len(key_lines(screen)) >= count)
            if len(key_lines(screen)) < count:
                break
        # The console draws a line a character at a time: all of it is there
        # once the program has ended.
        read_until(lambda: process.poll() is not None)
        while select.select([master], [], [], 0.5)[0]:
            try:
                stream.feed(os.read(master, 65536))
            except OSError:
                break
        assert key_lines(screen) == [line for _, line in KEYS], "\n".join(screen.display)
        assert process.wait(timeout=harness.WAIT) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
