"""The two deadlines of a session as a caller sees them end it, and a clock
sped up or stopped by libfaketime for the tests that wait one out."""

import os

import pytest

from . import program, screens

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
