// Start-up over a real socket: the DOOR32.SYS handle is made non-blocking.
// (A dropfile that cannot be opened: session_socket_test.cpp.)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "platform/platform.h"
#include "tests/unit/temp_files.h"

namespace {

class SessionSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        doorSession = DoorSession{};
        sessionDeadline = 0;
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
    }
    void TearDown() override
    {
        close(ends[0]);
        close(ends[1]);
    }
    intptr_t Init(std::string path) { return LINTELINIT(BorrowLintelText(path)); }

    int ends[2] = {-1, -1};  // ends[0] is the door's, ends[1] the caller's
    TempDir dir;
};

}  // namespace

TEST_F(SessionSocket, Door32SysSwitchesTheHandedOverSocketToNonBlocking)
{
    ASSERT_EQ(0, fcntl(ends[0], F_GETFL) & O_NONBLOCK);
    std::string dropfile = JoinLines({"2", std::to_string(ends[0]), "0", "BBS", "1", "John Smith", "Johnny", "10", "30", "1", "1"}, "\r\n");
    ASSERT_EQ(1, Init(dir.Write("door32.sys", dropfile)));
    EXPECT_EQ(ends[0], doorSession.socket);
    EXPECT_NE(0, fcntl(ends[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, fcntl(ends[1], F_GETFL) & O_NONBLOCK);  // only the handle the file names
}
