// The door's idle wait.
#include "door/idle_wait.h"

#include <algorithm>

#include "door/session.h"
#include "platform/platform.h"

// A second from now, or to the start of the next second when a deadline
// falls there, so that a deadline is still noticed within its second.
// An idle door wakes about once a second; a door whose caller types more
// often than that never wakes for nothing. The wait is not tied to the
// clock's whole seconds otherwise: doors on one host then wake each at a
// time of its own, not all at the same instant every second.
int IdleWaitMilliseconds()
{
    // Read in this order, a second beginning between the two readings
    // only makes the wait shorter.
    int toNextSecond = PlatformMillisecondsToNextSecond();
    int64_t now = PlatformNow();
    int64_t nearer = std::min(inactivityDeadline, sessionDeadline);
    return nearer <= now + 1 ? toNextSecond : 1000;
}
