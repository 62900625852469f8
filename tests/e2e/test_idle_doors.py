"""Load: 100 doors at once, each at its title screen with a caller who
types nothing. All of them stay up, and each ends with status 0 when its
caller hangs up.

Run as a script, it measures what the idle doors cost (CPU time over the
idle seconds and resident memory, per door):
    PENTAD_BINARY=build/native/pentad python3 tests/e2e/test_idle_doors.py [DOORS] [SECONDS]
"""

import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support import dropfiles, program  # noqa: E402

DOORS = 100
BOARD_DRAWN = re.compile(rb"\x1b\[15;70H\x1b\[1;32m-?[0-9]+")


class IdleDoor:
    """One door started as a BBS starts it on a DOOR32.SYS, its caller's end
    of the connection a socket pair."""

    def __init__(self, workdir, node):
        door, self.caller = socket.socketpair()
        nodedir = workdir / ("node%d" % node)
        nodedir.mkdir()
        dropfiles.write_door32_sys(nodedir / "DOOR32.SYS", door.fileno(), alias="Idle%d" % node,
                                   name="Idle Caller%d" % node, node=node)
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(program.RUNNER + [program.BINARY, "node%d/DOOR32.SYS" % node],
                                     cwd=workdir, pass_fds=[door.fileno()], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        door.close()
        self.caller.setblocking(False)
        self.received = b""

    def read(self):
        try:
            data = self.caller.recv(65536)
        except BlockingIOError:
            return
        self.received += data

    def at_title(self):
        return BOARD_DRAWN.search(self.received) is not None

    def cpu_seconds(self):
        # The scheduler's count of nanoseconds on a CPU: finer than the
        # clock ticks of /proc/PID/stat, which an idle door hardly reaches.
        return int(open("/proc/%d/schedstat" % self.proc.pid).read().split()[0]) / 1e9

    def resident_kib(self):
        status = open("/proc/%d/status" % self.proc.pid).read()
        return int(re.search(r"VmRSS:\s+([0-9]+) kB", status).group(1))

    def proportional_kib(self):
        """Resident memory with each shared page divided among its sharers."""
        rollup = open("/proc/%d/smaps_rollup" % self.proc.pid).read()
        return int(re.search(r"Pss:\s+([0-9]+) kB", rollup).group(1))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.caller.close()
        self.stderr.close()


def start_all(workdir, count):
    """count doors, each waiting at its title screen."""
    program.prepare_workdir(workdir)
    doors = [IdleDoor(workdir, node) for node in range(1, count + 1)]
    deadline = time.monotonic() + program.WAIT * 3
    waiting = list(doors)
    while waiting and time.monotonic() < deadline:
        ready, _, _ = select.select([d.caller for d in waiting], [], [], 0.2)
        for door in waiting:
            if door.caller in ready:
                door.read()
        waiting = [d for d in waiting if not d.at_title()]
    return doors, waiting


def test_a_hundred_idle_doors_stay_up_and_end_cleanly(tmp_path):
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: a Windows program under Wine cannot take a Linux socket pair")
    doors, not_at_title = start_all(tmp_path, DOORS)
    try:
        assert not not_at_title, "%d of %d doors never showed the title" % (len(not_at_title), DOORS)
        time.sleep(1)
        gone = [d.proc.returncode for d in doors if d.proc.poll() is not None]
        assert not gone, "doors ended while idle, with status %r" % gone
        for door in doors:
            door.caller.close()
        statuses = []
        for door in doors:
            try:
                statuses.append(door.proc.wait(timeout=program.WAIT))
            except subprocess.TimeoutExpired:
                statuses.append("still running")
        assert statuses == [0] * DOORS
        for door in doors:
            door.stderr.seek(0)
            report = program.sanitizer_report(door.stderr.read())
            assert not report, "sanitizer report:\n%s" % report
    finally:
        for door in doors:
            door.close()


def measure(count, seconds):
    with tempfile.TemporaryDirectory() as work:
        from pathlib import Path
        doors, not_at_title = start_all(Path(work), count)
        try:
            if not_at_title:
                sys.exit("%d doors never showed the title" % len(not_at_title))
            before = [d.cpu_seconds() for d in doors]
            time.sleep(seconds)
            cpu = [d.cpu_seconds() - b for d, b in zip(doors, before)]
            rss = [d.resident_kib() for d in doors]
            pss = [d.proportional_kib() for d in doors]
            alive = sum(d.proc.poll() is None for d in doors)
        finally:
            for door in doors:
                door.close()
    total = sum(cpu)
    print("%d doors idle for %g s (%s%s)" % (count, seconds, " ".join(program.RUNNER + [""]), program.BINARY))
    print("alive at the end:           %d" % alive)
    print("CPU, all doors:             %.2f s (%.2f%% of one core)" % (total, 100 * total / seconds))
    print("CPU per door:               %.4f s (%.3f%% of one core)" % (total / count, 100 * total / count / seconds))
    print("resident memory per door:   %d KiB median, %d KiB most" % (sorted(rss)[count // 2], max(rss)))
    print("resident memory, all doors: %.1f MiB (shared pages counted in each)" % (sum(rss) / 1024))
    print("proportional memory (PSS):  %d KiB per door median, %.1f MiB all doors" % (
        sorted(pss)[count // 2], sum(pss) / 1024))


if __name__ == "__main__":
    measure(int(sys.argv[1]) if len(sys.argv) > 1 else DOORS, float(sys.argv[2]) if len(sys.argv) > 2 else 10)
