"""The two deadlines a caller meets: the session time the dropfile grants,
and 15 minutes without a key (the clock sped up by libfaketime)."""

import time

import pytest

from support import dropfiles, player, program
from support.deadlines import RUN_OUT, TIMEOUT, ends_with_message, faketime_env

@pytest.mark.parametrize("where", ["title", "roll prompt", "keep prompt"])
def test_session_time_runs_out_while_waiting(launch, workdir, where):
    (workdir / "scores.dat").write_bytes(b"Old\n5\n")
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=2 * program.SLOW)
    caller = launch.local(workdir, [dropfile.name])
    if where == "title":
        caller.wait_title()
    else:
        checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
        if where == "keep prompt":
            checker.press(b" ")
    assert caller.wait_exit() == 0
    ends_with_message(caller, RUN_OUT)
    assert (workdir / "scores.dat").read_bytes() == b"Old\n5\n"


def test_the_session_time_is_noticed_within_the_second_it_runs_out(launch, workdir):
    # The deadline is the second the dropfile was read plus the 3 granted;
    # the message comes at the start of that second, not a wait later.
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=3)
    started = time.time()
    caller = launch.local(workdir, [dropfile.name])
    caller.wait_title()
    titled = time.time()
    assert caller.wait_exit() == 0
    ended = time.time()
    ends_with_message(caller, RUN_OUT)
    assert int(started) + 3 <= ended + 0.05, "the run ended before its second"
    assert ended < int(titled) + 3 + 0.3 * program.SLOW, "the run ended %.2f s into its second" % (ended - int(titled) - 3)


@pytest.mark.clock
def test_fifteen_minutes_without_a_key_time_out(launch, workdir):
    # 15 minutes pass in 2.25 seconds.
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name], env=faketime_env(400))
    caller.wait_title()
    assert caller.wait_exit(timeout=60) == 0
    ends_with_message(caller, TIMEOUT)


@pytest.mark.clock
def test_every_key_starts_a_new_fifteen_minutes(launch, workdir):
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=24 * 3600)
    caller = launch.pty(workdir, [dropfile.name], env=faketime_env(400))
    caller.wait_title()
    # Twelve keys a quarter second apart are some 100 s apart on the
    # program's clock and span 20 minutes of it; none is a menu choice.
    for _ in range(12):
        caller.send(b"x")
        time.sleep(0.25)
    assert not caller.ended and caller.proc.poll() is None, bytes(caller.raw[-100:])
    assert TIMEOUT not in caller.raw
    assert caller.wait_exit(timeout=60) == 0
    ends_with_message(caller, TIMEOUT)


def frozen_clock_env():
    """The program's clock stands still at one second, so a deadline is
    met at that very second or never."""
    env = faketime_env(1)
    env["FAKETIME"] = "2026-12-22 10:00:00"
    return env


@pytest.mark.clock
@pytest.mark.parametrize("seconds, ends", [(0, True), (1, False)])
def test_the_session_deadline_is_reached_at_its_own_second(launch, workdir, seconds, ends):
    # 0 seconds granted: the deadline is the start's own second, and the
    # clock at it counts as reached. 1 second: the clock never gets there,
    # and the run goes on until the caller quits.
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", seconds=seconds)
    caller = launch.pty(workdir, [dropfile.name], env=frozen_clock_env())
    caller.wait_title()
    if ends:
        assert caller.wait_exit() == 0
        ends_with_message(caller, RUN_OUT)
    else:
        shown = len(caller.raw)
        caller.send(b"q")
        assert caller.wait_exit() == 0
        assert bytes(caller.raw[shown:]) == b""
