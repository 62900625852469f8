"""Several nodes end their games at the same moment in one working directory,
also under node accounts of their own that share a group: every total that
belongs in the best ten must be in scores.dat afterwards."""
import os
import random
import stat
import subprocess

import pytest

from support import node_accounts, program
from support.node_accounts import shared_folder  # noqa: F401 (a fixture)

NODES = 16
LINE_END = b"\r\n" if os.environ.get("PENTAD_TARGET") == "windows-x86" else b"\n"


def read_rows(path):
    lines = open(path, "rb").read().split(LINE_END)
    assert lines[-1] == b"", "the last line must end with a line end"
    lines = lines[:-1]
    return lines, [(lines[i].decode(), int(lines[i + 1])) for i in range(0, len(lines), 2)]


def test_simultaneous_inserts_keep_the_best_ten(tmp_path):
    command = program.insert_score_command()
    # Ten rows already there, so the fresh file must be read under the lock.
    old = [("Old%d" % i, 15 + 20 * i) for i in range(10)]
    (tmp_path / "scores.dat").write_bytes(
        b"".join(name.encode() + LINE_END + str(score).encode() + LINE_END for name, score in reversed(old)))

    scores = random.Random(7).sample(range(1, 400), NODES)
    new = [("Node%d" % i, score) for i, score in enumerate(scores)]
    # Every process is started before any is released: each waits until its
    # standard input ends, and all inputs are closed together.
    nodes = [subprocess.Popen(command + [name, str(score)], cwd=tmp_path,
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
             for name, score in new]
    for node in nodes:
        node.stdin.close()
    for node in nodes:
        node.wait(timeout=120)
        assert node.returncode in (0, 1), node.stderr.read()
        node.stderr.close()

    expected = sorted(old + new, key=lambda row: -row[1])[:10]
    lines, rows = read_rows(tmp_path / "scores.dat")
    assert len(lines) == 20
    assert rows == expected
    leftovers = sorted(p.name for p in tmp_path.iterdir())
    assert leftovers == ["scores.dat", "scores.dat.lock"]


# ------------------------------------------------ rounds of 32, and accounts

SESSIONS = 32
ROUNDS = 4


def table_bytes(rows):
    return b"".join(name.encode() + LINE_END + str(score).encode() + LINE_END for name, score in rows)


def release_together(starts):
    """Starts every node, then lets them all go at once; each must end
    with 0 (went in) or 1 (did not)."""
    nodes = [start() for start in starts]
    for node in nodes:
        node.stdin.close()
    for node in nodes:
        node.wait(timeout=300)
        assert node.returncode in (0, 1), node.stderr.read()
        node.stderr.close()


def one_account(tmp_path, shared_folder):
    return tmp_path, [None], None


def two_node_accounts(tmp_path, shared_folder):
    # The sysop's setgid folder, writable by the group of node accounts,
    # and a table the group may write. Each node account has the usual
    # umask, under which a file it makes is not writable by the group.
    accounts = node_accounts.accounts()
    gid = accounts[0][1]
    folder = shared_folder.make(mode=0o2775, owner=(0, gid))
    return folder, accounts, (accounts[0][0], gid, 0o664)


def sysop_and_a_refused_node(tmp_path, shared_folder):
    # The sysop's own folder: the sysop's runs replace the table, a node
    # account may only write the table itself, and a lock file left by an
    # older install that only the sysop can open.
    node = node_accounts.accounts()[0]
    folder = shared_folder.make(mode=0o755)
    lock = folder / "scores.dat.lock"
    lock.write_bytes(b"")
    os.chmod(lock, 0o600)
    return folder, [None, node], (0, 0, 0o666)


LAYOUTS = {
    "one account": one_account,
    "two node accounts sharing a group": two_node_accounts,
    "the sysop beside a node account the folder refuses": sysop_and_a_refused_node,
}


@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_rounds_of_simultaneous_game_overs_lose_no_entry(tmp_path, shared_folder, layout):
    command = program.insert_score_command()
    folder, accounts, table_owner = LAYOUTS[layout](tmp_path, shared_folder)
    scores = folder / "scores.dat"
    old = [("Old%d" % i, 15 + 20 * i) for i in range(10)]
    scores.write_bytes(table_bytes(sorted(old, key=lambda row: -row[1])))
    if table_owner is not None:
        uid, gid, mode = table_owner
        os.chown(scores, uid, gid)
        os.chmod(scores, mode)

    def starter(account, name, score):
        options = dict(cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if account is None:
            return lambda: subprocess.Popen(command + [name, str(score)], **options)
        return lambda: node_accounts.popen_as(account, command + [name, str(score)], **options)

    rng = random.Random(32)
    all_scores = rng.sample(range(1, 100000), SESSIONS * ROUNDS)
    everyone = list(old)
    for round in range(ROUNDS):
        new = [("R%dN%d" % (round, i), all_scores[round * SESSIONS + i]) for i in range(SESSIONS)]
        release_together([starter(accounts[i % len(accounts)], name, score)
                          for i, (name, score) in enumerate(new)])
        everyone += new
        expected = sorted(everyone, key=lambda row: -row[1])[:10]
        lines, rows = read_rows(scores)
        assert len(lines) == 20, "round %d" % round
        assert rows == expected, "round %d" % round
        assert sorted(p.name for p in folder.iterdir()) == ["scores.dat", "scores.dat.lock"], "round %d" % round
    if table_owner is not None:
        # Still the table every node account may write; a table of the
        # sysop's stays the sysop's, whichever run saved it last.
        uid, gid, mode = table_owner
        status = scores.stat()
        assert (status.st_gid, status.st_mode & 0o777) == (gid, mode)
        if uid == 0:
            assert status.st_uid == 0
        assert (folder / "scores.dat.lock").stat().st_gid == gid


# ------------------------------------------------ the title's reads beside a rewrite in place

LONG = "W" * 3000          # a table of several pages, so a read takes several reads
OLD_NAME = "O" * 2000
LOADS = 20000


@pytest.mark.slow
def test_a_title_screen_read_beside_a_rewrite_in_place_sees_a_whole_table(shared_folder):
    command = program.insert_score_command()
    node = node_accounts.accounts()[0]
    # The sysop's folder, which the node account may not write, and a table
    # it may: each of its saves rewrites scores.dat in place.
    folder = shared_folder.make(mode=0o755)
    scores = folder / "scores.dat"
    scores.write_bytes(table_bytes([(OLD_NAME, 10 - i) for i in range(10)]))
    os.chmod(scores, 0o666)
    writer = node_accounts.popen_as(node, command + [LONG, "100", "1000000"], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        reader = subprocess.run(command + ["--load", str(LOADS // program_slow()), LONG, OLD_NAME], cwd=folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=600)
        assert writer.poll() is None, "the writer ended early: %r" % writer.stderr.read()
    finally:
        writer.kill()
        writer.wait()
        writer.stderr.close()
    assert reader.returncode == 0, reader.stderr.decode()[:2000]


def program_slow():
    return 3 if os.environ.get("PENTAD_RUNNER") else 1


# ------------------------------------------------ the first table in a shared folder

def insert_as(account, umask, folder, name, score):
    return node_accounts.run_as_account(account, program.insert_score_command() + [name, str(score)], umask=umask,
                                        cwd=folder, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("umask", [0o022, 0o077], ids=["umask 022", "umask 077"])
@pytest.mark.parametrize("folder_mode,table_mode", [(0o2775, 0o664), (0o2770, 0o660)],
                         ids=["others may read", "others may not"])
def test_node_accounts_of_one_group_save_over_each_other_whatever_the_umask(
        shared_folder, umask, folder_mode, table_mode):
    first, second = node_accounts.accounts()
    gid = first[1]
    # The guide's set-up: a setgid folder of the group, writable by it.
    folder = shared_folder.make(mode=folder_mode, owner=(0, gid))
    scores = folder / "scores.dat"
    saves = [(first, "First", 100), (second, "Second", 200), (first, "Third", 300), (second, "Fourth", 400)]
    for n, (account, name, score) in enumerate(saves):
        done = insert_as(account, umask, folder, name, score)
        assert done.returncode == 0, "save %d (%s): %r" % (n + 1, name, done.stderr)
        status = scores.stat()
        # The folder's read and write bits, its group, and the saving account as owner.
        assert (oct(stat.S_IMODE(status.st_mode)), status.st_gid, status.st_uid) == \
            (oct(table_mode), gid, account[0]), "after save %d" % (n + 1)
        lock = (folder / "scores.dat.lock").stat()
        assert (oct(stat.S_IMODE(lock.st_mode)), lock.st_gid) == (oct(table_mode), gid)
    _, rows = read_rows(scores)
    assert rows[:4] == [("Fourth", 400), ("Third", 300), ("Second", 200), ("First", 100)]
