"""scores.dat when things go wrong, as the caller and the sysop see it: a
game over that enters nothing, a table the sysop made read-only, a
scores.dat that is no plain file, a full disk, a node account that may not
write the sysop's folder, and saves killed halfway. The caller is never
shown an error, and the table on disk is always whole.

Totals are made certain as in test_highscores: before the first roll of a
run all five dice are 0, so three passed rolls and Small Straight give 30."""

import errno
import os
import random
import stat
import subprocess
import time

import pytest

from support import dropfiles, events, node_accounts, player, program, rules, screens
from support.scores import ALIAS, LOW_TABLE, TOTAL_30, as_node, expected_table, listing, play, table_file
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)

TOTAL_0 = [b"Q"]


# ------------------------------------------------ a total that does not go in

NOT_IN = {
    "no scores.dat, total 0": (None, TOTAL_0),
    "a total equal to row 10": (table_file([90, 80, 70, 60, 50, 40, 35, 33, 31, 30]), TOTAL_30),
}


@pytest.mark.parametrize("case", list(NOT_IN))
def test_a_game_over_that_enters_nothing_leaves_the_folder_as_it_was(launch, workdir, case):
    before, keys = NOT_IN[case]
    if before is not None:
        (workdir / "scores.dat").write_bytes(before)
    dropfiles.write_door_sys(workdir / "DOOR.SYS")
    files = listing(workdir)
    total, shown = play(launch, workdir, keys)
    assert not shown
    assert not expected_table(before, total)[1]
    assert listing(workdir) == files
    if before is not None:
        assert (workdir / "scores.dat").read_bytes() == before


# ------------------------------------------------ read-only and misplaced

# Each setup makes the case in the working directory and returns the table
# the game loads (None: the defaults) and a check of the files after a game
# over with the new table (expected: its bytes).

def read_only(workdir):
    path = workdir / "scores.dat"
    path.write_bytes(LOW_TABLE)
    os.chmod(path, 0o444)

    def check(expected):
        assert path.read_bytes() == LOW_TABLE
        assert stat.S_IMODE(path.stat().st_mode) == 0o444
    return LOW_TABLE, check, False


def directory(workdir):
    (workdir / "scores.dat").mkdir()

    def check(expected):
        assert (workdir / "scores.dat").is_dir()
        assert listing(workdir / "scores.dat") == []
    return None, check, False


def link_to(make_target):
    """A scores.dat that links to what make_target(folder) makes in a folder
    elsewhere; make_target returns its path and the table it holds (None:
    none, or no table at all)."""
    def setup(workdir):
        if program.TARGET == "windows-x86":
            pytest.skip("windows-x86: Wine shows a Linux link as the file it names, and a Windows "
                        "program replacing that file replaces the link")
        elsewhere = workdir.parent / "elsewhere"
        elsewhere.mkdir()
        target, loaded = make_target(elsewhere)
        os.symlink(os.path.relpath(target, workdir), workdir / "scores.dat")
        saved = not target.is_dir()

        def check(expected):
            assert os.readlink(workdir / "scores.dat") == os.path.relpath(target, workdir)
            if saved:
                assert target.read_bytes() == expected
                assert listing(elsewhere) == [target.name, target.name + ".lock"]
            else:
                assert listing(elsewhere) == [target.name]
                assert listing(target) == []
        return loaded, check, saved
    return setup


def existing_table(elsewhere):
    (elsewhere / "table.dat").write_bytes(LOW_TABLE)
    return elsewhere / "table.dat", LOW_TABLE


def table_not_made_yet(elsewhere):
    return elsewhere / "table.dat", None


def a_folder(elsewhere):
    (elsewhere / "folder").mkdir()
    return elsewhere / "folder", None


PLACES = {
    "a scores.dat made read-only": read_only,
    "a directory named scores.dat": directory,
    "a link to a table elsewhere": link_to(existing_table),
    "a link to a table not made yet": link_to(table_not_made_yet),
    "a link to a directory": link_to(a_folder),
}


@pytest.mark.parametrize("case", list(PLACES))
def test_read_only_or_misplaced_scores_dat(launch, workdir, case):
    loaded, check, saved = PLACES[case](workdir)
    total, shown = play(launch, workdir, TOTAL_30)
    expected, went_in = expected_table(loaded, total)
    # The total beats a row, but the caller is told of a high score only
    # when the new table reached the file.
    assert went_in
    assert shown == saved
    check(expected)
    # Nothing beside it: no temporary file, and no lock for a table that
    # cannot be saved.
    left = [name for name in listing(workdir) if name.startswith("scores.dat") and name != "scores.dat"]
    assert left == []


# ------------------------------------------------ the sysop's folder

def sysops_folder(shared_folder):
    """The door's folder as a sysop sets it up: the sysop's, with the art;
    node accounts may read it but not make files in it."""
    folder = program.prepare_workdir(shared_folder.make(mode=0o755))
    dropfiles.write_door_sys(folder / "DOOR.SYS", alias=ALIAS.decode())
    return folder


def test_a_node_account_updates_a_writable_table_in_the_sysops_folder(launch, shared_folder, monkeypatch):
    node = node_accounts.accounts()[0]
    folder = sysops_folder(shared_folder)
    scores = folder / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    os.chmod(scores, 0o666)
    files = listing(folder)
    as_node(monkeypatch, node)
    total, shown = play(launch, folder, TOTAL_30)
    expected, went_in = expected_table(LOW_TABLE, total)
    assert went_in and shown
    assert scores.read_bytes() == expected
    assert listing(folder) == files
    status = scores.stat()
    assert (status.st_uid, stat.S_IMODE(status.st_mode)) == (0, 0o666)


def test_a_read_only_table_played_as_another_user_tells_of_no_high_score(launch, shared_folder, monkeypatch):
    # The sysop's table, which a node account may read but not write: the
    # total would go in, but the next title screen could not show it.
    node = node_accounts.accounts()[0]
    folder = sysops_folder(shared_folder)
    scores = folder / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    os.chmod(scores, 0o644)
    files = listing(folder)
    as_node(monkeypatch, node)
    total, shown = play(launch, folder, TOTAL_30)
    assert expected_table(LOW_TABLE, total)[1]
    assert not shown
    assert scores.read_bytes() == LOW_TABLE
    assert listing(folder) == files


# ------------------------------------------------ a full disk

class SmallDisk:
    """A small file system of its own, mounted for the test; skipped by
    name where the test may not mount one."""

    def __init__(self, folder):
        self.folder = folder
        self.mounted = False

    def mount(self, kilobytes):
        if os.geteuid() != 0:
            pytest.skip("not root: cannot mount a small file system to fill")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0755" % kilobytes, "tmpfs",
                               str(self.folder)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            pytest.skip("cannot mount a small file system here: %s" % done.stderr.decode().strip())
        self.mounted = True

    def fill(self):
        """Writes a file until the disk takes no further byte."""
        fd = os.open(self.folder / "filler", os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            for size in (65536, 4096, 1):
                while True:
                    try:
                        if os.write(fd, b"\0" * size) < size:
                            break
                    except OSError as error:
                        assert error.errno == errno.ENOSPC
                        break
        finally:
            os.close(fd)

    def unmount(self):
        if self.mounted:
            subprocess.run(["umount", "-l", str(self.folder)], stderr=subprocess.DEVNULL)


@pytest.fixture
def small_disk(shared_folder):
    disk = SmallDisk(shared_folder.make())
    yield disk
    disk.unmount()


PAGE = 4096


def page_sized_table():
    """LOW_TABLE with row 1's name drawn out to fill exactly one page: a
    longer table needs room that the full disk does not have, even where
    the file system had some left in the old table's page."""
    name, rest = LOW_TABLE.split(program.LINE_END, 1)
    table = name + b"x" * (PAGE - len(LOW_TABLE)) + program.LINE_END + rest
    assert len(table) == PAGE
    return table


@pytest.mark.parametrize("who", ["the folder's owner, who replaces the table",
                                 "a node account, which rewrites it in place"])
def test_a_full_disk_leaves_the_old_table_whole(launch, small_disk, monkeypatch, who):
    small_disk.mount(256)
    folder = program.prepare_workdir(small_disk.folder)
    dropfiles.write_door_sys(folder / "DOOR.SYS", alias=ALIAS.decode())
    scores = folder / "scores.dat"
    before = page_sized_table()
    scores.write_bytes(before)
    if who.startswith("a node"):
        os.chmod(scores, 0o666)
        as_node(monkeypatch, node_accounts.accounts()[0])
    small_disk.fill()
    files = listing(folder)
    total, shown = play(launch, folder, TOTAL_30)
    expected, went_in = expected_table(before, total)
    assert went_in and not shown
    assert len(expected) > len(before)
    assert scores.read_bytes() == before
    assert [name for name in listing(folder) if name not in files] in ([], ["scores.dat.lock"])


# ------------------------------------------------ saves killed halfway

def whole_table(data, beyond=False):
    """The 20 lines of a table, each with its line end, every score a
    number. With beyond, lines after the 20th (which no reader reaches) may
    follow."""
    lines = data.split(program.LINE_END)
    assert len(lines) >= 21 and (beyond or (lines[-1] == b"" and len(lines) == 21)), data
    for score in lines[1:20:2]:
        int(score)
    return lines[:20]


KILLS = 200 // program.SLOW


def wait_for_first_save(node, scores, name):
    deadline = time.monotonic() + program.WAIT
    while name not in scores.read_bytes():
        assert node.poll() is None and time.monotonic() < deadline, "no save by %r" % name
        time.sleep(0.001)


@pytest.mark.parametrize("how", ["replaced beside the table", "rewritten in place by a node account"])
def test_saves_killed_at_random_moments_leave_a_whole_table_and_one_temporary_file_at_most(
        tmp_path, shared_folder, how):
    command = program.insert_score_command()
    folder, start = tmp_path, subprocess.Popen
    if how.endswith("node account"):
        # The sysop's folder, which the node account may not write.
        node_account = node_accounts.accounts()[0]
        folder = shared_folder.make(mode=0o755)
        start = lambda *args, **kwargs: node_accounts.popen_as(node_account, *args, **kwargs)  # noqa: E731
    scores = folder / "scores.dat"
    scores.write_bytes(LOW_TABLE)
    os.chmod(scores, 0o666)
    in_place = folder != tmp_path
    rng = random.Random(200)
    for kill in range(KILLS):
        # Each run saves table after table, a higher total each time; once
        # its first save is there it is killed at a random moment. Names
        # of two lengths make a new table now shorter, now longer.
        name = ("Kill%d" if kill % 2 else "Killed at random %d") % kill
        node = start(command + [name, str(1000 + kill * 100000), "100000"], cwd=folder,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_first_save(node, scores, name.encode() + program.LINE_END)
        time.sleep(rng.uniform(0, 0.01))
        node.kill()
        node.wait()
        whole_table(scores.read_bytes(), beyond=in_place)
        left = [name for name in listing(folder) if name not in ("scores.dat", "scores.dat.lock")]
        assert len(left) <= (0 if in_place else 1), "after kill %d: %r" % (kill, left)
    # The next whole save clears what the last kill left.
    last = start(command + ["Last", str(10 ** 9)], cwd=folder, stdin=subprocess.DEVNULL)
    assert last.wait() == 0
    assert whole_table(scores.read_bytes())[:2] == [b"Last", b"1000000000"]
    assert listing(folder) == (["scores.dat"] if in_place else ["scores.dat", "scores.dat.lock"])


# ------------------------------------------------ the title screen reads afresh

def another_nodes_save(workdir):
    command = program.insert_score_command()
    subprocess.run(command + ["Other Node", "275"], cwd=workdir, stdin=subprocess.DEVNULL, check=True)
    table, _ = rules.insert(rules.parse_table(None), b"Other Node", 275)
    return table


def sysops_edit(workdir):
    data = table_file([700, 600, 1, 0, 0, 0, 0, 0, 0, 0], b"\r\n")
    (workdir / "scores.dat").write_bytes(data)
    return rules.parse_table(data)


@pytest.mark.parametrize("change", [another_nodes_save, sysops_edit], ids=["another node's save", "the sysop's edit"])
def test_the_title_screen_shows_scores_dat_as_it_is_now(launch, workdir, change):
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias=ALIAS.decode())
    caller = launch.local(workdir, [dropfile.name])
    caller.wait_title()
    # The board of the first title screen holds ten default rows; then the
    # file changes while this caller sits at the title screen.
    table = change(workdir)
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    checker.press(b"Q")
    assert not checker.after_game_over()
    start = caller.events[-1].end - len(events.CLEAR)
    caller.wait_title(start=start)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    screen, stream = screens.new_screen()
    stream.feed(bytes(caller.raw[start:]).decode("cp437"))
    for n, (name, score) in enumerate(table, start=1):
        assert screens.text(screen, 53, n + 5, len(name)) == name.decode(), "row %d" % n
        assert screens.text(screen, 70, n + 5, len(str(score))) == str(score), "row %d" % n
