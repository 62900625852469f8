"""Dropfiles from outside, as a sysop may meet them: a directory where the
file should be, junk, NUL bytes, a huge line, only line ends, a name that
is no dropfile. The run never crashes, always ends with status 0 and writes
no file."""
import os
import shlex
import subprocess

import pytest

LINE_END = b"\r\n" if os.environ.get("PENTAD_TARGET") == "windows-x86" else b"\n"
ERROR = b"Error opening dropfile!" + LINE_END
# What the first key wait sends when the granted time (0 here) is used up.
OUT_OF_TIME = b"\x1b[1;31mSorry, you've run out of time!\x1b[0;37m"


def run_pentad(args, cwd):
    command = shlex.split(os.environ.get("PENTAD_RUNNER", "")) + [os.environ["PENTAD_BINARY"]] + args
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def files_in(directory):
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*"))


@pytest.mark.parametrize("name", ["DOOR.SYS", "dorinfo1.def", "DOOR32.SYS"])
def test_a_directory_is_a_dropfile_that_cannot_be_opened(tmp_path, name):
    (tmp_path / name).mkdir()
    result = run_pentad([name], tmp_path)
    assert result.returncode == 0
    assert result.stdout == ERROR


JUNK = {
    "binary junk": bytes(range(256)) * 4000,
    "NUL bytes": b"\0" * 5000 + b"\n" + b"\0\n" * 60,
    "a 10 MB line": b"7" * (10 * 1024 * 1024) + b"\r\n",
    "only LF": b"\n" * 100,
    "only CR LF": b"\r\n" * 100,
    "empty": b"",
}


@pytest.mark.parametrize("name", ["DOOR.SYS", "DORINFO1.DEF"])
@pytest.mark.parametrize("junk", JUNK.keys())
def test_junk_grants_no_time_and_the_run_ends_cleanly(tmp_path, name, junk):
    (tmp_path / name).write_bytes(JUNK[junk])
    before = files_in(tmp_path)
    result = run_pentad([name], tmp_path)
    assert result.returncode == 0
    assert ERROR not in result.stdout
    assert OUT_OF_TIME in result.stdout
    assert files_in(tmp_path) == before


def test_dos_separators_in_the_path_still_open_the_file(tmp_path):
    (tmp_path / "node1").mkdir()
    (tmp_path / "node1" / "DOOR.SYS").write_bytes(b"COM0:\r\n")
    result = run_pentad(["node1\\DOOR.SYS"], tmp_path)
    assert result.returncode == 0
    assert ERROR not in result.stdout
    assert OUT_OF_TIME in result.stdout


@pytest.mark.parametrize("path", ["pentad.ini", "Door32.sys", "DORINFO.DEF", "dorinfoA.def", "DORINFO12.DEF"])
def test_a_name_that_is_no_dropfile_is_never_opened(tmp_path, path):
    # The file is not there at all: an unknown name is not even opened, and
    # with no time granted the first key wait ends the run.
    result = run_pentad([path], tmp_path)
    assert result.returncode == 0
    assert ERROR not in result.stdout
    assert OUT_OF_TIME in result.stdout
