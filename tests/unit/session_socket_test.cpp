// Start-up with a caller on the socket: a dropfile that cannot be opened
// sends nothing to the caller, only a message on standard output.
#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "tests/unit/door_fixture.h"

using SessionStart = DoorTest;

TEST_F(SessionStart, AMissingDropfileWritesToStandardOutputOnly)
{
    std::string out = temp.At("stdout");
    std::string missing = temp.At("DOOR32.SYS");
    // Status 3: something reached the caller.
    EXPECT_EXIT(
        {
            RedirectStdout(out);
            ExpectSentAtTheEnd("");
            LINTELINIT(BorrowLintelText(missing));
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(std::string("Error opening dropfile!") + PlatformLineEnd(), ReadWholeFile(out));
}
