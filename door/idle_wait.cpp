// The door's idle wait.
#include "door/idle_wait.h"

#include "platform/platform.h"

// Not past the clock's next whole second: a deadline is noticed within its
// second, while an idle door wakes about once a second.
int IdleWaitMilliseconds()
{
    return PlatformMillisecondsToNextSecond();
}
