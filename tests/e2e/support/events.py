"""The program's byte stream cut where the game waits for a key: a prompt,
the game-over line, or the clear screen that begins each screen, each with
a snapshot of the screen right after it."""

import re

from . import screens

CLEAR = b"\x1b[2J\x1b[1;1H"
ROLL_PROMPT = "Press SPACE Bar to Roll "
SCORE_PROMPT = "              Score as: "


def keep_prompt(die):
    return "     Keep Dice %d (Y/N): " % die


# What the game writes each time it waits for a key: a prompt at (9, 13), the
# game-over line at (10, 18); and the clear screen that begins each screen.
EVENT = re.compile(
    rb"\x1b\[13;9H(?:\x1b\[1;37m(?P<roll>Press SPACE Bar to Roll )"
    rb"|     \x1b\[1;37m(?P<keep>Keep Dice ([1-5]) \(Y/N\): )"
    rb"|(?P<score>              \x1b\[1;37mScore as: ))"
    rb"|(?P<over>\x1b\[18;10H\x1b\[1;31mGAME OVER! \x1b\[1;37m You scored: (-?[0-9]+))"
    rb"|(?P<clear>\x1b\[2J\x1b\[1;1H)")


class Event:
    """One thing the program wrote: kind is "roll", "keep", "score",
    "over" or "clear"; value is the die of a keep prompt or the total of a
    game over; screen is a copy of the screen right after it."""

    def __init__(self, kind, value, end, screen):
        self.kind, self.value, self.end, self.screen = kind, value, end, screen

    def __repr__(self):
        return "Event(%s %r @%d)" % (self.kind, self.value, self.end)


class EventReader:
    """Splits the byte stream into events, each with the screen at its end."""

    def __init__(self):
        self.screen, self.stream = screens.new_screen()
        self.fed = 0
        self.events = []

    def scan(self, raw, ended):
        while True:
            match = EVENT.search(raw, self.fed)
            if not match:
                return
            kind = match.lastgroup
            if kind == "over" and match.end() == len(raw) and not ended:
                return  # the total may not be complete yet
            value = None
            if kind == "keep":
                value = int(match.group(3))
            elif kind == "over":
                value = int(match.group(6))
            self.stream.feed(bytes(raw[self.fed:match.end()]).decode("cp437"))
            self.fed = match.end()
            self.events.append(Event(kind, value, self.fed, screens.snapshot(self.screen)))
