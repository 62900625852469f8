"""Starting pentad: the usage line without a dropfile, the error for a
dropfile that is not there; exit status 0 either way."""
import os
import shlex
import subprocess

import pytest

LINE_END = b"\r\n" if os.environ.get("PENTAD_TARGET") == "windows-x86" else b"\n"
USAGE = b"Usage: pentad [PATH OF DROPFILE]" + LINE_END


def run_pentad(args, cwd):
    command = shlex.split(os.environ.get("PENTAD_RUNNER", "")) + [os.environ["PENTAD_BINARY"]] + args
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


@pytest.mark.parametrize("args", [[], [""], ["", "DOOR.SYS"]], ids=["no argument", "empty", "empty then more"])
def test_usage_line_without_a_dropfile(tmp_path, args):
    # A DOOR.SYS that would be read if the program went on.
    (tmp_path / "DOOR.SYS").write_bytes(b"COM0:\n")
    result = run_pentad(args, tmp_path)
    assert result.returncode == 0
    assert result.stdout == USAGE
    assert sorted(p.name for p in tmp_path.iterdir()) == ["DOOR.SYS"]


@pytest.mark.parametrize("args", [["DOOR.SYS"], ["missing/door32.sys", "DOOR.SYS"]],
                         ids=["missing", "missing first, others ignored"])
def test_missing_dropfile_is_reported_on_standard_output(tmp_path, args):
    if "DOOR.SYS" in args[1:]:
        (tmp_path / "DOOR.SYS").write_bytes(b"COM0:\n")
    result = run_pentad(args, tmp_path)
    assert result.returncode == 0
    assert result.stdout == b"Error opening dropfile!" + LINE_END
    assert not (tmp_path / "scores.dat").exists()


@pytest.mark.parametrize("args", [[], ["DOOR.SYS"]], ids=["usage", "missing dropfile"])
def test_a_message_nobody_reads_still_ends_with_status_0(tmp_path, args):
    # Standard output a pipe whose reader has gone, as when a BBS closed it:
    # the message is lost, and the run still ends as it would.
    command = shlex.split(os.environ.get("PENTAD_RUNNER", "")) + [os.environ["PENTAD_BINARY"]] + args
    reader, writer = os.pipe()
    os.close(reader)
    try:
        result = subprocess.run(command, cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=writer,
                                stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(writer)
    assert result.returncode == 0
