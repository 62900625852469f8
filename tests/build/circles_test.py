#!/usr/bin/env python3
"""No two files of one layer include each other in a circle. A file here is
a source and its header together (door/output.cpp with door/output.h): one
that includes another's header depends on it, and within door/, within
game/ and within platform/ those dependencies never run round back to
where they started.

Usage: circles_test.py SOURCE-DIRECTORY
Prints every circle, the include lines that close it; fails when there is
one."""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LAYERS = ("door", "game", "platform")


def file_of(path, top):
    """The file a source or header belongs to: its path without the suffix."""
    return path.relative_to(top).with_suffix("").as_posix()


def dependencies(top, layer):
    """For each file of the layer, the files of the same layer it includes,
    each with the first include line that names it."""
    found = {}
    for path in sorted(p for p in (top / layer).rglob("*") if p.suffix in (".h", ".cpp")):
        source = file_of(path, top)
        needs = found.setdefault(source, {})
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match or not match.group(1).startswith(layer + "/"):
                continue
            target = match.group(1).rsplit(".", 1)[0]
            if target != source:
                needs.setdefault(target, "%s:%d" % (path.relative_to(top).as_posix(), number))
    return found


def circles(graph):
    """The strongly connected groups of more than one file (Tarjan's walk),
    each as its files in sorted order."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, {})):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def faults(top):
    found = []
    for layer in LAYERS:
        graph = dependencies(top, layer)
        if not graph:
            found.append("%s/: no sources found" % layer)
        for group in circles(graph):
            found.append("circle in %s/: %s" % (layer, ", ".join(group)))
            for source in group:
                for target, where in sorted(graph[source].items()):
                    if target in group:
                        found.append("  %s -> %s (%s)" % (source, target, where))
    return found


def main(top):
    found = faults(pathlib.Path(top))
    for line in found:
        print(line)
    print("%d circles of includes within a layer" % sum(1 for line in found if not line.startswith("  ")))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
