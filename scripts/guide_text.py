#!/usr/bin/python3
"""Plain text for the release archives, from the Markdown of the docs.

    guide_text.py [--line-end lf|crlf] FILE.md
        the guide as plain text: headings underlined, code blocks indented,
        inline marks and pictures turned into words
    guide_text.py [--line-end lf|crlf] --about TARGET [--commit ID]
        the README.txt of an archive: what the folder is and holds

The text is written to standard output in UTF-8 with the line end asked for
(CR LF for the Windows archive, where Notepad and the BBS editors expect it).
--bom puts the UTF-8 byte-order mark first, for the Windows archive: an
older Notepad takes a text without it for the ANSI code page and shows the
guide's few letters beyond ASCII (the one in ENiGMA½) as two signs each.
"""

import argparse
import re
import sys

PROGRAMS = {"linux-x86_64": "pentad", "linux-arm": "pentad", "windows-x86": "pentad.exe"}
SYSTEMS = {
    "linux-x86_64": "Linux on x86-64 (64-bit PCs), any distribution: the program is static",
    "linux-arm": "Linux on 32-bit ARM, ARMv7 and later (Raspberry Pi 2 and newer on a 32-bit"
                 " or 64-bit Raspberry Pi OS): the program is static",
    "windows-x86": "Windows, 32-bit console program (runs on 64-bit Windows too); it needs"
                   " no DLL beyond Windows' own",
}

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

Built for: {system}
Build:     {commit}

  {program:<13} the door program
  menu.ans      the title screen (code page 437 ANSI art)
  pentad.ans    the game board (code page 437 ANSI art)
  SYSOP.txt     the sysop's guide: installing, setting up, troubleshooting
  README.txt    this note
  LICENSE       the licence (MIT)
  samples/      one dropfile of each kind, as a BBS writes them
{host}
The door makes one file of its own here: scores.dat, the high-score table,
at the first high score (and scores.dat.lock beside it while it saves).
"""


# The door host ships in the Linux archives only: it passes a Linux socket.
HOST = """\
  doorhost.py   a small door host, to try the door from a telnet client
                before a BBS runs it (it needs only Python 3; SYSOP.txt,
                section 4, "Any other BBS")
"""
HOSTS = {"linux-x86_64": HOST, "linux-arm": HOST, "windows-x86": ""}


def inline(text):
    text = re.sub(r"!\[([^\]]*)\]\(([^)]*)\)", r"[Picture: \1 (\2 in the source)]", text)
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)",
                  lambda m: m.group(1) if m.group(1) == m.group(2) else "%s (%s)" % m.groups(), text)
    text = text.replace("**", "")  # bold, which may span lines
    text = re.sub(r"`([^`]+)`", r"\1", text)
    text = text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    return text


def guide(markdown):
    out = []
    fence = None  # the indent of the open code block's fence
    for line in markdown.splitlines():
        if line.lstrip().startswith("```"):
            fence = None if fence is not None else line[:len(line) - len(line.lstrip())]
            continue
        if fence is not None:
            out.append((fence + "    " + line[len(fence):]).rstrip())
            continue
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            title = inline(heading.group(2))
            level = len(heading.group(1))
            if level == 1:
                out += [title, "=" * len(title)]
            elif level == 2:
                out += [title, "-" * len(title)]
            else:
                out += [title]
            continue
        out.append(inline(line).rstrip())
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("markdown", nargs="?")
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")
    parser.add_argument("--about", choices=sorted(PROGRAMS))
    parser.add_argument("--commit", default="unknown")
    parser.add_argument("--bom", action="store_true", help="the UTF-8 byte-order mark first")
    args = parser.parse_args(argv)
    if args.about:
        text = ABOUT.format(system=SYSTEMS[args.about], program=PROGRAMS[args.about], commit=args.commit,
                            host=HOSTS[args.about])
    elif args.markdown:
        with open(args.markdown, encoding="utf-8") as f:
            text = guide(f.read())
    else:
        parser.error("a Markdown file or --about TARGET")
    if args.line_end == "crlf":
        text = text.replace("\n", "\r\n")
    sys.stdout.buffer.write((("\ufeff" if args.bom else "") + text).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
