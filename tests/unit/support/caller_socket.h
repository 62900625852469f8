// The caller's end of a door session for the unit tests: a connected pair
// of stream sockets made through the system's own calls, and standard
// output sent to a file for a while. caller_socket_posix.cpp and
// caller_socket_win32.cpp each define all of it; the build picks one.
#ifndef PENTAD_TESTS_CALLER_SOCKET_H
#define PENTAD_TESTS_CALLER_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Sockets as the session holds them: a descriptor, or a Winsock SOCKET.
struct SocketPair {
    intptr_t door = -1;    // handed to the session
    intptr_t caller = -1;  // what the caller's terminal sends and receives on
};

// A connected pair, both ends blocking: a socketpair on POSIX, a TCP
// connection on the loopback on Windows. False (errno or WSA error set)
// when it cannot be made.
bool OpenSocketPair(SocketPair* pair);
void CloseSocket(intptr_t socket);

// Sends every byte, waiting for room; false if the connection fails.
bool SendAll(intptr_t socket, const std::string& bytes);
// Every byte the socket holds now, without waiting for more.
std::string TakeWaitingBytes(intptr_t socket);
// Up to size bytes, waiting for the first; 0 at the end of the stream,
// negative on an error.
long ReceiveSome(intptr_t socket, char* buffer, size_t size);
// True when bytes (or the end of the stream) are there within the time.
bool WaitReadable(intptr_t socket, int milliseconds);
// No more bytes from this end: the other end reads the end of the stream.
void EndSending(intptr_t socket);
// The socket's own buffers, so that a test can make them small.
bool SetSendBuffer(intptr_t socket, int bytes);
bool SetReceiveBuffer(intptr_t socket, int bytes);

// Standard output (descriptor 1, and the handle on Windows) goes to the
// file at path, made afresh, until RestoreStdout; returns what it was.
int RedirectStdoutTo(const std::string& path);
void RestoreStdout(int saved);

#endif
