#!/usr/bin/env python3
"""The platform layer reads the same way on both sides: each OS folder has
the same files by concern, none of the layer's files grows past a length a
reader takes in at once, and each opens with a line saying what it owns.
(That its helpers are static is file_local_test.py's rule.)

Usage: platform_shape_test.py SOURCE-DIRECTORY
Prints every file that breaks a rule; fails when there is one."""

import pathlib
import sys

LONGEST = 400  # lines

# The files one side has and the other has not, each for a cause of its
# own: every other source in posix/ has its namesake in win32/.
OWN = {
    "posix": {"terminal.cpp",   # the terminal's modes and the signals
              "terminfo.cpp",   # the terminal's key strings
              "terminfo.h",
              "signals.h"},     # the signals that end the run
    "win32": {"console.cpp",    # the console's modes and its control events
              "console.h"},     # what those events wait for
}
# The least the two sides must share.
SHARED_AT_LEAST = 2

def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp"))


def faults(top):
    found = []
    layer = top / "platform"
    for path in sources(layer):
        where = path.relative_to(top)
        text = path.read_text(encoding="utf-8", errors="replace")
        lines = text.splitlines()
        if len(lines) > LONGEST:
            found.append("%s: %d lines, more than %d" % (where, len(lines), LONGEST))
        if not lines or not lines[0].startswith("// "):
            found.append("%s: does not open with a line saying what it owns" % where)
    names = {side: {p.name for p in sources(layer / side)} for side in OWN}
    for side, other in (("posix", "win32"), ("win32", "posix")):
        for name in sorted(names[side] - names[other] - OWN[side]):
            found.append("platform/%s/%s: no namesake in platform/%s/" % (side, name, other))
    shared = names["posix"] & names["win32"]
    if len(shared) < SHARED_AT_LEAST:
        found.append("platform/posix/ and platform/win32/ share %d file names, fewer than %d"
                     % (len(shared), SHARED_AT_LEAST))
    return found


def main(top):
    found = faults(pathlib.Path(top))
    for line in found:
        print(line)
    print("%d faults in the platform's shape" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
