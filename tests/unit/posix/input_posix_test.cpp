// The ways a wait ends the program that need POSIX: a TCP connection the
// caller resets, and standard input a pipe. (The others are in
// input_test.cpp.)
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/input.h"
#include "tests/unit/door_fixture.h"

TEST_F(WaitEndTest, FailedReadEndsSilently)
{
    // A TCP connection on the loopback that the caller resets: the door's
    // next read fails with an error, not with the end of the stream.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int remote = socket(AF_INET, SOCK_STREAM, 0);
    // A package builder's machine may have no network at all, not even the
    // loopback: the connection cannot be made there, which says nothing of
    // the door.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(remote, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(remote);
        close(listener);
        GTEST_SKIP() << "no loopback interface: a TCP connection on 127.0.0.1 cannot be made (" << strerror(error)
                     << ")";
    }
    int tcp = accept(listener, nullptr, nullptr);
    ASSERT_GE(tcp, 0);
    struct linger reset = {1, 0};
    setsockopt(remote, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(remote);
    close(listener);
    doorSession.socket = tcp;
    StartSession();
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
            StartSession();
            std::string got;
            for (int i = 0; i < 5; ++i) got += WaitKey() + "|";
            if (write(static_cast<int>(door), got.data(), got.size()) < 0) _exit(9);
            // The parent reads the keys from the caller's end: no check of it here.
            RedirectStdoutTo(localPath);
            WaitKey();
            _exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    close(keys[0]);
    EXPECT_EQ("a|\b|\r|\r|\x1b|", Received());
    EXPECT_EQ("", LocalFileText());
}
