#!/usr/bin/env python3
"""The C++ files are laid out as the .clang-format files say: a change that
is not formatted shows here, not in the next contributor's diff. The top
.clang-format lays out the program's sources (door/, game/, platform/);
those in tests/, fuzz/ and bench/ turn formatting off, so clang-format run
over the whole tree, as an editor that formats on save does, changes
nothing anywhere.

Usage: format_test.py CLANG-FORMAT SOURCE-DIRECTORY
Prints what clang-format would change in any .h or .cpp file of the tree
(build folders aside); fails when it would change anything, or when a
program's source folder is not laid out by the house style."""

import pathlib
import subprocess
import sys

STYLED = ("door", "game", "platform")
SKIPPED = ("build", "dist", "play", ".git")


def sources(top):
    return sorted(str(p) for p in top.rglob("*")
                  if p.suffix in (".h", ".cpp") and p.relative_to(top).parts[0] not in SKIPPED)


def styled_by_the_house(clang_format, top):
    """The folders of the program's sources take the top .clang-format, not
    one that turns formatting off."""
    wrong = []
    for folder in STYLED:
        probe = next((top / folder).rglob("*.cpp"))
        style = subprocess.run([clang_format, "--dump-config", str(probe)], capture_output=True, text=True)
        if "DisableFormat:   true" in style.stdout or "IndentWidth:     4" not in style.stdout:
            wrong.append(folder)
    return wrong


def main():
    clang_format, top = sys.argv[1], pathlib.Path(sys.argv[2])
    files = sources(top)
    if not files:
        print("no sources found under %s" % top)
        return 1
    wrong = styled_by_the_house(clang_format, top)
    if wrong:
        print("not laid out by the top .clang-format: %s" % ", ".join(wrong))
        return 1
    result = subprocess.run([clang_format, "--dry-run", "--Werror", *files], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        print("Format them with:  %s -i FILE..." % clang_format)
        return 1
    print("%d files as their .clang-format says" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
