// LINTELSENDFILE as the caller sees it: art files of any content from a
// temporary directory, over a real socket pair.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door_fixture.h"

// Windows reads art in the C runtime's text mode: CR LF is a line end, and
// the end-of-file marker ends the input, so a line it starts is not sent.
#ifdef _WIN32
constexpr bool artReadAsText = true;
#else
constexpr bool artReadAsText = false;
#endif

class SendFileTest : public DoorTest {
protected:
    std::string directory;

    void SetUp() override
    {
        DoorTest::SetUp();
        directory = temp.At("art");
        std::filesystem::create_directories(directory);
    }
    std::string WriteArt(const std::string& bytes) { return temp.Write("art/art.ans", bytes); }
    intptr_t SendFile(std::string path) { return LINTELSENDFILE(BorrowLintelText(path)); }
};

TEST_F(SendFileTest, LinesEndWithCrLfAndTheMarkerEndsTheDisplay)
{
    const std::string line253(253, 'x');
    struct Case {
        const char* name;
        std::string file;
        std::string sent;
        std::optional<std::string> sentFromText = {};  // where text mode differs
    } cases[] = {
        {"empty file", "", ""},
        {"no final line end", "A\nB", "A\r\nB\r\n"},
        {"CR LF lines, no extra empty line", "A\r\nB\r\n", "A\r\nB\r\n"},
        {"empty line", "A\n\nB\n", "A\r\n\r\nB\r\n"},
        {"marker mid-line", "AB\x1a" "CD\nEF\n", "AB\r\n"},
        {"marker mid-line before CR LF lines", "AB\x1a" "CD\r\nEF\r\n", "AB\r\n"},
        {"marker first", "\x1a" "A\n", "\r\n", ""},
        {"marker first before a CR LF line", "\x1a" "A\r\n", "\r\n", ""},
        {"marker starting a later line", "A\n\x1a" "B\n", "A\r\n\r\n", "A\r\n"},
        {"marker starting a later CR LF line", "A\r\n\x1a" "B\r\n", "A\r\n\r\n", "A\r\n"},
        {"markup is not expanded", "`red`x\n", "`red`x\r\n"},
        {"CR inside a line", "A\rB\n", "A\rB\r\n"},
        {"CR as the last byte", "A\nB\r", "A\r\nB\r\n"},
        {"CR-only lines", "\r\n\r", "\r\n\r\n"},
        {"NUL in a line", std::string("A\0B\nC\n", 6), "A\r\nC\r\n"},
        {"NUL in a CR LF line", std::string("A\0B\r\nC\r\n", 8), "A\r\nC\r\n"},
        {"marker after a NUL", std::string("A\0B\x1a\nC\n", 7), "A\r\n"},
        {"line of 253 bytes", line253 + "\n", line253 + "\r\n"},
        {"binary bytes", "\xff\xfe\x1b[0m\x7f\n", "\xff\xfe\x1b[0m\x7f\r\n"},
    };
    std::string sentFor253;  // what the caller got for the line of 253 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteArt(c.file);
        intptr_t result = -1;
        std::string shown = Locally([&] { result = SendFile(path); });
        std::string sent = Received();
        const std::string& expected = artReadAsText && c.sentFromText ? *c.sentFromText : c.sent;
        EXPECT_EQ(0, result);
        EXPECT_EQ(expected, sent);
        EXPECT_EQ(expected, shown);
        if (c.file == line253 + "\n") sentFor253 = sent;
    }
    // The line whole and its CR LF: 255 bytes, nothing cut at a buffer's end.
    EXPECT_EQ(255u, sentFor253.size());
}

// The bytes a read of the file hands the door: the file itself, or on
// Windows what text mode makes of it (every CR LF an LF, and nothing after
// the first end-of-file marker).
static std::string AsTheReadGivesIt(std::string file)
{
    if (!artReadAsText) return file;
    file.resize(std::min(file.size(), file.find('\x1a')));
    std::string read;
    for (size_t at = 0; at < file.size(); ++at)
        if (!(file[at] == '\r' && at + 1 < file.size() && file[at + 1] == '\n')) read += file[at];
    return read;
}

// The art line rule written plainly, over the whole file at once.
static std::string DisplayByTheRule(const std::string& bytes)
{
    std::string file = AsTheReadGivesIt(bytes);
    std::string sent;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t marker = line.find('\x1a');
        std::string shown = line.substr(0, marker);
        sent += shown.substr(0, shown.find('\0')) + "\r\n";
        if (marker != std::string::npos) break;
    }
    return sent;
}

TEST_F(SendFileTest, LinesCrossingFromOneReadToTheNextFollowTheSameRule)
{
    // The file is read a few kilobytes at a time: a CR, LF, NUL or marker
    // just before, at or just after every multiple of 4 KB up to 20 KB,
    // within short lines and within one long line that crosses them all.
    const std::string patterns[] = {"\r\n", "\r", "\r\r\n", "\rX", "\n", "\x1a", "\r\x1a",
                                    std::string("\0", 1), std::string("\r\0", 2)};
    for (int lineLength : {60, 30000}) {
        for (size_t boundary = 4096; boundary <= 20480; boundary += 4096) {
            for (size_t before = 0; before <= 3; ++before) {
                for (const std::string& pattern : patterns) {
                    std::string file;
                    while (file.size() < boundary - before)
                        file += file.size() % (lineLength + 1) == static_cast<size_t>(lineLength)
                                    ? '\n'
                                    : static_cast<char>('a' + file.size() % 26);
                    file += pattern + "tail\nnext";
                    if (pattern == "\r") file += "\r";  // a CR as the file's last byte too
                    SCOPED_TRACE("lines of " + std::to_string(lineLength) + ", boundary " +
                                 std::to_string(boundary) + " - " + std::to_string(before) +
                                 ", pattern of " + std::to_string(pattern.size()) + " bytes, first " +
                                 std::to_string(static_cast<int>(pattern[0])));
                    std::string path = WriteArt(file);
                    std::string expected = DisplayByTheRule(file);
                    std::string shown = Locally([&] { EXPECT_EQ(0, SendFile(path)); });
                    ASSERT_EQ(expected, Received());
                    ASSERT_EQ(expected, shown);
                }
            }
        }
    }
}

TEST_F(SendFileTest, MissingFileSendsNothing)
{
    intptr_t missing = -1, folder = -1;
    std::string shown = Locally([&] {
        missing = SendFile(directory + "/missing.ans");
        folder = SendFile(directory);  // a directory is no art file
    });
    EXPECT_EQ(1, missing);
    EXPECT_EQ(1, folder);
    EXPECT_EQ("", Received());
    EXPECT_EQ("", shown);
}

TEST_F(SendFileTest, BackslashesInThePathAreSlashes)
{
    WriteArt("hi\n");
    std::string path = directory + "\\art.ans";
    intptr_t result = -1;
    Locally([&] { result = SendFile(path); });
    EXPECT_EQ(0, result);
    EXPECT_EQ("hi\r\n", Received());
}

TEST_F(SendFileTest, LongLinesAreSentWhole)
{
    // A 300-byte line and a line of 1 MB without a line end: never cut.
    std::string wide(300, 'w');
    std::string huge(1 << 20, 'h');
    for (size_t i = 0; i < huge.size(); i += 1000) huge[i] = '\x1b';
    std::string path = WriteArt(wide + "\n" + huge);
    std::string received;
    std::thread reader([&] {
        while (received.size() < wide.size() + huge.size() + 4) {
            if (!WaitReadable(caller, 10000)) return;  // the door has stopped sending
            received += Received();
        }
    });
    intptr_t result = -1;
    Locally([&] { result = SendFile(path); });
    reader.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(wide + "\r\n" + huge + "\r\n", received);
}

TEST_F(SendFileTest, SlowCallerGetsEveryByteOfALargeArtFile)
{
    // Small socket buffers and a caller who reads a little at a time: the
    // door's sends find the buffer full again and again.
    SetSendBuffer(door, 4096);
    SetReceiveBuffer(caller, 4096);
    std::string art;
    for (int row = 0; art.size() < 400000; ++row)
        art += "\x1b[" + std::to_string(row % 50 + 1) + ";1H\x1b[1;3" + std::to_string(row % 8) +
               "m" + std::string(60 + row % 200, static_cast<char>('!' + row % 90)) + "\r\n";
    std::string path = WriteArt(art);
    std::string received;
    std::thread reader([&] {
        char buffer[512];
        for (;;) {
            if (!WaitReadable(caller, 10000)) return;
            long count = ReceiveSome(caller, buffer, sizeof buffer);
            if (count <= 0) return;
            received.append(buffer, static_cast<size_t>(count));
            if (received.size() >= art.size()) return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    intptr_t result = -1;
    Locally([&] { result = SendFile(path); });
    reader.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(art.size(), received.size());
    EXPECT_TRUE(art == received) << "the bytes differ";
}
