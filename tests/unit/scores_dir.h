// A fresh temporary working directory for tests of scores.dat, entered for
// the test and removed afterwards, with small helpers to write and read files.
#ifndef PENTAD_TESTS_SCORES_DIR_H
#define PENTAD_TESTS_SCORES_DIR_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/highscores.h"
#include "platform/platform.h"

namespace scores_test {

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

class ScoresDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device entropy;
        dir = std::filesystem::temp_directory_path() /
              ("pentad-scores-" + std::to_string(entropy()) + std::to_string(entropy()));
        std::filesystem::create_directory(dir);
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        std::filesystem::current_path(saved);
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    // The names of the files in the working directory, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
    std::filesystem::path saved;
};

// Compares two tables row by row, naming the row that differs.
#define EXPECT_TABLE(expected, table)                                          \
    for (int row_ = 0; row_ < 10; ++row_) {                                    \
        SCOPED_TRACE("row " + std::to_string(row_ + 1));                       \
        EXPECT_EQ((expected).rows[row_].name, (table).rows[row_].name);        \
        EXPECT_EQ((expected).rows[row_].score, (table).rows[row_].score);      \
    }

#endif
