// The clock for Windows: the wall clock in seconds, the wait to its next
// second, and the random seed's time.
#include <windows.h>

#include "platform/entry.h"
#include "platform/platform.h"

// The system time in 100 ns steps since 1601: it follows the wall clock
// and does not jump when daylight saving starts or ends.
static uint64_t SystemTicks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return ticks.QuadPart;
}

static const uint64_t ticksPerSecond = 10000000ULL;

int64_t PlatformNow()
{
    const int64_t unixEpoch = 116444736000000000LL;  // 1970 in ticks since 1601
    return (static_cast<int64_t>(SystemTicks()) - unixEpoch) / static_cast<int64_t>(ticksPerSecond);
}

double PlatformSeedSeconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart == 0) return 0.0;
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int PlatformMillisecondsToNextSecond()
{
    return 1000 - static_cast<int>((SystemTicks() % ticksPerSecond) / 10000ULL);
}
