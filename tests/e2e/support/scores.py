"""Games whose totals go into scores.dat, as the tests of the table on disk
play them: totals are made certain as in test_highscores (before the first
roll of a run all five dice are 0, so three passed rolls and Small Straight
give 30), and the table before and after is worked out by rules."""

from . import dropfiles, node_accounts, player, program, rules

TOTAL_30 = [b"x", b"x", b"x", b"D", b"Q"]
ALIAS = b"Dice Fan"


def table_file(scores, line_end=program.LINE_END):
    return b"".join(b"R%d%s%d%s" % (i + 1, line_end, s, line_end) for i, s in enumerate(scores))


LOW_TABLE = table_file([100, 50, 40, 20, 10, 9, 8, 7, 6, 5])


def play(launch, workdir, keys):
    """One game from the title screen to the title screen after it, then a
    quit. Returns (the game's total, whether "You got a high score!" was
    shown); the bytes after the total are checked to be nothing else."""
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias=ALIAS.decode())
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in keys:
        checker.press(key)
    shown = checker.after_game_over()
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    return checker.game.grand_total(), shown


def expected_table(before, total):
    table, went_in = rules.insert(rules.parse_table(before), ALIAS, total)
    return rules.table_bytes(table, program.LINE_END), went_in


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


def as_node(monkeypatch, account):
    """Runs the program under the node account from here on."""
    monkeypatch.setattr(program, "RUNNER", node_accounts.run_as(*account) + program.RUNNER)
    monkeypatch.setattr(program, "BINARY", node_accounts.reachable(program.BINARY))
