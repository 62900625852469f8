#!/usr/bin/python3
"""Plain text for the release archives, from the Markdown of the docs.

    guide_text.py [--line-end lf|crlf] [--version V] FILE.md
        the guide as plain text: headings underlined, paragraphs and lists
        filled to 78 columns, tables laid out as columns of text, code
        blocks indented, inline marks and pictures turned into words
    guide_text.py [--line-end lf|crlf] --about TARGET [--version V] [--commit ID]
        the README.txt of an archive: what the folder is and holds

No line of either is wider than 80 columns but for a word or a line of
code longer than that, which the release tests do not let through: Notepad
shows a long line by scrolling sideways.

The text is written to standard output in UTF-8 with the line end asked for
(CR LF for the Windows archive, where Notepad and the BBS editors expect it).
--bom puts the UTF-8 byte-order mark first, for the Windows archive: an
older Notepad takes a text without it for the ANSI code page and shows the
guide's few letters beyond ASCII (the one in ENiGMA½) as two signs each.
"""

import argparse
import re
import sys
import textwrap

PROGRAMS = {"linux-x86_64": "pentad", "linux-arm": "pentad", "windows-x86": "pentad.exe"}
SYSTEMS = {
    "linux-x86_64": "Linux on x86-64 (64-bit PCs), any distribution: the program is static",
    "linux-arm": "Linux on 32-bit ARM, ARMv7 and later (Raspberry Pi 2 and newer on a 32-bit"
                 " or 64-bit Raspberry Pi OS): the program is static",
    "windows-x86": "Windows, 32-bit console program (runs on 64-bit Windows too); it needs"
                   " no DLL beyond Windows' own",
}
# Windows' Explorer asks which program opens a file without an extension.
LICENCES = {"linux-x86_64": "LICENSE", "linux-arm": "LICENSE", "windows-x86": "LICENSE.txt"}
WIDTH = 78   # the text's lines, within the 80 columns of a terminal or Notepad

ABOUT = """\
pentad - a dice game door for bulletin-board systems
====================================================

Five dice, up to three rolls a turn, thirteen categories to score and a
ten-entry high-score table shared by every node, in ANSI colour for an
80 x 24 terminal. The BBS starts the door for one caller with a dropfile
(DOOR32.SYS, DOOR.SYS or DORINFO1.DEF).

This folder is the door's folder: unpack it where the BBS keeps its doors
and let the BBS start the program with this folder as the working
directory. SYSOP.txt tells how, for Synchronet, Mystic, ENiGMA½, WWIV
and any other BBS.

Version:   pentad {version}
{system}
Build:     {commit}

  {program:<13} the door program
  menu.ans      the title screen (code page 437 ANSI art)
  pentad.ans    the game board (code page 437 ANSI art)
  SYSOP.txt     the sysop's guide: installing, setting up, troubleshooting
  README.txt    this note
  {licence:<13} the licence (MIT)
  samples/      one dropfile of each kind, as a BBS writes them
{host}
The door makes its own files here at the first high score: scores.dat, the
high-score table, and scores.dat.lock, the lock file that every save takes,
which stays.
"""


# The door host ships in the Linux archives only: it passes a Linux socket.
HOST = """\
  doorhost.py   a small door host, to try the door from a telnet client
                before a BBS runs it (it needs only Python 3; SYSOP.txt,
                section 4, "Any other BBS")
"""
HOSTS = {"linux-x86_64": HOST, "linux-arm": HOST, "windows-x86": ""}


def inline(text):
    """The marks of a paragraph turned into words; code spans keep what is
    inside them as written (`** NEW CHAIN **` is a name, not bold)."""
    out = []
    for n, part in enumerate(re.split(r"`([^`]+)`", text)):
        if n % 2:
            out.append(part)
            continue
        part = re.sub(r"!\[([^\]]*)\]\(([^)]*)\)", r"[Picture: \1 (\2 in the source)]", part)
        part = re.sub(r"\[([^\]]+)\]\(([^)]+)\)",
                      lambda m: m.group(1) if m.group(1) == m.group(2) else "%s (%s)" % m.groups(), part)
        part = part.replace("**", "")  # bold
        out.append(part.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))
    return "".join(out)


def fill(text, indent, hang):
    """Text filled to WIDTH: the first line after indent, the rest after hang."""
    return textwrap.wrap(text, WIDTH, initial_indent=indent, subsequent_indent=hang,
                         break_long_words=False, break_on_hyphens=False) or [indent.rstrip()]


def cells(line):
    return [inline(cell.strip()) for cell in line.strip().strip("|").split("|")]


def column_widths(rows):
    """Each column's width: as wide as its widest cell while the table fits
    WIDTH, else the widest column narrowed first, down to its longest word."""
    count = max(len(row) for row in rows)
    widths = [max([len(row[i]) for row in rows if i < len(row)] + [1]) for i in range(count)]
    floors = [max([len(word) for row in rows if i < len(row) for word in row[i].split()] + [1])
              for i in range(count)]
    room = WIDTH - 2 * (count - 1)
    while sum(widths) > room:
        narrowable = [i for i in range(count) if widths[i] > floors[i]]
        if not narrowable:
            break
        widest = max(narrowable, key=lambda i: widths[i])
        widths[widest] -= 1
    return widths


def table(lines):
    """A Markdown table as columns of text: the header underlined, each cell
    filled to its column's width, a blank line between rows once a cell
    takes more than one line."""
    rows = [cells(line) for line in lines if not re.fullmatch(r"\s*\|[-:| ]+\|\s*", line)]
    widths = column_widths(rows)
    laid = []
    for row in rows:
        parts = [textwrap.wrap(cell, width, break_long_words=False, break_on_hyphens=False) or [""]
                 for cell, width in zip(row + [""] * (len(widths) - len(row)), widths)]
        laid.append(["  ".join((part[n] if n < len(part) else "").ljust(width)
                               for part, width in zip(parts, widths)).rstrip()
                     for n in range(max(len(part) for part in parts))])
    rule = "  ".join("-" * width for width in widths)
    spaced = any(len(row) > 1 for row in laid)
    out = laid[0] + [rule]
    for n, row in enumerate(laid[1:]):
        out += ([""] if spaced and n else []) + row
    return out


def blocks(markdown):
    """The guide's blocks in order: ("code", lines), ("heading", level, text),
    ("table", lines), ("text", indent, hang, text) for a paragraph or a list
    item, ("blank",)."""
    lines = markdown.splitlines()
    n = 0
    while n < len(lines):
        line = lines[n]
        if line.lstrip().startswith("```"):
            fence = line[:len(line) - len(line.lstrip())]
            end = n + 1
            while end < len(lines) and not lines[end].lstrip().startswith("```"):
                end += 1
            # Code stands out by its indent: four blanks, or two more than
            # the list item it belongs to.
            indent = fence + "  " if fence else "    "
            yield ("code", [(indent + code[len(fence):]).rstrip() for code in lines[n + 1:end]])
            n = end + 1
            continue
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            yield ("heading", len(heading.group(1)), inline(heading.group(2)))
        elif not line.strip():
            yield ("blank",)
        elif line.lstrip().startswith("|"):
            end = n
            while end < len(lines) and lines[end].lstrip().startswith("|"):
                end += 1
            yield ("table", lines[n:end])
            n = end
            continue
        else:
            # A paragraph or a list item runs to a blank line, a fence, a
            # table or the next item.
            item = re.match(r"(\s*)([-*]|[0-9]+\.)\s+", line)
            indent = line[:len(line) - len(line.lstrip())]
            hang = " " * len(item.group(0)) if item else indent
            end = n + 1
            while (end < len(lines) and lines[end].strip() and not lines[end].lstrip().startswith(("```", "|", "#"))
                   and not re.match(r"\s*([-*]|[0-9]+\.)\s+", lines[end])):
                end += 1
            text = " ".join(part.strip() for part in lines[n:end])
            yield ("text", indent, hang, inline(line[:len(indent)] + text)[len(indent):])
            n = end
            continue
        n += 1


def guide(markdown, version=None):
    out = []
    for block in blocks(markdown):
        kind = block[0]
        if kind == "code":
            out += block[1]
        elif kind == "heading":
            _, level, title = block
            out.append(title)
            if level <= 2:
                out.append(("=" if level == 1 else "-") * len(title))
            if level == 1 and version:
                out += ["", "This guide comes with pentad %s." % version]
        elif kind == "table":
            out += table(block[1])
        elif kind == "text":
            _, indent, hang, text = block
            out += fill(text, indent, hang)
        else:
            out.append("")
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("markdown", nargs="?")
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")
    parser.add_argument("--about", choices=sorted(PROGRAMS))
    parser.add_argument("--commit", default="unknown")
    parser.add_argument("--version", help="the version the text names")
    parser.add_argument("--bom", action="store_true", help="the UTF-8 byte-order mark first")
    args = parser.parse_args(argv)
    if args.about:
        built_for = fill(SYSTEMS[args.about], "Built for: ", " " * len("Built for: "))
        text = ABOUT.format(system="\n".join(built_for), program=PROGRAMS[args.about], commit=args.commit,
                            host=HOSTS[args.about], licence=LICENCES[args.about], version=args.version or "unknown")
    elif args.markdown:
        with open(args.markdown, encoding="utf-8") as f:
            text = guide(f.read(), args.version)
    else:
        parser.error("a Markdown file or --about TARGET")
    if args.line_end == "crlf":
        text = text.replace("\n", "\r\n")
    sys.stdout.buffer.write((("\ufeff" if args.bom else "") + text).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
