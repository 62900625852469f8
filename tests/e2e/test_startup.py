"""What a sysop sees when the door is started wrongly: the usage line
without a dropfile, the error for a dropfile that cannot be opened. Either
on standard output, with exit status 0, and nothing made in the folder."""

import pytest

import dropfiles
import program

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
