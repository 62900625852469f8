"""The local door host (tools/doorhost.py, make serve) as a telnet caller
and a sysop meet it: character mode offered first, a DOOR32.SYS per node
naming the socket, several callers at once, and a real telnet client."""

import fcntl
import os
import shlex
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pytest

from support import callers, deadlines, events, launchers, player, program, screens, telnet_client
from support.program import WAIT


def dropfile_lines(workdir, node):
    return (workdir / ("node%d" % node) / "DOOR32.SYS").read_bytes().split(b"\n")


def test_offers_character_mode_then_starts_the_game_on_the_socket(launch, workdir):
    caller = launch.door_host(workdir, alias="Sock Et", minutes=42)
    caller.wait_title()
    assert caller.raw.startswith(events.CLEAR)
    lines = dropfile_lines(workdir, 1)
    assert lines[-1] == b"" and len(lines) == 12
    assert re.fullmatch(rb"[0-9]+", lines[1]), lines[1]
    assert (lines[5], lines[6], lines[8], lines[10]) == (b"Sock Et", b"Sock Et", b"42", b"1")
    caller.send(b"Q")
    assert caller.wait_exit() == 0
    # After the door's last byte, the host's reset of the caller's terminal.
    assert caller.trailer_seen
    # The call over, the node's folder is gone from the game directory.
    assert not (workdir / "node1").exists()


def test_a_client_that_never_answers_still_gets_the_game(launch, workdir):
    host = launchers.start_host(workdir, "--alias", "Mute", "--negotiate-seconds", "0.3")
    sock = telnet_client.connect(host.port, answer=False)
    caller = host.caller(sock, close_fds=[sock, host.stdout])
    launch.callers.append(caller)
    caller.wait_title()
    caller.send(b"q")
    assert caller.wait_exit() == 0


def test_asks_the_callers_name_with_echo(launch, workdir):
    host = launchers.start_host(workdir)
    sock = telnet_client.connect(host.port)
    caller = host.caller(sock, close_fds=[sock, host.stdout])
    launch.callers.append(caller)
    caller.wait_bytes(b"What is your name? ")
    for key in b"Dice\x7fe Fam\x08n\r\0":
        caller.send(bytes([key]))
    caller.wait_title()
    assert b"Dice\b \be Fam\b \bn\r\n" in caller.raw
    assert dropfile_lines(workdir, 1)[6] == b"Dice Fan"
    caller.send(b"Q")
    assert caller.wait_exit() == 0


def _read_log(host, pattern):
    data = b""
    deadline = time.monotonic() + WAIT
    while not re.search(pattern, data):
        assert time.monotonic() < deadline, "door host log: %r" % data
        ready = select.select([host.stdout], [], [], 0.2)[0]
        if ready:
            data += os.read(host.stdout.fileno(), 4096)
    return data


def test_callers_at_once_get_their_own_nodes_and_share_scores(launch, workdir):
    host = launchers.start_host(workdir, "--alias", "Node Caller", once=False)
    connected = []
    try:
        for _ in range(2):
            sock = telnet_client.connect(host.port)
            caller = host.caller(sock)
            caller.wait_title()
            connected.append(caller)
        assert dropfile_lines(workdir, 1)[10] == b"1"
        assert dropfile_lines(workdir, 2)[10] == b"2"
        # The first caller leaves; the next one gets node 1 again.
        connected[0].send(b"q")
        _read_log(host, rb"node 1: pentad ended, status 0")
        sock = telnet_client.connect(host.port)
        caller = host.caller(sock)
        connected.append(caller)
        caller.wait_title()
        _read_log(host, rb"node 1: Node Caller")
        # Both games play in the one directory: a high score from one shows
        # on the other's next title screen.
        second = player.Checker(connected[1], player.begin_game(connected[1]), dice_known=False)
        for key in [b"x", b"x", b"x", b"D", b"Q"]:
            second.press(key)
        assert second.after_game_over()
        first = player.Checker(caller, player.begin_game(caller), dice_known=False)
        first.press(b"Q")
        first.after_game_over()
        caller.wait_title(start=caller.events[-1].end)
        assert b"\x1b[6;53H\x1b[1;37mNode Caller\x1b[6;70H\x1b[1;32m30" in caller.raw
    finally:
        for c in connected:
            c.read_fd.close()
        os.killpg(host.pid, signal.SIGTERM)
        host.wait(timeout=WAIT)
        host.stdout.close()


def test_a_real_telnet_client_plays_through_the_host(launch, workdir):
    telnet = "/usr/bin/telnet"
    if not os.path.exists(telnet):
        pytest.fail("telnet is missing: bash scripts/install-deps.sh (inetutils-telnet)")
    host = launchers.start_host(workdir)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", screens.ROWS, screens.COLUMNS, 0, 0))
    client = subprocess.Popen([telnet, "127.0.0.1", str(host.port)], stdin=slave, stdout=slave,
                              stderr=slave, start_new_session=True,
                              preexec_fn=launchers.controlling_tty,
                              env=dict(os.environ, TERM="xterm"))
    os.close(slave)
    caller = callers.Caller(client, master, lambda data: os.write(master, data), lambda: None,
                            close_fds=[master], label="telnet")
    launch.callers.append(caller)
    try:
        caller.wait_bytes(b"What is your name? ")
        caller.send(b"Tel Net\r")
        caller.wait_title()
        checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
        for key in [b"x", b"x", b"x", b"D", b"Q"]:
            checker.press(key)
        assert checker.after_game_over()
        caller.wait_title(start=caller.events[-1].end)
        assert screens.text(caller.screen, 53, 6, 7) == "Tel Net"
        assert screens.text(caller.screen, 70, 6, 2) == "30"
        title = caller.screen.display
        caller.send(b"Q")
        caller.wait_bytes(b"Connection closed by foreign host.")
        assert client.wait(timeout=WAIT) is not None
        assert host.wait(timeout=WAIT) == 0
        # The door over, the host put the terminal back as a BBS does: what
        # telnet prints last is in plain colours, on the row below the art
        # (the art's 23 rows scrolled up as it goes on, but whole).
        while caller.pump(0.5):
            pass
        closed = [row for row, text in enumerate(caller.screen.display) if "Connection closed" in text]
        assert closed, "\n".join(caller.screen.display)
        row = closed[0]
        scrolled = 23 - row
        assert row >= 22 and caller.screen.display[:row] == title[scrolled:scrolled + row], \
            "\n".join(caller.screen.display)
        first = caller.screen.buffer[row][0]
        assert (first.fg, first.bg, first.bold) == ("default", "default", False), first
    finally:
        if host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
            host.wait()
        host.stdout.close()


def test_refuses_the_clients_other_options(launch, workdir):
    host = launchers.start_host(workdir, "--alias", "Opt")
    sock = telnet_client.connect(host.port, answer=False)
    caller = host.caller(sock, close_fds=[sock, host.stdout])
    launch.callers.append(caller)
    # The answers to the two offers, and the client's own wishes: it will
    # send its window size (31), and asks the host for a terminal type (24).
    sock.sendall(bytes([255, 253, 1, 255, 253, 3, 255, 251, 31, 255, 253, 24, 255, 251, 3]))
    caller.wait_title()
    before_game = bytes(caller.raw[:caller.raw.find(events.CLEAR)])
    assert before_game == bytes([255, 254, 31, 255, 252, 24, 255, 253, 3])
    caller.send(b"q")
    assert caller.wait_exit() == 0


def test_a_caller_who_leaves_at_the_name_prompt_frees_the_node(launch, workdir):
    host = launchers.start_host(workdir, once=False)
    try:
        sock = telnet_client.connect(host.port)
        sock.close()
        _read_log(host, rb"node 1: .* left before the game began")
        sock = telnet_client.connect(host.port)
        caller = host.caller(sock)
        caller.wait_bytes(b"What is your name? ")
        caller.send(b"Back Again\r\n")
        caller.wait_title()
        assert dropfile_lines(workdir, 1)[6] == b"Back Again"
        caller.send(b"q")
        _read_log(host, rb"node 1: pentad ended, status 0")
        sock.close()
    finally:
        os.killpg(host.pid, signal.SIGTERM)
        host.wait(timeout=WAIT)
        host.stdout.close()


LOG_TIME = rb"[0-9]{2}:[0-9]{2}:[0-9]{2} "


def _rest_of_log(host):
    """What the door host logged up to its end (it serves one call)."""
    assert host.wait(timeout=WAIT * 3) == 0
    data = b""
    while True:
        part = os.read(host.stdout.fileno(), 4096)
        if not part:
            return data
        data += part


@pytest.mark.parametrize("ending", ["quit", "hang-up", "time-out",
                                    pytest.param("inactivity", marks=pytest.mark.clock)])
def test_the_host_logs_when_and_how_each_call_ended(ending, workdir):
    # A name as long as the host takes, for the longest line of a call.
    options = ["--alias", "Log Caller With A Long Name 30"]
    if ending == "time-out":
        options += ["--minutes", "0"]
    if ending == "inactivity":
        # The door's clock runs 400 times as fast: 15 minutes in 2.25 seconds.
        clock = deadlines.faketime_env(400)
        options += ["--runner", "env " + " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in clock.items())]
    host = launchers.start_host(workdir, *options)
    sock = telnet_client.connect(host.port)
    caller = host.caller(sock)
    try:
        if ending == "time-out":
            caller.wait_bytes(b"Sorry, you've run out of time!")
        else:
            caller.wait_title()
        if ending == "quit":
            caller.send(b"Q")
        elif ending == "hang-up":
            sock.close()
        log = _rest_of_log(host)
    finally:
        if host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
            host.wait()
        host.stdout.close()
        if ending != "hang-up":
            sock.close()
    # Each entry starts with the time of day; the banner's further lines,
    # indented under its first, come before the call's own.
    entries = [line for line in log.splitlines() if not line.startswith(b" ")]
    assert all(len(line) <= 80 for line in [host.banner.rstrip("\n")] + log.decode().splitlines()), log
    assert entries and all(re.match(LOG_TIME + rb"node 1: ", line) for line in entries), log
    assert re.fullmatch(LOG_TIME + rb"node 1: pentad ended, status 0; " + ending.encode() + rb": .*",
                        entries[-1]), log


def test_make_serve_passes_the_port_minutes_and_alias_and_names_the_port(workdir):
    if program.TARGET != "linux-x86_64" or program.RUNNER:
        pytest.skip("%s: make serve runs the Linux x86-64 build" % program.TARGET)
    environment = dict(os.environ, PORT="0", MINUTES="7", ALIAS="Make Serve",
                       PENTAD_PLAY_DIR=str(workdir), PENTAD_BINARY=program.BINARY)
    host = subprocess.Popen(["bash", str(program.REPO / "scripts" / "serve.sh"), "--once"], env=environment,
                            stdout=subprocess.PIPE, start_new_session=True)
    try:
        banner = [launchers.read_line(host.stdout.fileno(), WAIT) for _ in range(3)]
        port = re.search(r"listening on 127\.0\.0\.1:([0-9]+)", banner[0]).group(1)
        # The line to type, as the README gives it, with the port.
        assert port != "0" and "  luit -encoding CP437 telnet 127.0.0.1 %s\n" % port in banner[1], banner
        sock = telnet_client.connect(int(port))
        caller = callers.Caller(host, sock, sock.sendall, sock.close, label="make serve")
        caller.wait_title()
        assert screens.text(caller.screen, 53, 6, 7) == "No One!"
        lines = dropfile_lines(workdir, 1)
        assert (lines[6], lines[8]) == (b"Make Serve", b"7")
        caller.send(b"Q")
        assert host.wait(timeout=WAIT) == 0
        sock.close()
    finally:
        if host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
            host.wait()
        host.stdout.close()
