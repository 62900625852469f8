// The clock for Linux: the wall clock in seconds, the wait to its next
// second, and the random seed's time.
#include <sys/time.h>
#include <time.h>

#include "platform/entry.h"
#include "platform/platform.h"

int64_t PlatformNow()
{
    // The system's count of seconds follows the wall clock but does not
    // jump when daylight saving starts or ends.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

double PlatformSeedSeconds()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

int PlatformMillisecondsToNextSecond()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - static_cast<int>(now.tv_nsec / 1000000);
}
