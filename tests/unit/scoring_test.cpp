// The scoring rules: every category for chosen dice, the tally steps, and
// the totals with both bonuses.
#include "game/scoring.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One hand-worked expectation: after these dice are laid, scoring the category must give exactly
// these points and this tally flag. The flag is checked apart from the points because the two can
// part ways: five 4s taken as Chance pay 20 without stepping the tally.
struct DiceCase {
    int dice[5];
    Category category;
    int points;
    bool tally;
};

// Indexed directly by Category value, so the order here must follow the enum; a name out of place
// would mislabel failures without failing any test.
const char* const categoryNames[] = {
    "Ones", "Twos", "Threes", "Fours", "Fives", "Sixes", "ThreeOfAKind", "FourOfAKind",
    "FullHouse", "SmallStraight", "LargeStraight", "FiveOfAKind", "Chance"};

// The same dice recur under several categories to pin down the borders between rules: 3 3 3 2 2
// pays 13 as ThreeOfAKind, 0 as FourOfAKind and 25 as FullHouse. In 4 1 3 2 1 the faces 1 to 4 are
// all present, so neither the order nor the second 1 spoils the small straight.
const DiceCase diceCases[] = {
    // Number categories: face times count; five alike steps the tally.
    {{1, 1, 2, 3, 1}, Ones, 3, false},
    {{2, 2, 2, 2, 2}, Twos, 10, true},
    {{3, 1, 3, 5, 6}, Threes, 6, false},
    {{1, 2, 3, 5, 6}, Fours, 0, false},
    {{5, 5, 5, 5, 1}, Fives, 20, false},
    {{6, 6, 6, 6, 6}, Sixes, 30, true},
    // Of a kind: the sum of all five dice.
    {{3, 3, 3, 2, 2}, ThreeOfAKind, 13, false},
    {{3, 3, 3, 1, 2}, ThreeOfAKind, 12, false},
    {{1, 2, 3, 4, 4}, ThreeOfAKind, 0, false},
    {{6, 6, 6, 6, 2}, ThreeOfAKind, 26, false},
    {{3, 3, 3, 2, 2}, FourOfAKind, 0, false},
    {{6, 6, 6, 6, 2}, FourOfAKind, 26, false},
    {{2, 6, 6, 6, 6}, FourOfAKind, 26, false},
    // Full House: three and two, or five alike.
    {{3, 3, 3, 2, 2}, FullHouse, 25, false},
    {{2, 5, 2, 5, 5}, FullHouse, 25, false},
    {{3, 3, 3, 1, 2}, FullHouse, 0, false},
    {{5, 5, 1, 2, 3}, FullHouse, 0, false},
    {{6, 6, 6, 6, 2}, FullHouse, 0, false},
    {{1, 1, 2, 2, 3}, FullHouse, 0, false},
    // Straights, unordered, with the all-equal fallback.
    {{1, 2, 3, 4, 6}, SmallStraight, 30, false},
    {{1, 2, 3, 4, 6}, LargeStraight, 0, false},
    {{2, 3, 4, 5, 6}, SmallStraight, 30, false},
    {{2, 3, 4, 5, 6}, LargeStraight, 40, false},
    {{5, 4, 3, 2, 1}, LargeStraight, 40, false},
    {{4, 1, 3, 2, 1}, SmallStraight, 30, false},
    {{6, 3, 5, 4, 6}, SmallStraight, 30, false},
    {{1, 2, 3, 5, 6}, SmallStraight, 0, false},
    {{1, 3, 4, 5, 6}, LargeStraight, 0, false},
    // Five of a Kind and Chance.
    {{2, 2, 2, 2, 3}, FiveOfAKind, 0, false},
    {{1, 2, 3, 4, 6}, Chance, 16, false},
    // Five 4s: every category but Ones and Chance steps the tally.
    {{4, 4, 4, 4, 4}, Ones, 0, false},
    {{4, 4, 4, 4, 4}, Fours, 20, true},
    {{4, 4, 4, 4, 4}, ThreeOfAKind, 20, true},
    {{4, 4, 4, 4, 4}, FourOfAKind, 20, true},
    {{4, 4, 4, 4, 4}, FullHouse, 25, true},
    {{4, 4, 4, 4, 4}, SmallStraight, 30, true},
    {{4, 4, 4, 4, 4}, LargeStraight, 40, true},
    {{4, 4, 4, 4, 4}, FiveOfAKind, 50, true},
    {{4, 4, 4, 4, 4}, Chance, 20, false},
    // Dice never rolled: counting finds no face, the plain comparison does.
    {{0, 0, 0, 0, 0}, Ones, 0, false},
    {{0, 0, 0, 0, 0}, Sixes, 0, false},
    {{0, 0, 0, 0, 0}, ThreeOfAKind, 0, false},
    {{0, 0, 0, 0, 0}, FourOfAKind, 0, false},
    {{0, 0, 0, 0, 0}, FullHouse, 0, false},
    {{0, 0, 0, 0, 0}, SmallStraight, 30, true},
    {{0, 0, 0, 0, 0}, LargeStraight, 40, true},
    {{0, 0, 0, 0, 0}, FiveOfAKind, 50, true},
    {{0, 0, 0, 0, 0}, Chance, 0, false},
};

// Builds the trace label for a row, such as "Ones 1 1 2 3 1", so that a failure names its dice and
// category.
std::string Describe(const DiceCase& c)
{
    std::string text = categoryNames[c.category];
    for (int die : c.dice) text += " " + std::to_string(die);
    return text;
}

// ScoreCategory and DiceContain take no dice argument and read the global Dice, so this must run
// before either is called. The array stays set until the next call.
void SetDice(const int dice[5])
{
    std::copy(dice, dice + 5, Dice);
}

// The rules as they read, face by face, for comparing every roll with.
CategoryScore PlainRule(Category category, const int dice[5])
{
    // Indexed by face, with slot 0 left unused. A die of 0 is kept out of the counts, though it
    // still takes part in the sum and in the comparison below.
    int counts[7] = {}, sum = 0;
    for (int i = 0; i < 5; ++i) {
        if (dice[i] >= 1 && dice[i] <= 6) counts[dice[i]] += 1;
        sum += dice[i];
    }
    // Compares the dice themselves rather than asking for a count of five, so five zeros qualify
    // here while every count stays 0.
    bool allEqual = std::count(dice, dice + 5, dice[0]) == 5;
    // True when each face of the run starting at first shows at least once; duplicates don't
    // matter. The caller keeps first + length - 1 within 6, the last valid index of counts.
    auto present = [&](int first, int length) {
        for (int face = first; face < first + length; ++face)
            if (counts[face] == 0) return false;
        return true;
    };
    // Tries every possible start of the run: 1 to 3 for a length of four, 1 and 2 for a length of
    // five.
    auto straight = [&](int length, int points) {
        for (int first = 1; first + length - 1 <= 6; ++first)
            if (present(first, length)) return CategoryScore{points, false};
        // Five alike can never contain a run, so they get here and earn the full points plus a
        // tally step.
        return allEqual ? CategoryScore{points, true} : CategoryScore{0, false};
    };
    int most = *std::max_element(counts + 1, counts + 7);
    // These look for counts of exactly three and exactly two. With 6 6 6 6 2 the counts are four
    // and one, so neither holds and FullHouse pays 0.
    bool three = std::count(counts + 1, counts + 7, 3) > 0, two = std::count(counts + 1, counts + 7, 2) > 0;
    switch (category) {
    case ThreeOfAKind: return most >= 3 ? CategoryScore{sum, most == 5} : CategoryScore{0, false};
    case FourOfAKind: return most >= 4 ? CategoryScore{sum, most == 5} : CategoryScore{0, false};
    // Uses most rather than allEqual, so five zeros pay nothing here, unlike in the straights and
    // FiveOfAKind.
    case FullHouse: return {most == 5 || (three && two) ? 25 : 0, most == 5};
    case SmallStraight: return straight(4, 30);
    case LargeStraight: return straight(5, 40);
    case FiveOfAKind: return allEqual ? CategoryScore{50, true} : CategoryScore{0, false};
    case Chance: return {sum, false};
    // The number categories rely on Ones being 0 and the rest following in order, so that category
    // + 1 is the face. Twos with five 2s gives (1 + 1) * 5 = 10 and a tally step.
    default: return {(category + 1) * counts[category + 1], counts[category + 1] == 5};
    }
}

}  // namespace

// Every roll of five dice, and the dice before the first roll.
TEST(Scoring, EveryRollPaysAsTheRulesRead)
{
    std::vector<std::array<int, 5>> rolls = {{0, 0, 0, 0, 0}};
    for (int n = 0; n < 6 * 6 * 6 * 6 * 6; ++n) {
        std::array<int, 5> roll;
        // Reads n as five base-6 digits, lowest first, each shifted up by one to make a face. For
        // n = 7 the digits are 1, 1, 0, 0, 0 and the roll is 2 2 1 1 1, so each n gives a
        // different roll.
        for (int i = 0, rest = n; i < 5; ++i, rest /= 6) roll[i] = 1 + rest % 6;
        rolls.push_back(roll);
    }
    int differing = 0;
    for (const auto& roll : rolls) {
        SetDice(roll.data());
        for (int category = Ones; category < CategoryCount; ++category) {
            CategoryScore want = PlainRule(static_cast<Category>(category), roll.data());
            CategoryScore got = ScoreCategory(static_cast<Category>(category));
            if (got.points == want.points && got.addsToTally == want.addsToTally) continue;
            // Only the first five mismatches are printed, but all are counted, so a broken rule
            // doesn't flood the log and the final check still reports its extent.
            if (++differing <= 5)
                ADD_FAILURE() << categoryNames[category] << " " << roll[0] << roll[1] << roll[2] << roll[3] << roll[4]
                              << ": " << got.points << "/" << got.addsToTally << ", not " << want.points << "/"
                              << want.addsToTally;
        }
    }
    EXPECT_EQ(0, differing);
}

TEST(Scoring, EveryCategoryPaysByItsRule)
{
    for (const DiceCase& c : diceCases) {
        SCOPED_TRACE(Describe(c));
        SetDice(c.dice);
        CategoryScore score = ScoreCategory(c.category);
        EXPECT_EQ(c.points, score.points);
        EXPECT_EQ(c.tally, score.addsToTally);
    }
}

// The dice are deliberately out of order: a scorer that sorted them in place would leave 2 2 6 6 6
// and fail the comparison.
TEST(Scoring, ScoringLeavesTheDiceAsTheyLie)
{
    const int dice[5] = {6, 2, 6, 2, 6};
    SetDice(dice);
    for (int category = Ones; category < CategoryCount; ++category)
        ScoreCategory(static_cast<Category>(category));
    EXPECT_TRUE(std::equal(dice, dice + 5, Dice));
}

// The result must be exactly 1, even for the 5 that lies twice, so a count would not pass. An
// unrolled 0 is found like any other value.
TEST(Scoring, DiceContainAnswersOneOrZero)
{
    const int dice[5] = {0, 5, 2, 5, 6};
    SetDice(dice);
    const int present[] = {0, 2, 5, 6};
    const int absent[] = {-1, 1, 3, 4, 7};
    for (int v : present) {
        SCOPED_TRACE(v);
        EXPECT_EQ(1, DiceContain(v));
    }
    for (int v : absent) {
        SCOPED_TRACE(v);
        EXPECT_EQ(0, DiceContain(v));
    }
}

namespace {

// Marks a category not yet used, as distinct from one scored with 0; a sum that took it at face
// value would come out one too low per open slot.
const int open = -1;

// The slots stand in Category order, the six number categories first, so index 11 is FiveOfAKind
// and index 12 is Chance.
struct TotalsCase {
    const char* name;
    int slots[CategoryCount];
    int tally;
    Totals totals;  // upper sum, upper bonus, lower sum, five-of-a-kind bonus, grand total
};

// The rows sit on either side of each threshold: the upper bonus between 67 and 68, the other
// between tallies 1 and 2. That second bonus is 100 for each tally step past the first, and needs
// 50 in the FiveOfAKind slot. The full card gives 105 + 35 + 235 + (4 - 1) * 100 = 675.
const TotalsCase totalsCases[] = {
    {"nothing scored", {open, open, open, open, open, open, open, open, open, open, open, open, open}, 0,
     {0, 0, 0, 0, 0}},
    {"open slots add nothing", {3, open, 9, open, open, open, open, 25, open, open, open, open, 17}, 0,
     {12, 0, 42, 0, 54}},
    {"upper sum 63 earns no bonus", {3, 6, 9, 12, 15, 18, open, open, open, open, open, open, open}, 0,
     {63, 0, 0, 0, 63}},
    {"upper sum 67 earns no bonus", {3, 6, 9, 16, 15, 18, open, open, open, open, open, open, open}, 0,
     {67, 0, 0, 0, 67}},
    {"upper sum 68 earns 35", {4, 6, 9, 16, 15, 18, open, open, open, open, open, open, open}, 0,
     {68, 35, 0, 0, 103}},
    {"tally 3 with Five of a Kind 50", {open, open, open, open, open, open, 20, open, open, open, open, 50, open}, 3,
     {0, 0, 70, 200, 270}},
    {"tally 3 with Five of a Kind 0", {open, open, open, open, open, 30, 20, open, open, open, open, 0, open}, 3,
     {30, 0, 20, 0, 50}},
    {"tally 3 with Five of a Kind open", {open, open, open, open, open, 30, 20, open, open, open, open, open, open}, 3,
     {30, 0, 20, 0, 50}},
    {"tally 1 earns nothing", {open, open, open, open, open, open, open, open, open, open, open, 50, open}, 1,
     {0, 0, 50, 0, 50}},
    {"tally 2 earns 100", {open, open, open, open, open, open, open, open, open, open, open, 50, open}, 2,
     {0, 0, 50, 100, 150}},
    {"full card", {5, 10, 15, 20, 25, 30, 30, 30, 25, 30, 40, 50, 30}, 4,
     {105, 35, 235, 300, 675}},
};

}  // namespace

// Each part is checked separately, so a failure shows which one went wrong, and two errors that
// cancel out in the grand total are still caught.
TEST(Scoring, TotalsFollowFromTheSlotsAndTheTally)
{
    for (const TotalsCase& c : totalsCases) {
        SCOPED_TRACE(c.name);
        Totals got = ComputeTotals(c.slots, c.tally);
        EXPECT_EQ(c.totals.upperSum, got.upperSum);
        EXPECT_EQ(c.totals.upperBonus, got.upperBonus);
        EXPECT_EQ(c.totals.lowerSum, got.lowerSum);
        EXPECT_EQ(c.totals.fiveOfAKindBonus, got.fiveOfAKindBonus);
        EXPECT_EQ(c.totals.grandTotal, got.grandTotal);
    }
}
