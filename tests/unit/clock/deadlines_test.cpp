// The deadlines at their very second, on a clock the test sets: a second
// that begins between two readings of the clock, and a clock that stands
// at the deadline's second while a send waits for room.
#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "tests/unit/clock/set_clock.h"
#include "tests/unit/door_fixture.h"

using SetClockTest = WaitEndTest;

TEST_F(SetClockTest, BothDeadlinesReachedTogetherAreATimeoutWhenTheSecondBeginsBetweenTwoReadings)
{
    // Both deadlines at one second, which the clock reaches at its next
    // reading: a test of each deadline on a reading of its own would see
    // the session's passed and the inactivity's not, but both have passed
    // at once, and then the caller is told of the inactivity.
    inactivityDeadline = 2000;
    sessionDeadline = 2000;
    SetClock(1999, 1);
    EXPECT_EXIT(WaitInChild(BRED "Timeout!" WHITE CRLF), ::testing::ExitedWithCode(0), "");
}

TEST_F(SetClockTest, ASendWaitingForRoomEndsTheRunInTheDeadlinesOwnSecond)
{
    // The clock stands at the session deadline's second, and the caller
    // reads nothing: the first send that must wait for room ends the run
    // with the deadline's message, rather than waiting for a later second,
    // which never comes, and then for the 30 seconds a stalled caller gets.
    SetClock(5000, 0);
    inactivityDeadline = 5000 + 3600;
    sessionDeadline = 5000;
    ASSERT_TRUE(SetSendBuffer(door, 4096));
    std::string big(1 << 20, 'b');
    EXPECT_EXIT(
        {
            RedirectStdoutTo(localPath);
            for (size_t at = 0; at < big.size(); at += 1000) {
                std::string piece = big.substr(at, 1000);
                LINTELPRINT(BorrowLintelText(piece));
            }
            std::_Exit(7);  // every piece went out: the run went on past its deadline
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(LocalFileText().ends_with(BRED "Sorry, you've run out of time!" WHITE CRLF));
}
