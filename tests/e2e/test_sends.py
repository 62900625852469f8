"""How the caller's bytes leave the door over a plain TCP socket: the title
screen in at most three sends and the whole answer to a key in one, counted
with strace at the door's system calls (a reader's recv boundaries say
nothing about the sends). The bytes themselves are the other tests' matter.
Beside them, the other side of the socket: a wait for a key that saw
nothing come is followed by no read, and a caller who types more often
than once a second never has the door wake for nothing."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

import pytest

from support import callers, dropfiles, launchers, program

SEND = re.compile(r"^\d+\s+(?:sendto|sendmsg|send)\((\d+),.*\)\s+=\s+(\d+)$")


def skip_unless_traceable():
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: Wine carries a Winsock send in calls of its own, on a "
                    "handle the launcher hands over")
    if shutil.which("strace") is None:
        pytest.fail("strace is missing: bash scripts/install-deps.sh")


def start_traced(workdir, log, calls="sendto,sendmsg,send", each_thread=False):
    """The door on the accepted end of a loopback TCP connection, with
    Nagle's rule on as a BBS hands the socket over, under strace (with
    each_thread, one log a thread: log.PID)."""
    door, client = launchers.tcp_pair()
    fd = door.fileno()
    dropfiles.write_door32_sys(workdir / "DOOR32.SYS", fd, alias="Counter")
    command = ["strace", "-ff" if each_thread else "-f", "-qq", "-e", "trace=" + calls, "-o", str(log)]
    command += program.RUNNER + [program.BINARY, "DOOR32.SYS"]
    # LeakSanitizer cannot run under ptrace; the rest of a sanitized build can.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    proc = subprocess.Popen(command, cwd=workdir, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, start_new_session=True, env=env)
    door.close()

    caller = callers.Caller(proc, client, client.sendall, client.close, close_fds=[client], label="traced",
                            hang_up_ends_reading=True)
    return caller, fd


def sends_on(log, fd):
    sizes = []
    for line in log.read_text().splitlines():
        match = SEND.match(line)
        if match and int(match.group(1)) == fd and int(match.group(2)) > 0:
            sizes.append(int(match.group(2)))
    return sizes


def sends_per_part(sizes, ends):
    """How many sends carried each part of the stream, the parts ending at
    the byte counts of ends. A send across a part's end counts as a fault."""
    counts = [0] * len(ends)
    total, part = 0, 0
    for size in sizes:
        total += size
        while part < len(ends) and total > ends[part]:
            part += 1
        assert part < len(ends), "bytes sent beyond what the caller got"
        counts[part] += 1
        assert total <= ends[part], "a send across the end of an answer"
    return counts


def test_title_in_three_sends_and_each_answer_in_one(launch, workdir):
    skip_unless_traceable()
    log = tempfile.NamedTemporaryFile(delete=False, suffix=".strace")
    log.close()
    try:
        caller, door_fd = start_traced(workdir, pathlib.Path(log.name))
        launch._keep(caller)
        ends = []
        caller.wait_title()
        ends.append(len(caller.raw))
        # The answers: the board and its first roll prompt; a roll and the
        # first keep prompt; the next keep prompt.
        for key, event in ((b"1", "roll"), (b" ", "keep"), (b"n", "keep")):
            seen = len(caller.events)
            caller.send(key)
            caller.wait_for(lambda: any(e.kind == event for e in caller.events[seen:]), event)
            ends.append(len(caller.raw))
        caller.hang_up()
        assert caller.wait_exit() == 0
        counts = sends_per_part(sends_on(pathlib.Path(log.name), door_fd), ends)
        assert counts[0] <= 3, "the title screen left in %d sends" % counts[0]
        assert counts[1:] == [1, 1, 1], "the answers left in %r sends" % counts[1:]
    finally:
        os.unlink(log.name)


CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+)")
WAITS = {"poll", "ppoll"}
READS = {"recvfrom", "recv", "recvmsg", "read"}


def reads_after_empty_waits(log_files, fd):
    """(waits on fd that timed out, how many of them a read of fd followed)."""
    timed_out = read_after = 0
    for path in log_files:
        waited_for_nothing = False
        for line in path.read_text().splitlines():
            match = CALL.match(line)
            if not match:
                continue
            name, args, result = match.groups()
            if name in WAITS and args.startswith("[{fd=%d," % fd):
                waited_for_nothing = result == "0"
                timed_out += waited_for_nothing
                continue
            if name in READS and args.split(",", 1)[0] == str(fd):
                read_after += waited_for_nothing
            waited_for_nothing = False
    return timed_out, read_after


def test_a_wait_that_saw_nothing_come_reads_nothing(launch, workdir, tmp_path):
    """At the title the door wakes about once a second to look at the
    deadlines; a wake-up with no key is no reason to read the socket."""
    skip_unless_traceable()
    log = tmp_path / "reads.strace"
    caller, door_fd = start_traced(workdir, log, "poll,ppoll,recvfrom,recv,recvmsg,read", each_thread=True)
    launch._keep(caller)
    caller.wait_title()
    quiet_until = time.monotonic() + 2.5  # two wake-ups at least, with nothing typed
    while time.monotonic() < quiet_until:
        caller.pump(quiet_until - time.monotonic())
    caller.send(b"1")  # a key still reads as ever
    caller.wait_for(lambda: any(e.kind == "roll" for e in caller.events), "roll")
    caller.hang_up()
    assert caller.wait_exit() == 0
    timed_out, read_after = reads_after_empty_waits(sorted(tmp_path.glob("reads.strace.*")), door_fd)
    assert timed_out >= 2, "the door never woke with nothing to read"
    assert read_after == 0, "%d of %d wake-ups with nothing to read read the socket" % (read_after, timed_out)


def test_a_caller_typing_faster_than_once_a_second_never_wakes_the_door_for_nothing(launch, workdir, tmp_path):
    """Each wait lasts a second from its start: with a key every 0.3 s for
    some 3.5 s, no wait runs out, whatever the clock's seconds do."""
    skip_unless_traceable()
    log = tmp_path / "waits.strace"
    caller, door_fd = start_traced(workdir, log, "poll,ppoll", each_thread=True)
    launch._keep(caller)
    caller.wait_title()
    shown = len(caller.raw)
    for _ in range(12):
        caller.send(b"x")  # no menu choice: the title waits on
        time.sleep(0.3)
    caller.hang_up()
    assert caller.wait_exit() == 0
    assert bytes(caller.raw[shown:]) == b""
    timed_out, _ = reads_after_empty_waits(sorted(tmp_path.glob("waits.strace.*")), door_fd)
    assert timed_out == 0, "%d waits ran out between keys 0.3 s apart" % timed_out
