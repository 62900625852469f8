// Test helpers: a fresh temporary directory per test, files written into it
// byte for byte, and what a child process left on its standard output.
#ifndef PENTAD_TESTS_TEMP_FILES_H
#define PENTAD_TESTS_TEMP_FILES_H

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

// A directory of its own for the running test, removed afterwards.
struct TempDir {
    std::filesystem::path path;

    TempDir()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string prefix = "pentad_" + std::string(test->test_suite_name()) + "_" + test->name() + "_";
        for (char& c : prefix)
            if (c == '/') c = '_';
        // On Windows a death test's child is a new process that runs the
        // test again up to its EXPECT_EXIT: it takes the directory its
        // parent made, named in the environment it inherited.
        const char* inherited = getenv("PENTAD_TEST_TEMP_DIR");
        if (inherited != nullptr && std::filesystem::path(inherited).filename().string().rfind(prefix, 0) == 0) {
            path = inherited;
            return;
        }
        path = std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        static std::string variable;  // putenv keeps the string itself
        variable = "PENTAD_TEST_TEMP_DIR=" + path.string();
        putenv(variable.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    // The full path of a file in the directory, as a plain string.
    std::string At(const std::string& name) const { return (path / name).string(); }

    // Writes the bytes to a file in the directory; returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        return WriteAt(path / name, bytes);
    }

    // Writes the bytes to the file, making its directories; returns its path.
    static std::string WriteAt(const std::filesystem::path& file, const std::string& bytes)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For the statement of EXPECT_EXIT: sends the child's standard output to
// the file, which the parent reads after the child has ended.
inline void RedirectStdout(const std::string& path)
{
    if (freopen(path.c_str(), "wb", stdout) == nullptr) abort();
}

// The lines joined with the given line end, each line ended by it.
inline std::string JoinLines(std::initializer_list<std::string> lines, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

#endif
