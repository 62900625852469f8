// Key and line input as the caller sees it, over a real socket pair, and
// the ways a wait ends the program (those that need a pipe or a TCP reset
// are in posix/input_posix_test.cpp).
#include <stdio.h>

#include <chrono>
#include <thread>

#include "door/input.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door_fixture.h"

#define ERASE ESC "[1D " ESC "[1D"

using InputTest = DoorTest;

static std::string GetKey() { return TakeLintelText(LINTELGETKEY()); }
static std::string GetLine(intptr_t limit) { return TakeLintelText(LINTELGETLINE(limit)); }

TEST_F(InputTest, KeysComeOneByOneInOrderWithoutEcho)
{
    Type(std::string("abc\r\0\n\x1b\xff\0z", 10));
    std::string keys;
    std::string shown = Locally([&] {
        for (int i = 0; i < 7; ++i) keys += GetKey() + "|";
    });
    // The zero bytes are no keys; every other byte is one, untranslated.
    EXPECT_EQ("a|b|c|\r|\n|\x1b|\xff|", keys);
    std::string last;
    Locally([&] { last = GetKey(); });
    EXPECT_EQ("z", last);
    EXPECT_EQ("", shown);
    EXPECT_EQ("", Received());
}

TEST_F(InputTest, AnyBurstOfBytesComesThroughInOrder)
{
    // Telnet commands, an escape sequence, 8-bit bytes and zero bytes in
    // one burst: the commands are no keys, the sequence is its key, every
    // other byte but the zeros and the LF of a CR LF is a key, in the order
    // sent. A byte 255 is sent as a telnet client sends it, doubled.
    std::string burst("\xff\xfb\x01\xff\xfd\x03\x1b[A\r\0\r\n", 13);
    std::string expected = "\xff\x48\r\r";
    bool afterCarriageReturn = false;
    unsigned state = 12345;
    while (burst.size() < 50000) {
        state = state * 1103515245 + 12345;
        char byte = static_cast<char>(state >> 16);
        if (byte == '\x1b') continue;  // sequences have tests of their own
        burst += byte;
        if (byte == '\xff') burst += byte;
        bool pairedLineFeed = byte == '\n' && afterCarriageReturn;
        afterCarriageReturn = byte == '\r';
        if (byte != '\0' && !pairedLineFeed) expected += byte;
    }
    Type(burst);
    std::string keys;
    Locally([&] {
        while (keys.size() < expected.size()) keys += GetKey();
    });
    EXPECT_TRUE(expected == keys) << "the keys differ from the bytes sent";
}

#define IAC "\xff"
#define NAWS_49_BY_25 IAC "\xfa\x1f" "\x00" "1" "\x00\x19" IAC "\xf0"

// Reads keys until the key #, each followed by a bar.
static std::string KeysUpToHash()
{
    std::string keys, key;
    while ((key = GetKey()) != "#") keys += key + "|";
    return keys;
}

TEST_F(InputTest, TelnetCommandsAreNoKeys)
{
    // An environment report of 300 bytes, as a client sends it unasked.
    std::string environment = IAC "\xfa\x27\x00" + std::string(294, 'v') + IAC "\xf0";
    struct Case {
        const char* name;
        std::string typed;
        std::string keys;
    } cases[] = {
        {"NOP and AYT", IAC "\xf1" IAC "\xf6" "y#", "y|"},
        {"every two-byte command", IAC "\xec" IAC "\xed" IAC "\xee" IAC "\xef" IAC "\xf0" IAC "\xf1" IAC "\xf2" IAC "\xf3" IAC "\xf4" IAC "\xf5"
                                       IAC "\xf6" IAC "\xf7" IAC "\xf8" IAC "\xf9" "#", ""},
        {"option answers", IAC "\xfb\x01" IAC "\xfc\x03" IAC "\xfd\x18" IAC "\xfe\x1f" "n#", "n|"},
        {"a window size of 49 columns", std::string(NAWS_49_BY_25 "q#", 11), "q|"},
        {"an environment report of 300 bytes", environment + "n#", "n|"},
        {"IAC IAC is 255", IAC IAC "#", "\xff|"},
        {"IAC and no command", IAC "1#", "\xff|1|"},
        {"past 1024 bytes the rest is keys", IAC "\xfa" + std::string(1022, 'x') + "yz#", "y|z|"},
        {"CR NUL", std::string("\r\0#", 3), "\r|"},
        {"CR LF", "\r\n#", "\r|"},
        {"CR, a command, LF", "\r" IAC "\xf1" "\n#", "\r|"},
        {"CR NUL LF", std::string("\r\0\n#", 4), "\r|\n|"},
        {"a bare LF", "\n#", "\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.typed);
        std::string keys;
        std::string shown = Locally([&] { keys = KeysUpToHash(); });
        EXPECT_EQ(c.keys, keys);
        EXPECT_EQ("", shown);
        EXPECT_EQ("", Received());  // nothing is sent in answer
    }
}

TEST_F(InputTest, ACommandOrAnEnterSplitAcrossPacketsIsOne)
{
    // The second part comes well after the first, while the door waits:
    // still one command, or one Enter, and the key after it is the next.
    struct Case {
        const char* name;
        std::string first, second;
    } cases[] = {
        {"IAC, then WILL ECHO", IAC, "\xfb\x01"},
        {"IAC WILL, then ECHO", IAC "\xfb", "\x01"},
        {"a window size cut after its fifth byte", std::string(NAWS_49_BY_25, 9).substr(0, 5),
         std::string(NAWS_49_BY_25, 9).substr(5)},
        {"CR, then LF", "\r", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread caller([&] {
            Type(c.first);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Type(c.second + "k");
        });
        std::string keys;
        Locally([&] {
            std::string key;
            while ((key = GetKey()) != "k") keys += key + "|";
        });
        caller.join();
        EXPECT_EQ(c.first == "\r" ? "\r|" : "", keys);
    }
}

TEST_F(InputTest, AKeyMovesTheInactivityDeadline)
{
    inactivityDeadline = PlatformNow() + 5;
    Type("k");
    int64_t before = PlatformNow();
    GetKey();
    int64_t after = PlatformNow();
    EXPECT_GE(inactivityDeadline, before + 15 * 60);
    EXPECT_LE(inactivityDeadline, after + 15 * 60);
}

TEST_F(InputTest, LineEditingEchoAndLimit)
{
    struct Case {
        const char* name;
        std::string typed;
        intptr_t limit;
        std::string line;
        std::string echo;
        std::string nextKey;  // the first key left for the next read
    } cases[] = {
        {"Enter ends the line", "abc\r#", 0, "abc", "abc", "#"},
        {"Enter alone", "\r#", 0, "", "", "#"},
        {"Backspace erases", "ab\b\r#", 0, "a", "ab" ERASE, "#"},
        {"Backspace on an empty line", "\b\bx\r#", -1, "x", "x", "#"},
        {"DEL is an ordinary key", "a\x7f\r#", 0, "a\x7f", "a\x7f", "#"},
        {"the limit ends the line", "abc\r", 3, "abc", "abc", "\r"},
        {"erased keys do not count", "a\bbc#", 2, "bc", "a" ERASE "bc", "#"},
        {"CR LF is one Enter", "ab\r\n#", 5, "ab", "ab", "#"},
        {"CR NUL is one Enter", std::string("ab\r\0#", 5), 5, "ab", "ab", "#"},
        {"a bare LF is a key of the line", "a\nb\r#", 0, "a\nb", "a\nb", "#"},
        {"LF first", "\n\r#", 0, "\n", "\n", "#"},
        {"a zero byte is dropped", std::string("a\0b\r#", 5), 0, "ab", "ab", "#"},
        {"no limit when negative", "abcdef\r#", -1, "abcdef", "abcdef", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.typed);
        std::string line, next;
        std::string shown = Locally([&] {
            line = GetLine(c.limit);
            next = GetKey();
        });
        EXPECT_EQ(c.line, line);
        EXPECT_EQ(c.echo, Received());
        EXPECT_EQ(c.echo, shown);
        EXPECT_EQ(c.nextKey, next);
    }
}

TEST_F(WaitEndTest, DeadlinesSendTheirMessageInBrightRedAndEnd)
{
    struct Case {
        const char* name;
        int64_t inactivityIn, sessionIn;  // seconds from now
        std::string sent;
    } cases[] = {
        {"inactivity", -1, 3600, BRED "Timeout!" WHITE CRLF},
        {"session time", 3600, 0, BRED "Sorry, you've run out of time!" WHITE CRLF},
        {"both: inactivity first", -60, -60, BRED "Timeout!" WHITE CRLF},
        {"reached while waiting", 1, 3600, BRED "Timeout!" WHITE CRLF},
    };
    // Bright red (7 bytes), the 8 letters, white (7 bytes), CR LF.
    EXPECT_EQ(7u + 8 + 7 + 2, cases[0].sent.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inactivityDeadline = PlatformNow() + c.inactivityIn;
        sessionDeadline = PlatformNow() + c.sessionIn;
        EXPECT_EXIT(WaitInChild(c.sent), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(c.sent, LocalFileText());
    }
}

TEST_F(WaitEndTest, ClosedConnectionEndsSilently)
{
    Type("x");
    CloseCaller();
    // The key sent before the close is still read; then the run ends.
    EXPECT_EXIT(
        {
            RedirectStdoutTo(localPath);
            if (WaitKey() != "x") std::_Exit(8);
            WaitKey();
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("", LocalFileText());
}

// The inactivity deadline as the run ended, written where the test reads it.
static void ReportInactivityDeadline()
{
    std::string text = std::to_string(inactivityDeadline);
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

TEST_F(WaitEndTest, ATelnetCommandDoesNotMoveTheInactivityDeadline)
{
    // Commands, then the caller hangs up: the run ends with the deadline
    // where it stood before, since no key came. The deadline is a fixed
    // time (in 2100), the same in a death test's child that runs the test
    // again.
    Type(std::string(IAC "\xf1" IAC "\xf6" IAC "\xfb\x01" NAWS_49_BY_25, 16));
    CloseCaller();
    inactivityDeadline = 4102444800;
    std::string before = std::to_string(inactivityDeadline);
    EXPECT_EXIT(
        {
            atexit(ReportInactivityDeadline);
            WaitInChild();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(before, LocalFileText());
}
