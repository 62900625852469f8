// Line and number reading of the dropfiles and the high-score file.
#include "door/textfile.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/unit/temp_files.h"

namespace {

// The first count lines that ReadTextLine gives for a file of these bytes.
std::vector<std::string> ReadLines(const std::string& bytes, int count)
{
    // The directory is named after the running test, so repeated calls in one test use the same
    // path; this works because each object is gone before the next is made.
    TempDir dir;
    FILE* file = PlatformOpenRead(dir.Write("lines.txt", bytes));
    // Not ASSERT_NE, which needs a function returning void: the failure is recorded, and the null
    // check below returns an empty list.
    EXPECT_NE(nullptr, file);
    std::vector<std::string> lines;
    if (file == nullptr) return lines;
    for (int i = 0; i < count; ++i) lines.push_back(ReadTextLine(file));
    fclose(file);
    return lines;
}

struct LineCase {
    const char* name;
    // A std::string, so that a case can hold zero bytes by giving its length, as the six bytes of
    // "NUL bytes kept" do.
    std::string bytes;
    std::vector<std::string> lines;  // what the reads give, past the end included
};

}  // namespace

TEST(ReadTextLine, SplitsAtLineFeedAndDropsOneCarriageReturn)
{
    // In "a\r\r\nb\rc\n" only the second CR goes, leaving "a\r", and the CR inside "b\rc" stays.
    // "\n\r\n\n" holds three line ends: three empty lines, then two reads past the end, which look
    // just the same.
    const LineCase cases[] = {
        {"LF ends", "one\ntwo\n", {"one", "two", "", ""}},
        {"CR LF ends", "one\r\ntwo\r\n", {"one", "two", "", ""}},
        {"last line without end", "one\ntwo", {"one", "two", ""}},
        {"only the CR right before LF", "a\r\r\nb\rc\n", {"a\r", "b\rc", ""}},
        {"CR at the very end stays", "x\r", {"x\r", ""}},
        {"blanks stay", "  lead\ntrail  \n", {"  lead", "trail  ", ""}},
        {"only line ends", "\n\r\n\n", {"", "", "", "", ""}},
        {"empty file", "", {"", "", ""}},
        {"NUL bytes kept", std::string("a\0b\n\0\n", 6), {std::string("a\0b", 3), std::string(1, '\0'), ""}},
        {"high bytes", "\xff\xfe\x1a\n", {"\xff\xfe\x1a", ""}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of expected lines is also the number of reads, so the closing "" of a case is
        // what tests reading past the end.
        EXPECT_EQ(c.lines, ReadLines(c.bytes, static_cast<int>(c.lines.size())));
    }
}

TEST(ReadTextLine, ReadsALineOfTenMegabytesWhole)
{
    std::string longLine(10 * 1024 * 1024, 'x');
    // A zero byte inside the line catches a reader that measures it as a C string, which would
    // stop after 12345 bytes.
    longLine[12345] = '\0';
    std::vector<std::string> lines = ReadLines(longLine + "\r\nnext", 3);
    // Fatal, because the lines are indexed next and ReadLines returns none when the file does not
    // open.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(longLine.size(), lines[0].size());
    EXPECT_TRUE(lines[0] == longLine);  // not EXPECT_EQ: a failure would print 10 MB
    EXPECT_EQ("next", lines[1]);
    EXPECT_EQ("", lines[2]);
}

namespace {

struct NumberCase {
    std::string line;
    int multiplier;
    intptr_t value;
};

// On the 32-bit targets a value beyond 32 bits is clamped; on x86-64 it is exact.
intptr_t Wide(int64_t value)
{
    // Compared as 64-bit values before the cast, which would otherwise cut bits off: with a 32-bit
    // intptr_t, 2147483648 becomes 2147483647.
    if (value > INTPTR_MAX) return INTPTR_MAX;
    if (value < INTPTR_MIN) return INTPTR_MIN;
    return static_cast<intptr_t>(value);
}

}  // namespace

TEST(ReadTextNumber, ReadsTheNumberAtTheStartOfTheLine)
{
    // The number ends at the first character that cannot belong to it: "1,000" gives 1 and "&o78"
    // gives 7, as 8 is no octal digit. An exponent without digits is dropped, so "1e" is 1. "&17"
    // without a letter is octal, 15. "25e-1" is 2.5, which rounds to the even 2.
    const NumberCase cases[] = {
        {"42", 1, 42},
        {"  30", 1, 30},
        {"", 1, 0},
        {"   ", 1, 0},
        {"abc", 1, 0},
        {"60 min", 1, 60},
        {"\t5", 1, 0},  // only spaces are blanks
        {"-7", 1, -7},
        {"+7", 1, 7},
        {"- 7", 1, 0},
        {"12abc", 1, 12},
        {"1,000", 1, 1},
        {".5", 60, 30},
        {"7.", 1, 7},
        {"1e3", 1, 1000},
        {"1E3", 1, 1000},
        {"1D2", 1, 100},
        {"1d2", 1, 100},
        {"25e-1", 1, 2},
        {"1e+2", 1, 100},
        {"1e", 1, 1},
        {"1ex", 1, 1},
        {"2.5e", 1, 2},
        {"&H10", 1, 16},
        {"&hff", 1, 255},
        {"&HfFz9", 1, 255},
        {"&b101", 1, 5},
        {"&B1012", 1, 5},
        {"&O17", 1, 15},
        {"&o78", 1, 7},
        {"&17", 1, 15},
        {"&9", 1, 0},
        {"&", 1, 0},
        {"&H", 1, 0},
        {" &H10", 1, 16},
        {"&H-1", 1, 0},
        {"0x10", 1, 0},
        {"0X1F", 1, 0},
        {"0", 1, 0},
        {"007", 1, 7},
        {"&H10", 60, 960},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.value, ReadTextNumber(c.line, c.multiplier));
    }
}

TEST(ReadTextNumber, MultipliesBeforeRoundingHalfToEven)
{
    // Rounding first would turn "0.5" x 60 into 0 instead of 30. The decimal halves are exact:
    // 0.075 x 60 is 4.5 and goes to 4, while 0.525 x 60 is 31.5 and goes to 32.
    const NumberCase cases[] = {
        {"2.5", 1, 2},      {"3.5", 1, 4},     {"-2.5", 1, -2},    {"-3.5", 1, -4},
        {"0.5", 1, 0},      {"1.5", 1, 2},     {"2.4", 1, 2},      {"2.6", 1, 3},
        {"-2.6", 1, -3},    {"0.5", 60, 30},   {"1.25", 60, 75},   {"15", 60, 900},
        {"60 min", 60, 3600}, {"0.01", 60, 1},   {"-0.5", 60, -30},
        // Halfway only in decimal: a binary product lands on either side.
        {"0.025", 60, 2},   {"0.075", 60, 4},  {"0.525", 60, 32},  {"1.025", 60, 62},
        {"-0.525", 60, -32}, {"0.175", 60, 10},
        // Digits far past the point still decide.
        {"0.5000000000000000000001", 1, 1}, {"2.50000000000000000001", 1, 3},
        {"0.4999999999999999999999", 1, 0}, {"0.0083333333333333333333", 60, 0},
        {"-.5", 60, -30},   {"5.", 60, 300},   {"1d-1", 60, 6},    {"1E+2", 60, 6000},
        {"  -0", 60, 0},    {"-", 1, 0},       {"+", 1, 0},        {".", 1, 0},
    };
    for (const NumberCase& c : cases) {
        // The multiplier is part of the trace because "0.5" occurs with both 1 and 60.
        SCOPED_TRACE(c.line + " x " + std::to_string(c.multiplier));
        EXPECT_EQ(c.value, ReadTextNumber(c.line, c.multiplier));
    }
}

TEST(ReadTextNumber, KeepsWordSizedIntegersExactAndClampsTheRest)
{
    const std::string tenMegabytesOfNines(10 * 1024 * 1024, '9');
    // 153722867280912930 x 60 is 9223372036854775800, 7 below the 64-bit maximum; one more in the
    // line passes it and is clamped. "&H8000000000000000" is 2^63 and must clamp, not wrap to a
    // negative number. The last case has 100000 zeros undone by its exponent, so neither part may
    // be clamped by itself.
    const NumberCase cases[] = {
        {"2147483647", 1, 2147483647},
        {"2147483648", 1, Wide(2147483648)},
        {"-2147483649", 1, Wide(-2147483649)},
        {"9007199254740993", 1, Wide(9007199254740993)},  // 2^53 + 1: not exact in a double
        {"-9007199254740993", 1, Wide(-9007199254740993)},
        {"9223372036854775807", 1, INTPTR_MAX},
        {"-9223372036854775808", 1, INTPTR_MIN},
        {"9223372036854775808", 1, INTPTR_MAX},
        {"99999999999999999999999", 1, INTPTR_MAX},
        {"-99999999999999999999999", 1, INTPTR_MIN},
        {"153722867280912930", 60, Wide(9223372036854775800)},
        {"153722867280912931", 60, INTPTR_MAX},
        {"1e18", 1, Wide(1000000000000000000)},
        {"1e400", 1, INTPTR_MAX},
        {"-1e99999999999999999999", 1, INTPTR_MIN},
        {"1e-99999999999999999999", 1, 0},
        {"0e99999", 1, 0},
        {"&H7FFFFFFF", 1, 2147483647},
        {"&H7FFFFFFFFFFFFFFF", 1, INTPTR_MAX},
        {"&H8000000000000000", 1, INTPTR_MAX},
        {"&H" + std::string(100000, 'F'), 1, INTPTR_MAX},
        {"&B" + std::string(200, '1'), 1, INTPTR_MAX},
        {tenMegabytesOfNines, 1, INTPTR_MAX},
        {"0." + std::string(100000, '0') + "1", 1, 0},
        {"1" + std::string(100000, '0') + "e-100000", 1, 1},
    };
    for (const NumberCase& c : cases) {
        // Cut to 40 characters so that a failure does not print the ten-megabyte line.
        SCOPED_TRACE(c.line.substr(0, 40));
        EXPECT_EQ(c.value, ReadTextNumber(c.line, c.multiplier));
    }
}
