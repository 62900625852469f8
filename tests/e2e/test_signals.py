"""A BBS that stops its door with a signal in a socket session (the caller
dropped carrier, the sysop shut the node down) sees exit status 0, as at
every other way out, and the high-score file is left as it was; what the
door had gathered for the caller is sent, before its first send too."""

import fcntl
import os
import signal
import socket
import subprocess
import time

import pytest

from support import dropfiles, events, node_accounts, program
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)
from support.title import sent_art, write_long_title


@pytest.mark.parametrize("name", ["SIGTERM", "SIGHUP", "SIGINT"])
def test_signal_in_a_socket_session_ends_with_status_0(workdir, name):
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: no POSIX signals")
    scores = b"".join(b"Row %d\n%d\n" % (i, 100 - i) for i in range(10))
    (workdir / "scores.dat").write_bytes(scores)
    door, caller = socket.socketpair()
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", door.fileno())
    proc = subprocess.Popen(program.RUNNER + [program.BINARY, "DOOR32.SYS"], cwd=workdir,
                            pass_fds=[door.fileno()], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL)
    door.close()
    try:
        caller.settimeout(program.WAIT)
        received = b""
        deadline = time.monotonic() + program.WAIT
        while events.CLEAR not in received and time.monotonic() < deadline:
            received += caller.recv(4096)
        assert events.CLEAR in received
        os.kill(proc.pid, getattr(signal, name))
        assert proc.wait(timeout=program.WAIT) == 0
        assert (workdir / "scores.dat").read_bytes() == scores
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()


def holds_scores_open(pid):
    """Whether the process has scores.dat open: the title's read is under way."""
    try:
        return any(os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/scores.dat")
                   for fd in os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return False


def socket_session(workdir, shared_folder):
    """A DOOR32.SYS session on a socket pair: the door, and a function that
    reads what its caller got, to the end."""
    door, caller = socket.socketpair()
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", door.fileno())
    proc = subprocess.Popen(program.command(["DOOR32.SYS"]), cwd=workdir, pass_fds=[door.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    door.close()

    def received():
        caller.settimeout(program.WAIT)
        data = b""
        while True:
            piece = caller.recv(65536)
            if not piece:
                caller.close()
                return data
            data += piece
    return proc, received


def console_under_a_node_account(workdir, shared_folder):
    """A DOOR.SYS session under a node account on pipes made by root, which
    the account cannot open again without blocking."""
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    proc = subprocess.Popen(node_accounts.command_as((65534, 65534), program.command([dropfile.name])),
                            cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def received():
        data = proc.stdout.read()
        proc.stdout.close()
        proc.stdin.close()
        return data
    return proc, received


SESSIONS = {
    "socket session": socket_session,
    "console session under a node account": console_under_a_node_account,
}


@pytest.mark.parametrize("session", list(SESSIONS))
def test_a_signal_before_the_first_send_sends_what_was_gathered(tmp_path, shared_folder, session):
    # Another process holds scores.dat locked, so the title's read waits
    # for it with the clear screen and the art gathered, before anything
    # has been sent. A SIGTERM then still sends them.
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: no POSIX signals")
    if session == "console session under a node account":
        node_accounts.require_root()
        workdir = program.prepare_workdir(shared_folder.make(mode=0o755))
    else:
        workdir = program.prepare_workdir(tmp_path / "game")
    scores = workdir / "scores.dat"
    scores.write_bytes(b"".join(b"Row %d\n%d\n" % (i, 100 - i) for i in range(10)))
    with open(scores, "r+b") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        fcntl.lockf(held, fcntl.LOCK_EX)
        proc, received = SESSIONS[session](workdir, shared_folder)
        try:
            deadline = time.monotonic() + program.WAIT
            while not holds_scores_open(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            assert holds_scores_open(proc.pid), "the door never read scores.dat"
            os.kill(proc.pid, signal.SIGTERM)
            assert proc.wait(timeout=program.WAIT) == 0
            assert received() == events.CLEAR + sent_art((workdir / "menu.ans").read_bytes())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def test_a_signal_while_a_node_accounts_console_waits_for_room_ends_the_run(shared_folder):
    # A DOOR.SYS session under a node account whose screen, a pipe made by
    # root, nobody reads: the title waits for room, and a SIGTERM's handler
    # sends what it can within the bound, then ends the run.
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: no POSIX signals")
    node_accounts.require_root()
    workdir = program.prepare_workdir(shared_folder.make(mode=0o755))
    write_long_title(workdir)
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    proc = subprocess.Popen(node_accounts.command_as((65534, 65534), program.command([dropfile.name])),
                            cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        time.sleep(2 * program.SLOW)  # the pipe is full, the door waits
        assert proc.poll() is None
        os.kill(proc.pid, signal.SIGTERM)
        assert proc.wait(timeout=program.WAIT) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
