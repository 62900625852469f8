"""What a sysop sees when the door is started wrongly: the usage line, an
unreadable dropfile. Both on standard output only, with exit status 0."""

import pytest

import harness

USAGE = b"Usage: pentad [PATH OF DROPFILE]"


@pytest.mark.parametrize("args", [[], [""], ["", "DOOR.SYS"]])
def test_usage_without_a_dropfile(launch, workdir, args):
    harness.write_door_sys(workdir / "DOOR.SYS", seconds=0)
    caller = launch.pipes(workdir, args, stdin=False)
    assert caller.wait_exit() == 0
    assert bytes(caller.raw) == USAGE + harness.LINE_END
    assert sorted(p.name for p in workdir.iterdir()) == sorted(["DOOR.SYS"] + list(
        p for p in harness.ART_FILES if (harness.ART_DIR / p).exists()))


@pytest.mark.parametrize("path", ["missing/DOOR.SYS", "missing\\door32.sys", "DORINFO1.DEF"])
def test_an_unreadable_dropfile(launch, workdir, path):
    caller = launch.pipes(workdir, [path, "ignored"], stdin=False)
    assert caller.wait_exit() == 0
    assert bytes(caller.raw) == b"Error opening dropfile!" + harness.LINE_END
