// The one key decoder of every byte stream a caller types through: byte
// sequences in, key texts out, no terminal and no socket.
#include "platform/keys.h"

#include <gtest/gtest.h>

static std::string Special(unsigned char scanCode)
{
    return std::string(1, '\xff') + static_cast<char>(scanCode);
}

// What the decoder reports for a case of the table below: nothing taken
// is a wait for more, a key taken as nothing a dropped sequence, ESC the
// lone ESC.
static Decoded ExpectedOutcome(size_t used, const std::string& key)
{
    if (used == 0) return Decoded::moreNeeded;
    if (key.empty()) return Decoded::dropped;
    return key == "\x1b" ? Decoded::loneEscape : Decoded::key;
}

TEST(KeyDecoder, SequencesBecomeKeysOrNothing)
{
    std::vector<KeySequence> sequences = CommonKeySequences();
    // As a terminfo entry would add one: a Home of its own.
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
        // The cursor keys, normal and application mode
        {"\x1b[A", true, Special(72), 3}, {"\x1b[B", true, Special(80), 3},
        {"\x1b[C", true, Special(77), 3}, {"\x1b[D", true, Special(75), 3},
        {"\x1bOA", true, Special(72), 3}, {"\x1bOB", true, Special(80), 3},
        {"\x1bOC", true, Special(77), 3}, {"\x1bOD", true, Special(75), 3},
        {"\x1b[Cx", true, Special(77), 3},      // the next key stays pending
        {"\x1b[D\x1b[A", true, Special(75), 3},
        // Home and End
        {"\x1b[H", true, Special(71), 3}, {"\x1b[F", true, Special(79), 3},
        {"\x1bOH", true, Special(71), 3}, {"\x1bOF", true, Special(79), 3},
        {"\x1b[1~", true, Special(71), 4}, {"\x1b[4~", true, Special(79), 4},
        {"\x1b[7~", true, Special(71), 4}, {"\x1b[8~", true, Special(79), 4},
        // Insert, Delete, PgUp, PgDn
        {"\x1b[2~", true, Special(82), 4}, {"\x1b[3~", true, Special(83), 4},
        {"\x1b[5~", true, Special(73), 4}, {"\x1b[6~", true, Special(81), 4},
        // F1 to F10 in their three families
        {"\x1bOP", true, Special(59), 3}, {"\x1bOQ", true, Special(60), 3},
        {"\x1bOR", true, Special(61), 3}, {"\x1bOS", true, Special(62), 3},
        {"\x1b[11~", true, Special(59), 5}, {"\x1b[12~", true, Special(60), 5},
        {"\x1b[13~", true, Special(61), 5}, {"\x1b[14~", true, Special(62), 5},
        {"\x1b[15~", true, Special(63), 5}, {"\x1b[17~", true, Special(64), 5},
        {"\x1b[18~", true, Special(65), 5}, {"\x1b[19~", true, Special(66), 5},
        {"\x1b[20~", true, Special(67), 5}, {"\x1b[21~", true, Special(68), 5},
        {"\x1b[[A", true, Special(59), 4}, {"\x1b[[B", true, Special(60), 4},
        {"\x1b[[C", true, Special(61), 4}, {"\x1b[[D", true, Special(62), 4},
        {"\x1b[[E", true, Special(63), 4},
        {"\x1b[1;2H", true, Special(71), 6},    // the terminal's own
        // Complete sequences that name no key: read to their end, no key.
        {"\x1b[Z", true, "", 3},                // Shift-Tab
        {"\x1b[1;5A", true, "", 6},             // Ctrl-Up
        {"\x1b[1;5A1", true, "", 6},            // the key after it stays pending
        {"\x1b[1;2P", false, "", 6},            // Shift-F1
        {"\x1b[1;3H", true, "", 6},             // Alt-Home
        {"\x1bO5B", true, "", 4},               // an old modified Down
        {"\x1b[16;53R", true, "", 8},           // a cursor position report
        {"\x1b[?1;2c", true, "", 7},            // device attributes
        {"\x1b[>0;276;0c", true, "", 11},
        {"\x1b[I", true, "", 3},                // focus in and out
        {"\x1b[O", true, "", 3},
        {"\x1b[200~", true, "", 6},             // bracketed paste markers
        {"\x1b[201~", true, "", 6},
        {"\x1b[ q", true, "", 4},               // an intermediate byte
        {"\x1b[ 1A", true, "", 5},              // its bytes in any order
        {"\x1b[[F", true, "", 4},               // the Linux console's form, no key of it
        {"\x1b[16~", true, "", 5},
        // Incomplete: wait for the next byte; when none comes, ESC alone,
        // and the bytes after it are keys read afresh.
        {"\x1b", true, "", 0},
        {"\x1b[", true, "", 0},
        {"\x1b[1", true, "", 0},
        {"\x1b[1;5", true, "", 0},
        {"\x1bO", true, "", 0},
        {"\x1bO5", true, "", 0},
        {"\x1b[[", true, "", 0},
        {"\x1b[1;", true, "", 0},               // the start of the terminal's own Home
        {"\x1b", false, "\x1b", 1},
        {"\x1b[", false, "\x1b", 1},
        {"\x1b[1;5", false, "\x1b", 1},
        {"\x1bO", false, "\x1b", 1},
        {"\x1b[[", false, "\x1b", 1},
        // ESC before anything else, or a byte outside the ranges: ESC alone.
        {"\x1bx", true, "\x1b", 1},
        {"\x1b\x1b[A", true, "\x1b", 1},
        {"\x1b[1;5\x01", true, "\x1b", 1},      // Ctrl-A cuts it short
        {"\x1b[1\x7f" "A", true, "\x1b", 1},
        {"\x1bO\x1b[A", true, "\x1b", 1},       // Alt-O, then cursor up
        {"\x1bO ", true, "\x1b", 1},
        {"\x1bO;A", true, "\x1b", 1},           // only digits after ESC O
        {"\x1b[[\r", true, "\x1b", 1},
        {"", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pending)));
        std::string key = "unset";
        DecodedKey decoded = DecodeKey(sequences, c.pending, c.moreMayCome, ByteKeys::translated, &key);
        EXPECT_EQ(c.used, decoded.length);
        EXPECT_EQ(ExpectedOutcome(c.used, c.key), decoded.what);
        if (c.used > 0) {
            EXPECT_EQ(c.key, key);
        }
    }
}

// Every key of the bytes, decoded as the bytes stop coming, each followed
// by a bar; a dropped sequence gives nothing.
static std::string AllKeys(const std::string& bytes, ByteKeys translation = ByteKeys::translated)
{
    std::vector<KeySequence> sequences = CommonKeySequences();
    std::string pending = bytes, keys;
    while (!pending.empty()) {
        std::string key;
        DecodedKey decoded = DecodeKey(sequences, pending, false, translation, &key);
        if (decoded.what == Decoded::moreNeeded) return keys + "(stuck)";
        if (decoded.what != Decoded::dropped) keys += key + "|";
        pending.erase(0, decoded.length);
    }
    return keys;
}

// Each byte as a key of its own, each followed by a bar.
static std::string EachByte(const std::string& bytes)
{
    std::string keys;
    for (char byte : bytes) keys += std::string(1, byte) + "|";
    return keys;
}

TEST(KeyDecoder, WhatASequenceCutShortAndTheBytesAfterADroppedOneGive)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string keys;
    } cases[] = {
        {"Ctrl-A inside", "\x1b[1;5\x01", "\x1b|[|1|;|5|\x01|"},
        {"bytes after a dropped sequence", "\x1b[16;53R1q", "1|q|"},
        {"a dropped sequence, then a key sequence", "\x1b[1;5A\x1b[B", "\xff\x50|"},
        {"reports back to back", "\x1b[16;53R\x1b[?1;2c\x1b[I", ""},
        {"ESC ESC and a key", "\x1b\x1b[A", "\x1b|\xff\x48|"},
        {"a sequence cut short by another", "\x1b[1\x1b[A", "\x1b|[|1|\xff\x48|"},
        {"32 bytes is a sequence", "\x1b[" + std::string(29, '1') + "A", ""},
        {"33 is ESC and its keys", "\x1b[" + std::string(30, '1') + "A", EachByte("\x1b[" + std::string(30, '1') + "A")},
        {"40 digits", "\x1b[" + std::string(40, '2') + "A", EachByte("\x1b[" + std::string(40, '2') + "A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.keys, AllKeys(c.bytes));
    }
}

TEST(KeyDecoder, ASocketsBytesAreNotTranslated)
{
    EXPECT_EQ("\x7f|\n|\r|\xff\x48|\x1b|x|", AllKeys("\x7f\n\r\x1b[A\x1bx", ByteKeys::asReceived));
    EXPECT_EQ("\b|\r|\r|\xff\x48|\x1b|x|", AllKeys("\x7f\n\r\x1b[A\x1bx", ByteKeys::translated));
}

TEST(KeyDecoder, PlainBytesAreKeysOfTheirOwn)
{
    for (int byte = 0; byte < 256; ++byte) {
        std::string expected(1, static_cast<char>(byte == 127 ? 8 : byte == 10 ? 13 : byte));
        EXPECT_EQ(expected, PlainKey(static_cast<unsigned char>(byte))) << byte;
    }
}

TEST(KeyInput, ZeroBytesAndTheLineFeedOfAnEnterAreDropped)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // the bytes of each read, in order
        std::string pending;
    } cases[] = {
        {"CR LF", {"a\r\nb"}, "a\rb"},
        {"CR LF in two reads", {"a\r", "\nb"}, "a\rb"},
        {"CR NUL", {std::string("\r\0b", 3)}, "\rb"},
        {"CR NUL LF is two keys", {std::string("\r\0\n", 3)}, "\r\n"},
        {"a bare LF", {"a\nb"}, "a\nb"},
        {"LF CR", {"\n\r"}, "\n\r"},
        {"CR CR LF LF", {"\r\r\n\n"}, "\r\r\n"},
        {"a byte between", {"\rx\n"}, "\rx\n"},
        {"a sequence between", {"\r\x1b[A\n"}, "\r\x1b[A\n"},
        {"zero bytes inside a sequence", {std::string("\x1b\0[\0A", 5)}, "\x1b[A"},
        {"zero bytes alone", {std::string("\0\0", 2), std::string("\0", 1)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInput input;
        for (const std::string& read : c.reads) ReceiveKeyBytes(&input, read.data(), read.size());
        EXPECT_EQ(c.pending, input.pending);
    }
}
