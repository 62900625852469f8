"""The real program at the local console, on a pseudo-terminal: raw while it
runs, and the terminal's modes exactly as before after every way out."""
import fcntl
import os
import select
import shlex
import signal
import subprocess
import termios

import pytest

if os.environ.get("PENTAD_TARGET") == "windows-x86":
    pytest.skip("the Windows console build has no pseudo-terminal", allow_module_level=True)

BRED = b"\x1b[1;31m"
WHITE = b"\x1b[0;37m"
CLEAR = b"\x1b[2J\x1b[1;1H"


def door_sys(seconds_left):
    lines = [b""] * 52
    lines[0] = b"COM0:"
    lines[9] = b"Local Sysop"
    lines[17] = str(seconds_left).encode()
    return b"\r\n".join(lines) + b"\r\n"


def read_until(master, wanted, screen=b""):
    while wanted not in screen:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        screen += data
    return screen


def start_at_console(tmp_path, seconds_left=3600):
    (tmp_path / "DOOR.SYS").write_bytes(door_sys(seconds_left))
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    command = shlex.split(os.environ.get("PENTAD_RUNNER", "")) + [os.environ["PENTAD_BINARY"], "DOOR.SYS"]
    process = subprocess.Popen(
        command, cwd=tmp_path, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
        start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    return process, master, slave, before


def stop_at_console(process, master, slave):
    if process.poll() is None:
        process.kill()
        process.wait()
    os.close(master)
    os.close(slave)


def modes(attributes):
    iflag, oflag, cflag, lflag, _, _, cc = attributes
    return iflag, oflag, cflag, lflag, cc


@pytest.mark.parametrize("way_out", ["q", "Ctrl-C", "SIGTERM", "SIGHUP"])
def test_modes_are_restored_after_the_program(tmp_path, way_out):
    process, master, slave, before = start_at_console(tmp_path)
    try:
        screen = read_until(master, CLEAR)  # the title screen: the session has started
        assert CLEAR in screen
        raw = termios.tcgetattr(slave)
        assert raw[3] & (termios.ECHO | termios.ICANON) == 0
        assert raw[1] & termios.OPOST == 0
        assert raw[3] & termios.ISIG
        if way_out == "q":
            os.write(master, b"q")
        elif way_out == "Ctrl-C":
            os.write(master, b"\x03")
        else:
            process.send_signal(getattr(signal, way_out))
        assert process.wait(timeout=30) == 0
        assert modes(termios.tcgetattr(slave)) == modes(before)
    finally:
        stop_at_console(process, master, slave)


def test_session_time_used_up_shows_its_message_unchanged_and_restores(tmp_path):
    # No time granted: the first key wait ends the run with the message,
    # whose CR LF reaches the screen as sent (no output processing).
    process, master, slave, before = start_at_console(tmp_path, seconds_left=0)
    try:
        message = BRED + b"Sorry, you've run out of time!" + WHITE + b"\r\n"
        screen = read_until(master, message)
        assert process.wait(timeout=30) == 0
        assert screen.endswith(message)
        assert b"\r\r\n" not in screen
        assert modes(termios.tcgetattr(slave)) == modes(before)
    finally:
        stop_at_console(process, master, slave)
