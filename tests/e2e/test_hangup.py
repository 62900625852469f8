"""The caller hangs up at each kind of prompt: the program ends by itself
with exit status 0 and leaves scores.dat as it was (or as the game over
just wrote it)."""

import termios

import pytest

import harness
import player
import rules

BEFORE = b"".join(b"Row %d\n%d\n" % (i, 100 - 10 * i) for i in range(10))

# Keys from the first roll prompt that lead to the prompt (at the start of
# a run the dice are 0, so the game over comes with a total of 30).
TO_PROMPT = {
    "roll": [],
    "keep": [b" "],
    "score": [b"x", b"x", b"x"],
    "game over": [b"x", b"x", b"x", b"D", b"Q"],
}


def hang_up_and_check(caller, workdir, expected_file):
    caller.hang_up()
    assert caller.wait_exit() == 0
    assert (workdir / "scores.dat").read_bytes() == expected_file


@pytest.mark.parametrize("transport", ["door host", "pty"])
@pytest.mark.parametrize("prompt", ["title"] + list(TO_PROMPT))
def test_hang_up(launch, workdir, transport, prompt):
    (workdir / "scores.dat").write_bytes(BEFORE)
    if transport == "door host":
        caller = launch.door_host(workdir, alias="Leaver")
    else:
        dropfile = harness.write_door_sys(workdir / "DOOR.SYS", alias="Leaver")
        caller = launch.pty(workdir, [dropfile.name])
    if prompt == "title":
        caller.wait_title()
        hang_up_and_check(caller, workdir, BEFORE)
        return
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TO_PROMPT[prompt]:
        checker.press(key)
    expected = BEFORE
    if prompt == "game over":
        table, went_in = rules.insert(rules.parse_table(BEFORE), b"Leaver", 30)
        assert went_in
        expected = rules.table_bytes(table, harness.LINE_END)
        caller.wait_bytes(player.HIGH_SCORE)
    hang_up_and_check(caller, workdir, expected)


def assert_terminal_cooked(caller):
    lflag = termios.tcgetattr(caller.read_fd)[3]
    assert lflag & termios.ICANON and lflag & termios.ECHO, "the terminal is left raw"


@pytest.mark.parametrize("key", [b"\x03", b"\x1c"], ids=["Ctrl-C", "Ctrl-backslash"])
def test_the_consoles_signal_keys_end_the_run_cleanly(launch, workdir, key):
    harness.skip_without_terminal()
    dropfile = harness.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    caller.send(key)
    assert caller.wait_exit() == 0
    assert_terminal_cooked(caller)


def test_ctrl_z_at_the_console_is_a_key_not_a_stop(launch, workdir):
    harness.skip_without_terminal()
    dropfile = harness.write_door_sys(workdir / "DOOR.SYS")
    caller = launch.pty(workdir, [dropfile.name])
    caller.wait_title()
    # No suspend character while the door runs: under a shell with job
    # control Ctrl-Z would otherwise stop the door with the terminal raw.
    assert termios.tcgetattr(caller.read_fd)[6][termios.VSUSP] in (0, b"\x00")
    caller.send(b"\x1a")  # the title screen ignores it, and the run goes on
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert_terminal_cooked(caller)
