// Dice and the rules that turn them into points. Pure: no input, no output.
#include "game/scoring.h"

int Dice[5] = {0, 0, 0, 0, 0};

int DiceContain(int v)
{
    for (int die : Dice)
        if (die == v) return 1;
    return 0;
}

// Every category scored at once from the dice, with the same steps whatever
// they show: how many dice show each face, which faces show, and the
// largest count. Each rule is then a few comparisons, combined without a
// branch, so that scoring costs the same in every turn and for every
// category. A die that shows no face 1 to 6 (0 until the first roll) is
// counted under 0, where no rule looks.
static void ScoreEveryCategory(CategoryScore scores[CategoryCount])
{
    int counts[8] = {};
    unsigned faces = 0;  // bit f set when some die shows face f
    int sum = 0;
    for (int die : Dice) {
        unsigned face = static_cast<unsigned>(die) <= 6 ? static_cast<unsigned>(die) : 0;
        counts[face] += 1;
        faces |= 1u << face;
        sum += die;
    }
    int most = 0;
    bool three = false, two = false;
    for (int face = 1; face <= 6; ++face) {
        most = counts[face] > most ? counts[face] : most;
        three |= counts[face] == 3;
        two |= counts[face] == 2;
    }
    bool five = most == 5;
    // The plain comparison of neighbours, whatever the value: five dice
    // that were never rolled (all 0) are all equal here, though no face
    // 1 to 6 shows on them.
    bool allEqual = (Dice[0] == Dice[1]) & (Dice[1] == Dice[2]) & (Dice[2] == Dice[3]) & (Dice[3] == Dice[4]);
    auto shows = [faces](unsigned run) { return (faces & run) == run ? 1u : 0u; };
    bool smallRun = (shows(0x1e) | shows(0x3c) | shows(0x78)) != 0;  // 1-4, 2-5, 3-6
    bool largeRun = (shows(0x3e) | shows(0x7c)) != 0;                // 1-5, 2-6

    for (int face = 1; face <= 6; ++face)
        scores[Ones + face - 1] = {face * counts[face], counts[face] == 5};
    // Of a kind pays the sum of all five dice.
    scores[ThreeOfAKind] = {sum * (most >= 3), five};
    scores[FourOfAKind] = {sum * (most >= 4), five};
    // Three and two, or five alike.
    scores[FullHouse] = {25 * (five | (three & two)), five};
    // A straight also pays when the five dice are all equal (then it counts
    // towards the tally).
    bool equalNotSmall = allEqual & !smallRun, equalNotLarge = allEqual & !largeRun;
    scores[SmallStraight] = {30 * (smallRun | allEqual), equalNotSmall};
    scores[LargeStraight] = {40 * (largeRun | allEqual), equalNotLarge};
    scores[FiveOfAKind] = {50 * allEqual, allEqual};
    scores[Chance] = {sum, false};
}

CategoryScore ScoreCategory(Category category)
{
    CategoryScore scores[CategoryCount];
    ScoreEveryCategory(scores);
    return category >= Ones && category < CategoryCount ? scores[category] : CategoryScore{0, false};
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
