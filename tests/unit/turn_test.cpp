// PlayGame as the caller meets it: keys typed into the far end of a socket
// pair, and every byte the caller's screen receives, in order.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "door_fixture.h"
#include "game/random.h"
#include "game/scoring.h"
#include "game/turn.h"

#define BWHITE ESC "[1;37m"

namespace {

std::string At(int column, int row)
{
    return ESC "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

const std::string rollPrompt = At(9, 13) + BWHITE "Press SPACE Bar to Roll ";
const std::string scorePrompt = At(9, 13) + "              " BWHITE "Score as: ";

std::string KeepPrompts()
{
    std::string prompts;
    for (int die = 1; die <= 5; ++die) {
        prompts += At(9, 13) + "     " BWHITE "Keep Dice " + std::to_string(die) + " (Y/N): ";
    }
    return prompts;
}

std::string ShownDice(const std::vector<int>& dice)
{
    const int columns[5] = {9, 15, 21, 27, 33};
    std::string shown;
    for (int die = 0; die < 5; ++die) shown += At(columns[die], 11) + std::to_string(dice[die]);
    return shown;
}

// The six total places, each blanked and written after its own move.
std::string ShownTotals(int upperSum, int upperBonus, int lowerSum, int fiveBonus)
{
    auto place = [](int row, const char* blank, int value) {
        return At(67, row) + blank + At(67, row) + std::to_string(value);
    };
    const char* eight = "        ";
    return place(8, eight, upperSum) + place(9, "  ", upperBonus) +
           place(10, eight, upperSum + upperBonus) + place(19, eight, fiveBonus) +
           place(20, eight, lowerSum + fiveBonus) +
           place(22, eight, upperSum + upperBonus + lowerSum + fiveBonus);
}

// The dice that the next draws of a generator seeded with seed give.
std::vector<int> DrawnDice(uint32_t seed, int count)
{
    SeedRandom(seed);
    std::vector<int> dice;
    for (int i = 0; i < count; ++i) dice.push_back(1 + (int)(6 * DrawRandom()));
    SeedRandom(seed);
    return dice;
}

int Sum(const std::vector<int>& dice)
{
    int sum = 0;
    for (int die : dice) sum += die;
    return sum;
}

class TurnTest : public DoorTest {
protected:
    int total = -1;
    std::string shown;     // what standard output got
    std::string received;  // what the caller's end of the socket got

    // Types every key at once, then plays, with the caller's screen read
    // all the while: a game is hundreds of small sends, more than a socket
    // buffer holds. The caller hangs up after the last key, so a game that
    // wanted one more key ends the test program instead of waiting for it.
    void Play(const std::string& keys)
    {
        Type(keys);
        EndSending(caller);
        std::atomic<bool> over{false};
        std::thread screen([&] {
            while (!over) {
                WaitReadable(caller, 10);
                received += Received();
            }
            received += Received();
        });
        Scorecard card = FreshScorecard();
        shown = Locally([&] { total = PlayGame(card); });
        over = true;
        screen.join();
    }
};

}  // namespace

TEST_F(TurnTest, OneTurnKeepingDiceThenQuitting)
{
    std::vector<int> draws = DrawnDice(1234, 8);
    std::vector<int> first(draws.begin(), draws.begin() + 5);
    // Dice 1 and 3 kept after the first roll; 2, 4 and 5 take the next draws.
    std::vector<int> second = {first[0], draws[5], first[2], draws[6], draws[7]};
    // Z names no category and is ignored; G scores Chance; every die kept
    // after the second roll skips the third; Q at the next turn's roll ends it.
    Play(" yNYqn yyYyy" "ZG" "Q");
    int chance = Sum(second);
    std::string expected = rollPrompt + ShownDice(first) + KeepPrompts() +
                           rollPrompt + ShownDice(second) + KeepPrompts() +
                           scorePrompt + scorePrompt + At(67, 18) + std::to_string(chance) +
                           ShownTotals(0, 0, chance, 0) + rollPrompt;
    EXPECT_EQ(expected, received);
    EXPECT_EQ(expected, shown);
    EXPECT_EQ(chance, total);
}

TEST_F(TurnTest, PassedRollsRollNothingAndAskNothing)
{
    std::vector<int> draws = DrawnDice(99, 8);
    Dice[0] = 2, Dice[1] = 2, Dice[2] = 3, Dice[3] = 4, Dice[4] = 6;
    // A passed first roll: the second rolls all five and asks; Q and Enter
    // at a keep prompt mean roll it. The passed third roll asks nothing and
    // leaves the dice; q at the score prompt is ignored.
    Play("x " "yQy\rn" "x" "q3" "q");
    std::vector<int> rolled(draws.begin(), draws.begin() + 5);
    int threes = 0;
    for (int die : rolled) threes += die == 3 ? 3 : 0;
    std::string expected = rollPrompt + rollPrompt + ShownDice(rolled) + KeepPrompts() +
                           rollPrompt + scorePrompt + scorePrompt + At(67, 4) +
                           std::to_string(threes) + ShownTotals(threes, 0, 0, 0) + rollPrompt;
    EXPECT_EQ(expected, received);
    EXPECT_EQ(threes, total);
    EXPECT_EQ(rolled, std::vector<int>(Dice, Dice + 5));
}

TEST_F(TurnTest, QuitAfterRollingScoresNothing)
{
    std::vector<int> draws = DrawnDice(7, 5);
    Play(" nnnnn" "Q");
    EXPECT_EQ(rollPrompt + ShownDice(draws) + KeepPrompts() + rollPrompt, received);
    EXPECT_EQ(0, total);
}

TEST_F(TurnTest, ThirteenScoringsEndTheGame)
{
    // Five fives lie on the table and every roll is passed. They count
    // towards the tally in Fives and in every lower category but Chance.
    for (int& die : Dice) die = 5;
    const char* categories = "123456abcdefg";
    std::string keys;
    for (int turn = 0; turn < 13; ++turn) {
        keys += "xxx";
        if (turn > 0) keys += categories[turn - 1];  // already used: ignored
        keys += categories[turn];
    }
    Play(keys);
    const int rows[13] = {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18};
    const int points[13] = {0, 0, 0, 0, 25, 0, 25, 25, 25, 30, 40, 50, 25};
    std::string expected;
    int upper = 0, lower = 0, tally = 0;
    for (int turn = 0; turn < 13; ++turn) {
        (turn < 6 ? upper : lower) += points[turn];
        tally += (turn == 4 || (turn >= 6 && turn < 12)) ? 1 : 0;
        int fiveBonus = turn >= 11 ? 100 * (tally - 1) : 0;
        expected += rollPrompt + rollPrompt + rollPrompt + scorePrompt;
        if (turn > 0) expected += scorePrompt;
        expected += At(67, rows[turn]) + std::to_string(points[turn]) +
                    ShownTotals(upper, 0, lower, fiveBonus);
    }
    EXPECT_EQ(expected, received);  // no roll prompt after the thirteenth
    EXPECT_EQ(25 + 220 + 600, total);
}
