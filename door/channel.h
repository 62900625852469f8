// The channel to the caller: the buffer that gathers every byte for the
// caller, and its delivery. Nothing here ends the run: each call that
// delivers returns what became of the bytes, and the session decides.
#ifndef PENTAD_CHANNEL_H
#define PENTAD_CHANNEL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Where the bytes go, read at every delivery: the caller's socket (-1 when
// standard output is the caller's screen), and two deadlines (times of
// PlatformNow), the earlier of which ends a wait for room. The session
// hands its own record's fields over as it starts, before anything is
// gathered; the platform is told of the gathering buffer then, so that a
// signal that ends the run from then on sends what it holds.
void DeliverTo(const intptr_t* socket, const int64_t* deadline, const int64_t* otherDeadline);

// Gathers the bytes, delivering the buffer whenever it is full, and a piece
// as big as the buffer from where it is. Returns sent once every byte is
// gathered or delivered. A delivery that ends otherwise (a deadline, a
// hang-up, a connection given up) returns its outcome at once, with *taken
// set to how many of the bytes were taken; the rest has not been gathered.
SendOutcome GatherBytes(const char* bytes, size_t count, size_t* taken);

// Delivers what has been gathered; sent when there was nothing.
SendOutcome DeliverGathered();

#endif
