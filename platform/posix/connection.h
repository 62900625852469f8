// What the Linux layer's terminal side needs of its connection side: the
// socket's mode set at the start and put back on every way out, the
// caller's screen opened for a console session, and the unsent output sent
// at a signal.
#ifndef PENTAD_PLATFORM_POSIX_CONNECTION_H
#define PENTAD_PLATFORM_POSIX_CONNECTION_H

#include <stdint.h>

// Makes a socket session's socket non-blocking, with urgent data in line,
// its modes saved; a handle that is no socket is left as it is.
void PrepareSocket(intptr_t socket);
// Whether the handle is the socket PrepareSocket made non-blocking: what a
// wait can tell has nothing to read. A read of any other handle reports
// what it is.
bool IsPreparedSocket(intptr_t socket);
// Puts the socket's modes back. Only calls that are safe in a signal handler.
void RestoreSocket();
// Opens the description of standard output a console session writes the
// caller's screen through.
void OpenCallerScreen();
// At a signal that ends the run: what is still to go, as far as the
// connection takes it now. Only calls that are safe in a signal handler.
void SendUnsentAtSignal();

#endif
