// Start-up with a caller on the socket: a dropfile that cannot be opened
// sends nothing to the caller, only a message on standard output.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/platform.h"
#include "door/session.h"
#include "tests/unit/support/caller_socket.h"
#include "tests/unit/temp_files.h"

namespace {

// The caller's end, looked at by the run that ends: on Windows a death
// test's child is a new run of the test with a socket pair of its own.
intptr_t endingCaller = -1;

void CheckNothingReachedTheCaller()
{
    if (!TakeWaitingBytes(endingCaller).empty()) std::_Exit(3);
}

}  // namespace

TEST(SessionStart, AMissingDropfileWritesToStandardOutputOnly)
{
    TempDir dir;
    SocketPair pair;
    ASSERT_TRUE(OpenSocketPair(&pair));
    std::string out = dir.At("stdout");
    std::string missing = dir.At("DOOR32.SYS");
    // Status 3: something reached the caller.
    EXPECT_EXIT(
        {
            RedirectStdout(out);
            doorSession = DoorSession{};
            doorSession.socket = pair.door;
            endingCaller = pair.caller;
            atexit(CheckNothingReachedTheCaller);
            LINTELINIT(BorrowLintelText(missing));
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(std::string("Error opening dropfile!") + PlatformLineEnd(), ReadWholeFile(out));
    CloseSocket(pair.door);
    CloseSocket(pair.caller);
}
