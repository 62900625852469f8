// The sysop's copy on standard output when it is a pipe or a socket nobody
// reads, or a log file: POSIX writes it without waiting and drops what does
// not fit; Windows writes it whole (a Windows BBS gives its door a console).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "platform/platform.h"
#include "tests/unit/door_fixture.h"

using OutputTest = DoorTest;

static void Print(std::string text) { LINTELPRINT(BorrowLintelText(text)); }
static void PrintLn(std::string text) { LINTELPRINTLN(BorrowLintelText(text)); }

// Every byte the pipe or socket holds now, without waiting for more.
static std::string DrainPipe(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
}

TEST_F(OutputTest, StalledStandardOutputNeverHoldsTheCallerUp)
{
    // Standard output a pipe, or a socket, that nobody reads, far too small
    // for the text: the caller still gets every byte and the call returns.
    for (bool socketOut : {false, true}) {
        SCOPED_TRACE(socketOut ? "socket" : "pipe");
        int ends[2];
        if (socketOut) {
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
            std::swap(ends[0], ends[1]);
        } else {
            ASSERT_EQ(0, pipe(ends));
        }
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        PlatformStandardOutputChanged();
        std::string text(socketOut ? 1500000 : 150000, 'a');
        for (size_t i = 0; i < text.size(); i += 97) text[i] = 'b';
        std::string received;
        std::thread reader([&] {
            while (received.size() < text.size()) {
                struct pollfd in = {static_cast<int>(caller), POLLIN, 0};
                if (poll(&in, 1, 10000) != 1) return;  // the door has stopped sending
                received += Received();
            }
        });
        Print(text);
        FlushOutput();  // as the next wait for a key would
        reader.join();
        dup2(saved, STDOUT_FILENO);
        PlatformStandardOutputChanged();
        close(saved);
        close(ends[1]);
        std::string shown = DrainPipe(ends[0]);
        close(ends[0]);
        EXPECT_EQ(text, received);
        EXPECT_LT(shown.size(), text.size());
        EXPECT_GT(shown.size(), 0u);
        EXPECT_EQ(text.substr(0, shown.size()), shown);  // what got through came in order
    }
}

TEST_F(OutputTest, LocalCopyIntoAFileGoesOnAfterWhatTheFileHolds)
{
    // Standard output a log file the sysop's script appends to, or one it
    // has written to already: screens far bigger than a pipe's atomic write
    // land after the earlier lines, not over them.
    for (int mode : {O_APPEND, 0}) {
        SCOPED_TRACE(mode == O_APPEND ? "appended to" : "written to");
        char name[] = "/tmp/pentad-log-XXXXXX";
        int file = mkstemp(name);
        ASSERT_GE(file, 0);
        close(file);
        file = open(name, O_WRONLY | mode);
        ASSERT_GE(file, 0);
        ASSERT_EQ(7, write(file, "before\n", 7));
        fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        dup2(file, STDOUT_FILENO);
        PlatformStandardOutputChanged();
        std::string text(300000, 'a');
        for (size_t i = 0; i < text.size(); i += 89) text[i] = 'b';
        std::string received;
        std::thread reader([&] {
            while (received.size() < text.size() + 2) {
                struct pollfd in = {static_cast<int>(caller), POLLIN, 0};
                if (poll(&in, 1, 10000) != 1) return;
                received += Received();
            }
        });
        PrintLn("x");
        Print(text);
        FlushOutput();
        reader.join();
        dup2(saved, STDOUT_FILENO);
        PlatformStandardOutputChanged();
        close(saved);
        close(file);
        std::string shown = ReadWholeFile(name);
        unlink(name);
        EXPECT_EQ("x" CRLF + text, received);
        EXPECT_EQ("before\nx" CRLF + text, shown);
    }
}
