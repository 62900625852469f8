"""The release as a sysop unpacks it and a packager builds it.

The archives of make dist (dist/, built by scripts/test-release.sh before
this runs) each unpack into the one folder pentad/ holding exactly the
door's files; the programs need nothing beyond the system; an unpacked
folder plays as the guide says to start it. And every target configures,
builds (every target, the tests included) and installs from a plain
Release configuration, as a packager's build does, without a compiler
warning."""

import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tarfile
import termios
import time
import zipfile
from pathlib import Path

import pyte
import pytest

TOP = Path(__file__).resolve().parents[2]
DIST = TOP / "dist"
WAIT = 60.0

# target: archive, program, objdump, runner, line end of the text files
TARGETS = {
    "linux-x86_64": ("pentad-linux-x86_64.tar.gz", "pentad", "objdump", [], b"\n"),
    "linux-arm": ("pentad-linux-arm.tar.gz", "pentad", "arm-linux-gnueabihf-objdump", ["qemu-arm"], b"\n"),
    "windows-x86": ("pentad-windows-x86.zip", "pentad.exe", "i686-w64-mingw32-objdump", None, b"\r\n"),
}
# The licence's name: on Windows with an extension, which Explorer opens.
LICENCE = {"linux-x86_64": "LICENSE", "linux-arm": "LICENSE", "windows-x86": "LICENSE.txt"}
# The one version, which the manual page, NEWS and the archives' texts show.
VERSION = re.search(r"^project\(pentad VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )]",
                    (TOP / "CMakeLists.txt").read_text(), re.M).group(1)
BOM = "\ufeff".encode()
LINUX = [t for t, entry in TARGETS.items() if entry[3] is not None]
SAMPLES = ["DOOR.SYS", "DORINFO1.DEF", "DOOR32.SYS"]


def archive_files(target):
    """Every member of the target's archive: name -> (is a folder, mode, bytes)."""
    path = DIST / TARGETS[target][0]
    assert path.exists(), "%s is missing: make dist" % path
    files = {}
    if path.suffix == ".zip":
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                folder = info.filename.endswith("/")
                files[info.filename.rstrip("/")] = (folder, info.external_attr >> 16,
                                                    b"" if folder else z.read(info))
    else:
        with tarfile.open(path) as t:
            for member in t.getmembers():
                data = t.extractfile(member).read() if member.isfile() else b""
                files[member.name.rstrip("/")] = (member.isdir(), member.mode, data)
    return files


def guide_text(line_end):
    text = subprocess.run([sys.executable, str(TOP / "scripts" / "guide_text.py"), "--version", VERSION,
                           str(TOP / "docs" / "SYSOP.md")], check=True, capture_output=True).stdout
    return text.replace(b"\n", line_end)


def linux(target):
    return TARGETS[target][3] is not None


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_an_archive_unpacks_into_the_doors_folder(target):
    _, program, _, _, line_end = TARGETS[target]
    files = archive_files(target)
    assert all(name == "pentad" or name.startswith("pentad/") for name in files), sorted(files)
    plain = {name for name, (folder, _, _) in files.items() if not folder}
    # The door host passes a Linux descriptor: the Linux archives alone.
    host = ["doorhost.py"] if linux(target) else []
    licence = LICENCE[target]
    expected = {"pentad/" + name for name in [program, "menu.ans", "pentad.ans", "SYSOP.txt", "README.txt", licence]
                + host + ["samples/" + s for s in SAMPLES]}
    assert plain == expected
    assert files["pentad/" + program][1] & 0o111, "the program is not executable"
    for art in ["menu.ans", "pentad.ans"]:
        assert files["pentad/" + art][2] == (TOP / "art" / art).read_bytes()
    for sample in SAMPLES:
        assert files["pentad/samples/" + sample][2] == (TOP / "samples" / sample).read_bytes()
    assert files["pentad/" + licence][2] == (TOP / "LICENSE").read_bytes().replace(b"\n", line_end)
    if host:
        assert files["pentad/doorhost.py"][2] == (TOP / "tools" / "doorhost.py").read_bytes()
        assert files["pentad/doorhost.py"][1] & 0o111, "doorhost.py is not executable"
    # The Windows texts in UTF-8 carry its byte-order mark, for Notepad;
    # the Linux ones do not.
    bom = BOM if line_end == b"\r\n" else b""
    guide = files["pentad/SYSOP.txt"][2]
    assert guide == bom + guide_text(line_end)
    for name in ["pentad/SYSOP.txt", "pentad/README.txt", "pentad/" + licence]:
        text = files[name][2]
        if name != "pentad/LICENSE.txt" and name.endswith(".txt"):
            assert text.startswith(bom) and not text[len(bom):].startswith(BOM), name
            text = text[len(bom):]
            assert "ENiGMA½" in text.decode("utf-8") and b"(1/2)" not in text, name
        else:
            assert text.isascii(), name
        lines = text.split(b"\n")[:-1]
        assert text.endswith(b"\n") and lines, name
        if line_end == b"\r\n":
            assert all(line.endswith(b"\r") for line in lines), "%s: a line without CR LF" % name
        else:
            assert b"\r" not in text, "%s: CR in a Linux text file" % name
    about = files["pentad/README.txt"][2].decode()
    assert "door program" in about and program in about and "SYSOP.txt" in about
    assert re.search(r"^  %s +the licence" % re.escape(licence), about, re.M) and ("doorhost.py" in about) == bool(host)


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_the_archives_texts_fit_80_columns_and_name_the_version(target):
    """Notepad and a terminal of 80 columns show every line whole, without
    sideways scrolling; a table of the guide is laid out as text."""
    files = archive_files(target)
    for name in ["SYSOP.txt", "README.txt", LICENCE[target]]:
        text = files["pentad/" + name][2].decode("utf-8").lstrip("\ufeff").replace("\r\n", "\n")
        wide = [line for line in text.split("\n") if len(line) > 80]
        assert not wide, "%s: %d lines over 80 columns, the first: %r" % (name, len(wide), wide[0])
        assert "\n| " not in text and "|---" not in text, "%s: a table in Markdown" % name
    about = files["pentad/README.txt"][2].decode("utf-8")
    assert re.search(r"^Version: +pentad %s\r?$" % re.escape(VERSION), about, re.M), about
    assert "This guide comes with pentad %s." % VERSION in files["pentad/SYSOP.txt"][2].decode("utf-8")


def test_the_guide_as_text_keeps_every_section_and_reads_as_plain_text():
    text = guide_text(b"\n").decode()
    headings = re.findall(r"^#+ (.*)$", (TOP / "docs" / "SYSOP.md").read_text(), re.MULTILINE)
    for heading in headings:
        assert re.sub(r"`", "", heading) in text
    # Bold marks go, but what a code span holds stays as written.
    assert "** NEW CHAIN **" in text
    assert "```" not in text and "](" not in text and "**" not in text.replace("** NEW CHAIN **", "")
    assert "[Picture: The title screen (title.png in the source)]" in text


# What the real BBS programs and clients showed when the door was set up
# in them as the guide says, a few words of each fact that a sysop must
# type or meet; and the words of what they showed to be wrong, which the
# guide no longer says.
GUIDE_FACTS = {
    "numbered DORINFO": ["DORINFO2.DEF", "DORINFOA.DEF", "dorinfo3.def", "dorinfoA.def", "DORINFO12.DEF",
                         "DORINFO0.DEF on node 10", "DORINFOa.DEF, DORINFOb.DEF", "DORINFOa.def",
                         "one digit or letter of either case and .DEF"],
    "ENiGMA½": ["Tried with ENiGMA½ 0.5.0-beta on Linux", "inside the file's menus: { … }, beside doorsMainMenu",
                '{ value: { command: "PENTAD" } action: @menu:doorPentad }',
                "a value without quotes runs to the end of its line",
                "refuses to start (\"Found '{' where a key name was expected\")", "type PENTAD and Enter",
                "Restart ENiGMA½", "DiceFan DiceFan", "dropFileType: DOOR32", "handle -1", "15360", "546 minutes",
                "users.idleLogoutSeconds", "one disconnect only", "frees the node at the disconnect",
                "at the roll prompt only"],
    "Synchronet": ["Tried with Synchronet 3.22a on Linux", "Unpack the archive into /sbbs/xtrn",
                   "the account that sbbs runs as", '"Online Programs..."', "INS key",
                   "Internal Code", "Native Executable | Yes | Yes", "I/O Method | Socket | Standard",
                   "Set Native Executable before I/O Method", "only once Native Executable is Yes",
                   "GAP (extended) DOOR.SYS (52 lines)", "Use Real Names | No | No",
                   "Lowercase Filename | No | No", "Translate Character Set", "Program Uses WWIV Color Codes",
                   "Echo Keyboard Input", "such a caller needs no luit", "GAP (original) DOOR.SYS (31 lines)",
                   '"pentad (DOOR.SYS)"', "MaxSessionInactivity in sbbs.ini (10 minutes by default)",
                   "Time Options → Maximum Inactivity above 15 minutes, 20m", "LF line ends", "umask 077",
                   "!setregid/setreuid FAILED", "started as root and switches to the account of [UNIX] User",
                   "under I/O Method Standard the caller sees those lines too",
                   "escapes a byte 255 of the art for a Socket door only"],
    "WWIV": ["Tried with WWIV 5.9.0 on Linux", "//CE", "SY:", "then $", "** NEW CHAIN **", "erase it",
             "pages a list of the macros", "REM", "DOOR32 (Socket)", '"exec_mode": "none"', "STDIO",
             "H) Multi user", '"is in use on instance 1"', '"Care to join in?"', "Q twice", "data/chains.json",
             "(On-Line Programs)", "With fewer than 10 chains the digit starts the chain at once",
             "an Enter typed after it reaches the door as a key", "wwivd --wwiv_user",
             "section 6's group for several node accounts is not needed", "<bbs>/e/<node>/temp/door32.sys",
             "60 times", "byte 255", "the caller's screen stops until their next key, and that key is lost",
             "a width of 49"],
    "clients": ["Window → Translation", '"Override with UTF-8 if locale says so"', "assume a black background",
                "the bright white text vanishes"],
    "the rest": ["python3 doorhost.py --port 2323", "replacement characters", "Installed from a package",
                 "MIT licence", "LICENSE.txt on Windows", "no line of the texts is wider than 80 columns",
                 "/usr/games/pentad", "/usr/share/games/pentad/", "SYSOP.md.gz",
                 "the lock file that every save takes, made with the first high score; it stays"],
}
GUIDE_MISTAKES = ["Not tried here; these are the results", "Intercept I/O | ", "PENTADIO",
                  '{ value: { command: "PENTAD" }, action: @menu:doorPentad }', "already runs as an unprivileged",
                  "`Q` ends the game", "then the chain's number and Enter", "The node is free again when the door",
                  "A BBS that relays the connection itself (Synchronet) escapes it"]


def guide_flat():
    """The guide's Markdown without its code marks, its blanks and line
    ends as single blanks: what a sysop reads, tables and code as written."""
    return " ".join((TOP / "docs" / "SYSOP.md").read_text().replace("`", "").replace("**", "").split())


@pytest.mark.parametrize("bbs", sorted(GUIDE_FACTS))
def test_the_guide_says_what_the_bbs_programs_showed(bbs):
    flat = guide_flat()
    guide = (TOP / "docs" / "SYSOP.md").read_text()
    missing = [fact for fact in GUIDE_FACTS[bbs] if " ".join(fact.split()) not in flat and fact not in guide]
    assert not missing
    said = [mistake for mistake in GUIDE_MISTAKES if mistake in guide or mistake in flat]
    assert not said


def test_the_lock_file_has_one_wording_everywhere():
    """The guide, the archives' README.txt and the manual page say alike
    that the lock file stays; none calls it a file of the save alone."""
    about = subprocess.run([sys.executable, str(TOP / "scripts" / "guide_text.py"), "--about", "linux-x86_64"],
                           check=True, capture_output=True, text=True).stdout
    page = subprocess.run(["man", "-l", str(TOP / "docs" / "pentad.6")], capture_output=True, text=True,
                          env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")).stdout
    for name, text in [("SYSOP.md", guide_flat()), ("README.txt", about), ("pentad.6", page)]:
        flat = " ".join(text.split()).lower()
        assert "the lock file that every save takes" in flat, name
        assert "it stays" in flat or "which stays" in flat, name
        assert "while it saves" not in flat and "while a score is saved" not in flat, name


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_a_released_program_needs_nothing_beyond_the_system(target, tmp_path):
    _, program, objdump, _, _ = TARGETS[target]
    binary = tmp_path / program
    binary.write_bytes(archive_files(target)["pentad/" + program][2])
    check = subprocess.run([sys.executable, str(TOP / "tests" / "release" / "standalone_test.py"), objdump,
                            str(binary)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr


def unpack(target, into):
    """Unpacks the archive with tar, as the guide says; returns the door's folder."""
    subprocess.run(["tar", "-xzf", str(DIST / TARGETS[target][0]), "-C", str(into)], check=True)
    return into / "pentad"


class Terminal:
    """A program at a pseudo-terminal of 80 x 24, read through pyte."""

    def __init__(self, command, cwd):
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                # An 80 x 24 terminal, as the door draws for.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                os.environ["TERM"] = "xterm"
                os.execvp(command[0], command)
            finally:
                os._exit(127)

    def feed(self, data):
        self.raw += data
        # The art is code page 437; pyte takes text, so the bytes go in as
        # Latin-1, one character each, and compare against the art likewise.
        self.stream.feed(data.decode("latin-1").encode("utf-8"))

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while not predicate():
            assert time.monotonic() < deadline, "no %s on the screen:\n%s" % (what, "\n".join(self.screen.display))
            if select.select([self.fd], [], [], 0.2)[0]:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    assert predicate(), "the program ended without %s:\n%s" % (what, "\n".join(self.screen.display))
                self.feed(data)

    def send(self, data):
        os.write(self.fd, data)

    def exit_status(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if select.select([self.fd], [], [], 0.2)[0]:
                try:
                    data = os.read(self.fd, 65536)
                    self.feed(data)
                except OSError:
                    pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("the program did not end")


def art_rows(folder, name):
    """The rows of an art file as the door shows them on a cleared screen."""
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    data = (folder / name).read_bytes().split(b"\x1a")[0]
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    stream.feed(b"".join(line + b"\r\n" for line in lines if line).decode("latin-1").encode("utf-8"))
    return screen.display


def title_with_art(terminal, folder, board_name="No One!"):
    menu = art_rows(folder, "menu.ans")
    return lambda: (terminal.screen.display[0:5] == menu[0:5] and any(row.strip() for row in menu[0:5])
                    and terminal.screen.display[5][52:52 + len(board_name)] == board_name)


@pytest.mark.parametrize("target", LINUX)
@pytest.mark.parametrize("sample,alias", [("DOOR.SYS", "Tester"), ("DORINFO1.DEF", "Test Caller")])
def test_an_unpacked_folder_plays_from_its_sample_dropfile(target, sample, alias, tmp_path):
    folder = unpack(target, tmp_path)
    runner = TARGETS[target][3]
    terminal = Terminal(runner + ["./pentad", "samples/" + sample], folder)
    terminal.wait_for(title_with_art(terminal, folder), "title screen with its art")
    terminal.send(b"1")
    board = art_rows(folder, "pentad.ans")
    terminal.wait_for(lambda: terminal.screen.display[0][:60] == board[0][:60] and "Roll" in terminal.screen.display[12],
                      "game board")
    for key in [b"x", b"x", b"x", b"G"]:  # three rolls passed, the dice scored as Chance
        terminal.send(key)
    terminal.send(b"Q")
    terminal.wait_for(lambda: "GAME OVER!" in terminal.screen.display[17], "game over")
    terminal.send(b" ")
    terminal.wait_for(title_with_art(terminal, folder), "title screen again")
    terminal.send(b"Q")
    assert terminal.exit_status() == 0
    assert not (folder / "scores.dat").exists()  # a total of 0 makes no table


def test_an_unpacked_folder_plays_over_a_socket_from_a_door32_sys(tmp_path):
    """DOOR32.SYS as a BBS writes it for a telnet caller, the socket inherited."""
    folder = unpack("linux-x86_64", tmp_path)
    door, caller = socket.socketpair()
    node = tmp_path / "node1"
    node.mkdir()
    lines = ["2", str(door.fileno()), "115200", "Some BBS 1.0", "7", "Sock Caller", "Socket", "100", "30", "1", "1"]
    (node / "DOOR32.SYS").write_bytes(b"".join(line.encode() + b"\r\n" for line in lines))
    game = subprocess.Popen(["./pentad", str(node / "DOOR32.SYS")], cwd=folder, pass_fds=[door.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    door.close()
    screen = pyte.Screen(80, 24)
    stream = pyte.ByteStream(screen)
    menu = art_rows(folder, "menu.ans")
    caller.settimeout(WAIT)
    while not (screen.display[0:5] == menu[0:5] and screen.display[5][52:59] == "No One!"):
        data = caller.recv(65536)
        assert data, "the door ended before its title screen:\n" + "\n".join(screen.display)
        stream.feed(data.decode("latin-1").encode("utf-8"))
    caller.sendall(b"Q")
    assert game.wait(timeout=WAIT) == 0
    caller.close()


def test_the_door_host_runs_from_an_unpacked_folder_as_the_guide_says(tmp_path):
    """The guide's command, with a free port and one call: the host starts
    the pentad beside it, in its folder, and leaves no node folder there."""
    folder = unpack("linux-x86_64", tmp_path)
    guide = (TOP / "docs" / "SYSOP.md").read_text()
    assert "cd /bbs/doors/pentad\npython3 doorhost.py --port 2323\n" in guide
    before = sorted(p.name for p in folder.iterdir())
    environment = {k: v for k, v in os.environ.items() if k not in ("PENTAD_BINARY", "PENTAD_RUNNER")}
    host = subprocess.Popen([sys.executable, "doorhost.py", "--port", "0", "--once", "--alias", "Host Caller",
                             "--negotiate-seconds", "0.2"], cwd=folder, stdout=subprocess.PIPE, env=environment)
    try:
        line = host.stdout.readline().decode()
        port = int(re.search(r"127\.0\.0\.1:([0-9]+)", line).group(1))
        caller = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        menu = art_rows(folder, "menu.ans")
        seen = b""
        screen = pyte.Screen(80, 24)
        while not (screen.display[0:5] == menu[0:5] and screen.display[5][52:59] == "No One!"):
            data = caller.recv(65536)
            assert data, "the door ended before its title screen:\n" + "\n".join(screen.display)
            seen += data
            # The host's telnet options go first, the door's screen from its
            # first escape sequence on.
            screen = pyte.Screen(80, 24)
            start = seen.find(b"\x1b[")
            pyte.ByteStream(screen).feed(seen[max(start, 0):].decode("latin-1").encode("utf-8"))
        caller.sendall(b"Q")
        assert host.wait(timeout=WAIT) == 0
        caller.close()
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
    assert sorted(p.name for p in folder.iterdir()) == before


def start_script(folder):
    """The Linux start script of the guide, for this folder."""
    guide = (TOP / "docs" / "SYSOP.md").read_text()
    script = re.search(r"```\n(#!/bin/sh\n.*?)```", guide, re.DOTALL).group(1)
    assert "/bbs/doors/pentad" in script
    return script.replace("/bbs/doors/pentad", str(folder))


@pytest.mark.parametrize("how,shows", [
    # The guide's start script sets the working directory: the art shows.
    ("start script", "art"),
    # Started from another folder, the door finds no art (troubleshooting).
    ("another folder", "no art"),
    # A mixed-case dropfile name is not read: no time at all.
    ("mixed case", "out of time"),
])
def test_the_guides_start_script_and_its_troubleshooting_cases(how, shows, tmp_path):
    folder = unpack("linux-x86_64", tmp_path)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    dropfile = folder / "samples" / "DOOR.SYS"
    if how == "start script":
        script = folder / "start.sh"
        script.write_text(start_script(folder))
        script.chmod(0o755)
        command = [str(script), str(dropfile)]
    elif how == "another folder":
        command = [str(folder / "pentad"), str(dropfile)]
    else:
        shutil.copy(dropfile, elsewhere / "Door.Sys")
        command = [str(folder / "pentad"), str(elsewhere / "Door.Sys")]
    cwd = folder if how == "mixed case" else elsewhere
    terminal = Terminal(command, cwd)
    if shows == "art":
        terminal.wait_for(title_with_art(terminal, folder), "title screen with its art")
        terminal.send(b"q")
    elif shows == "no art":
        terminal.wait_for(lambda: terminal.screen.display[14][52:59] == "No One!", "high-score board")
        assert not any(row.strip() for row in terminal.screen.display[0:5])
        terminal.send(b"q")
    else:
        terminal.wait_for(lambda: b"Sorry, you've run out of time!" in terminal.raw, "out of time")
    assert terminal.exit_status() == 0


# Packagers' builds: a fresh install tree each run; the build folders are kept.
# What an install puts under the prefix, beside the program.
INSTALLED = (["share/doc/pentad/" + name for name in ["SYSOP.md", "title.png", "board.png", "LICENSE", "NEWS"]]
             + ["share/pentad/menu.ans", "share/pentad/pentad.ans", "share/man/man6/pentad.6"]
             + ["share/pentad/samples/" + sample for sample in SAMPLES])
# The two layouts of a package: its options, the program's path and the
# art's folder under the prefix.
LAYOUTS = {"usual": ([], "bin/pentad", "share/pentad"),
           "games": (["-DPENTAD_GAMES_PATHS=ON"], "games/pentad", "share/games/pentad")}


def installed_in(layout):
    """What an install of the layout puts under the prefix (Linux)."""
    _, program, art = LAYOUTS[layout]
    return sorted([program] + [name.replace("share/pentad", art, 1) for name in INSTALLED])
TOOLCHAINS = {"native": [], "arm": ["-DCMAKE_TOOLCHAIN_FILE=%s" % (TOP / "cmake" / "toolchain-arm.cmake")],
              "win": ["-DCMAKE_TOOLCHAIN_FILE=%s" % (TOP / "cmake" / "toolchain-mingw.cmake")]}


def run(command, log):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log.append("$ " + " ".join(command) + "\n" + result.stdout)
    assert result.returncode == 0, "\n".join(log)[-6000:]
    return result.stdout


def installed(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


@pytest.mark.parametrize("target", sorted(TOOLCHAINS))
def test_a_packagers_release_build_builds_every_target_and_installs_the_door(target):
    build = TOP / "build" / ("package-" + target)
    root = TOP / "build" / ("package-" + target + "-root")
    shutil.rmtree(root, ignore_errors=True)
    log = []
    configured = run(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"] + TOOLCHAINS[target],
                     log)
    # The one line that tells a packager the tests are built, and with what.
    assert re.search(r"^-- pentad: unit tests built \(BUILD_TESTING=ON, PENTAD_TESTS unset\); "
                     r"GoogleTest found \((installed package|built from /usr/src/googletest)\)$", configured, re.M)
    output = run(["cmake", "--build", str(build), "-j", "3"], log)
    warnings = [line for line in output.splitlines() if re.search(r"warning: .*\[-W", line)]
    assert not warnings, "\n".join(warnings)
    assert (build / ("unit_tests.exe" if target == "win" else "unit_tests")).exists(), "no unit tests built"
    run(["cmake", "--install", str(build), "--prefix", str(root)], log)
    program = "bin/pentad.exe" if target == "win" else "bin/pentad"
    assert installed(root) == sorted([program] + INSTALLED)
    assert (root / "share/pentad/menu.ans").read_bytes() == (TOP / "art" / "menu.ans").read_bytes()
    if target != "win":
        runner = ["qemu-arm"] if target == "arm" else []
        usage = subprocess.run(runner + [str(root / program)], capture_output=True, timeout=WAIT)
        assert (usage.returncode, usage.stdout) == (0, b"Usage: pentad [PATH OF DROPFILE]\n")
    if target == "native":
        unit_tests_without_a_network(build)


def unit_tests_without_a_network(build):
    """The unit tests as a package builder runs them, but for the slow one
    (ctest -LE slow, as the README says), in a network namespace of their
    own with no interface up, not even the loopback: all pass, and the one
    that needs a loopback connection is skipped and says why."""
    alone = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--net", "--map-root-user"]
    if subprocess.run(alone + ["true"], capture_output=True).returncode != 0:
        pytest.skip("no network namespace to be had here (unshare --net)")
    result = subprocess.run(alone + ["ctest", "--test-dir", str(build), "-LE", "slow", "-j", "3"],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr
    assert re.search(r"WaitEndTest\.FailedReadEndsSilently \(Skipped\)", result.stdout), result.stdout[-4000:]
    why = subprocess.run(alone + [str(build / "unit_tests"), "--gtest_filter=WaitEndTest.FailedReadEndsSilently"],
                         capture_output=True, text=True, timeout=WAIT)
    assert why.returncode == 0 and "[  SKIPPED ]" in why.stdout, why.stdout
    assert "no loopback interface" in why.stdout, why.stdout


def test_a_source_build_installs_straight_into_a_door_folder_without_tests():
    build = TOP / "build" / "package-folder"
    root = TOP / "build" / "package-folder-root"
    shutil.rmtree(root, ignore_errors=True)
    log = []
    configured = run(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                      "-DCMAKE_INSTALL_BINDIR=.", "-DPENTAD_INSTALL_ARTDIR=.", "-DCMAKE_INSTALL_DOCDIR=.",
                      "-DCMAKE_INSTALL_MANDIR=.", "-DBUILD_TESTING=OFF"], log)
    assert "-- pentad: unit tests not built (BUILD_TESTING=OFF, PENTAD_TESTS unset); GoogleTest not looked for\n" \
        in configured
    run(["cmake", "--build", str(build), "-j", "3"], log)
    assert not (build / "unit_tests").exists() and not (build / "insert_score").exists()
    run(["cmake", "--install", str(build), "--prefix", str(root)], log)
    assert installed(root) == sorted(["LICENSE", "NEWS", "SYSOP.md", "board.png", "man6/pentad.6", "menu.ans", "pentad",
                                      "pentad.ans", "title.png"] + ["samples/" + sample for sample in SAMPLES])


def test_the_manual_page_reads_without_a_warning():
    page = subprocess.run(["man", "--warnings", "-l", str(TOP / "docs" / "pentad.6")], capture_output=True,
                          text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    assert page.returncode == 0 and page.stderr == "", page.stderr
    for heading in ["NAME", "SYNOPSIS", "DROPFILES", "FILES", "ENVIRONMENT", "EXIT STATUS", "SEE ALSO"]:
        assert re.search(r"^%s$" % heading, page.stdout, re.M), heading
    for word in ["DOOR32.SYS", "DORINFO2.DEF", "DORINFOa.DEF", "scores.dat", "menu.ans", "TERM", "terminfo",
                 "status 0"]:
        assert word in page.stdout, word
    # The version, in the page's last line.
    assert re.search(r"^pentad %s +\S+ +PENTAD\(6\)$" % re.escape(VERSION), page.stdout.rstrip(), re.M)
    # FILES names where each package layout puts the program, the art and
    # the samples; SEE ALSO names the guide's folder, not a file that a
    # distribution compresses.
    flat = " ".join(page.stdout.split())
    files = flat[flat.index(" FILES ") : flat.index(" ENVIRONMENT ")]
    for _, program, art in LAYOUTS.values():
        assert "/usr/%s" % program in files and "/usr/%s/" % art in files, (program, art, files)
    assert "samples/" in files and "scores.dat.lock" in files and "stays" in files
    see_also = flat[flat.index(" SEE ALSO ") :]
    assert "/usr/share/doc/pentad/ " in see_also and "/usr/share/doc/pentad/SYSOP.md" not in see_also, see_also


def test_news_begins_with_the_version_of_the_build():
    news = (TOP / "NEWS").read_text()
    first = re.search(r"^pentad ([0-9.]+)\n-+$", news, re.M)
    assert first and first.group(1) == VERSION, news[:400]


def packager_section():
    """The README's section for a packager."""
    readme = (TOP / "README.md").read_text()
    start = readme.index("## Building it as a packager")
    return readme[start:readme.index("\n## ", start + 1)]


def test_the_readme_names_every_build_dependency_and_the_slow_tests_label():
    """Every Debian package that building needs (install-deps.sh's build
    set, less luit, which make play alone needs), GoogleTest for the unit
    tests, and how to run these without the slow one."""
    section = packager_section()
    deps = re.search(r'^needs\[build\]="([^"]*)"', (TOP / "scripts" / "install-deps.sh").read_text(), re.M)
    needed = [package for package in deps.group(1).split() if package != "luit"] + ["googletest"]
    missing = [package for package in needed if "`%s`" % package not in section]
    assert not missing and "python3" in needed, missing
    assert "ctest -LE slow" in section and "PENTAD_GAMES_PATHS" in section

def package_section():
    """The guide's section "Installed from a package", to the next section."""
    guide = (TOP / "docs" / "SYSOP.md").read_text()
    section = guide[guide.index("### Installed from a package"):]
    return section[:section.index("\n## ")]


def package_commands(layout):
    """The commands of that section, for the layout: the games layout's
    paths in place of the usual ones, as the section says."""
    section = package_section()
    commands = re.search(r"```\n(.*?)```", section, re.DOTALL).group(1)
    if layout == "games":
        flat = " ".join(section.split())
        assert "/usr/games/pentad" in flat and "/usr/share/games/pentad/" in flat, section
        commands = commands.replace("/usr/bin/", "/usr/games/").replace("/usr/share/pentad/", "/usr/share/games/pentad/")
    return commands


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_a_door_folder_made_from_a_staged_install_as_the_guide_says_plays_a_game(layout, tmp_path):
    """A distribution's package build, in its usual layout or with its
    games paths: installed with DESTDIR under /usr; then the guide's
    commands, with the staging folder for /usr and a temporary door folder,
    make a folder in which a game is played and its high score saved."""
    build = TOP / "build" / ("package-staged" if layout == "usual" else "package-staged-" + layout)
    stage = tmp_path / "stage"
    log = []
    run(["cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
         "-DCMAKE_INSTALL_PREFIX=/usr"] + LAYOUTS[layout][0], log)
    run(["cmake", "--build", str(build), "-j", "3"], log)
    result = subprocess.run(["cmake", "--install", str(build)], env=dict(os.environ, DESTDIR=str(stage)),
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert installed(stage) == ["usr/" + name for name in installed_in(layout)]
    # The guide's two pictures lie beside it, where its links point.
    for picture in re.findall(r"!\[[^\]]*\]\(([^)]+)\)", (TOP / "docs" / "SYSOP.md").read_text()):
        assert (stage / "usr/share/doc/pentad" / picture).is_file(), picture

    door = tmp_path / "doors" / "pentad"
    commands = package_commands(layout)
    assert "/bbs/doors/pentad" in commands and "/usr/%s/samples/DOOR.SYS" % LAYOUTS[layout][2] in commands
    # chown names an account of the BBS; the test's own account keeps it.
    lines = [line for line in commands.splitlines() if not line.startswith("chown ")]
    *setup, trial = [line.replace("/usr/", str(stage) + "/usr/").replace("/bbs/doors/pentad", str(door))
                     for line in lines]
    result = subprocess.run(["sh", "-ec", "\n".join(setup)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert os.path.islink(door / "menu.ans") and os.path.islink(door / "pentad")
    assert (door.stat().st_mode & 0o777) == 0o755

    terminal = Terminal(shlex.split(trial), door)
    terminal.wait_for(title_with_art(terminal, door), "title screen with its art")
    terminal.send(b"1")
    board = art_rows(door, "pentad.ans")
    terminal.wait_for(lambda: terminal.screen.display[0][:60] == board[0][:60] and "Roll" in terminal.screen.display[12],
                      "game board")
    for key in [b"x", b"x", b"x", b"D"]:  # all five dice alike before the first roll: 30 points
        terminal.send(key)
    terminal.send(b"Q")
    terminal.wait_for(lambda: "You got a high score!" in terminal.screen.display[18], "a high score")
    terminal.send(b" ")
    terminal.wait_for(lambda: terminal.screen.display[5][52:58] == "Tester", "the new score on the board")
    terminal.send(b"Q")
    assert terminal.exit_status() == 0
    assert (door / "scores.dat").read_bytes().split(b"\n")[:2] == [b"Tester", b"30"]
    assert not (stage / "usr" / LAYOUTS[layout][2] / "scores.dat").exists()


def test_make_play_builds_quietly_and_starts_the_game(tmp_path):
    """make play as a developer runs it: one line while it builds, none of
    make's directory lines, then the game in the play folder."""
    build = TOP / "build" / "make-play"
    play = tmp_path / "play"
    environment = ["env", "BUILD=%s" % build, "PENTAD_PLAY_DIR=%s" % play, "LC_ALL=C.UTF-8"]
    terminal = Terminal(environment + ["make", "play"], TOP)
    terminal.wait_for(lambda: b"No One!" in terminal.raw, "the title screen")
    terminal.send(b"Q")
    assert terminal.exit_status() == 0
    before_game = terminal.raw[:terminal.raw.find(b"\x1b")]
    assert b"Entering directory" not in terminal.raw and b"Leaving directory" not in terminal.raw
    assert before_game.strip() == b"building pentad...", before_game
