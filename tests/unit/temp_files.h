// Test helpers: a fresh temporary directory per test (the working
// directory while it lives, if asked), files written and read byte for
// byte, and what a child process left on its standard output.
#ifndef PENTAD_TESTS_TEMP_FILES_H
#define PENTAD_TESTS_TEMP_FILES_H

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include <gtest/gtest.h>

// A directory of its own for the running test, removed afterwards. The name
// is the same in a death test's child (which on Windows runs the test again
// from the start in a new process) and differs between build directories,
// whose test runs may overlap.
struct TempDir {
    std::filesystem::path path;

    TempDir()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        size_t build = std::hash<std::string>{}(std::filesystem::current_path().string());
        std::string name = "pentad_" + std::to_string(build) + "_" + test->test_suite_name() + "_" + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path = std::filesystem::temp_directory_path() / name;
        // In a death test's child on Windows the directory may be the
        // parent's working directory, which cannot be removed: it is then
        // emptied as far as it can be, and used.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!left.empty()) std::filesystem::current_path(left, ignored);
        // A test may have taken the write permission away from it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Makes the directory the working directory until the object goes.
    void Enter()
    {
        if (left.empty()) left = std::filesystem::current_path();
        std::filesystem::current_path(path);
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
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path left;  // the working directory before Enter
};

// Writes the bytes to the file at path (relative to the working directory).
inline std::string WriteWholeFile(const std::string& path, const std::string& bytes)
{
    return TempDir::WriteAt(path, bytes);
}

// The file's bytes; empty when it cannot be read.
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
