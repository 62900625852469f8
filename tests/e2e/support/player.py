"""Plays games through a Caller and checks every screen the program shows
against the turn model of rules.Game: the prompt it asks, the dice, the
points and totals at column 67, and that nothing else of the board moves."""

from . import events, rules, screens
from .screens import BRIGHT_WHITE

GAME_OVER = b"\x1b[18;10H\x1b[1;31mGAME OVER! \x1b[1;37m You scored: "
HIGH_SCORE = b"\x1b[19;10HYou got a high score!"

PROMPTS = {"roll": events.ROLL_PROMPT, "score": events.SCORE_PROMPT}


def prompt_text(kind, value):
    return events.keep_prompt(value) if kind == "keep" else PROMPTS[kind]


def begin_game(caller):
    """From the title screen: presses 1 and waits for the first roll prompt.
    Returns the index of that event."""
    caller.wait_title()
    first = len(caller.events)
    caller.send(b"1")
    assert caller.wait_event(first, "clear screen").kind == "clear"
    roll = caller.wait_event(first + 1, "first roll prompt")
    assert roll.kind == "roll", roll
    return first + 1


def read_dice(cells):
    return [screens.text(cells, c, rules.DICE_ROW, 1) for c in rules.DICE_COLUMNS]


class Checker:
    """Follows one game event by event. board is the screen at the game's
    first roll prompt: everything the game does not write must stay so."""

    def __init__(self, caller, index, dice_known, dice=None):
        self.caller = caller
        self.index = index                      # the event now on screen
        self.board = caller.events[index].screen
        self.game = rules.Game(dice)
        self.dice_known = dice_known            # False before the first roll of a run
        self.sheet = {}                         # (row) -> text width written at column 67
        self.log = []

    def where(self):
        return "after keys %r" % b"".join(self.log[-12:])

    def check_event(self, event, rolled, kept_before, dice_before):
        game = self.game
        kind, value = game.expect
        assert (event.kind, event.value) == (kind, value), "%s: expected %s %r, got %r\n%s" % (
            self.where(), kind, value, event, self.render(event))
        cells = event.screen
        if rolled:
            dice = read_dice(cells)
            for die, shown in enumerate(dice):
                assert shown in "123456" and shown != "", "%s: die %d shows %r" % (self.where(), die + 1, shown)
                assert screens.colour(cells, rules.DICE_COLUMNS[die], rules.DICE_ROW) == BRIGHT_WHITE
                if kept_before[die]:
                    assert int(shown) == dice_before[die], "%s: kept die %d changed from %d to %s" % (
                        self.where(), die + 1, dice_before[die], shown)
                elif self.dice_known:
                    self.caller.rerolled += 1
                    self.caller.unchanged += int(shown) == dice_before[die]
            game.dice = [int(d) for d in dice]
            self.dice_known = True
        if game.scored:
            category, points = game.scored
            row = rules.CATEGORY_ROWS[category]
            self.sheet[row] = len(str(points))
            self.expect_number(cells, row, str(points), "category %s" % rules.CATEGORY_KEYS[category])
            for (row, width), number in zip(rules.TOTAL_PLACES, rules.shown_totals(game.slots, game.tally)):
                self.sheet[row] = max(width, self.sheet.get(row, 0))
                self.expect_number(cells, row, str(number).ljust(width), "total on row %d" % row)
        if kind != "over":
            shown = screens.text(cells, 9, 13, 24)
            assert shown == prompt_text(kind, value), "%s: prompt line %r" % (self.where(), shown)
        self.check_fixed(cells, event)

    def expect_number(self, cells, row, expected, what):
        shown = screens.text(cells, rules.SHEET_COLUMN, row, len(expected))
        assert shown == expected, "%s: %s shows %r, expected %r (dice %r)" % (
            self.where(), what, shown, expected, self.game.dice)
        for i, ch in enumerate(expected):
            if ch != " ":
                assert screens.colour(cells, rules.SHEET_COLUMN + i, row) == BRIGHT_WHITE, what

    def check_fixed(self, cells, event):
        """Every cell the game has not written still shows the board."""
        written = {(9 + i, 13) for i in range(24)}
        written |= {(c, rules.DICE_ROW) for c in rules.DICE_COLUMNS}
        for row, width in self.sheet.items():
            written |= {(rules.SHEET_COLUMN + i, row) for i in range(width)}
        if event.kind == "over":
            written |= {(10 + i, 18) for i in range(24 + len(str(event.value)))}
        for r in range(screens.ROWS):
            for c in range(screens.COLUMNS):
                if (c + 1, r + 1) in written:
                    continue
                if screens.visible(cells[r][c]) != screens.visible(self.board[r][c]):
                    raise AssertionError("%s: (%d, %d) changed from %r to %r\n%s" % (
                        self.where(), c + 1, r + 1, self.board[r][c].data, cells[r][c].data,
                        self.render(event)))

    def render(self, event):
        return "\n".join("%2d|%s|" % (r + 1, "".join(ch.data for ch in row))
                         for r, row in enumerate(event.screen))

    def press(self, keys):
        """Sends keys (one chunk) and checks the event each key brings."""
        self.caller.send(keys)
        self.expect_keys([bytes([byte]) for byte in keys])

    def expect_keys(self, keys):
        """Checks the event each of the keys brings, in order, as the
        program takes them from whatever bytes were sent (a key of two
        bytes, 255 and a scan code, is one)."""
        for key in keys:
            if key == b"\0":
                continue  # a zero byte is no key, from any source
            self.log.append(key)
            kept_before = list(self.game.keep)
            dice_before = list(self.game.dice)
            rolled = self.game.press(key)
            if self.game.expect[0] == "over":
                self.finish_over(rolled, kept_before, dice_before)
                return
            self.index += 1
            event = self.caller.wait_event(self.index, "screen after %r" % key)
            self.check_event(event, rolled, kept_before, dice_before)

    def finish_over(self, rolled, kept_before, dice_before):
        """The game-over line is complete only once a byte follows the total:
        wait for the expected text, then for the next key's clear screen."""
        total = self.game.expect[1]
        self.caller.wait_bytes(GAME_OVER + str(total).encode(), "game over with %d" % total,
                               start=self.caller.events[self.index].end)

    def after_game_over(self, key=b" "):
        """Sends the game-over key; checks the game-over screen; returns
        whether "You got a high score!" was shown."""
        self.caller.send(key)
        self.index += 1
        event = self.caller.wait_event(self.index, "game over")
        self.check_event(event, False, [], [])
        clear = self.caller.wait_event(self.index + 1, "title after game over")
        assert clear.kind == "clear", clear
        between = bytes(self.caller.raw[event.end:clear.end - len(events.CLEAR)])
        assert between in (b"", HIGH_SCORE), "after the total: %r" % between
        self.check_rolled_dice_were_rolled()
        return between == HIGH_SCORE

    def check_rolled_dice_were_rolled(self):
        """A die the rules roll shows its old value again one time in six.
        Four standard deviations more means dice were kept that should have
        been rolled (a chance of some 1 in 30000 of failing a sound program)."""
        n, same = self.caller.rerolled, self.caller.unchanged
        if n >= 30:
            bound = n / 6 + 4 * (n * 5 / 36) ** 0.5 + 2
            assert same <= bound, "%d of %d dice that should have been rolled kept their value" % (same, n)


def best_face(game):
    """The face the player collects: the commonest whose category is open."""
    faces = [f for f in range(1, 7) if game.slots[f - 1] == -1] or list(range(1, 7))
    return max(faces, key=lambda f: (game.dice.count(f), f))


def random_key(rng, kind, game, greedy=False):
    """A randomised player's key for the prompt. A greedy player plays for
    the upper section (keeps the commonest open face and scores it there),
    so the bonus comes up; otherwise it keeps and scores at random. Both
    now and then pass a roll or name a used or unknown category."""
    if kind == "roll":
        return b" " if rng.random() < 0.85 else rng.choice([b"x", b"1", b"\r", b"n"])
    if kind == "keep":
        _, die = game.expect
        if greedy:
            return b"y" if game.dice[die - 1] == best_face(game) else b"n"
        return rng.choice([b"y", b"Y", b"y", b"n", b"N", b"Q", b"\r", b" "])
    open_keys = [rules.CATEGORY_KEYS[i] for i, s in enumerate(game.slots) if s == -1]
    if rng.random() < 0.15:
        used = [rules.CATEGORY_KEYS[i] for i, s in enumerate(game.slots) if s != -1]
        return rng.choice(used + ["H", "7", "0", "Q", "z"]).encode()
    face = best_face(game)
    if greedy and game.slots[face - 1] == -1 and game.dice.count(face) >= 3:
        return str(face).encode()
    if greedy:
        key = max(open_keys, key=lambda k: rules.score(rules.category_of_key(k.encode()), game.dice)[0])
    else:
        key = rng.choice(open_keys)
    return (key.lower() if rng.random() < 0.5 else key).encode()


def play_randomly(caller, rng, dice_known, dice=None, greedy=False):
    """Plays one whole game from the title screen; returns its Checker."""
    checker = Checker(caller, begin_game(caller), dice_known, dice)
    while checker.game.expect[0] != "over":
        checker.press(random_key(rng, checker.game.expect[0], checker.game, greedy))
    return checker


def quit_games(caller, rounds):
    """Plays rounds games from the title, each quit at its first roll
    prompt, waiting for the title screen again after each."""
    for _ in range(rounds):
        checker = Checker(caller, begin_game(caller), dice_known=False)
        checker.press(b"Q")
        checker.after_game_over()
        caller.wait_title(start=caller.events[-1].end)
