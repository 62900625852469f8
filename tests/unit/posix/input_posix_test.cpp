// The ways a wait ends the program, over a real socket pair: each case
// reads, in the parent, what a death test's child sent on the socket and
// wrote on standard output. Only a child made by fork shares the parent's
// socket; on Windows a death test's child is a new run of the test.
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/input.h"
#include "tests/unit/door_fixture.h"

#define IAC "\xff"
#define NAWS_49_BY_25 IAC "\xfa\x1f" "\x00" "1" "\x00\x19" IAC "\xf0"

// Everything a file holds from its start, whatever its read position.
static std::string FileText(FILE* file)
{
    std::string bytes;
    char buffer[65536];
    ssize_t count;
    off_t at = 0;
    while ((count = pread(fileno(file), buffer, sizeof buffer, at)) > 0) {
        bytes.append(buffer, static_cast<size_t>(count));
        at += count;
    }
    return bytes;
}

// Each way ends with exit status 0. The child's standard output goes to a
// temporary file the test reads afterwards.
class WaitEndTest : public DoorTest {
protected:
    FILE* localFile = nullptr;

    void SetUp() override
    {
        DoorTest::SetUp();
        localFile = tmpfile();
    }
    void TearDown() override
    {
        fclose(localFile);
        DoorTest::TearDown();
    }
    void WaitInChild()
    {
        dup2(fileno(localFile), STDOUT_FILENO);
        WaitKey();
        _exit(7);  // WaitKey returned: not one of the ways out
    }
    std::string LocalFileText()
    {
        return FileText(localFile);
    }
};

TEST_F(WaitEndTest, DeadlinesSendTheirMessageInBrightRedAndEnd)
{
    struct Case {
        const char* name;
        int64_t inactivityIn, sessionIn;  // seconds from now
        const char* sent;
    } cases[] = {
        {"inactivity", -1, 3600, BRED "Timeout!" WHITE CRLF},
        {"session time", 3600, 0, BRED "Sorry, you've run out of time!" WHITE CRLF},
        {"both: inactivity first", -60, -60, BRED "Timeout!" WHITE CRLF},
        {"reached while waiting", 1, 3600, BRED "Timeout!" WHITE CRLF},
    };
    std::string timeoutSent;  // what the caller got for the first row
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fclose(localFile);
        localFile = tmpfile();
        inactivityDeadline = PlatformNow() + c.inactivityIn;
        sessionDeadline = PlatformNow() + c.sessionIn;
        EXPECT_EXIT(WaitInChild(), ::testing::ExitedWithCode(0), "");
        std::string sent = Received();
        EXPECT_EQ(c.sent, sent);
        EXPECT_EQ(c.sent, LocalFileText());
        if (&c == &cases[0]) timeoutSent = sent;
    }
    // Bright red (7 bytes), the 8 letters, white (7 bytes), CR LF.
    EXPECT_EQ(7u + 8 + 7 + 2, timeoutSent.size());
}

TEST_F(WaitEndTest, ClosedConnectionEndsSilently)
{
    Type("x");
    CloseCaller();
    // The key sent before the close is still read; then the run ends.
    EXPECT_EXIT(
        {
            dup2(fileno(localFile), STDOUT_FILENO);
            if (WaitKey() != "x") _exit(8);
            WaitKey();
            _exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("", LocalFileText());
}

// The inactivity deadline as the run ended, written where the test reads it.
static void ReportInactivityDeadline()
{
    std::string text = std::to_string(inactivityDeadline);
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(9);
}

TEST_F(WaitEndTest, ATelnetCommandDoesNotMoveTheInactivityDeadline)
{
    // Commands, then the caller hangs up: the run ends with the deadline
    // where it stood before, since no key came.
    Type(std::string(IAC "\xf1" IAC "\xf6" IAC "\xfb\x01" NAWS_49_BY_25, 16));
    CloseCaller();
    inactivityDeadline = PlatformNow() + 600;
    std::string before = std::to_string(inactivityDeadline);
    EXPECT_EXIT(
        {
            atexit(ReportInactivityDeadline);
            WaitInChild();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(before, LocalFileText());
}

TEST_F(WaitEndTest, FailedReadEndsSilently)
{
    // A TCP connection on the loopback that the caller resets: the door's
    // next read fails with an error, not with the end of the stream.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 1));
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int remote = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, connect(remote, reinterpret_cast<sockaddr*>(&address), sizeof address));
    int tcp = accept(listener, nullptr, nullptr);
    ASSERT_GE(tcp, 0);
    struct linger reset = {1, 0};
    setsockopt(remote, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(remote);
    close(listener);
    doorSession.socket = tcp;
    PlatformPrepareSocket(tcp);
    EXPECT_EXIT(WaitInChild(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("", LocalFileText());
    CloseSocket(tcp);
}

TEST_F(WaitEndTest, PipedKeyboardGivesEveryByteAndEndsAtItsEnd)
{
    // Standard input a pipe, as some BBS programs start a door: every byte
    // is a key, DEL and LF translated; the end of the input ends the run.
    doorSession.socket = -1;
    int keys[2];
    ASSERT_EQ(0, pipe(keys));
    ASSERT_EQ(5, write(keys[1], "a\x7f\n\r\x1b", 5));
    close(keys[1]);
    EXPECT_EXIT(
        {
            dup2(keys[0], STDIN_FILENO);
            PlatformStartKeyboard();
            std::string got;
            for (int i = 0; i < 5; ++i) got += WaitKey() + "|";
            if (write(static_cast<int>(door), got.data(), got.size()) < 0) _exit(9);
            WaitInChild();
        },
        ::testing::ExitedWithCode(0), "");
    close(keys[0]);
    EXPECT_EQ("a|\b|\r|\r|\x1b|", Received());
    EXPECT_EQ("", LocalFileText());
}
