// scores.dat where the file system refuses: a directory the run may not
// write to, a scores.dat made read-only, and a save whose writes fail.
#include "game/highscores.h"

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/scores_dir.h"

using namespace scores_test;

namespace {

using HighScoresRefused = ScoresDir;

const uid_t nobody = 65534;

// File modes do not bind root, so a test running as root goes on as nobody.
// Only ever called in a child process.
void DropRoot()
{
    if (geteuid() != 0) return;
    if (setgid(nobody) != 0 || setuid(nobody) != 0) {
        fprintf(stderr, "cannot become nobody\n");
        _exit(2);
    }
}

// Inserts a winning total in a child process; the child fails when the
// entry is not reported as it should be: as gone in exactly when it reached
// scores.dat, so that no caller is told of a high score the file lacks.
[[noreturn]] void InsertAndCheck(bool saved)
{
    HighScoreTable table;
    LoadHighScores(table);
    bool reported = InsertHighScore(table, {"New", 500});
    if (reported != saved || table.rows[0].name != "New" || table.rows[1].name != "Old") {
        fprintf(stderr, "entry %s\n", reported ? "reported although not saved" : "not reported");
        _exit(1);
    }
    _exit(0);
}

// The same as a run without write access.
void InsertAsUnprivilegedRun(bool saved)
{
    DropRoot();
    InsertAndCheck(saved);
}

const std::string oldFile = "Old\n40\nNo One!\n0\n";

}  // namespace

TEST_F(HighScoresRefused, UnwritableDirectoryKeepsTheOldFileAndReportsNoEntry)
{
    WriteWholeFile("scores.dat", oldFile);
    chmod("scores.dat", 0644);
    chmod(dir.c_str(), 0555);
    EXPECT_EXIT(InsertAsUnprivilegedRun(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(oldFile, ReadWholeFile("scores.dat"));
    EXPECT_EQ(std::vector<std::string>{"scores.dat"}, Files());
}

TEST_F(HighScoresRefused, ReadOnlyScoresDatIsLeftAsItIsAndNoEntryIsReported)
{
    WriteWholeFile("scores.dat", oldFile);
    chmod("scores.dat", 0444);
    // The directory stays writable, so only the file's own mode holds it.
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(dir.c_str(), nobody, nobody));
    }
    EXPECT_EXIT(InsertAsUnprivilegedRun(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(oldFile, ReadWholeFile("scores.dat"));
    // Nothing is made for a table that no save can write.
    EXPECT_EQ((std::vector<std::string>{"scores.dat"}), Files());
}

namespace {

// A run whose files may grow to a few bytes only, as on a full disk: every
// write of a whole table fails.
void InsertWithFilesCutShort()
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    InsertAndCheck(false);
}

}  // namespace

TEST_F(HighScoresRefused, FailedWritesNeverLeaveAHalfWrittenFileNorReportTheEntry)
{
    WriteWholeFile("scores.dat", oldFile);
    EXPECT_EXIT(InsertWithFilesCutShort(), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("scores.dat")));
    EXPECT_EQ(oldFile, ReadWholeFile("scores.dat"));
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock"}), Files());
}

namespace {

// The table after New 500 went in above oldFile's rows, as saved.
std::string NewAboveOld()
{
    std::string expected = FileOf({{"New", "500"}, {"Old", "40"}, {"No One!", "0"}});
    for (int i = 0; i < 7; ++i) expected += FileOf({{"", "0"}});
    return expected;
}

}  // namespace

TEST_F(HighScoresRefused, AWritableScoresDatInAFolderTheRunCannotWriteIsRewrittenInPlace)
{
    // The sysop's folder, and a table every node account may write. The old
    // file is longer than the new table: the rewrite cuts it to 20 lines.
    std::string longer = oldFile + std::string(16, '\n');
    for (int i = 0; i < 20; ++i) longer += "Lines past the twentieth\n1\n";
    WriteWholeFile("scores.dat", longer);
    chmod("scores.dat", 0666);
    chmod(dir.c_str(), 0755);
    EXPECT_EXIT(InsertAsUnprivilegedRun(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(NewAboveOld(), ReadWholeFile("scores.dat"));
    EXPECT_EQ(std::vector<std::string>{"scores.dat"}, Files());
}

TEST_F(HighScoresRefused, ALinkPlantedAtTheTemporaryNameIsNeverFollowed)
{
    // Another account points the temporary name at a file of its choosing.
    WriteWholeFile("scores.dat", oldFile);
    WriteWholeFile("victim", "keep me\n");
    ASSERT_EQ(0, symlink("victim", ScoreTempName("scores.dat").c_str()));
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_TRUE(InsertHighScore(table, {"New", 500}));
    EXPECT_EQ("keep me\n", ReadWholeFile("victim"));
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("scores.dat")));
    EXPECT_EQ(NewAboveOld(), ReadWholeFile("scores.dat"));
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock", "victim"}), Files());
}

namespace {

using HighScoresKept = ScoresDir;

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(HighScoresKept, AScoresDatThatIsALinkStaysOneAndTheTableItNamesIsSaved)
{
    // One table for several door folders: each folder's scores.dat links to it.
    std::filesystem::create_directory("shared");
    WriteWholeFile("shared/scores.dat", oldFile);
    ASSERT_EQ(0, symlink("shared/scores.dat", "scores.dat"));
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"New", 500}));

    EXPECT_TRUE(std::filesystem::is_symlink("scores.dat"));
    std::string expected = FileOf({{"New", "500"}, {"Old", "40"}, {"No One!", "0"}});
    for (int i = 0; i < 7; ++i) expected += FileOf({{"", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("shared/scores.dat"));
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "shared"}), Files());
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock"}), FilesIn("shared"));
}

TEST_F(HighScoresKept, TheLockFileTakesTheTablesPermissionsNotTheUmasks)
{
    // A node account with a strict umask makes the lock first; another
    // account of the group must still be able to open it.
    WriteWholeFile("scores.dat", oldFile);
    ASSERT_EQ(0, chmod("scores.dat", 0664));
    mode_t before = umask(077);
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_TRUE(InsertHighScore(table, {"New", 500}));
    umask(before);
    struct stat status;
    ASSERT_EQ(0, stat("scores.dat.lock", &status));
    EXPECT_EQ(0664u, status.st_mode & 0777u);
}

TEST_F(HighScoresKept, TheNewFileKeepsTheOldOnesOwnerAndGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "not root: only root may give a file to another owner";
    WriteWholeFile("scores.dat", oldFile);
    ASSERT_EQ(0, chown("scores.dat", nobody, nobody));
    ASSERT_EQ(0, chmod("scores.dat", 0640));
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_TRUE(InsertHighScore(table, {"New", 500}));
    struct stat status;
    ASSERT_EQ(0, stat("scores.dat", &status));
    EXPECT_EQ(nobody, status.st_uid);
    EXPECT_EQ(static_cast<gid_t>(nobody), status.st_gid);
    EXPECT_EQ(0640u, status.st_mode & 0777u);
    EXPECT_EQ(NewAboveOld(), ReadWholeFile("scores.dat"));
}

TEST_F(HighScoresKept, TheNewFileHasTheOldOnesPermissions)
{
    // Writable for the group of node accounts, which a fresh file under the
    // usual umask would not be.
    WriteWholeFile("scores.dat", oldFile);
    ASSERT_EQ(0, chmod("scores.dat", 0664));
    mode_t before = umask(022);
    HighScoreTable table;
    LoadHighScores(table);
    EXPECT_TRUE(InsertHighScore(table, {"New", 500}));
    umask(before);
    struct stat status;
    ASSERT_EQ(0, stat("scores.dat", &status));
    EXPECT_EQ(0664u, status.st_mode & 0777u);
    EXPECT_EQ("New", table.rows[0].name);
    HighScoreTable reloaded;
    LoadHighScores(reloaded);
    EXPECT_EQ("New", reloaded.rows[0].name);
}

TEST_F(HighScoresKept, ALinkToATableNotMadeYetStaysALinkAndTheFirstSaveMakesTheTable)
{
    std::filesystem::create_directory("shared");
    ASSERT_EQ(0, symlink("shared/scores.dat", "scores.dat"));
    HighScoreTable table;
    LoadHighScores(table);
    ASSERT_TRUE(InsertHighScore(table, {"New", 500}));

    EXPECT_TRUE(std::filesystem::is_symlink("scores.dat"));
    std::string expected = FileOf({{"New", "500"}});
    for (int i = 0; i < 9; ++i) expected += FileOf({{"No One!", "0"}});
    EXPECT_EQ(expected, ReadWholeFile("shared/scores.dat"));
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "shared"}), Files());
    EXPECT_EQ((std::vector<std::string>{"scores.dat", "scores.dat.lock"}), FilesIn("shared"));
}
