"""A BBS that stops its door with a signal in a socket session (the caller
dropped carrier, the sysop shut the node down) sees exit status 0, as at
every other way out, and the high-score file is left as it was."""

import os
import signal
import socket
import subprocess
import time

import pytest

from support import dropfiles, events, program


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
