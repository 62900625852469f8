// The rules that turn five dice into points. Pure: no input, no output.
#ifndef PENTAD_SCORING_H
#define PENTAD_SCORING_H

// The five dice, die 1 to die 5; 0 until the first roll of the run.
extern int Dice[5];

// The thirteen categories in score-sheet order.
// Laid out by hand: the rows of the score sheet, section by section.
// clang-format off
enum Category {
    Ones, Twos, Threes, Fours, Fives, Sixes,
    ThreeOfAKind, FourOfAKind, FullHouse, SmallStraight, LargeStraight,
    FiveOfAKind, Chance,
    CategoryCount
};
// clang-format on

struct CategoryScore {
    int points;
    bool addsToTally;  // this scoring counts towards the five-of-a-kind tally
};

struct Totals {
    int upperSum;
    int upperBonus;
    int lowerSum;
    int fiveOfAKindBonus;
    int grandTotal;
};

// 1 when some die equals v, else 0.
int DiceContain(int v);

// What the category pays for the dice as they lie.
CategoryScore ScoreCategory(Category category);

// The totals of the thirteen slots (category order, -1 = not yet scored).
Totals ComputeTotals(const int slots[CategoryCount], int fiveOfAKindTally);

#endif
