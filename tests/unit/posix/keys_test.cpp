// The terminal key decoder: byte sequences in, key texts out, no terminal.
#include "door/keys.h"

#include <gtest/gtest.h>

static std::string Special(unsigned char scanCode)
{
    return std::string(1, '\xff') + static_cast<char>(scanCode);
}

TEST(KeyDecoder, SequencesBecomeScanCodes)
{
    std::vector<KeySequence> sequences = CommonKeySequences();
    // As a terminfo entry would add them: an F5 and a Home of its own.
    sequences.push_back({"\x1b[15~", scanF1 + 4});
    sequences.push_back({"\x1b[1;2H", scanHome});
    struct Case {
        const char* pending;
        bool moreMayCome;
        std::string key;  // empty: wait for more
        size_t used;
    } cases[] = {
        {"a", true, "a", 1},
        {"\x7f", true, "\b", 1},
        {"\n", true, "\r", 1},
        {"\r", true, "\r", 1},
        {"\x1b[A", true, Special(72), 3},
        {"\x1bOB", true, Special(80), 3},
        {"\x1b[Cx", true, Special(77), 3},      // the next key stays pending
        {"\x1b[D\x1b[A", true, Special(75), 3},
        {"\x1b[H", true, Special(71), 3},
        {"\x1b[F", true, Special(79), 3},
        {"\x1b[5~", true, Special(73), 4},
        {"\x1b[6~", true, Special(81), 4},
        {"\x1b[2~", true, Special(82), 4},
        {"\x1b[3~", true, Special(83), 4},
        {"\x1bOP", true, Special(59), 3},
        {"\x1b[15~", true, Special(63), 5},
        {"\x1b[1;2H", true, Special(71), 6},
        {"\x1b", true, "", 0},                  // may be the start of a key
        {"\x1b[", true, "", 0},
        {"\x1b[1", true, "", 0},
        {"\x1b", false, "\x1b", 1},             // nothing followed: ESC itself
        {"\x1b[", false, "\x1b", 1},
        {"\x1bx", true, "\x1b", 1},             // starts no known sequence
        {"\x1b\x1b[A", true, "\x1b", 1},
        {"\x1b[Z", true, "\x1b", 1},
        {"", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pending)));
        std::string key;
        EXPECT_EQ(c.used, DecodeKey(sequences, c.pending, c.moreMayCome, &key));
        if (c.used > 0) {
            EXPECT_EQ(c.key, key);
        }
    }
}

TEST(KeyDecoder, PlainBytesAreKeysOfTheirOwn)
{
    for (int byte = 0; byte < 256; ++byte) {
        std::string expected(1, static_cast<char>(byte == 127 ? 8 : byte == 10 ? 13 : byte));
        EXPECT_EQ(expected, PlainKey(static_cast<unsigned char>(byte))) << byte;
    }
}
