#!/usr/bin/env python3
"""Helpers are kept file-local one way: a function, constant or variable
that no other file uses is `static`, never inside an unnamed namespace, so
that a reader meets one spelling of "this file's own" everywhere. Types
need neither.

Usage: file_local_test.py SOURCE-DIRECTORY
Prints every unnamed namespace in the folders below; fails when there is
one."""

import pathlib
import re
import sys

# The folders held to the rule: every layer of the program.
FOLDERS = ("game", "door", "platform")

UNNAMED_NAMESPACE = re.compile(r"^\s*namespace\s*\{")


def faults(top):
    found = []
    for folder in FOLDERS:
        sources = sorted(p for p in (top / folder).rglob("*") if p.suffix in (".h", ".cpp"))
        if not sources:
            found.append("%s/: no sources found" % folder)
        for path in sources:
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                if UNNAMED_NAMESPACE.match(line):
                    found.append("%s:%d: an unnamed namespace; make its helpers static" % (path.relative_to(top), number))
    return found


def main(top):
    found = faults(pathlib.Path(top))
    for line in found:
        print(line)
    print("%d unnamed namespaces" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
