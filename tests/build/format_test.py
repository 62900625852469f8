#!/usr/bin/env python3
"""The program's sources are laid out as .clang-format says: a change that
is not formatted shows here, not in the next contributor's diff.

Usage: format_test.py CLANG-FORMAT SOURCE-DIRECTORY
Prints what clang-format would change in door/, game/ and platform/;
fails when it would change anything."""

import pathlib
import subprocess
import sys

FOLDERS = ("door", "game", "platform")


def main():
    clang_format, top = sys.argv[1], pathlib.Path(sys.argv[2])
    sources = sorted(str(p) for folder in FOLDERS for p in (top / folder).rglob("*") if p.suffix in (".h", ".cpp"))
    if not sources:
        print("no sources found under %s" % top)
        return 1
    result = subprocess.run([clang_format, "--dry-run", "--Werror", *sources], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        print("Format them with:  %s -i FILE..." % clang_format)
        return 1
    print("%d files formatted as .clang-format says" % len(sources))
    return 0


if __name__ == "__main__":
    sys.exit(main())
