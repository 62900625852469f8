"""The game-over screen and scores.dat: which totals go in, where, and the
file byte for byte afterwards.

Totals are made certain without knowing the dice: before the first roll of
a run all five dice are 0, so passing three rolls and scoring Small
Straight gives 30 (five dice alike), and so on."""

import pytest

from support import dropfiles, events, player, program, rules, screens

TOTAL_0 = [b"Q"]
TOTAL_30 = [b"x", b"x", b"x", b"D", b"Q"]
# 50 + 30 + 40, and two further five-alike scorings earn 200.
TOTAL_320 = [b"x", b"x", b"x", b"F", b"x", b"x", b"x", b"D", b"x", b"x", b"x", b"E", b"Q"]


def table_file(scores, line_end=b"\n"):
    return b"".join(b"R%d%s%d%s" % (i + 1, line_end, s, line_end) for i, s in enumerate(scores))


# (scores.dat before or None, keys, the row the new entry takes or None)
CASES = {
    "no file, total 0: nothing goes in, no file made": (None, TOTAL_0, None),
    "no file, total 30 goes to row 1": (None, TOTAL_30, 1),
    "a tie goes below the equal scores": (table_file([100, 50, 30, 30, 10, 9, 8, 7, 6, 5]), TOTAL_30, 5),
    "equal to row 10 does not go in": (table_file([90, 80, 70, 60, 50, 40, 35, 33, 31, 30], b"\r\n")
                                       + b"extra\r\nlines\r\n", TOTAL_30, None),
    "unsorted: above the first lower row": (table_file([40, 10, 50, 60, 0, 0, 0, 0, 0, 0]), TOTAL_30, 2),
    "total 0 beats a negative row 10": (table_file([9, 8, 7, 6, 5, 4, 3, 2, 1, -5]), TOTAL_0, 10),
    "five-alike bonus, beating row 1": (table_file([300, 200, 100, 90, 80, 70, 60, 50, 40, 30]), TOTAL_320, 1),
}


@pytest.mark.parametrize("case", list(CASES))
def test_game_over_and_scores_dat(launch, workdir, case):
    before, keys, row = CASES[case]
    if before is not None:
        (workdir / "scores.dat").write_bytes(before)
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Dice Fan")
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in keys:
        checker.press(key)
    total = checker.game.grand_total()
    table, went_in = rules.insert(rules.parse_table(before), b"Dice Fan", total)
    assert went_in == (row is not None)
    if went_in:
        assert table[row - 1] == (b"Dice Fan", total)
    assert checker.after_game_over() == went_in

    if went_in:
        assert (workdir / "scores.dat").read_bytes() == rules.table_bytes(table, program.LINE_END)
    elif before is None:
        assert not (workdir / "scores.dat").exists()
    else:
        assert (workdir / "scores.dat").read_bytes() == before

    # The title screen shows the table as it now stands.
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"Q")
    assert caller.wait_exit() == 0
    screen, stream = screens.new_screen()
    stream.feed(bytes(caller.raw[caller.events[-1].end - len(events.CLEAR):]).decode("cp437"))
    for n, (name, score) in enumerate(table, start=1):
        assert screens.text(screen, 53, n + 5, len(name)) == name.decode(), "row %d" % n
        assert screens.text(screen, 70, n + 5, len(str(score))) == str(score), "row %d" % n


# DORINFO0.DEF and DORINFOa.DEF: node 10 and node 11 as one BBS names them,
# the capital name with a small letter.
@pytest.mark.parametrize("name", ["DORINFO2.DEF", "dorinfo3.def", "DORINFOA.DEF", "DORINFO0.DEF", "DORINFOa.DEF"])
def test_a_dorinfo_numbered_for_its_node_is_read_as_dorinfo1_def(launch, workdir, name):
    # A BBS that numbers the file for the node: the caller plays, and the
    # name from lines 7 and 8 goes on the board.
    dropfile = dropfiles.write_dorinfo1_def(workdir / name, first="Node", last="Caller")
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TOTAL_30:
        checker.press(key)
    assert checker.after_game_over()
    table, _ = rules.insert(rules.parse_table(None), b"Node Caller", checker.game.grand_total())
    assert (workdir / "scores.dat").read_bytes() == rules.table_bytes(table, program.LINE_END)
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"Q")
    assert caller.wait_exit() == 0


def test_unwritable_scores_dat_tells_of_no_high_score(launch, workdir):
    # A directory where scores.dat should be: it cannot be opened either way,
    # so the total that beats the default rows is shown, and nothing more.
    (workdir / "scores.dat").mkdir()
    dropfile = dropfiles.write_door_sys(workdir / "DOOR.SYS", alias="Dice Fan")
    caller = launch.local(workdir, [dropfile.name])
    checker = player.Checker(caller, player.begin_game(caller), dice_known=False)
    for key in TOTAL_30:
        checker.press(key)
    assert not checker.after_game_over()
    caller.wait_title(start=caller.events[-1].end)
    caller.send(b"q")
    assert caller.wait_exit() == 0
    assert (workdir / "scores.dat").is_dir()
