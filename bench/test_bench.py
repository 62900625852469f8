"""The benchmark harness works: its short run gives every row of the table a
figure, and its readings of a game's byte stream and of a system-call trace
are right. No figure is judged here: a timing depends on the machine."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import run  # noqa: E402

# Every row the table must have, by the start of its name.
ROWS = [
    "idle socket session, wake-ups/s",
    "idle socket session, CPU",
    "idle terminal session, wake-ups/s",
    "idle terminal session, CPU",
    "key's whole answer, Nagle on, median",
    "key's whole answer, Nagle on, 99th percentile",
    "key's whole answer, TCP_NODELAY, median",
    "key's whole answer, TCP_NODELAY, 99th percentile",
    "sends, title screen",
    "sends, a key's answer",
    "sends per game",
    "system calls per key's answer",
    "system calls per game",
    "system calls per game, from the dropfile (vs minimal door)",
    "user instructions per game, from main (vs minimal door)",
    "peak memory, whole game",
    "peak memory, title with a 1 KB name",
    "peak memory, title with a 10 KB name",
    "peak memory, title with a 100 KB name",
    "art 64 KB to a full-speed reader",
    "art 256 KB to a full-speed reader",
    "art 1.2 KB to a 2400 B/s reader",
    "start-up, exec to title's last byte",
    "markup CPU, 10 KB of colour words",
    "markup CPU, 30 KB of colour words",
    "markup CPU, colour 30 KB vs 10 KB",
]


def table_rows(output):
    """The table's rows as (name, the rest of the line)."""
    lines = output.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("---")) + 1
    rows = []
    for line in lines[start:]:
        if line.startswith("error in "):
            break
        name, _, rest = line.partition("  ")
        rows.append((name.strip(), rest.strip()))
    return rows


def test_short_run_gives_every_row_a_figure():
    done = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "run.py"), "--short"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    print(done.stdout)
    rows = table_rows(done.stdout)
    for wanted in ROWS:
        found = [rest for name, rest in rows if name.startswith(wanted)]
        assert found, "no row %r in:\n%s" % (wanted, done.stdout)
        assert "no figure" not in found[0], "row %r: %s" % (wanted, found[0])
        # A figure, a reference and a ratio: three numbers at least.
        assert sum(c.isdigit() for c in found[0]) >= 3, "row %r: %s" % (wanted, found[0])
    assert done.returncode == 0, done.stdout


def trace(*lines):
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("log, calls, sends, per_screen", [
    # The title in two sends, a key, its answer in one, the key that ends it.
    (trace('7 execve("pentad", ["pentad"], 0x0 /* 3 vars */) = 0',
           '7 sendto(5, ""..., 11, MSG_NOSIGNAL, NULL, 0) = 11',
           '7 write(1, ""..., 11) = 11',
           '7 sendto(5, ""..., 40, MSG_NOSIGNAL, NULL, 0) = 40',
           '7 poll([{fd=5, events=POLLIN}], 1, 1000) = 1 ([{fd=5, revents=POLLIN}])',
           '7 recvfrom(5, ""..., 1, MSG_DONTWAIT, NULL, NULL) = 1',
           '7 recvfrom(5, 0x7ffd, 1, MSG_DONTWAIT, NULL, NULL) = -1 EAGAIN (Resource temporarily unavailable)',
           '7 sendto(5, ""..., 9, MSG_NOSIGNAL, NULL, 0) = 9',
           '7 recvfrom(5, ""..., 1, MSG_DONTWAIT, NULL, NULL) = 1',
           '7 exit_group(0) = ?',
           '7 +++ exited with 0 +++'),
     10, [2, 1, 0], [6, 3, 1]),
    # Sends on another descriptor (standard output) are not the caller's;
    # a read of one byte from it is no key.
    (trace('sendto(4, ""..., 3, 0, NULL, 0) = 3',
           'read(0, ""..., 1) = 1',
           'write(5, ""..., 3) = 3',
           '--- SIGPIPE {si_signo=SIGPIPE} ---'),
     3, [1], [3]),
])
def test_trace_counts(tmp_path, log, calls, sends, per_screen):
    path = tmp_path / "strace.log"
    path.write_text(log)
    assert run.count_calls(path, 5) == (calls, sends, per_screen)


def test_calls_are_counted_from_the_dropfiles_open(tmp_path):
    path = tmp_path / "strace.log"
    path.write_text(trace('7 execve("pentad", ["pentad", "DOOR32.SYS"], 0x0 /* 3 vars */) = 0',
                          '7 openat(AT_FDCWD, "/lib/libc.so.6", O_RDONLY|O_CLOEXEC) = 3',
                          '7 openat(AT_FDCWD, "/tmp/w/DOOR32.SYS", O_RDONLY) = 3',
                          '7 read(3, ""..., 4096) = 40',
                          '7 exit_group(0) = ?',
                          '7 +++ exited with 0 +++'))
    assert run.calls_from_dropfile(path) == 3


TOTAL = b"\x1b[22;67H        \x1b[22;67H"
OVER = b"\x1b[18;10H\x1b[1;31mGAME OVER! \x1b[1;37m You scored: "


@pytest.mark.parametrize("answer, complete", [
    (TOTAL + b"123" + OVER + b"123", True),
    (TOTAL + b"123" + OVER + b"12", False),     # the total cut short
    (TOTAL + b"123" + OVER, False),
    (TOTAL + b"123", False),                    # no game-over line yet
    (TOTAL + b"7" + OVER + b"17", False),       # a total that is not the sheet's
])
def test_game_over_complete(answer, complete):
    assert run.game_over_complete(answer) == complete


def test_game_keys_play_one_game_from_title_to_title():
    keys = run.game_keys()
    assert len(keys) == 1 + 13 * 14 + 1
    assert keys[0][0] == b"1" and keys[-1][1](b"...." + run.TITLE_END)
    scored = [key for key, _ in keys if key in [bytes([c]) for c in run.CATEGORY_KEYS]]
    assert b"".join(scored[1:]) == run.CATEGORY_KEYS  # the first "1" is the title's choice
