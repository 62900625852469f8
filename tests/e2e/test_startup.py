"""What a sysop sees when the door is started wrongly: the usage line
without a dropfile, the error for a dropfile that cannot be opened. Either
on standard output, with exit status 0, and nothing made in the folder."""

import os
import subprocess

import pytest

from support import dropfiles, program

USAGE = b"Usage: pentad [PATH OF DROPFILE]" + program.LINE_END
CANNOT_OPEN = b"Error opening dropfile!" + program.LINE_END

# name: (arguments, whether the folder holds a DOOR.SYS, what is shown).
# The DOOR.SYS is one the program could read: it is not read in any case.
CASES = {
    "no argument": ([], True, USAGE),
    "an empty argument": ([""], True, USAGE),
    "an empty argument then a dropfile": (["", "DOOR.SYS"], True, USAGE),
    "a missing DOOR.SYS": (["DOOR.SYS"], False, CANNOT_OPEN),
    "a missing first dropfile, a good one after it": (["missing/door32.sys", "DOOR.SYS"], True, CANNOT_OPEN),
    "a missing folder": (["missing/DOOR.SYS", "ignored"], False, CANNOT_OPEN),
    "a missing folder named with a backslash": (["missing\\door32.sys", "ignored"], False, CANNOT_OPEN),
    "a missing DORINFO1.DEF": (["DORINFO1.DEF", "ignored"], False, CANNOT_OPEN),
}


@pytest.mark.parametrize("case", CASES)
def test_a_door_started_wrongly_says_so_and_ends(launch, workdir, case):
    args, door_sys, shown = CASES[case]
    if door_sys:
        dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=0)
    before = sorted(p.name for p in workdir.iterdir())
    caller = launch.pipes(workdir, args, stdin=False)
    assert caller.wait_exit() == 0
    assert bytes(caller.raw) == shown
    assert sorted(p.name for p in workdir.iterdir()) == before


@pytest.mark.parametrize("args", [[], ["DOOR.SYS"]], ids=["usage", "missing dropfile"])
def test_a_message_nobody_reads_still_ends_with_status_0(tmp_path, args):
    # Standard output a pipe whose reader has gone, as when a BBS closed it:
    # the message is lost, and the run still ends as it would.
    reader, writer = os.pipe()
    os.close(reader)
    try:
        result = subprocess.run(program.RUNNER + [program.BINARY] + args, cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=writer,
                                stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(writer)
    assert result.returncode == 0
