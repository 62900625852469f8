// What the Linux layer's terminal side needs of its connection side: the
// socket's mode set at the start and put back on every way out, the
// caller's connection set up at the start, the sysop's copy told of the
// caller's socket, the unsent output sent at a signal; and the write with a
// bound that the connection and the sysop's copy share.
#ifndef PENTAD_PLATFORM_POSIX_CONNECTION_H
#define PENTAD_PLATFORM_POSIX_CONNECTION_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Makes a socket session's socket non-blocking, with urgent data in line,
// its modes saved; a handle that is no socket is left as it is.
void PrepareSocket(intptr_t socket);
// Whether the handle is the socket PrepareSocket made non-blocking: what a
// wait can tell has nothing to read. A read of any other handle reports
// what it is.
bool IsPreparedSocket(intptr_t socket);
// Puts the socket's modes back. Only calls that are safe in a signal handler.
void RestoreSocket();
// Sets up what the caller's bytes go through, at the start rather than at
// the first send, so that a signal before that send has it too: the socket,
// or with socket -1 the description of standard output that a console
// session writes the caller's screen through.
void OpenCallerConnection(intptr_t socket);
// At a signal that ends the run: what is still to go, as far as the
// connection takes it now (within the bound, where the connection is
// written so). Only calls that are safe in a signal handler, and those of
// WriteWithinBound, for which SIGALRM must not be blocked.
void SendUnsentAtSignal();
// A socket session's sysop's copy starts afresh, never made on socket.
void StartLocalCopy(intptr_t socket);

// One write on a blocking descriptor that waits about 50 milliseconds at
// most: an interval timer's SIGALRM, whose handler does nothing and is
// installed without SA_RESTART, cuts it short. Returns what write returns:
// the bytes that went, or -1 with EINTR when none went in time.
ssize_t WriteWithinBound(int fd, const char* bytes, size_t count);

#endif
