"""The program under test, as the environment names it: which build, for
which target, under which runner, and how much slower than a native run it
goes; its command line, the art it reads, and the sanitizer reports it may
write to standard error.

  PENTAD_BINARY      the program (build/native/pentad by default)
  PENTAD_TARGET      linux-x86_64 (default), linux-arm or windows-x86
  PENTAD_RUNNER      what runs it, e.g. qemu-arm or wine; empty for none
  PENTAD_SANITIZERS  what it was built with (scripts/test-hardening.sh),
                     e.g. "address,undefined"; empty for an ordinary build
"""

import os
import re
import shlex
import shutil
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
ART_DIR = REPO / "art"
ART_FILES = ("menu.ans", "pentad.ans")

BINARY = os.environ.get("PENTAD_BINARY") or str(REPO / "build" / "native" / "pentad")
SANITIZERS = os.environ.get("PENTAD_SANITIZERS", "")
RUNNER = shlex.split(os.environ.get("PENTAD_RUNNER", ""))
TARGET = os.environ.get("PENTAD_TARGET", "linux-x86_64")
# The Windows build's test tool that starts it on Windows-side pipes.
LAUNCHER = os.path.join(os.path.dirname(BINARY), "pentad_launch.exe")

# An emulated target starts and runs slower; every bound grows with it.
SLOW = {"linux-arm": 3, "windows-x86": 5}.get(TARGET, 3) if RUNNER else 1
WAIT = 10.0 * SLOW

# Files the program writes, and what it writes before the session exists.
LINE_END = b"\r\n" if TARGET == "windows-x86" else b"\n"


def command(args):
    """The command line that runs the program with args."""
    # Wine cannot peek at a pipe made on the Linux side: the Windows program
    # gets pipes made by the Windows-side launcher, which copies to and from
    # these.
    launcher = [LAUNCHER] if TARGET == "windows-x86" else []
    return RUNNER + launcher + [BINARY] + [str(a) for a in args]


def insert_score_command():
    """The test tool that saves one score as a game-over does, built beside
    the program, under the program's runner; skips where it was not built."""
    tool = os.path.join(os.path.dirname(BINARY), "insert_score")
    if TARGET == "windows-x86":
        tool += ".exe"
    if not os.path.exists(tool):
        import pytest
        pytest.skip("insert_score test tool not built beside pentad")
    return RUNNER + [tool]


def prepare_workdir(path, art=ART_FILES):
    """A working directory holding the shipped art files named in art."""
    path.mkdir(parents=True, exist_ok=True)
    for name in art:
        if (ART_DIR / name).exists():
            shutil.copy(ART_DIR / name, path / name)
    return path


def skip_without_terminal():
    """For tests of the terminal itself (its modes, its signal keys)."""
    import pytest
    if TARGET == "windows-x86":
        pytest.skip("windows-x86: the local console is a pipe from the Windows-side launcher, "
                    "with no terminal modes and no signal keys")


# The first line of every report of AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer.
SANITIZER_REPORT = re.compile(rb"ERROR: (?:Address|Leak)Sanitizer|runtime error: |UndefinedBehaviorSanitizer")


def sanitizer_report(data):
    """The sanitizer report in data, from its first line on, or None."""
    match = SANITIZER_REPORT.search(data)
    if not match:
        return None
    start = data.rfind(b"\n", 0, match.start()) + 1
    return data[start:start + 3000].decode("utf-8", "replace")
