// The idle wait of the benchmarks' reference door: the plain loop that looks
// for a key every millisecond, against which the door's idle cost is measured.
#include "door/idle_wait.h"

int IdleWaitMilliseconds()
{
    return 1;
}
