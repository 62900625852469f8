// The title and game-over screens as the caller meets them, over a socket
// pair, in a temporary working directory that holds the art and scores.dat.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "door_fixture.h"
#include "game/screens.h"

// These must stay string literals: the expected screens are built by placing them next to other
// literals, which the compiler joins.
#define BWHITE ESC "[1;37m"
#define BYELLOW ESC "[1;33m"
#define BGREEN ESC "[1;32m"
#define BRED ESC "[1;31m"
#define CLEAR ESC "[2J" ESC "[1;1H"

namespace {

// The column comes first here but the row comes first in the sequence: At(50, 6) gives ESC[6;50H.
std::string At(int column, int row)
{
    return ESC "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

class ScreensTest : public DoorTest {
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        // The tests and the screens use bare names such as scores.dat, so the working directory
        // must be the temporary one before any file is touched.
        temp.Enter();
        // The name that a new high score is expected to be stored under.
        doorSession.userAlias = "DiceFan";
    }
    static void Write(const std::string& name, const std::string& bytes) { WriteWholeFile(name, bytes); }
    static std::string Read(const std::string& name)
    {
        // Keeps a file that was never written apart from one written empty.
        return std::filesystem::exists(name) ? ReadWholeFile(name) : "(none)";
    }
};

// Rank n goes on screen row n + 5, so the ten ranks fill rows 6 to 15. Each field is placed by its
// own cursor move, with no padding between them.
std::string BoardRow(int n, const std::string& name, const std::string& score)
{
    return At(50, n + 5) + BYELLOW + std::to_string(n) + At(53, n + 5) + BWHITE + name +
           At(70, n + 5) + BGREEN + score;
}

}  // namespace

TEST_F(ScreensTest, TitleDrawsTheBoardOverTheArtAndWaitsForOne)
{
    Write("menu.ans", "MENU\n");
    // The table passed in is still untouched, so the rows shown can only come from this file. 12.5
    // is shown as 12, and ranks 3 to 10 get an empty name and 0, not the "No One!" of a missing
    // file.
    Write("scores.dat", "DiceFan\n187\nNightOwl\n12.5\n");  // short: empty names below
    Type("x\r2Z1");  // only 1 (or Q) is a choice; the others change nothing
    HighScoreTable table;
    std::string shown = Locally([&] { ShowTitleScreen(table); });
    std::string expected = CLEAR "MENU" CRLF + BoardRow(1, "DiceFan", "187") +
                           BoardRow(2, "NightOwl", "12");
    for (int n = 3; n <= 10; ++n) expected += BoardRow(n, "", "0");
    EXPECT_EQ(expected, Received());
    EXPECT_EQ(expected, shown);
    EXPECT_EQ("", TakeWaitingBytes(door));  // it returned at the 1, the last key
}

TEST_F(ScreensTest, TitleWithoutScoresShowsTheDefaultRows)
{
    Type("1");
    HighScoreTable table;
    Locally([&] { ShowTitleScreen(table); });
    std::string expected = CLEAR;  // no menu.ans: nothing but the board
    for (int n = 1; n <= 10; ++n) expected += BoardRow(n, "No One!", "0");
    EXPECT_EQ(expected, Received());
}

TEST_F(ScreensTest, QuitOnTheTitleEndsTheRunWithNothingMore)
{
    // Typed ahead, so the keys already wait in the socket when the exit test's child process
    // starts.
    Type("qQ");
    HighScoreTable table;
    std::string expected = CLEAR;
    for (int n = 1; n <= 10; ++n) expected += BoardRow(n, "No One!", "0");
    // Status 3: the caller was sent something else.
    EXPECT_EXIT(
        {
            ExpectSentAtTheEnd(expected);
            Locally([&] { ShowTitleScreen(table); });
            exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The expected file holds the new row on top and nine default rows, the tenth having dropped out.
// The default rows are equally long, so nine tenths of the bytes are exactly nine rows: 90 of 100
// with a one-byte line end.
TEST_F(ScreensTest, GameOverOffersTheTotalToTheTable)
{
    const std::string defaults = [] {
        std::string rows;
        for (int n = 0; n < 10; ++n) rows += std::string("No One!") + PlatformLineEnd() + "0" + PlatformLineEnd();
        return rows;
    }();
    struct Case {
        const char* name;
        int total;
        bool highScore;
        std::string fileAfter;
    } cases[] = {
        {"a first score goes in", 68, true,
         std::string("DiceFan") + PlatformLineEnd() + "68" + PlatformLineEnd() +
             defaults.substr(0, defaults.size() / 10 * 9)},
        {"a total of 0 does not", 0, false, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file; otherwise the 68 saved by the first would still be
        // there when the second expects "(none)".
        unlink("scores.dat");
        HighScoreTable table;
        // With no file this fills in the default rows, which the total is then ranked against. A
        // total of 0 does not beat their 0, so nothing is saved.
        LoadHighScores(table);
        Type("Q");  // any key ends the wait, Q included
        Locally([&] { ShowGameOver(c.total, table); });
        std::string expected = At(10, 18) + BRED "GAME OVER! " BWHITE " You scored: " +
                               std::to_string(c.total);
        // No colour code comes before this text because the bright white set for the score is
        // still in force.
        if (c.highScore) expected += At(10, 19) + "You got a high score!";
        EXPECT_EQ(expected, Received());
        EXPECT_EQ(c.fileAfter, Read("scores.dat"));
    }
}
