"""Several nodes end their games at the same moment in one working directory:
every total that belongs in the best ten must be in scores.dat afterwards."""
import os
import random
import shlex
import subprocess

import pytest

NODES = 16
LINE_END = b"\r\n" if os.environ.get("PENTAD_TARGET") == "windows-x86" else b"\n"


def insert_score_command():
    binary = os.environ["PENTAD_BINARY"]
    tool = os.path.join(os.path.dirname(binary), "insert_score")
    if os.environ.get("PENTAD_TARGET") == "windows-x86":
        tool += ".exe"
    if not os.path.exists(tool):
        pytest.skip("insert_score test tool not built beside pentad")
    return shlex.split(os.environ.get("PENTAD_RUNNER", "")) + [tool]


def read_rows(path):
    lines = open(path, "rb").read().split(LINE_END)
    assert lines[-1] == b"", "the last line must end with a line end"
    lines = lines[:-1]
    return lines, [(lines[i].decode(), int(lines[i + 1])) for i in range(0, len(lines), 2)]


def test_simultaneous_inserts_keep_the_best_ten(tmp_path):
    command = insert_score_command()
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
