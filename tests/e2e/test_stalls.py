"""A caller who stops reading: over a socket and at a terminal the door
waits for the caller to take the bytes and loses none of them; a caller who
never reads again costs the door at most one 30-second wait, and the session
deadline still ends the run; a caller who hangs up while the door waits to
send ends the run at once."""

import os
import select
import socket
import time

import pytest

from support import dropfiles, program
from support.callers import read_raw
from support.title import write_long_title

GIVE_UP = 30           # the door's one wait for a caller who takes nothing
RESUME_AFTER = 8       # a pause well within the 30 seconds

def start(launch, workdir, transport, seconds=3600, receive_buffer=None):
    if transport == "socket":
        return launch.door_host(workdir, alias="Staller", minutes=max(seconds // 60, 1),
                                receive_buffer=receive_buffer)
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Staller", seconds=seconds)
    return launch.local(workdir, [dropfile.name])


def skip_console_on_windows(transport):
    if transport == "terminal" and program.TARGET == "windows-x86":
        pytest.skip("windows-x86: a console session writes the Windows console, which takes "
                    "every byte at once; under test it is a pipe from the launcher, written whole "
                    "as the console is")


def door_running(caller):
    return caller.proc.poll() is None


@pytest.mark.parametrize("transport", ["socket", "terminal"])
def test_a_reader_who_pauses_loses_no_byte(launch, workdir, transport):
    skip_console_on_windows(transport)
    expected = write_long_title(workdir)
    caller = start(launch, workdir, transport)
    time.sleep(RESUME_AFTER)  # reading nothing meanwhile
    assert door_running(caller)
    got = read_raw(caller, len(expected), timeout=program.WAIT * 6)
    assert len(got) == len(expected), "%d of %d bytes came" % (len(got), len(expected))
    assert got == expected, "the title's bytes differ from byte %d on" % next(
        i for i in range(len(got)) if got[i] != expected[i])
    caller.send(b"q")
    assert caller.wait_exit() == 0


def read_some(caller, size):
    """Takes at most size bytes that are there now."""
    if not select.select([caller.read_fd], [], [], 0)[0]:
        return
    try:
        if isinstance(caller.read_fd, socket.socket):
            caller.read_fd.recv(size)
        else:
            os.read(caller.read_fd, size)
    except OSError:
        pass


# How the caller reads after the title began: (bytes taken, every so many
# seconds), or None for never. A trickle keeps the door's sends moving, far
# too slowly to finish the title within the session.
READERS = {
    "never reads": None,
    "reads a trickle": (8 * 1024, 5),
}
SMALL_BUFFER = 16 * 1024


@pytest.mark.slow
@pytest.mark.parametrize("transport", ["socket", "terminal"])
@pytest.mark.parametrize("reader", list(READERS))
def test_a_reader_who_stalls_is_held_to_the_session_time(launch, workdir, transport, reader):
    skip_console_on_windows(transport)
    write_long_title(workdir)
    started = time.monotonic()
    caller = start(launch, workdir, transport, seconds=60,
                   receive_buffer=SMALL_BUFFER if READERS[reader] else None)
    # The caller types (a key at the title that does nothing) but does not
    # read the screen. The door ends at its session deadline; at most one
    # 30-second wait for the caller may come on top of it.
    caller.send(b"x")
    limit = 60 + GIVE_UP + 10 * program.SLOW
    last_read = started
    while door_running(caller) and time.monotonic() - started < limit:
        time.sleep(0.5)
        if READERS[reader] and time.monotonic() - last_read >= READERS[reader][1]:
            read_some(caller, READERS[reader][0])
            last_read = time.monotonic()
    ran = time.monotonic() - started
    assert not door_running(caller), "still running %.0f s into a 60-second session" % ran
    assert caller.proc.returncode == 0


def half_close(caller):
    caller.read_fd.shutdown(socket.SHUT_WR)


def close_socket(caller):
    caller.hang_up()


def close_terminal(caller):
    caller.hang_up()


HANG_UPS = {
    "socket half-closed": ("socket", half_close),
    "socket closed": ("socket", close_socket),
    "terminal closed": ("terminal", close_terminal),
}


@pytest.mark.parametrize("case", list(HANG_UPS))
def test_a_hang_up_while_the_door_waits_to_send_ends_the_run_at_once(launch, workdir, case):
    transport, hang_up = HANG_UPS[case]
    skip_console_on_windows(transport)
    write_long_title(workdir)
    caller = start(launch, workdir, transport)
    time.sleep(2 * program.SLOW)  # the door is stuck in the title by now
    assert door_running(caller)
    hang_up(caller)
    # Well inside the 30 seconds the door would otherwise wait.
    ended = time.monotonic() + GIVE_UP / 2
    while door_running(caller) and time.monotonic() < ended:
        time.sleep(0.1)
    assert not door_running(caller), "the door went on waiting for a caller who hung up"
    assert caller.proc.returncode == 0
