"""A caller who stops reading: over a socket and at a terminal the door
waits for the caller to take the bytes and loses none of them; a caller who
never reads again costs the door at most one 30-second wait, and the session
deadline still ends the run; a caller who hangs up while the door waits to
send ends the run at once."""

import os
import select
import signal
import socket
import subprocess
import time

import pytest

from support import dropfiles, launchers, node_accounts, program
from support.callers import Caller, read_raw
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)
from support.title import write_long_title

GIVE_UP = 30           # the door's one wait for a caller who takes nothing
RESUME_AFTER = 8       # a pause well within the 30 seconds
NODE_ACCOUNT = (65534, 65534)  # nobody, as a BBS's node account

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


def pause_then_read_every_byte(caller, expected):
    """Reads nothing for a while, then the whole title: every byte comes,
    once and in order; then the caller quits."""
    time.sleep(RESUME_AFTER)  # reading nothing meanwhile
    assert door_running(caller)
    got = read_raw(caller, len(expected), timeout=program.WAIT * 6)
    assert len(got) == len(expected), "%d of %d bytes came" % (len(got), len(expected))
    assert got == expected, "the title's bytes differ from byte %d on" % next(
        i for i in range(len(got)) if got[i] != expected[i])
    caller.send(b"q")
    assert caller.wait_exit() == 0


@pytest.mark.parametrize("transport", ["socket", "terminal"])
def test_a_reader_who_pauses_loses_no_byte(launch, workdir, transport):
    skip_console_on_windows(transport)
    expected = write_long_title(workdir)
    pause_then_read_every_byte(start(launch, workdir, transport), expected)


def test_under_a_node_account_a_terminal_reader_who_pauses_loses_no_byte(shared_folder):
    # A DOOR.SYS session under a node account, its terminal a pty that the
    # BBS made as root (mode 620), which the account cannot open again
    # without blocking: the door waits for the reader all the same, and
    # every byte comes once.
    skip_console_on_windows("terminal")
    node_accounts.require_root()
    folder = program.prepare_workdir(shared_folder.make(mode=0o755))
    expected = write_long_title(folder)
    dropfile = dropfiles.write_door_sys(folder / "DOOR.SYS", alias="Staller")
    master, slave = os.openpty()
    os.fchmod(slave, 0o620)
    proc = subprocess.Popen(node_accounts.command_as(NODE_ACCOUNT, program.command([dropfile.name])), cwd=folder,
                            stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=launchers.controlling_tty)
    os.close(slave)
    caller = Caller(proc, master, lambda data: os.write(master, data), lambda: os.close(master),
                    close_fds=[master], label="node account's pty", hang_up_ends_reading=True)
    try:
        pause_then_read_every_byte(caller, expected)
    finally:
        caller.close()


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


def type_then_half_close(caller):
    # Keys the door has not read yet wait in its socket when the caller
    # half-closes: the end of the caller's sending half comes after them.
    caller.send(b"xy")
    time.sleep(0.5)
    half_close(caller)


def close_socket(caller):
    caller.hang_up()


def close_terminal(caller):
    caller.hang_up()


HANG_UPS = {
    "socket half-closed": ("socket", half_close),
    "socket half-closed after keys": ("socket", type_then_half_close),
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


def half_close_and_read_on(caller, expected):
    half_close(caller)
    return read_raw(caller, len(expected), timeout=program.WAIT * 6)


def test_a_caller_who_half_closes_while_the_door_waits_gets_nothing_sent_after(launch, workdir):
    # The caller half-closes, then goes on reading: the door stops at the
    # hang-up, so what comes is the start of the title as far as it had
    # gone, with no piece of it missing and none sent after the hang-up.
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: the door host relays a Windows door's caller through a connection of its "
                    "own, whose buffers take the whole title: no send waits after the hang-up")
    expected = write_long_title(workdir)
    caller = start(launch, workdir, "socket")
    time.sleep(2 * program.SLOW)  # the door is stuck in the title by now
    got = half_close_and_read_on(caller, expected)
    assert caller.wait_exit() == 0
    assert len(got) < len(expected), "the whole title came after the hang-up"
    assert got == expected[:len(got)], "bytes lost from byte %d on" % next(
        i for i in range(len(got)) if got[i] != expected[i])


# Rounds of a game quit at once: the board, the game over, the title again.
ROUND_KEYS = b"1Q "
ROUNDS = 40


@pytest.mark.slow
def test_under_a_node_account_a_console_nobody_reads_is_given_up_and_keys_go_on(shared_folder):
    # DOOR.SYS granting 60 s, standard input and output pipes that the BBS
    # made as root, which the node account cannot open again without
    # blocking. The caller types rounds whose screens far more than fill the
    # pipe, then Q, and nobody reads: the door waits its 30 seconds for the
    # reader once, then plays the keys and ends.
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: a console session writes the Windows console, which takes every byte at once")
    node_accounts.require_root()
    folder = program.prepare_workdir(shared_folder.make(mode=0o755))
    dropfile = dropfiles.write_door_sys(folder / "DOOR.SYS", seconds=60)
    started = time.monotonic()
    proc = subprocess.Popen(node_accounts.command_as(NODE_ACCOUNT, program.command([dropfile.name])), cwd=folder,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        proc.stdin.write(ROUND_KEYS * ROUNDS + b"Q")
        proc.stdin.flush()
        limit = 40 * program.SLOW
        while proc.poll() is None and time.monotonic() - started < limit:
            time.sleep(0.5)
        assert proc.poll() is not None, "still running %.0f s into a 60-second session" % (time.monotonic() - started)
        assert proc.returncode == 0
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
