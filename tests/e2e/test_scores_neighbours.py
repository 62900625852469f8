"""scores.dat beside other processes, as a caller and a sysop see it: a
process that holds locks on the table and its lock file for a minute (any
account that may read them can), another node's save under way, a signal
that comes in the middle of a rewrite in place, and the permissions of the
first table in folders of every kind. The save waits five seconds at most
for others' locks, then gives the save up and the door goes on; a title
read waits about a second at most, and never for a save that renames."""

import os
import re
import shutil
import stat
import subprocess
import sys
import time

import pytest

from support import dropfiles, node_accounts, player, program, rules, screens
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)
from support.scores import ALIAS, LOW_TABLE, TOTAL_30, as_node, expected_table, play

SAVE_WAIT = 5  # seconds a save waits, in all, for locks that others hold

# Another process that takes both kinds of lock Linux has (flock, and the
# fcntl record locks, which Wine's own locks of the Windows program meet)
# on each file it is given, says so, and keeps them for a minute.
HOLDER = r"""
import fcntl, sys, time
exclusive = sys.argv[1] == "exclusive"
held = []
for path in sys.argv[2:]:
    f = open(path, "r+b")
    fcntl.flock(f, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)
    fcntl.lockf(f, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)
    held.append(f)
print("held", flush=True)
time.sleep(60)
"""


@pytest.fixture
def holder():
    """hold(kind, paths...) starts the process that holds the locks and
    returns once it holds them; it is ended with the test."""
    started = []

    def hold(kind, *paths):
        for path in paths:
            path.touch()
        process = subprocess.Popen([sys.executable, "-c", HOLDER, kind] + [str(p) for p in paths],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        started.append(process)
        assert process.stdout.readline() == b"held\n"
    yield hold
    for process in started:
        process.kill()
        process.wait()
        process.stdout.close()


def board_rows(raw, start):
    """The ten (name, score) pairs the board shows in what arrived after start."""
    screen, stream = screens.new_screen()
    stream.feed(bytes(raw[start:]).decode("cp437"))
    return [(screens.text(screen, 53, n + 5, 16).rstrip(), screens.text(screen, 70, n + 5, 8).rstrip())
            for n in range(1, 11)]


def table_rows(data):
    return [(name.decode(), str(score)) for name, score in rules.parse_table(data)]


def test_a_save_gives_up_on_locks_another_process_holds_and_the_door_goes_on(launch, workdir, holder):
    scores = workdir / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    assert expected_table(LOW_TABLE, 30)[1]
    holder("shared", scores, workdir / "scores.dat.lock")
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias=ALIAS.decode())
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TOTAL_30[:-1]:
        checker.press(key)
    # The game's last key: its total is on the screen before the save
    # starts to wait.
    start = len(caller.raw)
    caller.send(TOTAL_30[-1])
    over = caller.wait_bytes(player.GAME_OVER + b"30", "GAME OVER before the save waits", start=start,
                             timeout=1.0 * program.SLOW)
    caller.send(b" ")
    caller.wait_title(start=over, timeout=(SAVE_WAIT + 2) * program.SLOW)
    assert player.HIGH_SCORE not in caller.raw[over:]
    assert board_rows(caller.raw, over) == table_rows(LOW_TABLE)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert scores.read_bytes() == LOW_TABLE


def test_a_title_read_waits_about_a_second_for_an_exclusive_lock_then_reads(launch, workdir, holder):
    scores = workdir / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    holder("exclusive", scores, workdir / "scores.dat.lock")
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.local(workdir, [dropfile.name])
    caller.wait_title()
    assert board_rows(caller.raw, 0) == table_rows(LOW_TABLE)
    caller.send(b"q")
    assert caller.wait_exit() == 0


# ------------------------------------------------ the first table's permissions

# The folder's mode, and the bits a first scores.dat and its lock file take
# there under any umask: the folder's read and write bits, never others'
# write, always the owner's read and write.
FIRST_TABLE_BITS = {0o1777: 0o664, 0o775: 0o664, 0o2770: 0o660, 0o755: 0o644}


@pytest.mark.parametrize("umask", [0o022, 0o077], ids=["umask 022", "umask 077"])
@pytest.mark.parametrize("folder_mode", list(FIRST_TABLE_BITS), ids=lambda mode: "folder %04o" % mode)
def test_a_first_table_and_its_lock_file_are_never_writable_by_others(launch, tmp_path, monkeypatch,
                                                                      folder_mode, umask):
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: a new file takes its folder's access rights, there are no bits")
    folder = program.prepare_workdir(tmp_path / "door")
    os.chmod(folder, folder_mode)
    monkeypatch.setattr(program, "RUNNER", ["sh", "-c", 'umask %03o && exec "$@"' % umask, "umask"] + program.RUNNER)
    total, shown = play(launch, folder, TOTAL_30)
    assert (total, shown) == (30, True)
    for name in ("scores.dat", "scores.dat.lock"):
        bits = stat.S_IMODE((folder / name).stat().st_mode)
        assert "%04o" % bits == "%04o" % FIRST_TABLE_BITS[folder_mode], name


# ------------------------------------------------ seen through strace

def traced(monkeypatch, log, *options):
    """The command prefix that runs the program under strace (qemu-arm
    makes the program's file calls as calls of its own, which strace sees
    the same way)."""
    if program.TARGET == "windows-x86":
        pytest.skip("windows-x86: strace would follow Wine's system calls, not the program's")
    if shutil.which("strace") is None:
        pytest.fail("strace is missing: bash scripts/install-deps.sh")
    # LeakSanitizer cannot run under ptrace; the rest of a sanitized build can.
    monkeypatch.setenv("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    return ["strace", "-f", "-qq", "-o", str(log)] + list(options)


def test_the_new_table_is_on_the_disk_before_it_is_renamed_into_place(launch, workdir, tmp_path, monkeypatch):
    log = tmp_path / "calls"
    calls = "trace=openat,fsync,fdatasync,rename,renameat,renameat2"
    monkeypatch.setattr(program, "RUNNER", traced(monkeypatch, log, "-e", calls) + program.RUNNER)
    (workdir / "scores.dat").write_bytes(LOW_TABLE)
    assert play(launch, workdir, TOTAL_30) == (30, True)
    calls = log.read_text().splitlines()
    made = [i for i, call in enumerate(calls) if re.search(r'openat\(.*"scores\.dat\.tmp".*O_CREAT.*= \d+$', call)]
    renamed = [i for i, call in enumerate(calls) if re.search(r'rename\w*\(.*"scores\.dat\.tmp".*"scores\.dat"', call)]
    assert len(made) == 1 and len(renamed) == 1 and made[0] < renamed[0], calls
    fd = re.search(r"= (\d+)$", calls[made[0]]).group(1)
    synced = [call for call in calls[made[0]:renamed[0]] if re.search(r"\bf(data)?sync\(%s\) *= 0" % fd, call)]
    assert synced, calls[made[0]:renamed[0] + 1]


def test_an_ending_signal_in_the_middle_of_a_rewrite_in_place_waits_for_a_whole_table(launch, shared_folder,
                                                                                       tmp_path, monkeypatch):
    node = node_accounts.accounts()[0]
    # The sysop's folder, which the node account may not write, and a table
    # it may: the save rewrites it in place. The old file is longer than the
    # new table, as a table with rows past the twentieth is.
    folder = program.prepare_workdir(shared_folder.make(mode=0o755))
    scores = folder / "scores.dat"
    before = LOW_TABLE + b"past the twentieth\n1\n" * 10
    scores.write_bytes(before)
    os.chmod(scores, 0o666)
    expected, went_in = expected_table(before, 30)
    assert went_in and len(expected) < len(before)
    as_node(monkeypatch, node)
    # SIGTERM comes the moment the new bytes are written over the old ones.
    held = traced(monkeypatch, tmp_path / "calls", "-P", str(scores), "-e", "trace=pwrite64",
                  "-e", "inject=pwrite64:signal=SIGTERM")
    monkeypatch.setattr(program, "RUNNER", held + program.RUNNER)
    dropfile = dropfiles.write_door_sys(folder / "DOOR.SYS", alias=ALIAS.decode())
    caller = launch.local(folder, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TOTAL_30[:-1]:
        checker.press(key)
    caller.send(TOTAL_30[-1])
    assert caller.wait_exit() == 0
    assert "pwrite64" in (tmp_path / "calls").read_text()
    assert scores.read_bytes() == expected


def test_a_title_read_beside_a_save_that_renames_does_not_wait(launch, workdir, tmp_path, monkeypatch):
    scores = workdir / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    table, _ = rules.insert(rules.parse_table(LOW_TABLE), b"Other Node", 275)
    saved = rules.table_bytes(table, program.LINE_END)
    # Another node's save, held for seconds just before its rename, with
    # the new table whole on the disk beside the old one.
    pause = 3
    saver = subprocess.Popen(traced(monkeypatch, tmp_path / "saver", "-e", "trace=rename,renameat,renameat2",
                                    "-e", "inject=rename,renameat,renameat2:delay_enter=%d" % (pause * 1000000))
                             + program.insert_score_command() + ["Other Node", "275"],
                             cwd=workdir, stdin=subprocess.DEVNULL)
    try:
        temp = workdir / "scores.dat.tmp"
        deadline = time.monotonic() + program.WAIT
        while not (temp.exists() and temp.stat().st_size == len(saved)):
            assert saver.poll() is None and time.monotonic() < deadline, "the other save never paused"
            time.sleep(0.001)
        log = tmp_path / "reader"
        monkeypatch.setattr(program, "RUNNER", traced(monkeypatch, log, "-e", "trace=flock") + program.RUNNER)
        dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
        caller = launch.local(workdir, [dropfile.name])
        caller.wait_title()
        assert saver.poll() is None, "the other save ended before the title was read"
        assert board_rows(caller.raw, 0) == table_rows(LOW_TABLE)
        caller.send(b"q")
        assert caller.wait_exit() == 0
        assert saver.wait(timeout=program.WAIT + pause) == 0
    finally:
        if saver.poll() is None:
            saver.kill()
            saver.wait()
    # The title's one lock, had at its first try.
    locks = [call.split(None, 1)[1] for call in log.read_text().splitlines()]
    assert len(locks) == 1 and re.fullmatch(r"flock\(\d+, LOCK_SH\|LOCK_NB\) *= 0", locks[0]), locks
    assert scores.read_bytes() == saved
