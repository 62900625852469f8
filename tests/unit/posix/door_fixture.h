// A door session for the tests, over real parts: one end of a socket pair
// as the caller's connection, a temporary file in place of standard output.
#ifndef PENTAD_TESTS_DOOR_FIXTURE_H
#define PENTAD_TESTS_DOOR_FIXTURE_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "door/output.h"
#include "door/session.h"
#include "platform/platform.h"

#define ESC "\x1b"
#define RED ESC "[0;31m"
#define WHITE ESC "[0;37m"
#define BRED ESC "[1;31m"
#define CRLF "\r\n"

// Every byte the descriptor holds now, without waiting for more.
inline std::string DrainDescriptor(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && errno == ENOTSOCK) count = read(fd, buffer, sizeof buffer);
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

// Everything a file holds from its start, whatever its read position.
inline std::string FileText(FILE* file)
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

// Standard output goes to a temporary file while an object lives.
struct CapturedStdout {
    int saved = -1;
    FILE* file = nullptr;

    CapturedStdout()
    {
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        file = tmpfile();
        dup2(fileno(file), STDOUT_FILENO);
    }
    // What has been written so far.
    std::string Text()
    {
        fflush(stdout);
        return FileText(file);
    }
    ~CapturedStdout()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        fclose(file);
    }
};

// A session whose caller is at the far end of a socket pair (or, with
// socket -1, at the local console), both deadlines an hour away.
class DoorTest : public ::testing::Test {
protected:
    int door = -1;    // the door's end, the session's socket
    int caller = -1;  // what the caller's terminal sees and types

    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
        door = ends[0];
        caller = ends[1];
        doorSession = DoorSession{};
        doorSession.socket = door;
        PlatformStart(SessionKind::socket, door);
        inactivityDeadline = PlatformNow() + 3600;
        sessionDeadline = PlatformNow() + 3600;
    }
    void TearDown() override
    {
        close(door);
        if (caller >= 0) close(caller);
    }
    void Type(const std::string& keys)
    {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(caller, keys.data(), keys.size()));
    }
    std::string Received() { return DrainDescriptor(caller); }
    // Runs the door's calls with standard output caught (the test's own
    // messages must not land in it) and returns what it got. The output
    // they gathered is sent at the end, as the door's next wait would.
    static std::string Locally(const std::function<void()>& calls)
    {
        CapturedStdout local;
        calls();
        FlushOutput();
        return local.Text();
    }
};

#endif
