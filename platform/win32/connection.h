// What the Windows layer's console side needs of its connection side: the
// socket set up at the start and put back on every way out, the handle
// this process really uses for the socket the dropfile named, and the keys
// read from it while a send waited.
#ifndef PENTAD_PLATFORM_WIN32_CONNECTION_H
#define PENTAD_PLATFORM_WIN32_CONNECTION_H

#include <winsock2.h>

#include <stdint.h>

// Starts Winsock and makes the socket non-blocking, with urgent data in
// line and a duplicate of it for this process; a handle that is no socket
// is left as it is.
void PrepareSocket(intptr_t socket);
// Makes the socket blocking again, urgent data as it was. Safe on the
// console handler's thread.
void RestoreSocket();
// The handle to use for the socket the dropfile named.
SOCKET UsedSocket(intptr_t socket);
// Whether keys that came on s while a send waited are read and not yet
// handed out: a wait for input then ends at once.
bool KeysReadAhead(SOCKET s);

#endif
