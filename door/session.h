// The library's one record of the caller's session, and its two deadlines.
#ifndef PENTAD_SESSION_H
#define PENTAD_SESSION_H

#include <stdint.h>

#include <string>

struct DoorSession {
    std::string userAlias;   // the caller's alias (handle)
    std::string firstName;
    std::string lastName;
    intptr_t secondsLeft = 0;  // what the BBS granted when it wrote the dropfile
    std::string sysopName;
    intptr_t node = 0;
    std::string location;
    intptr_t secLevel = 0;
    intptr_t socket = 0;     // the caller's socket; -1 is the local console
};

extern DoorSession doorSession;

// Wall-clock seconds (PlatformNow); 0, far in the past, until LINTELINIT.
extern int64_t inactivityDeadline;
extern int64_t sessionDeadline;

const int64_t inactivitySeconds = 15 * 60;

// now + seconds, staying at the far end instead of overflowing.
int64_t DeadlineAfter(int64_t now, int64_t seconds);

#endif
