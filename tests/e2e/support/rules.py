"""The game's rules as the tests know them, written afresh from the rules of
play: the points of each category, the totals, the high-score table, and
what the turn loop asks next after each key. The end-to-end tests predict
the program with these and compare with what it shows."""

# Category keys in score-sheet order, and the row of each category's cell.
CATEGORY_KEYS = "123456ABCDEFG"
CATEGORY_ROWS = (2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18)
UPPER = range(6)
FIVE_OF_A_KIND = 11
DICE_COLUMNS = (9, 15, 21, 27, 33)
DICE_ROW = 11
# The six totals: (row, blank width), in the order they are rewritten.
TOTAL_PLACES = ((8, 8), (9, 2), (10, 8), (19, 8), (20, 8), (22, 8))
SHEET_COLUMN = 67


def category_of_key(key):
    """The category index a one-byte key names, or None."""
    if len(key) != 1:
        return None
    c = chr(key[0])
    if "a" <= c <= "g":
        c = c.upper()
    index = CATEGORY_KEYS.find(c)
    return index if index >= 0 else None


def score(category, dice):
    """(points, tally step) for the five dice in the category."""
    counts = [dice.count(f) for f in range(1, 7)]
    all_equal = all(d == dice[0] for d in dice)
    if category in UPPER:
        face = category + 1
        return face * dice.count(face), dice.count(face) == 5
    if category in (6, 7):   # three and four of a kind
        n = 3 if category == 6 else 4
        hits = [c for c in counts if c >= n]
        return (sum(dice) if hits else 0), bool(hits) and hits[0] == 5
    if category == 8:        # full house
        five = 5 in counts
        return (25 if five or (3 in counts and 2 in counts) else 0), five
    if category in (9, 10):  # small and large straight
        runs = ([{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}] if category == 9
                else [{1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}])
        points = 30 if category == 9 else 40
        if any(run <= set(dice) for run in runs):
            return points, False
        return (points, True) if all_equal else (0, False)
    if category == FIVE_OF_A_KIND:
        return (50, True) if all_equal else (0, False)
    return sum(dice), False  # chance


def totals(slots, tally):
    """(upper sum, upper bonus, lower sum, five-of-a-kind bonus, grand total)."""
    upper = sum(s for s in slots[:6] if s >= 0)
    bonus = 35 if upper > 67 else 0
    lower = sum(s for s in slots[6:] if s >= 0)
    five_bonus = 100 * (tally - 1) if tally > 1 and slots[FIVE_OF_A_KIND] > 0 else 0
    return upper, bonus, lower, five_bonus, upper + bonus + lower + five_bonus


def shown_totals(slots, tally):
    """The six numbers of the totals' places, in TOTAL_PLACES order."""
    upper, bonus, lower, five_bonus, grand = totals(slots, tally)
    return (upper, bonus, upper + bonus, five_bonus, lower + five_bonus, grand)


# ---------------------------------------------------------------- high scores

DEFAULT_ROW = (b"No One!", 0)


def read_number(line):
    """A score line read the way the program reads it, for the simple forms
    the tests use: leading blanks, an optional sign, digits; else 0."""
    line = line.lstrip(b" ")
    digits = b""
    for i, c in enumerate(line):
        if chr(c).isdigit() or (i == 0 and c in b"+-"):
            digits += bytes([c])
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return 0


def parse_table(data):
    """The ten rows a scores.dat holds (None for no file)."""
    if data is None:
        return [DEFAULT_ROW] * 10
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    lines = [l[:-1] if l.endswith(b"\r") else l for l in lines]
    lines += [b""] * (20 - len(lines))
    return [(lines[2 * i], read_number(lines[2 * i + 1])) for i in range(10)]


def insert(table, name, total):
    """(new table, went in) by the insertion rule: below equal scores."""
    for k, (_, row_score) in enumerate(table):
        if row_score < total:
            return table[:k] + [(name, total)] + table[k:9], True
    return list(table), False


def table_bytes(table, line_end=b"\n"):
    return b"".join(name + line_end + str(s).encode() + line_end for name, s in table)


# ---------------------------------------------------------------- turn model

class Game:
    """What the turn loop does with each key, as far as the screen shows it.

    expect is the event the program writes next: ("roll", None),
    ("keep", die), ("score", None) or ("over", total). dice must be set from
    the screen after each roll (they are 0 before the first roll of a run).
    """

    def __init__(self, dice=None):
        self.slots = [-1] * 13
        self.tally = 0
        self.dice = list(dice) if dice else [0] * 5
        self.new_turn()
        self.expect = ("roll", None)
        self.scored = None     # (category, points) of the latest key, if any

    def new_turn(self):
        self.keep = [0] * 5
        self.roll = 1

    def grand_total(self):
        return totals(self.slots, self.tally)[4]

    def press(self, key):
        """Applies one key; returns True when it rolled the dice."""
        kind, value = self.expect
        self.scored = None
        rolled = False
        if kind == "roll":
            if key == b" ":
                rolled = True
                if self.roll <= 2:
                    self.expect = ("keep", 1)
                    return rolled
                self.expect = ("score", None)
                return rolled
            if key in (b"Q", b"q"):
                self.expect = ("over", self.grand_total())
                return rolled
            self._next_roll()
        elif kind == "keep":
            self.keep[value - 1] = 1 if key in (b"y", b"Y") else 0
            if value < 5:
                self.expect = ("keep", value + 1)
            elif all(self.keep):
                self.expect = ("score", None)
            else:
                self._next_roll()
        elif kind == "score":
            category = category_of_key(key)
            if category is None or self.slots[category] != -1:
                return rolled  # the prompt repeats
            points, step = score(category, self.dice)
            self.slots[category] = points
            self.tally += step
            self.scored = (category, points)
            if -1 in self.slots:
                self.new_turn()
                self.expect = ("roll", None)
            else:
                self.expect = ("over", self.grand_total())
        else:
            raise AssertionError("no key is read after the game is over")
        return rolled

    def _next_roll(self):
        self.roll += 1
        self.expect = ("roll", None) if self.roll <= 3 else ("score", None)
