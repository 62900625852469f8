"""The sysop's copy of a socket session, on the door's standard output:
shown on the sysop's terminal under a node account as under the BBS's own,
never holding the caller when nobody reads it, and not written at all where
nobody can see it (the caller's own socket, the null device)."""

import os
import select
import shutil
import subprocess
import tempfile
import tty

import pytest

from support import dropfiles, launchers, node_accounts, player, program
from support.deadlines import RUN_OUT
from support.callers import Caller
from support.events import CLEAR
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)
from support.title import board_bytes, sent_art, write_title_art

NOBODY = (65534, 65534)
DEFAULT_BOARD = board_bytes([(b"No One!", 0)] * 10)


def skip_on_windows(why):
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: " + why)


def title_bytes(folder):
    return CLEAR + sent_art((folder / "menu.ans").read_bytes()) + DEFAULT_BOARD


def as_node_account(command):
    """The command run as a node account: nobody, as a BBS that runs its
    doors under an account of their own would, by setpriv."""
    node_accounts.require_root()
    return node_accounts.command_as(NOBODY, command)


def node_folder(shared_folder):
    """A door folder the node account can enter and read, with the art."""
    return program.prepare_workdir(shared_folder.make(mode=0o755))


def sysops_pty():
    """A pseudo-terminal made by root as a BBS makes the sysop's: its
    slave of mode 620, raw, so what it shows is the bytes written."""
    master, slave = os.openpty()
    tty.setraw(slave)
    os.fchmod(slave, 0o620)
    return master, slave


def start_socket_session(folder, stdout, as_node=True, minutes=60):
    """The door on a loopback TCP connection, as a DOOR32.SYS names it,
    its standard output the sysop's copy; returns the caller."""
    bbs, client = launchers.tcp_pair()
    dropfiles.write_door32_sys(folder / "DOOR32.SYS", bbs.fileno(), minutes=minutes)
    command = program.command(["DOOR32.SYS"])
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen(as_node_account(command) if as_node else command, cwd=folder,
                            pass_fds=[bbs.fileno()], stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                            start_new_session=True)
    bbs.close()
    return Caller(proc, client, client.sendall, client.close, close_fds=[client, stderr],
                  label="socket, sysop's copy", stderr=stderr, hang_up_ends_reading=True)


def read_available(fd, timeout=0.5):
    data = b""
    while select.select([fd], [], [], timeout)[0]:
        try:
            piece = os.read(fd, 65536)
        except OSError:
            break
        if not piece:
            break
        data += piece
    return data


# ------------------------------------------------ under a node account

def test_under_a_node_account_the_sysops_terminal_shows_the_title(shared_folder):
    skip_on_windows("a Windows BBS gives its door a console, which takes the sysop's copy at once")
    folder = node_folder(shared_folder)
    master, slave = sysops_pty()
    caller = start_socket_session(folder, slave)
    os.close(slave)
    try:
        caller.wait_title()
        expected = title_bytes(folder)
        shown = b""
        while len(shown) < len(expected) and select.select([master], [], [], program.WAIT)[0]:
            shown += os.read(master, 65536)
        assert shown == expected
        caller.send(b"q")
        assert caller.wait_exit() == 0
    finally:
        caller.close()
        os.close(master)


ROUNDS = 3


def test_under_a_node_account_a_sysops_terminal_nobody_reads_never_holds_the_caller(shared_folder):
    skip_on_windows("a Windows BBS gives its door a console, which takes the sysop's copy at once")
    folder = node_folder(shared_folder)
    # Ten art lines of 3000 bytes before the title art: each title is more
    # than a terminal holds, so a write of it waits once the terminal is full.
    write_title_art(folder, [bytes(65 + (i + n) % 26 for i in range(3000)) for n in range(10)])
    master, slave = sysops_pty()
    caller = start_socket_session(folder, slave, minutes=3)
    os.close(slave)
    try:
        # The terminal fills after a few screens; the caller plays on.
        player.quit_games(caller, ROUNDS)
        caller.send(b"q")
        assert caller.wait_exit() == 0
    finally:
        caller.close()
        os.close(master)


# ------------------------------------------------ nobody sees it

def inetd_style(folder, dropfile):
    """The door whose standard input and output are both the caller's
    socket, as an inetd-style start gives them; returns the caller."""
    bbs, client = launchers.tcp_pair()
    proc = subprocess.Popen(program.command([dropfile]), cwd=folder, stdin=bbs, stdout=bbs,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    bbs.close()
    return Caller(proc, client, client.sendall, client.close, close_fds=[client], label="inetd-style",
                  hang_up_ends_reading=True)


def door32_sys_naming_handle_0(folder):
    dropfiles.write_door32_sys(folder / "DOOR32.SYS", 0)
    caller = inetd_style(folder, "DOOR32.SYS")
    caller.wait_title()
    caller.send(b"q")
    return caller, title_bytes(folder)


def unrecognised_dropfile(folder):
    # No reader runs: the socket stays 0, standard input, and no time is
    # granted, so the title's wait for a key ends the run.
    caller = inetd_style(folder, "CALLER.TXT")
    return caller, title_bytes(folder) + RUN_OUT + b"\r\n"


SAME_SOCKET = {
    "DOOR32.SYS naming handle 0": door32_sys_naming_handle_0,
    "an unrecognised dropfile": unrecognised_dropfile,
}


@pytest.mark.parametrize("start", list(SAME_SOCKET))
def test_standard_output_that_is_the_callers_socket_gets_no_second_copy(workdir, start):
    skip_on_windows("an inetd-style start, a socket as standard input and output, is a Unix one")
    caller, expected = SAME_SOCKET[start](workdir)
    try:
        assert caller.wait_exit() == 0
        assert bytes(caller.raw) == expected
    finally:
        caller.close()


WRITES = ("write", "writev", "pwrite64", "send", "sendto", "sendmsg")


def test_the_null_device_gets_no_write_and_a_file_gets_the_copy(workdir):
    skip_on_windows("Wine carries the door's writes in calls of its own")
    if shutil.which("strace") is None:
        pytest.fail("strace is missing: bash scripts/install-deps.sh")
    log = workdir / "door.strace"
    copy = workdir / "copy.log"
    received = {}
    for name, path in (("null device", os.devnull), ("file", copy)):
        with open(path, "wb") as stdout:
            bbs, client = launchers.tcp_pair()
            dropfiles.write_door32_sys(workdir / "DOOR32.SYS", bbs.fileno())
            # -y names each descriptor's file, so a write to the null device
            # shows whatever descriptor it goes through.
            command = ["strace", "-f", "-qq", "-y", "-e", "trace=" + ",".join(WRITES), "-o", str(log)]
            env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            proc = subprocess.Popen(command + program.command(["DOOR32.SYS"]), cwd=workdir, pass_fds=[bbs.fileno()],
                                    stdin=subprocess.DEVNULL, stdout=stdout, env=env, start_new_session=True)
            bbs.close()
            caller = Caller(proc, client, client.sendall, client.close, close_fds=[client], label=name,
                            hang_up_ends_reading=True)
            try:
                caller.wait_title()
                caller.send(b"q")
                assert caller.wait_exit() == 0
                received[name] = bytes(caller.raw)
            finally:
                caller.close()
        if name == "null device":
            writes = log.read_text().splitlines()
            assert any("TCP" in line or "socket:" in line for line in writes), "strace saw no send to the caller"
            assert [line for line in writes if "/dev/null" in line] == []
    assert received["file"] == title_bytes(workdir)
    assert copy.read_bytes() == received["file"]
