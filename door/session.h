// The library's one record of the caller's session, its two deadlines, and
// the end of the run: the deadline messages, the end when a delivery to the
// caller does not go through, and the last delivery (LINTELEXIT).
#ifndef PENTAD_SESSION_H
#define PENTAD_SESSION_H

#include <stdint.h>
#include <string.h>

#include <string>

#include "door/channel.h"
#include "door/flush.h"

struct DoorSession {
    std::string userAlias;  // the caller's alias (handle)
    std::string firstName;
    std::string lastName;
    intptr_t secondsLeft = 0;  // what the BBS granted when it wrote the dropfile
    std::string sysopName;
    intptr_t node = 0;
    std::string location;
    intptr_t secLevel = 0;
    intptr_t socket = 0;  // the caller's socket; -1 is the local console
};

extern DoorSession doorSession;

// Wall-clock seconds (PlatformNow); 0, far in the past, until LINTELINIT.
extern int64_t inactivityDeadline;
extern int64_t sessionDeadline;

const int64_t inactivitySeconds = 15 * 60;

// now + seconds, staying at the far end instead of overflowing.
int64_t DeadlineAfter(int64_t now, int64_t seconds);

// Starts the session for the record as it stands, once its socket is known
// (LINTELINIT, and the tests that set the record themselves): the channel
// is handed the record's socket and both deadlines, then the platform sets
// the process up for a socket session or, with socket -1, a console one.
void StartSession();

// ---- Ending the run

// Ends the program with its message when the inactivity or the session
// deadline has been reached; returns otherwise.
void EndAtDeadlines();

// What a delivery that could not wait for room leads to, as the same events
// do while the door waits for a key: a passed deadline ends the run with
// its message, a hang-up ends it silently. A connection given up does not
// end it: later sends drop their bytes until the caller takes some again.
void EndOn(SendOutcome outcome);

// Gathers count bytes for the caller (standard output, and the session's
// socket unless it is -1); ends the run as EndOn says when a delivery on
// the way (a full buffer, or a piece as big as it) does not go through.
inline void SendBytes(const char* bytes, size_t count)
{
    size_t taken;
    SendOutcome outcome;
    while ((outcome = GatherBytes(bytes, count, &taken)) != SendOutcome::sent) {
        EndOn(outcome);
        bytes += taken;
        count -= taken;
    }
}

// The same for the bytes up to the first NUL. Returns 0.
inline int SendRaw(const char* bytes)
{
    SendBytes(bytes, strlen(bytes));
    return 0;
}

// FlushOutput (door/flush.h) ends the run as EndOn says.

#endif
