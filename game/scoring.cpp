// Dice and the rules that turn them into points. Pure: no input, no output.
#include "game/scoring.h"

int Dice[5] = {0, 0, 0, 0, 0};

static int CountFace(int face)
{
    int count = 0;
    for (int die : Dice)
        if (die == face) ++count;
    return count;
}

static int SumOfDice()
{
    return Dice[0] + Dice[1] + Dice[2] + Dice[3] + Dice[4];
}

// The plain comparison of neighbours, whatever the value: five dice that were
// never rolled (all 0) are all equal here, though no face 1 to 6 shows on them.
static bool AllEqual()
{
    return Dice[0] == Dice[1] && Dice[1] == Dice[2] && Dice[2] == Dice[3] && Dice[3] == Dice[4];
}

static CategoryScore NumberCategory(int face)
{
    int count = CountFace(face);
    return {face * count, count == 5};
}

// Three or Four of a Kind: the first face 1 to 6 on n or more dice pays the
// sum of all five dice.
static CategoryScore OfAKind(int n)
{
    for (int face = 1; face <= 6; ++face) {
        int count = CountFace(face);
        if (count >= n) return {SumOfDice(), count == 5};
    }
    return {0, false};
}

// Another face than skip, 1 to 6, shown on exactly count dice.
static bool OtherFaceWithCount(int skip, int count)
{
    for (int face = 1; face <= 6; ++face)
        if (face != skip && CountFace(face) == count) return true;
    return false;
}

static CategoryScore FullHouseScore()
{
    for (int face = 1; face <= 6; ++face) {
        int count = CountFace(face);
        if (count == 5) return {25, true};
        if (count == 3) return {OtherFaceWithCount(face, 2) ? 25 : 0, false};
        if (count == 2) return {OtherFaceWithCount(face, 3) ? 25 : 0, false};
    }
    return {0, false};
}

static bool RunPresent(int first, int length)
{
    for (int face = first; face < first + length; ++face)
        if (!DiceContain(face)) return false;
    return true;
}

// A straight of length faces pays when one of its runs is present, and also
// when the five dice are all equal (then it counts towards the tally).
static CategoryScore Straight(int length, int points)
{
    for (int first = 1; first + length - 1 <= 6; ++first)
        if (RunPresent(first, length)) return {points, false};
    if (AllEqual()) return {points, true};
    return {0, false};
}

int DiceContain(int v)
{
    for (int die : Dice)
        if (die == v) return 1;
    return 0;
}

CategoryScore ScoreCategory(Category category)
{
    switch (category) {
    case Ones:
    case Twos:
    case Threes:
    case Fours:
    case Fives:
    case Sixes: return NumberCategory(category - Ones + 1);
    case ThreeOfAKind: return OfAKind(3);
    case FourOfAKind: return OfAKind(4);
    case FullHouse: return FullHouseScore();
    case SmallStraight: return Straight(4, 30);
    case LargeStraight: return Straight(5, 40);
    case FiveOfAKind: return AllEqual() ? CategoryScore{50, true} : CategoryScore{0, false};
    case Chance: return {SumOfDice(), false};
    case CategoryCount: break;
    }
    return {0, false};
}

Totals ComputeTotals(const int slots[CategoryCount], int fiveOfAKindTally)
{
    auto scored = [&](int category) { return slots[category] > 0 ? slots[category] : 0; };
    Totals totals = {};
    for (int category = Ones; category <= Sixes; ++category)
        totals.upperSum += scored(category);
    // Strictly more than 67: 63 to 67 earn nothing.
    totals.upperBonus = totals.upperSum > 67 ? 35 : 0;
    for (int category = ThreeOfAKind; category <= Chance; ++category)
        totals.lowerSum += scored(category);
    // The first five-of-a-kind earns nothing; each further one 100, but only
    // once Five of a Kind itself holds its 50.
    if (fiveOfAKindTally > 1 && slots[FiveOfAKind] > 0) totals.fiveOfAKindBonus = 100 * (fiveOfAKindTally - 1);
    totals.grandTotal = totals.upperSum + totals.upperBonus + totals.lowerSum + totals.fiveOfAKindBonus;
    return totals;
}
