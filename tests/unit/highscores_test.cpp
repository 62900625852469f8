// The high-score table and scores.dat as a sysop finds them: what a file
// reads as, where a new total goes, and what the file holds afterwards.
#include "game/highscores.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/scores_dir.h"

using namespace scores_test;

namespace {

using HighScores = ScoresDir;

const HighScoreEntry noOne = {"No One!", 0};

HighScoreTable Defaults()
{
    return TableOf(std::vector<HighScoreEntry>(10, noOne));
}

}  // namespace

TEST_F(HighScores, MissingFileGivesTenDefaultRowsAndCreatesNothing)
{
    // The table starts with a row of its own, so the test fails if loading leaves old contents in
    // place when there is no file.
    HighScoreTable table = TableOf({{"stale", 99}});
    LoadHighScores(table);
    EXPECT_TABLE(Defaults(), table);
    // Nothing at all may appear, which covers the lock file as well as scores.dat: looking at the
    // scores does not write to the folder.
    EXPECT_TRUE(Files().empty());
}

TEST_F(HighScores, DirectoryNamedScoresDatReadsAsMissing)
{
    // On Linux fopen can open a directory for reading, and only the read itself fails. A
    // successful open is therefore no proof of a file, and the result must still be the default
    // rows, not ten empty ones.
    std::filesystem::create_directory("scores.dat");
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_TABLE(Defaults(), table);
}

namespace {

using namespace std::string_literals;

struct LoadCase {
    const char* name;
    // A std::string, not a C string, because one case has NUL bytes in the file; its literals
    // carry the s suffix so that their full length is kept.
    std::string file;
    std::vector<HighScoreEntry> rows;  // rows not given are empty with score 0
};

// Too large for a 64-bit integer, so it is out of range for the score type on 32-bit and 64-bit
// targets alike.
const std::string bigNumber = "99999999999999999999999999";

// Names are taken byte for byte apart from the line end, while scores are read as leading numbers.
// "42 points" gives 42, "1e3" gives 1000, and halves go to the even number: 12.5 to 12, 13.5 to
// 14, -2.5 to -2. "&H10" is hexadecimal 16, but "0x10" stops at the x and gives 0. Rows are not
// sorted on loading.
const LoadCase loadCases[] = {
    {"LF lines", "Ann\n30\nBob\n20\n", {{"Ann", 30}, {"Bob", 20}}},
    {"CR LF lines", "Ann\r\n30\r\nBob\r\n20\r\n", {{"Ann", 30}, {"Bob", 20}}},
    {"last line without line end", "Ann\n30\nBob\n20", {{"Ann", 30}, {"Bob", 20}}},
    {"three lines", "Ann\n30\nBob\n", {{"Ann", 30}, {"Bob", 0}}},
    {"only line ends", "\n\n\n\n\n", {}},
    {"unsorted rows keep their order", "Low\n5\nHigh\n500\nMid\n50\n", {{"Low", 5}, {"High", 500}, {"Mid", 50}}},
    {"names unchanged", "  A`red`b \n1\n", {{"  A`red`b ", 1}}},
    {"NUL and high bytes kept in names", "A\0B\xff\r\n7\n\0\n\0 12\n"s, {{"A\0B\xff"s, 7}, {"\0"s, 0}}},
    {"score forms",
     "a\n  42\nb\n42 points\nc\n1e3\nd\n12.5\ne\n13.5\nf\n-2.5\ng\n&H10\nh\n0x10\ni\n\nj\nlots\n",
     {{"a", 42}, {"b", 42}, {"c", 1000}, {"d", 12}, {"e", 14}, {"f", -2}, {"g", 16}, {"h", 0}, {"i", 0}, {"j", 0}}},
    {"scores beyond the integer type are clamped", "Big\n" + bigNumber + "\nSmall\n-" + bigNumber + "\n",
     {{"Big", INTPTR_MAX}, {"Small", INTPTR_MIN}}},
};

}  // namespace

TEST_F(HighScores, LoadReadsTenRowsInFileOrder)
{
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile("scores.dat", c.file);
        // Rows that an existing file lacks are expected as empty with score 0. The "No One!" rows
        // belong to a missing file only, so Defaults() would be wrong here.
        HighScoreTable expected = TableOf(std::vector<HighScoreEntry>(10, HighScoreEntry{"", 0}));
        for (size_t i = 0; i < c.rows.size(); ++i) expected.rows[i] = c.rows[i];
        HighScoreTable table;
        LoadHighScores(table);
        EXPECT_TABLE(expected, table);
    }
}

TEST_F(HighScores, LinesAfterTheTwentiethAreNotRead)
{
    std::string file;
    // Twelve pairs make 24 lines, from P1 with 99 to P12 with 88. Ten rows use up 20 lines, so the
    // last one read is P10 with 100 - 10 = 90.
    for (int i = 1; i <= 12; ++i) file += "P" + std::to_string(i) + "\n" + std::to_string(100 - i) + "\n";
    WriteWholeFile("scores.dat", file);
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_EQ("P10", table.rows[9].name);
    EXPECT_EQ(90, table.rows[9].score);

    ASSERT_TRUE(InsertHighScore(table, {"New", 95}));
    std::string expected;
    // New takes row 6, P6 to P9 move down one, and P10 drops out. P11 and P12 were never in the
    // table, so the save removes them from the file as well.
    for (int i = 1; i <= 9; ++i) {
        expected += FileOf({{"P" + std::to_string(i), std::to_string(100 - i)}});
        if (i == 5) expected += FileOf({{"New", "95"}});  // below P5's equal 95
    }
    EXPECT_EQ(expected, ReadWholeFile("scores.dat"));
}

namespace {

struct InsertCase {
    const char* name;
    std::vector<HighScoreEntry> before;  // missing rows are defaults
    HighScoreEntry entry;
    bool wentIn;
    std::vector<HighScoreEntry> after;
};

// Ten full rows in steps of ten, so each case can pick a score above, between or equal to known
// rows, and a row that drops out is visible.
const std::vector<HighScoreEntry> tens = {
    {"A", 100}, {"B", 90}, {"C", 80}, {"D", 70}, {"E", 60},
    {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}, {"J", 10}};

// The search runs from the top and stops at the first row with a lower score, even in an unsorted
// table: 45 passes A's 50, stops at B's 10 and takes row 2, although C below has 90. An equal row
// is not lower, so 60 goes under E, and 10 against J's 10 finds no place. The case with the two
// extreme scores needs a true comparison, since their difference does not fit the type.
const InsertCase insertCases[] = {
    {"beats row 1: all move down, row 10 drops", tens, {"N", 101}, true,
     {{"N", 101}, {"A", 100}, {"B", 90}, {"C", 80}, {"D", 70}, {"E", 60}, {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}}},
    {"equal score goes below the older entry", tens, {"N", 60}, true,
     {{"A", 100}, {"B", 90}, {"C", 80}, {"D", 70}, {"E", 60}, {"N", 60}, {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}}},
    {"equal to row 10 does not go in", tens, {"N", 10}, false, tens},
    {"below row 10 does not go in", tens, {"N", -5}, false, tens},
    {"just above row 10 replaces it", tens, {"N", 11}, true,
     {{"A", 100}, {"B", 90}, {"C", 80}, {"D", 70}, {"E", 60}, {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}, {"N", 11}}},
    {"unsorted: above the first lower row from the top",
     {{"A", 50}, {"B", 10}, {"C", 90}, {"D", 40}, {"E", 60}, {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}, {"J", 10}},
     {"N", 45}, true,
     {{"A", 50}, {"N", 45}, {"B", 10}, {"C", 90}, {"D", 40}, {"E", 60}, {"F", 50}, {"G", 40}, {"H", 30}, {"I", 20}}},
    {"the largest score beats the smallest", {{"Min", INTPTR_MIN}}, {"Max", INTPTR_MAX}, true,
     {{"Max", INTPTR_MAX}, {"Min", INTPTR_MIN}, noOne, noOne, noOne, noOne, noOne, noOne, noOne, noOne}},
};

}  // namespace

TEST_F(HighScores, InsertPutsTheEntryAboveTheFirstLowerRow)
{
    for (const InsertCase& c : insertCases) {
        SCOPED_TRACE(c.name);
        std::vector<HighScoreEntry> before = c.before;
        // Short lists are filled up with default rows before the file is written, so the file has
        // all ten and none reads back as an empty row.
        before.resize(10, noOne);
        std::vector<HighScoreEntry> after = c.after;
        after.resize(10, noOne);
        std::string file;
        for (const HighScoreEntry& row : before) file += FileOf({{row.name, std::to_string(row.score)}});
        WriteWholeFile("scores.dat", file);

        HighScoreTable table;
        LoadHighScores(table);
        EXPECT_EQ(c.wentIn, InsertHighScore(table, c.entry));
        EXPECT_TABLE(TableOf(after), table);

        // A second load checks what was saved apart from the table in memory, as InsertHighScore
        // has to bring both to the same state.
        HighScoreTable reloaded;
        LoadHighScores(reloaded);
        EXPECT_TABLE(TableOf(after), reloaded);
        if (!c.wentIn) {
            // Compared as bytes, since a reload would not notice a file rewritten with other line
            // ends or number forms.
            EXPECT_EQ(file, ReadWholeFile("scores.dat"));
        }
    }
}

TEST_F(HighScores, FirstGameCreatesTheFileWithNineDefaultRows)
{
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"DiceFan", 187}));
    std::string expected = FileOf({{"DiceFan", "187"}});
    // Nine, not ten: the new entry takes row 1 and pushes the tenth default row out.
    for (int i = 0; i < 9; ++i) expected += FileOf({{"No One!", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("scores.dat"));
}

TEST_F(HighScores, TotalOfZeroOnDefaultsCreatesNoFile)
{
    HighScoreTable table;
    LoadHighScores(table);
    // 0 is not above the default rows' 0, so the entry finds no place and there is nothing to
    // save.
    EXPECT_FALSE(InsertHighScore(table, {"DiceFan", 0}));
    EXPECT_FALSE(std::filesystem::exists("scores.dat"));
}

namespace {

struct NotInCase {
    const char* name;
    // Only whether this is null matters to the test; the bytes it writes come from loaded, filled
    // up to ten rows.
    const char* file;  // scores.dat before, or nullptr for none
    std::vector<HighScoreEntry> loaded;  // the table as this run's title screen loaded it
    HighScoreEntry entry;
};

const NotInCase notInCases[] = {
    {"no file, total 0", nullptr, {}, {"N", 0}},
    {"no file, a negative total", nullptr, {}, {"N", -3}},
    {"equal to row 10", "", tens, {"N", 10}},
    {"below row 10", "", tens, {"N", 9}},
};

}  // namespace

TEST_F(HighScores, ATotalThatDoesNotGoInLeavesTheFolderAsItWas)
{
    for (const NotInCase& c : notInCases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so what an earlier one left must go first. remove_all does
        // not fail when the name is missing.
        std::filesystem::remove_all("scores.dat");
        std::filesystem::remove_all("scores.dat.lock");
        std::string file;
        std::vector<HighScoreEntry> loaded = c.loaded;
        loaded.resize(10, noOne);
        for (const HighScoreEntry& row : loaded) file += FileOf({{row.name, std::to_string(row.score)}});
        if (c.file != nullptr) WriteWholeFile("scores.dat", file);
        std::vector<std::string> before = Files();

        HighScoreTable table;
        LoadHighScores(table);
        EXPECT_FALSE(InsertHighScore(table, c.entry));
        // The list of names must match as well as the contents: a total that does not go in may
        // not leave a lock or temporary file behind.
        EXPECT_EQ(before, Files());
        if (c.file != nullptr) {
            EXPECT_EQ(file, ReadWholeFile("scores.dat"));
        }
    }
}

TEST_F(HighScores, ATemporaryFileLeftByASaveCutShortIsCleared)
{
    WriteWholeFile("scores.dat", FileOf({{"Old", "7"}}));
    // Stands for a save that stopped halfway. The next save must get past it, and neither the file
    // nor its text may remain afterwards.
    WriteWholeFile(ScoreTempName("scores.dat"), "Half a tab");
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"New", 8}));
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock"}), Files());
    std::string expected = FileOf({{"New", "8"}, {"Old", "7"}});
    // The old file had one row, so the other nine load as empty ones. New goes above Old and the
    // last empty row drops out, which leaves eight.
    for (int i = 0; i < 8; ++i) expected += FileOf({{"", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("scores.dat"));
}

TEST_F(HighScores, InsertGoesIntoTheFileAsItIsNowNotAsItWasLoaded)
{
    // Another node saved Other after this run's title screen loaded defaults.
    HighScoreTable table;
    // This load has to come before the write below, so that the table in memory is out of date
    // when the insert begins.
    LoadHighScores(table);
    WriteWholeFile("scores.dat", FileOf({{"Other", "300"}, {"Second", "200"}}));

    ASSERT_TRUE(InsertHighScore(table, {"Mine", 250}));
    // Mine goes between 300 and 200 as the file has them. An insert into the loaded defaults would
    // have put it in row 1 and lost Other and Second on saving. The empty rows are spelled out
    // because TableOf fills what is not given with defaults, while the file's missing rows load as
    // empty.
    HighScoreTable expected = TableOf({{"Other", 300}, {"Mine", 250}, {"Second", 200}, {"", 0}, {"", 0},
                                       {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}});
    EXPECT_TABLE(expected, table);
    HighScoreTable reloaded;
    LoadHighScores(reloaded);
    EXPECT_TABLE(expected, reloaded);
}

TEST_F(HighScores, ShortFileIsSavedAsTwentyLines)
{
    // Bob has no score line and so gets 0, which is why Cy with 5 goes above him. Three rows and
    // seven empty ones make the twenty lines.
    WriteWholeFile("scores.dat", "Ann\r\n30\r\nBob\r\n");
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"Cy", 5}));
    std::string expected = FileOf({{"Ann", "30"}, {"Cy", "5"}, {"Bob", "0"}});
    for (int i = 0; i < 7; ++i) expected += FileOf({{"", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("scores.dat"));
}

TEST_F(HighScores, ExtremeScoresSurviveARoundTrip)
{
    // Saved without an insert, so the rows keep this order: Neg stays below Min although -1 is the
    // higher score. The seven rows not given are the default ones.
    HighScoreTable table = TableOf({{"Max", INTPTR_MAX}, {"Min", INTPTR_MIN}, {"Neg", -1}});
    SaveHighScores(table);
    std::string expected = FileOf({{"Max", std::to_string(INTPTR_MAX)}, {"Min", std::to_string(INTPTR_MIN)},
                                   {"Neg", "-1"}});
    for (int i = 0; i < 7; ++i) expected += FileOf({{"No One!", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("scores.dat"));
    HighScoreTable reloaded;
    LoadHighScores(reloaded);
    EXPECT_TABLE(table, reloaded);
}

TEST_F(HighScores, SaveLeavesOnlyTheFileAndItsLockBehind)
{
    WriteWholeFile("scores.dat", FileOf({{"Old", "7"}}));
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"New", 8}));
    // The lock file stays after the save, but no temporary file does.
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock"}), Files());
}

// The platform's building blocks of the save, on every target.
TEST_F(HighScores, TheSavesTemporaryFileIsOnlyEverMadeAfresh)
{
    WriteWholeFile("scores.dat.tmp", "another run's");
    // Creation must fail when the name is taken, without emptying the file, so two runs that
    // choose the same name cannot write over each other.
    EXPECT_EQ(nullptr, PlatformCreateNewFile("scores.dat.tmp"));
    EXPECT_EQ("another run's", ReadWholeFile("scores.dat.tmp"));

    FILE* fresh = PlatformCreateNewFile("fresh");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(4u, fwrite("new\n", 1, 4, fresh));
    // Written bytes may sit in the stream's buffer until the close, so a failed write can first
    // show in the result of fclose.
    EXPECT_EQ(0, fclose(fresh));
    EXPECT_EQ("new\n", ReadWholeFile("fresh"));
}

TEST_F(HighScores, ARewriteInPlaceLeavesExactlyTheNewBytes)
{
    const std::string shorter = FileOf({{"A", "1"}}), longer = FileOf({{"A much longer name", "123456"}});
    // Both directions are needed: going from the longer text to the shorter shows whether the old
    // tail is cut off, and the other way whether the file grows.
    for (const auto& [before, after] : {std::pair{longer, shorter}, std::pair{shorter, longer}}) {
        WriteWholeFile("scores.dat", before);
        EXPECT_TRUE(PlatformRewriteFile("scores.dat", after));
        EXPECT_EQ(after, ReadWholeFile("scores.dat"));
    }
    // A rewrite works on an existing file only; for a missing one it reports failure and must not
    // create it.
    EXPECT_FALSE(PlatformRewriteFile("missing", shorter));
    EXPECT_FALSE(std::filesystem::exists("missing"));
}
