"""Whole games as a caller plays them: every prompt, die, point and total is
checked against the rules after every key (see player.Checker)."""

import random

import pytest

from support import events, player, program, rules, screens
from support.launchers import start_game


def check_title_board(caller, table):
    """The title screen after a game shows the table; then quits."""
    caller.wait_title(start=caller.events[-1].end)
    screen, stream = screens.new_screen()
    start = caller.events[-1].end - len(events.CLEAR)
    stream.feed(bytes(caller.raw[start:]).decode("cp437"))
    for n, (name, score) in enumerate(table, start=1):
        shown = screens.text(screen, 53, n + 5, len(name))
        assert shown == name.decode("cp437"), "board row %d: %r" % (n, shown)
        assert screens.text(screen, 70, n + 5, len(str(score))) == str(score)


@pytest.mark.parametrize("transport", ["pty", "door host", "pipes"])
@pytest.mark.parametrize("seed", [1, 2])
def test_two_random_games_in_one_run(launch, workdir, transport, seed):
    rng = random.Random(seed)
    caller = start_game(launch, workdir, transport, alias="Random Player")
    table = rules.parse_table(None)
    dice_known = False
    dice = None
    for greedy in (True, False):
        checker = player.play_randomly(caller, rng, dice_known, dice, greedy)
        dice_known, dice = checker.dice_known, checker.game.dice
        total = checker.game.grand_total()
        table, went_in = rules.insert(table, b"Random Player", total)
        assert checker.after_game_over() == went_in
        assert (workdir / "scores.dat").read_bytes() == rules.table_bytes(table, program.LINE_END)
        check_title_board(caller, table)
    caller.send(b"q")
    assert caller.wait_exit() == 0


# Key scripts from the first roll prompt of a run's first game; each ends
# at a roll prompt, where Q ends the game. The rules model says what every
# key must bring on the screen.
SCRIPTS = {
    # Before the first roll of a run the dice are all 0: five alike.
    "passed rolls score the unrolled dice": [b"x", b"\r", b"n", b"F"],
    "three passed rolls, twice": [b"x", b"1", b"n", b"D", b"x", b"x", b"x", b"E"],
    "all kept after the first roll goes to the score prompt":
        [b" ", b"y", b"Y", b"y", b"y", b"Y", b"G"],
    "all kept after the second roll goes to the score prompt":
        [b" ", b"n", b"y", b"n", b"y", b"n", b" ", b"Y", b"y", b"y", b"Y", b"y", b"6"],
    "a passed second roll asks no keep questions and keeps the first answers":
        [b" ", b"y", b"n", b"y", b"n", b"y", b"x", b" ", b"g"],
    "keep prompts take anything but y or Y as no, Q included":
        [b" ", b"Q", b"q", b"\r", b"1", b"n", b" ", b"N", b"y", b"Y", b"\t", b" ", b" ", b"a"],
    "used, unknown and quit keys at the score prompt are ignored":
        [b" ", b"y", b"y", b"y", b"y", b"y", b"1", b" ", b"y", b"y", b"y", b"y", b"y",
         b"1", b"Q", b"q", b"H", b"0", b"7", b"2"],
    "lower case category keys": [b" ", b"yyyyy", b"c", b" ", b"yyyyy", b"b", b" ", b"yyyyy", b"e"],
}


@pytest.mark.parametrize("script", list(SCRIPTS))
def test_turn_rules(launch, workdir, script):
    caller = start_game(launch, workdir, "local")
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for keys in SCRIPTS[script]:
        for key in keys:
            checker.press(bytes([key]))
    assert checker.game.expect == ("roll", None)
    checker.press(b"Q")
    total = checker.game.grand_total()
    table, went_in = rules.insert(rules.parse_table(None), b"Tester", total)
    assert checker.after_game_over(b"1") == went_in
    # The key that ended the game-over wait was no menu choice.
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"Q")
    assert caller.wait_exit() == 0


def test_second_game_starts_on_a_fresh_board(launch, workdir):
    caller = start_game(launch, workdir, "local")
    first = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in b" yyyyyG yyyyy6":
        first.press(bytes([key]))
    first.press(b"q")
    first.after_game_over()
    second_index = player.begin_game(caller)
    second = player.Checker(caller, second_index, dice_known=True, dice=first.game.dice)
    # The board is as it was at the first game's first prompt: no number
    # of the first game is left over, not even the dice.
    for r in range(screens.ROWS):
        assert screens.same_look(second.board[r], first.board[r]), "row %d" % (r + 1)
    rng = random.Random(7)
    while second.game.expect[0] != "over":
        second.press(player.random_key(rng, second.game.expect[0], second.game))
    second.after_game_over()


def test_a_game_without_board_art_writes_its_places_on_a_cleared_screen(launch, workdir):
    (workdir / "pentad.ans").unlink(missing_ok=True)
    caller = start_game(launch, workdir, "local")
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    board = [screens.text(checker.board, 1, r, screens.COLUMNS) for r in range(1, screens.ROWS + 1)]
    assert board[12] == " " * 8 + events.ROLL_PROMPT + " " * 48
    assert all(line == " " * screens.COLUMNS for i, line in enumerate(board) if i != 12)
    rng = random.Random(3)
    while checker.game.expect[0] != "over":
        checker.press(player.random_key(rng, checker.game.expect[0], checker.game))
    checker.after_game_over()
