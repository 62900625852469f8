// The terminal key decoder: byte sequences in, key texts out, no terminal.
#include "platform/keys.h"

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
        std::string key;  // empty: no key (with used 0: wait for more)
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
        {"", true, "", 0},
        // Control sequences that name no key the door knows: taken whole,
        // no key. Shift-Tab, Ctrl-Up, Shift-F1, Alt-Home, F1 of old xterms.
        {"\x1b[Z", true, "", 3},
        {"\x1b[1;5A", true, "", 6},
        {"\x1b[1;5A1", true, "", 6},          // the key after it stays pending
        {"\x1b[1;2P", false, "", 6},
        {"\x1b[1;3H", true, "", 6},
        {"\x1b[11~", true, "", 5},
        {"\x1b[?1;2c", true, "", 7},           // a terminal's answer, not a key
        {"\x1b[ q", true, "", 4},              // an intermediate byte
        {"\x1bOx", true, "", 3},               // SS3 and one byte
        {"\x1bO5A", true, "", 4},              // with an old xterm's modifier
        {"\x1b[[F", true, "", 4},              // the Linux console's function keys
        // Incomplete: wait for more, and ESC alone when nothing more comes.
        {"\x1b[1;5", true, "", 0},
        {"\x1b[1;5", false, "\x1b", 1},
        {"\x1bO", true, "", 0},
        {"\x1bO", false, "\x1b", 1},
        {"\x1b[[", true, "", 0},
        // Not a control sequence: ESC is a key, the rest keys of their own.
        {"\x1b[1\x01A", true, "\x1b", 1},      // a control byte inside
        {"\x1b[ 1A", true, "\x1b", 1},        // a parameter after an intermediate
        {"\x1bO\x1b[A", true, "\x1b", 1},     // Alt-O, then cursor up
        {"\x1bO ", true, "\x1b", 1},
        {"\x1b[[\r", true, "\x1b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pending)));
        std::string key = "unset";
        EXPECT_EQ(c.used, DecodeKey(sequences, c.pending, c.moreMayCome, &key));
        if (c.used > 0) {
            EXPECT_EQ(c.key, key);
        }
    }
}

TEST(KeyDecoder, AnEndlessControlSequenceIsNoSequence)
{
    // Past 32 bytes without a final byte the ESC is a key and the digits
    // keys of their own, so that a stream of them cannot keep a read waiting.
    std::string pending = "\x1b[" + std::string(40, '1');
    std::string key;
    EXPECT_EQ(1u, DecodeKey(CommonKeySequences(), pending, true, &key));
    EXPECT_EQ("\x1b", key);
    pending = "\x1b[" + std::string(29, '1') + "A";  // 32 bytes: still a sequence
    EXPECT_EQ(32u, DecodeKey(CommonKeySequences(), pending, true, &key));
    EXPECT_EQ("", key);
}

TEST(KeyDecoder, PlainBytesAreKeysOfTheirOwn)
{
    for (int byte = 0; byte < 256; ++byte) {
        std::string expected(1, static_cast<char>(byte == 127 ? 8 : byte == 10 ? 13 : byte));
        EXPECT_EQ(expected, PlainKey(static_cast<unsigned char>(byte))) << byte;
    }
}
