// The gathering buffer and its delivery to the caller.
//
// Every piece is gathered here and leaves in one send (and one write of the
// local copy) when the door waits for a key, when the program ends, and
// whenever the buffer is full: a screen costs a few system calls, not one
// per piece, and a caller behind Nagle's rule gets a whole answer at once.
#include "door/channel.h"

#include <string.h>

#include <algorithm>
#include <atomic>

static const size_t gatherBound = 64 * 1024;
static char gathered[gatherBound];
static volatile size_t gatheredCount = 0;

// Where the bytes go (DeliverTo); read at every delivery.
static const intptr_t* callerSocket = nullptr;
static const int64_t* sendDeadlines[2] = {nullptr, nullptr};

void DeliverTo(const intptr_t* socket, const int64_t* deadline, const int64_t* otherDeadline)
{
    callerSocket = socket;
    sendDeadlines[0] = deadline;
    sendDeadlines[1] = otherDeadline;
    PlatformKeepUnsentOutput(gathered, &gatheredCount);
}

// The session's caller gets the bytes: with a socket, standard output is
// only the sysop's copy and must never hold the caller up; without one it
// is the caller's screen.
static SendOutcome Deliver(const char* bytes, size_t count)
{
    intptr_t socket = *callerSocket;
    if (socket != -1) PlatformWriteLocal(bytes, count);
    int64_t deadline = std::min(*sendDeadlines[0], *sendDeadlines[1]);
    return PlatformSendToCaller(socket, bytes, count, deadline);
}

// The gathered bytes out; the buffer is empty again before they leave, so
// that a signal ending the run meanwhile does not send them twice.
SendOutcome DeliverGathered()
{
    size_t count = gatheredCount;
    if (count == 0) return SendOutcome::sent;
    gatheredCount = 0;
    return Deliver(gathered, count);
}

// A piece that fills the buffer. Out of line, so that the common case
// below costs a copy and little more.
[[gnu::noinline]] static SendOutcome GatherAndDeliver(const char* bytes, size_t count, size_t* taken)
{
    size_t total = count;
    while (count > 0) {
        // A piece as big as the buffer leaves from where it is, uncopied.
        if (gatheredCount == 0 && count >= gatherBound) {
            *taken = total;
            return Deliver(bytes, count);
        }
        size_t part = std::min(count, gatherBound - gatheredCount);
        memcpy(gathered + gatheredCount, bytes, part);
        // The bytes are in place before the count that a signal reads says so.
        std::atomic_signal_fence(std::memory_order_release);
        gatheredCount = gatheredCount + part;
        bytes += part;
        count -= part;
        if (gatheredCount == gatherBound) {
            SendOutcome outcome = DeliverGathered();
            if (outcome != SendOutcome::sent) {
                *taken = total - count;
                return outcome;
            }
        }
    }
    return SendOutcome::sent;
}

SendOutcome GatherBytes(const char* bytes, size_t count, size_t* taken)
{
    // Nearly every piece fits in the room left: it is copied, and that is all.
    size_t had = gatheredCount;
    if (count < gatherBound - had) {
        memcpy(gathered + had, bytes, count);
        std::atomic_signal_fence(std::memory_order_release);
        gatheredCount = had + count;
        return SendOutcome::sent;
    }
    return GatherAndDeliver(bytes, count, taken);
}
