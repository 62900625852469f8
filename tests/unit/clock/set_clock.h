// The clock of the tests in this folder, which their program has in place
// of the platform's (set_clock.cpp): the wall clock reads what the test
// set, moving on by a step after every reading, so that a test can put a
// second's beginning between two readings, or hold the clock at one second.
#ifndef PENTAD_TESTS_SET_CLOCK_H
#define PENTAD_TESTS_SET_CLOCK_H

#include <stdint.h>

// The next PlatformNow reads now, the one after now + step, and so on.
void SetClock(int64_t now, int64_t step);

#endif
