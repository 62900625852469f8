// One game on the board that pentad.ans drew: the rolls of each turn, the
// keep questions, the choice of a category and the totals on the score sheet.
// Only numbers and prompts are written, each at its fixed place on the board.
#include "game/turn.h"

#include <string.h>

#include <cmath>
#include <string>

#include "game/door.h"
#include "game/random.h"

// Every prompt is 24 characters wide on screen and starts at the same place,
// so each one covers the one before it.
static const int promptColumn = 9;
static const int promptRow = 13;
static const char rollPrompt[] = "`bright white`Press SPACE Bar to Roll ";
static const char scorePrompt[] = "              `bright white`Score as: ";

static const int diceRow = 11;
static const int diceColumns[5] = {9, 15, 21, 27, 33};

// The score sheet's number column, and the row of each category's cell.
static const int sheetColumn = 67;
static const int categoryRows[CategoryCount] = {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18};

// The keys that score a category: "1" to "6", then "A" to "G" in either case.
static constexpr char categoryKeys[CategoryCount + 1] = "123456ABCDEFG";

// The category of each byte, CategoryCount for a byte that names none:
// a key is looked up, not compared with each category's key in turn.
struct CategoryOfByte {
    unsigned char category[256];
};

static constexpr CategoryOfByte BuildCategoryOfByte()
{
    CategoryOfByte table{};
    for (unsigned char& category : table.category)
        category = CategoryCount;
    for (int i = 0; i < CategoryCount; ++i) {
        unsigned char key = static_cast<unsigned char>(categoryKeys[i]);
        table.category[key] = static_cast<unsigned char>(i);
        if (key >= 'A' && key <= 'G') table.category[key - 'A' + 'a'] = static_cast<unsigned char>(i);
    }
    return table;
}

static constexpr CategoryOfByte categoryOfByte = BuildCategoryOfByte();

// The two digits of each number 0 to 99.
struct DigitPairs {
    char pairs[200];
};

static constexpr DigitPairs BuildDigitPairs()
{
    DigitPairs table{};
    for (int n = 0; n < 100; ++n) {
        table.pairs[2 * n] = static_cast<char>('0' + n / 10);
        table.pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return table;
}

static constexpr DigitPairs digitPairs = BuildDigitPairs();

// The digits of a number the game shows. Every number of up to four
// digits, as every die, score and total is, goes through the same steps:
// all four digits looked up and the leading zeros left off, so that no
// number costs more than another the first time it is shown.
static std::string DecimalText(int value)
{
    if (value < 0 || value > 9999) return std::to_string(value);
    unsigned number = static_cast<unsigned>(value);
    char digits[4];
    memcpy(digits, digitPairs.pairs + 2 * (number / 100), 2);
    memcpy(digits + 2, digitPairs.pairs + 2 * (number % 100), 2);
    size_t count = 1 + (number >= 10) + (number >= 100) + (number >= 1000);
    return std::string(digits + sizeof digits - count, count);
}

static int RollDie()
{
    return 1 + (int)std::floor(6 * DrawRandom());
}

// The prompt, joined from its pieces, then the key that answers it.
template <typename... Pieces>
static std::string AskAtPrompt(const Pieces&... prompt)
{
    PrintJoinedAt(promptColumn, promptRow, prompt...);
    return GetKey();
}

// Rolls every die not kept, one draw each, then shows all five.
static void RollDice(const int keep[5])
{
    for (int die = 0; die < 5; ++die) {
        if (!keep[die]) Dice[die] = RollDie();
    }
    for (int die = 0; die < 5; ++die) {
        PrintAt(diceColumns[die], diceRow, DecimalText(Dice[die]));
    }
}

// Asks about every die in turn; true when all five are to be kept.
static bool AskKeepQuestions(int keep[5])
{
    bool allKept = true;
    for (int die = 0; die < 5; ++die) {
        std::string key = AskAtPrompt("     `bright white`Keep Dice ", DecimalText(die + 1), " (Y/N): ");
        keep[die] = (key == "y" || key == "Y") ? 1 : 0;
        allKept = allKept && keep[die];
    }
    return allKept;
}

// The category a key names, or CategoryCount when it names none. The whole
// key text counts: a two-byte key never names one.
static Category CategoryOfKey(const std::string& key)
{
    if (key.size() != 1) return CategoryCount;
    return static_cast<Category>(categoryOfByte.category[static_cast<unsigned char>(key[0])]);
}

// Repeats the score prompt until a key names a category still open.
static Category AskCategory(const Scorecard& card)
{
    for (;;) {
        Category category = CategoryOfKey(AskAtPrompt(scorePrompt));
        if (category != CategoryCount && card.slots[category] == -1) return category;
    }
}

static void ScoreInto(Scorecard& card, Category category)
{
    CategoryScore score = ScoreCategory(category);
    card.slots[category] = score.points;
    if (score.addsToTally) card.fiveOfAKindTally += 1;
    PrintAt(sheetColumn, categoryRows[category], DecimalText(score.points));
}

static void ShowTotal(int row, const std::string& blank, int value)
{
    PrintAt(sheetColumn, row, blank);
    PrintAt(sheetColumn, row, DecimalText(value));
}

// Recomputes the totals from the slots and rewrites their six places.
static void RedrawTotals(Scorecard& card)
{
    Totals totals = ComputeTotals(card.slots, card.fiveOfAKindTally);
    card.upperSum = totals.upperSum;
    card.upperBonus = totals.upperBonus;
    card.lowerSum = totals.lowerSum;
    card.fiveOfAKindBonus = totals.fiveOfAKindBonus;
    const std::string eight = "        ";
    ShowTotal(8, eight, totals.upperSum);
    ShowTotal(9, "  ", totals.upperBonus);
    ShowTotal(10, eight, totals.upperSum + totals.upperBonus);
    ShowTotal(19, eight, totals.fiveOfAKindBonus);
    ShowTotal(20, eight, totals.lowerSum + totals.fiveOfAKindBonus);
    ShowTotal(22, eight, totals.grandTotal);
}

// Every slot is looked at, however many are open, so that each turn's
// check costs the same.
static bool AllScored(const Scorecard& card)
{
    int open = 0;
    for (int slot : card.slots)
        open += slot == -1;
    return open == 0;
}

// Up to three rolls, then one scoring; false when the player quit at a roll
// prompt, in which case nothing of this turn is scored.
static bool PlayTurn(Scorecard& card)
{
    int keep[5] = {0, 0, 0, 0, 0};
    for (int roll = 1; roll <= 3; ++roll) {
        std::string key = AskAtPrompt(rollPrompt);
        if (key == "Q" || key == "q") return false;
        if (key != " ") continue;  // any other key uses the roll up
        RollDice(keep);
        if (roll <= 2 && AskKeepQuestions(keep)) break;
    }
    ScoreInto(card, AskCategory(card));
    RedrawTotals(card);
    if (AllScored(card)) card.over = true;
    return true;
}

static int GrandTotal(const Scorecard& card)
{
    return card.upperSum + card.upperBonus + card.lowerSum + card.fiveOfAKindBonus;
}

Scorecard FreshScorecard()
{
    Scorecard card;
    for (int& slot : card.slots)
        slot = -1;
    return card;
}

int PlayGame(Scorecard& card)
{
    while (!card.over) {
        if (!PlayTurn(card)) break;
    }
    return GrandTotal(card);
}
