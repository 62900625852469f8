// The door on Windows as a caller and a sysop see it: a session over a real
// Winsock connection on the loopback started from its dropfile, art paths
// with backslashes, standard input from a pipe, and scores.dat replaced
// while another node still reads it.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "platform/platform.h"
#include "tests/unit/support/caller_socket.h"
#include "tests/unit/temp_files.h"

namespace {

// Standard output goes to a file while an object lives, or until Restore.
struct CapturedStdout {
    int saved = -1;

    explicit CapturedStdout(const std::string& file) { saved = RedirectStdoutTo(file); }
    ~CapturedStdout() { Restore(); }
    void Restore()
    {
        RestoreStdout(saved);
        saved = -1;
    }
};

// A connected pair of TCP sockets on the loopback: the door's end and the
// caller's.
class WinsockDoor : public ::testing::Test {
protected:
    SOCKET door = INVALID_SOCKET;
    SOCKET caller = INVALID_SOCKET;
    TempDir dir;

    void SetUp() override
    {
        SocketPair pair;
        ASSERT_TRUE(OpenSocketPair(&pair));
        door = static_cast<SOCKET>(pair.door);
        caller = static_cast<SOCKET>(pair.caller);
    }
    void TearDown() override
    {
        if (caller != INVALID_SOCKET) closesocket(caller);
    }

    // LINTELINIT from a DOOR32.SYS that names the door's socket.
    void StartSession()
    {
        std::string dropfile = dir.Write("DOOR32.SYS", JoinLines({"2", std::to_string(door), "115200", "BBS",
                                                                   "7", "John Smith", "Johnny", "30", "60",
                                                                   "1", "3"},
                                                                  "\r\n"));
        ASSERT_EQ(1, LINTELINIT(BorrowLintelText(dropfile)));
        ASSERT_EQ(static_cast<intptr_t>(door), doorSession.socket);
    }
    void Type(const std::string& keys)
    {
        ASSERT_EQ(static_cast<int>(keys.size()), send(caller, keys.data(), static_cast<int>(keys.size()), 0));
    }
    // Reads from the caller's end until count bytes have come, or the
    // connection ends.
    std::string Receive(size_t count)
    {
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < count) {
            int got = recv(caller, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
};

// The text printed, and everything gathered before it sent, as the door's
// next wait for a key would.
std::string Print(std::string text)
{
    LINTELPRINT(BorrowLintelText(text));
    FlushOutput();
    return text;
}

}  // namespace

TEST_F(WinsockDoor, KeysComeInAndTextGoesOutToBothTheCallerAndTheConsole)
{
    std::string local = dir.At("stdout");
    CapturedStdout captured(local);
    StartSession();
    Type(std::string("a\0\rb", 4));
    EXPECT_EQ("a", TakeLintelText(LINTELGETKEY()));
    EXPECT_EQ("\r", TakeLintelText(LINTELGETKEY()));  // the zero byte is no key
    EXPECT_EQ("b", TakeLintelText(LINTELGETKEY()));
    std::string line = "`bright red`Hi\nthere";
    LINTELPRINTLN(BorrowLintelText(line));
    FlushOutput();  // as the next wait for a key would
    const std::string expected = "\x1b[1;31mHi\nthere\r\n";
    EXPECT_EQ(expected, Receive(expected.size()));
    captured.Restore();
    EXPECT_EQ(expected, ReadWholeFile(local));  // binary: no CR before the LF
}

TEST_F(WinsockDoor, ATextLargerThanTheSocketTakesArrivesWhole)
{
    CapturedStdout captured(dir.At("stdout"));
    StartSession();
    std::string big;
    for (int i = 0; big.size() < 4 * 1024 * 1024; ++i) big += std::to_string(i) + ",";
    // The caller starts reading only after the door has filled the buffers
    // and has had to wait for room.
    std::string received;
    std::thread reader([&] {
        Sleep(300);
        received = Receive(big.size());
    });
    Print(big);
    reader.join();
    EXPECT_EQ(big.size(), received.size());
    EXPECT_TRUE(received == big);
}

TEST_F(WinsockDoor, TheCallerHangingUpEndsTheRunSilentlyWithStatusZero)
{
    std::string local = dir.At("stdout");
    EXPECT_EXIT(
        {
            CapturedStdout captured(local);
            StartSession();
            closesocket(caller);
            caller = INVALID_SOCKET;
            LINTELGETKEY();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("", ReadWholeFile(local));
}

TEST_F(WinsockDoor, ArtPathsKeepTheirBackslashesAndADirectoryIsNoFile)
{
    CapturedStdout captured(dir.At("stdout"));
    StartSession();
    dir.Write("sub\\art.ans", "x\r\n");
    std::string path = dir.At("sub") + "\\art.ans";
    EXPECT_EQ(0, LINTELSENDFILE(BorrowLintelText(path)));
    std::string folder = dir.At("sub");
    EXPECT_EQ(1, LINTELSENDFILE(BorrowLintelText(folder)));
    Print("|");
    EXPECT_EQ("x\r\n|", Receive(4));
}

TEST(WindowsFiles, ReplacingWaitsForAnotherNodeThatStillReadsTheFile)
{
    TempDir dir;
    std::string scores = dir.Write("scores.dat", "old\r\n");
    std::string fresh = dir.Write("scores.dat.tmp", "new\r\n");
    FILE* reader = PlatformOpenRead(scores);
    ASSERT_NE(nullptr, reader);
    std::thread closer([reader] {
        Sleep(200);
        fclose(reader);
    });
    EXPECT_TRUE(PlatformReplaceFile(fresh, scores, PlatformLockDeadline(5000)));
    closer.join();
    EXPECT_EQ("new\r\n", ReadWholeFile(scores));
}

TEST(WindowsKeyboard, KeysFromAPipeNeverWaitAndItsEndIsAHangUp)
{
    HANDLE read, write;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, read);
    std::string key;
    EXPECT_EQ(0, PlatformReadKey(&key));
    DWORD written;
    ASSERT_TRUE(WriteFile(write, "a\x7f\n", 3, &written, nullptr));
    CloseHandle(write);
    for (const char* expected : {"a", "\b", "\r"}) {
        SCOPED_TRACE(expected);
        PlatformWaitForInput(-1, 1000);
        ASSERT_EQ(1, PlatformReadKey(&key));
        EXPECT_EQ(expected, key);
    }
    EXPECT_EQ(-1, PlatformReadKey(&key));
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(read);
}
