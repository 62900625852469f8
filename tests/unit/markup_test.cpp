// Colour markup expansion and ReplaceAll: pure text in, text out.
#include "door/markup.h"

#include <gtest/gtest.h>

#define ESC "\x1b"

TEST(ReplaceAll, LeftToRightWithoutOverlapNorSearchingTheReplacement)
{
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},              // no overlap
        {"abab", "ab", "abab", "abababab"},    // the replacement is not searched again
        {"xax", "a", "", "xx"},                // removal
        {"abc", "", "z", "abc"},               // an empty pattern changes nothing
        {"", "a", "b", ""},
        {"ab", "abc", "z", "ab"},              // pattern longer than the text
        {"a-a-a", "a", "aa", "aa-aa-aa"},
        {"ab", "ab", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern + " / " + c.replacement);
        std::string text = c.text;
        EXPECT_EQ(c.result, ReplaceAll(text, c.pattern, c.replacement));
        EXPECT_EQ(c.text, text);
    }
}

TEST(Markup, ExpandsTheSixteenWordsAndNothingElse)
{
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"`red`Hi", ESC "[0;31mHi"},
        {"``red``", "`" ESC "[0;31m`"},
        {"`red``red`", ESC "[0;31m" ESC "[0;31m"},
        {"`red`red`", ESC "[0;31mred`"},
        {"`Red` `orange` `bright  red` `red ` `red", "`Red` `orange` `bright  red` `red ` `red"},
        {"`", "`"},
        {"`bright red`Timeout!`white`", ESC "[1;31mTimeout!" ESC "[0;37m"},
        {"a`black`b`bright black`c", "a" ESC "[0;30mb" ESC "[1;30mc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expanded, ExpandMarkup(c.text));
    }
}

TEST(Markup, AllSixteenWordsInOneTextInAnyOrder)
{
    const char* names[8] = {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
    std::string text, expected;
    for (int i = 7; i >= 0; --i) {
        text += std::string("`bright ") + names[i] + "`" + std::to_string(i) + "`" + names[i] + "`";
        expected += ESC "[1;3" + std::to_string(i) + "m" + std::to_string(i) + ESC "[0;3" +
                    std::to_string(i) + "m";
    }
    EXPECT_EQ(expected, ExpandMarkup(text));
}

// The sixteen words and their sequences in table order, written out here
// rather than taken from the library, so a row the library got wrong shows.
static const char* const markupRows[16][2] = {
    {"`black`", ESC "[0;30m"},          {"`red`", ESC "[0;31m"},
    {"`green`", ESC "[0;32m"},          {"`yellow`", ESC "[0;33m"},
    {"`blue`", ESC "[0;34m"},           {"`magenta`", ESC "[0;35m"},
    {"`cyan`", ESC "[0;36m"},           {"`white`", ESC "[0;37m"},
    {"`bright black`", ESC "[1;30m"},   {"`bright red`", ESC "[1;31m"},
    {"`bright green`", ESC "[1;32m"},   {"`bright yellow`", ESC "[1;33m"},
    {"`bright blue`", ESC "[1;34m"},    {"`bright magenta`", ESC "[1;35m"},
    {"`bright cyan`", ESC "[1;36m"},    {"`bright white`", ESC "[1;37m"},
};

// The expansion as the table describes it: one full pass per row, in table
// order (ReplaceAll itself is checked above).
static std::string ExpandRowByRow(std::string text)
{
    for (const auto& row : markupRows) text = ReplaceAll(text, row[0], row[1]);
    return text;
}

TEST(Markup, WordsSharingAGraveAccentGoAsTheRowsInTableOrderDecide)
{
    // The closing accent of one word can open the next: the word of the
    // earlier row takes the shared accent, and among words of one row the
    // leftmost does.
    struct Case {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"`bright white`red`", "`bright white" ESC "[0;31m"},
        {"`red`bright white`", ESC "[0;31mbright white`"},
        {"`red`red`red`", ESC "[0;31mred" ESC "[0;31m"},
        {"`white`red`black`", ESC "[0;37mred" ESC "[0;30m"},
        {"`cyan`blue`red`", ESC "[0;36m" "blue" ESC "[0;31m"},
        {"`yellow`green`red`black`", "`yellow" ESC "[0;32m" "red" ESC "[0;30m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expanded, ExpandMarkup(c.text));
        EXPECT_EQ(ExpandRowByRow(c.text), ExpandMarkup(c.text));
    }
}

TEST(Markup, OnePassGivesWhatTheRowsOneAfterTheOtherGive)
{
    // Random texts made of words, names that are almost words, lone grave
    // accents and plain bytes, many of them sharing accents.
    const char* pieces[] = {"`", "``", "red", "bright ", "bright red", "white", "black", "blue",
                            "cyan", "magenta", "yellow", "green", "Red", "x", " ", "\x1b[0;31m",
                            "bright  red", "bright white", "bright black", "`red`", "`bright cyan`"};
    unsigned state = 2026;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int count = 1 + round % 24;
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245 + 12345;
            text += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        ASSERT_EQ(ExpandRowByRow(text), ExpandMarkup(text)) << "text: " << text;
    }
}

// The caller's text through the library's expansion, in a buffer as large
// as the text and its NUL: where the expanded text is, and what the
// caller's buffer holds afterwards.
struct CallersExpansion {
    std::string expanded;
    std::string buffer;
    bool inCallersMemory;
};

static CallersExpansion ExpandInCallersBuffer(const std::string& text)
{
    std::string buffer = text;
    LintelText descriptor{buffer.data(), static_cast<intptr_t>(text.size()), static_cast<intptr_t>(text.size() + 1)};
    size_t size = 0;
    const char* expanded = ExpandCallersText(descriptor, &size);
    return {std::string(expanded, size), buffer.c_str(), expanded == buffer.data()};
}

TEST(Markup, ALongTextIsExpandedInItsOwnMemoryUnlessASequenceWouldOvertakeTheReading)
{
    // Long enough to be counted before it is expanded.
    std::string padding(3000, '.');
    struct Case {
        std::string text;
        bool inPlace;
    } cases[] = {
        {padding + "`bright white`x`red`y`red`z", true},  // red's growth made up for by the word before
        {"`red`" + padding, false},
        {"`bright white`red`" + padding, false},  // the worked example of the library's comment
        {padding + "`bright white`red`" + padding, false},
        {"`white`blue`" + padding + "`bright red`", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        CallersExpansion got = ExpandInCallersBuffer(c.text);
        std::string wanted = ExpandRowByRow(c.text);
        EXPECT_TRUE(wanted == got.expanded);
        EXPECT_EQ(c.inPlace, got.inCallersMemory);
        // The caller's buffer holds the expansion when it fits, else its text.
        EXPECT_TRUE((wanted.size() <= c.text.size() ? wanted : c.text) == got.buffer);
    }
}

TEST(Markup, LongTextsInTheCallersBufferGiveWhatTheRowsOneAfterTheOtherGive)
{
    const char* pieces[] = {"`", "red", "bright ", "white", "blue", "cyan", "x", "`red`", "`bright cyan`",
                            "`white`", "`bright white`", "..........................................."};
    unsigned state = 24;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        while (text.size() < 2100 + static_cast<size_t>(round)) {
            state = state * 1103515245 + 12345;
            text += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        CallersExpansion got = ExpandInCallersBuffer(text);
        std::string wanted = ExpandRowByRow(text);
        ASSERT_TRUE(wanted == got.expanded) << "text: " << text;
        ASSERT_TRUE((wanted.size() <= text.size() ? wanted : text) == got.buffer) << "text: " << text;
    }
}
