#!/usr/bin/env python3
"""The include lines keep the layers apart: the game calls the door
library's public headers and the platform's game-facing ones, the library
calls the platform through its one header and never the game, and the
platform includes nothing of either. Only the platform layer includes
system headers beyond the C and C++ standard libraries.

Usage: layering_test.py SOURCE-DIRECTORY
Prints every include that breaks a rule; fails when there is one."""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# What a folder's files may include of the project's own headers: a name in
# the set, or a name under a folder prefix in it.
ALLOWED = {
    "game": {"game/", "door/lintel.h", "door/lintel_text.h", "door/textfile.h", "door/flush.h",
             "platform/files.h", "platform/entry.h"},
    "door": {"door/", "platform/platform.h"},
    "platform": {"platform/"},
}

C_HEADERS = {
    "assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "locale.h", "math.h",
    "setjmp.h", "signal.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
    "string.h", "time.h", "wchar.h", "wctype.h",
}
CXX_HEADERS = {
    "algorithm", "array", "atomic", "bit", "bitset", "cctype", "cerrno", "charconv", "chrono",
    "cinttypes", "climits", "cmath", "compare", "concepts", "cstddef", "cstdint", "cstdio",
    "cstdlib", "cstring", "ctime", "deque", "exception", "filesystem", "functional", "initializer_list",
    "iterator", "limits", "map", "memory", "new", "numeric", "optional", "random", "ranges", "set",
    "span", "sstream", "stdexcept", "string", "string_view", "system_error", "tuple", "type_traits",
    "unordered_map", "unordered_set", "utility", "variant", "vector",
}


def includes(path):
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1) == "<", match.group(2)


def allowed(folder, name):
    return any(name == rule or (rule.endswith("/") and name.startswith(rule)) for rule in ALLOWED[folder])


def faults(top):
    found = []
    for folder in ALLOWED:
        sources = sorted(p for p in (top / folder).rglob("*") if p.suffix in (".h", ".cpp"))
        if not sources:
            found.append("%s/: no sources found" % folder)
        for path in sources:
            where = path.relative_to(top)
            for number, system, name in includes(path):
                if system:
                    standard = name in C_HEADERS or name in CXX_HEADERS
                    if not standard and folder != "platform":
                        found.append("%s:%d: <%s> is a system header outside the platform layer" % (where, number, name))
                elif not allowed(folder, name):
                    found.append("%s:%d: \"%s\" is not for %s/" % (where, number, name, folder))
    return found


def main(top):
    found = faults(pathlib.Path(top))
    for line in found:
        print(line)
    print("%d includes against the layers" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
