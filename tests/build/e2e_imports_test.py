#!/usr/bin/env python3
"""No end-to-end test file imports another: what several test files share
lives in tests/e2e/support/, so that a test file can be read, moved or run
alone without pulling another file's tests along.

Usage: e2e_imports_test.py SOURCE-DIRECTORY
Prints each import of a test_ module under tests/e2e; fails on any."""

import ast
import pathlib
import sys


def imported_modules(tree):
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            yield from (alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            yield node.module


def main():
    e2e = pathlib.Path(sys.argv[1]) / "tests" / "e2e"
    files = sorted(e2e.rglob("*.py"))
    if not files:
        print("no end-to-end tests found under %s" % e2e)
        return 1
    found = []
    for path in files:
        for name in imported_modules(ast.parse(path.read_text(), str(path))):
            if name.split(".")[-1].startswith("test_"):
                found.append("%s imports %s" % (path.relative_to(e2e), name))
    for line in found:
        print(line)
    print("%d imports of a test file in %d files" % (len(found), len(files)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
