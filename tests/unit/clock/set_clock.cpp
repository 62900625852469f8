// The platform's clock functions, over the clock the test sets: linked
// before the platform's archive, they leave its clock out of the program.
#include "tests/unit/clock/set_clock.h"

#include "platform/entry.h"
#include "platform/platform.h"

static int64_t clockNow = 1000000;
static int64_t clockStep = 0;

void SetClock(int64_t now, int64_t step)
{
    clockNow = now;
    clockStep = step;
}

int64_t PlatformNow()
{
    int64_t now = clockNow;
    clockNow += clockStep;
    return now;
}

// A second of the set clock lasts as long as a real one for the waits
// that sleep until it ends.
int PlatformMillisecondsToNextSecond()
{
    return 1000;
}

double PlatformSeedSeconds()
{
    return 0.0;
}
