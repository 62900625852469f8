// Tests of scores.dat: the test's temporary directory as the working
// directory, and the file and table as the program writes and holds them.
#ifndef PENTAD_TESTS_SCORES_DIR_H
#define PENTAD_TESTS_SCORES_DIR_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/highscores.h"
#include "platform/platform.h"
#include "tests/unit/temp_files.h"

namespace scores_test {

// The file as the program writes it: a name line and a score line per
// row, each with the platform's line end.
inline std::string FileOf(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string bytes;
    for (const auto& [name, score] : rows)
        bytes += name + PlatformLineEnd() + score + PlatformLineEnd();
    return bytes;
}

inline HighScoreTable TableOf(const std::vector<HighScoreEntry>& rows)
{
    HighScoreTable table;
    for (size_t i = 0; i < rows.size() && i < 10; ++i) table.rows[i] = rows[i];
    return table;
}

}  // namespace scores_test

// The test's temporary directory as its working directory.
class ScoresDir : public ::testing::Test {
protected:
    void SetUp() override { temp.Enter(); }

    // The names of the files in the working directory, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp;
    const std::filesystem::path& dir = temp.path;
};

// Compares two tables row by row, naming the row that differs.
#define EXPECT_TABLE(expected, table)                                          \
    for (int row_ = 0; row_ < 10; ++row_) {                                    \
        SCOPED_TRACE("row " + std::to_string(row_ + 1));                       \
        EXPECT_EQ((expected).rows[row_].name, (table).rows[row_].name);        \
        EXPECT_EQ((expected).rows[row_].score, (table).rows[row_].score);      \
    }

#endif
