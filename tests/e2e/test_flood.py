"""Bad input: floods of random bytes at every prompt of a whole game, sent
straight to the socket or typed at the console. Every byte outside an
escape sequence, a telnet command or an Enter sent as CR LF is a key and
does what the rules say, and nothing ever moves off its place
(player.Checker looks at every cell after every key)."""

import copy
import random

import pytest

from support import dropfiles, events, player, program, rules


# ESC begins the sequences of cursor and function keys, and a NUL is no key:
# neither is left in. At the console the terminal turns Ctrl-C, Ctrl-Z and
# Ctrl-\ into signals for the sysop; on the socket IAC begins a telnet
# command (a client sends the byte 255 doubled).
KEYS_LEFT_OUT = {"door host": b"\x1b\x00\xff", "pty": b"\x03\x1a\x1c\x1b\x00"}


def flood(rng, size, left_out=b""):
    # Q and q are left out: at a roll prompt they end the game by the rules.
    # An LF is left out after a CR, and first, as the chunk before may have
    # ended with CR: CR LF is one Enter.
    keys = bytes(b for b in range(256) if b not in b"Qq" + left_out)
    sensible = b" yYnABCDEFGabcdefg123456"
    chunk = b""
    while len(chunk) < size:
        byte = rng.choice(sensible if rng.random() < 0.3 else keys)
        if byte != 10 or (chunk and chunk[-1] != 13):
            chunk += bytes([byte])
    return chunk


def cut_at_game_over(game, chunk):
    """The chunk up to the key that ends the game (the flow of prompts does
    not depend on the dice, so a copy of the model with any dice tells)."""
    probe = copy.deepcopy(game)
    for i, byte in enumerate(chunk):
        if byte == 0:
            continue
        probe.press(bytes([byte]))
        if probe.expect[0] == "over":
            return chunk[:i + 1]
    return chunk


@pytest.mark.parametrize("transport", ["door host", "pty"])
@pytest.mark.parametrize("seed", [11, 12])
def test_a_flood_of_random_bytes_for_a_whole_game(launch, workdir, seed, transport):
    rng = random.Random(seed)
    left_out = KEYS_LEFT_OUT[transport]
    if transport == "door host":
        caller = launch.door_host(workdir, alias="Flood")
    else:
        dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Flood")
        caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    # At the title nothing but Q, q and 1 does anything: not one byte comes back.
    drawn = len(caller.raw)
    caller.send(bytes(b for b in flood(rng, 300, left_out) if b not in b"1"))
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    clear = caller.events[checker.index - 1]
    assert clear.end - len(events.CLEAR) == drawn
    while checker.game.expect[0] != "over":
        checker.press(cut_at_game_over(checker.game, flood(rng, rng.randint(1, 40), left_out)))
    total = checker.game.grand_total()
    table, went_in = rules.insert(rules.parse_table(None), b"Flood", total)
    key = bytes([rng.choice([0xfe, 0xff, 0x0d, 0x80])])
    if key == b"\xff" and transport == "door host":
        key = b"\xff\xff"  # as a telnet client sends the byte 255
    assert checker.after_game_over(key) == went_in
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert (workdir / "scores.dat").read_bytes() == rules.table_bytes(table, program.LINE_END)
