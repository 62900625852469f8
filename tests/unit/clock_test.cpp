// The clock of every build, the two 32-bit ones included, goes past 2038:
// the C library's time_t is 64 bits wide, so the Linux clock that
// PlatformNow reads through it does not wrap round in January 2038.
#include <stdint.h>
#include <time.h>

#include <gtest/gtest.h>

TEST(Clock, DatesAfter2038ConvertLikeAnyOther)
{
    struct Case {
        int64_t seconds;
        int year, month, day;
    } cases[] = {
        {INT64_C(2147483647), 2038, 1, 19},  // the last second a 32-bit time_t holds
        {INT64_C(2147483648), 2038, 1, 19},
        {INT64_C(4102444800), 2100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        time_t t = static_cast<time_t>(c.seconds);
        ASSERT_EQ(c.seconds, static_cast<int64_t>(t));
        struct tm* utc = gmtime(&t);
        ASSERT_NE(nullptr, utc);
        EXPECT_EQ(c.year, utc->tm_year + 1900);
        EXPECT_EQ(c.month, utc->tm_mon + 1);
        EXPECT_EQ(c.day, utc->tm_mday);
    }
}
