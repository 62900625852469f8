"""The two deadlines a caller meets: the session time the dropfile grants,
and 15 minutes without a key (the clock sped up by libfaketime)."""

import os
import time

import pytest

from support import dropfiles, player, program, screens

RUN_OUT = b"\x1b[1;31mSorry, you've run out of time!\x1b[0;37m"
TIMEOUT = b"\x1b[1;31mTimeout!\x1b[0;37m"
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def ends_with_message(caller, message):
    """The run ended with the message in bright red, then CR LF."""
    tail = bytes(caller.raw).replace(b"\r\r\n", b"\r\n")  # a pty may add a CR
    assert tail.endswith(message + b"\r\n"), tail[-120:]
    text = message.split(b"m", 1)[1].rsplit(b"\x1b", 1)[0].decode()
    rows = [screens.row_text(caller.screen, r) for r in range(1, screens.ROWS + 1)]
    joined = "".join(rows)
    assert text in joined
    at = joined.index(text)
    assert screens.colour(caller.screen, at % 80 + 1, at // 80 + 1) == screens.BRIGHT_RED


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


def faketime_env(speed):
    if program.RUNNER:
        pytest.skip("%s: libfaketime preloads only into native x86-64 programs" % program.TARGET)
    if "address" in program.SANITIZERS:
        pytest.skip("AddressSanitizer build: libfaketime and AddressSanitizer deadlock together at "
                    "start-up; the clock tests run against the UndefinedBehaviorSanitizer-only build")
    assert os.path.exists(LIBFAKETIME), "libfaketime is missing: bash scripts/install-deps.sh"
    # The clock runs speed times as fast from the real time on; libfaketime
    # also shortens sleeps by as much, so the program's waits keep pace.
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "+0 x%d" % speed, "FAKETIME_NO_CACHE": "1"}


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
