// The caller's connection for Windows: the socket, and sending to the
// caller on it or on the console.
#include "platform/win32/connection.h"

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

// ---- The caller's socket

// The handle the dropfile named, and the one this process really uses for
// it. A child process that inherited a socket cannot send on it under Wine
// (recv works, send reports WSAENOTSOCK); a duplicate made for this very
// process works there and changes nothing on Windows.
static intptr_t namedSocket = -1;
static SOCKET usedSocket = INVALID_SOCKET;

SOCKET UsedSocket(intptr_t socket)
{
    if (socket == namedSocket && usedSocket != INVALID_SOCKET) return usedSocket;
    return static_cast<SOCKET>(socket);
}

// Winsock cannot read a socket's mode back. A BBS hands its socket over
// blocking (one it drives by events is non-blocking for good, and Winsock
// refuses to switch that one back), so the way out sets the socket, and the
// copy of it that may share its state, blocking again.
//
// Urgent data is kept in the stream (SO_OOBINLINE), which Winsock does read
// back, and put back as it was found: a telnet client's synch is IAC and
// the data mark DM sent as urgent data, which a plain recv never returns
// out of line, so its IAC would join the next key; in line, the telnet
// filter drops IAC DM as the command it is. It is set on the handle that
// is read, which shares the socket's state with the one named.
static SOCKET switchedSocket = INVALID_SOCKET;
static SOCKET urgentInLineSocket = INVALID_SOCKET;  // where the door turned SO_OOBINLINE on

static bool SetUrgentInLine(SOCKET s, BOOL inLine)
{
    return setsockopt(s, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&inLine), sizeof inLine) == 0;
}

void RestoreSocket()
{
    u_long blocking = 0;
    if (switchedSocket != INVALID_SOCKET) ioctlsocket(switchedSocket, FIONBIO, &blocking);
    if (usedSocket != INVALID_SOCKET) ioctlsocket(usedSocket, FIONBIO, &blocking);
    if (urgentInLineSocket != INVALID_SOCKET) SetUrgentInLine(urgentInLineSocket, FALSE);
    switchedSocket = INVALID_SOCKET;
    urgentInLineSocket = INVALID_SOCKET;
}

static void KeepUrgentDataInLine(SOCKET s)
{
    BOOL inLine = FALSE;
    int size = sizeof inLine;
    if (getsockopt(s, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<char*>(&inLine), &size) != 0 || inLine) return;
    if (SetUrgentInLine(s, TRUE)) urgentInLineSocket = s;
}

void PrepareSocket(intptr_t socket)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    SOCKET original = static_cast<SOCKET>(socket);
    u_long nonBlocking = 1;
    // Fails, changing nothing, on a handle that is not a socket.
    if (ioctlsocket(original, FIONBIO, &nonBlocking) == 0) switchedSocket = original;

    WSAPROTOCOL_INFOA info;
    if (WSADuplicateSocketA(original, GetCurrentProcessId(), &info) == 0) {
        SOCKET copy = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
        if (copy != INVALID_SOCKET) {
            ioctlsocket(copy, FIONBIO, &nonBlocking);
            namedSocket = socket;
            usedSocket = copy;
        }
    }
    KeepUrgentDataInLine(UsedSocket(socket));
}

// Keys that came while a send waited for room, read out of the socket:
// Winsock tells of the end of the caller's sending half only once the bytes
// before it have been read, so a hang-up behind keys typed ahead would
// otherwise go unseen until the 30-second give-up. The reads that follow
// hand them out first, in the order they came.
struct KeysAhead {
    SOCKET socket = INVALID_SOCKET;
    char bytes[4096];
    int start = 0;
    int count = 0;  // the keys are bytes[start] to bytes[start + count - 1]
};
static KeysAhead keysAhead;

bool KeysReadAhead(SOCKET s)
{
    return keysAhead.socket == s && keysAhead.count > 0;
}

// Reads what waits on the socket into keysAhead, while it has room; true
// when the caller's sending half ended behind it, or the connection failed.
// *full when the room ran out first.
static bool ReadKeysAhead(SOCKET s, bool* full)
{
    KeysAhead& keys = keysAhead;
    if (keys.socket != s) {
        keys.socket = s;  // another session's socket: its keys are no longer wanted
        keys.start = keys.count = 0;
    }
    memmove(keys.bytes, keys.bytes + keys.start, static_cast<size_t>(keys.count));
    keys.start = 0;
    for (;;) {
        int room = static_cast<int>(sizeof keys.bytes) - keys.count;
        if (room == 0) {
            *full = true;
            return false;
        }
        int got = recv(s, keys.bytes + keys.count, room, 0);
        if (got > 0) {
            keys.count += got;
            continue;
        }
        return got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
    }
}

int PlatformReadSocketByte(intptr_t socket, unsigned char* byte)
{
    SOCKET s = UsedSocket(socket);
    if (KeysReadAhead(s)) {
        *byte = static_cast<unsigned char>(keysAhead.bytes[keysAhead.start++]);
        --keysAhead.count;
        return 1;
    }
    char c;
    int got = recv(s, &c, 1, 0);
    if (got == 1) {
        *byte = static_cast<unsigned char>(c);
        return 1;
    }
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;  // an error, or the caller closed the connection
}

// ---- Sending to the caller
//
// The socket is non-blocking; what it cannot take at once is waited for
// with select, which also watches for a hang-up and wakes at each second of
// the wall clock for the deadlines. After 30 seconds without a byte going
// out the caller is given up once, and later output is dropped at once
// until the socket has room again. Winsock cannot say how many bytes wait
// in a socket's queue, so the room the caller's reading frees is what
// tells (select reports a socket writable again only after a send that
// could not be done, once the buffer has taken enough back).
//
// A console session writes to the console, which takes every byte at
// once: it cannot stall the way a terminal whose reader stopped does, so
// it is written whole.

static const DWORD sendStallMilliseconds = 30 * 1000;
static bool givenUp = false;
static SOCKET givenUpSocket = INVALID_SOCKET;

void PlatformKeepUnsentOutput(const char* bytes, const volatile size_t* count)
{
    // Nothing is sent from the console's control handler: it runs on a
    // thread of its own, beside a send that may be under way.
    (void)bytes;
    (void)count;
}

static bool HasRoom(SOCKET s)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    struct timeval now = {0, 0};
    return select(0, nullptr, &writable, nullptr, &now) > 0;
}

// One wait for room, for the next second of the wall clock at most. Keys
// typed ahead are read out of the way (ReadKeysAhead), so that a hang-up
// behind them is seen; once their room is full they make the socket
// readable for good, and then only the end of the connection (an error)
// is watched, not its reading half.
static SendOutcome WaitForRoom(SOCKET s, int64_t deadline, DWORD lastProgress, bool* keysWaiting)
{
    if (PlatformNow() >= deadline) return SendOutcome::deadline;
    DWORD waited = GetTickCount() - lastProgress;
    if (waited >= sendStallMilliseconds) return SendOutcome::givenUp;
    DWORD timeout = sendStallMilliseconds - waited;
    DWORD second = static_cast<DWORD>(PlatformMillisecondsToNextSecond());
    if (second < timeout) timeout = second;
    fd_set writable, readable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    if (!*keysWaiting) FD_SET(s, &readable);
    struct timeval limit = {static_cast<long>(timeout / 1000), static_cast<long>((timeout % 1000) * 1000)};
    if (select(0, &readable, &writable, &failed, &limit) <= 0) return SendOutcome::sent;
    if (FD_ISSET(s, &failed)) return SendOutcome::hungUp;
    if (FD_ISSET(s, &readable) && ReadKeysAhead(s, keysWaiting)) return SendOutcome::hungUp;
    return SendOutcome::sent;
}

static SendOutcome SendToSocket(SOCKET s, const char* bytes, size_t count, int64_t deadline)
{
    if (givenUp && givenUpSocket == s) {
        if (!HasRoom(s)) return SendOutcome::givenUp;
    }
    givenUp = false;
    DWORD lastProgress = GetTickCount();
    bool keysWaiting = false;
    while (count > 0) {
        int chunk = count > 0x40000000 ? 0x40000000 : static_cast<int>(count);
        int sent = send(s, bytes, chunk, 0);
        if (sent > 0) {
            bytes += sent;
            count -= static_cast<size_t>(sent);
            lastProgress = GetTickCount();
            continue;
        }
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return SendOutcome::sent;  // failed
        SendOutcome outcome = WaitForRoom(s, deadline, lastProgress, &keysWaiting);
        if (outcome == SendOutcome::givenUp || outcome == SendOutcome::deadline) {
            givenUp = true;
            givenUpSocket = s;
        }
        if (outcome != SendOutcome::sent) return outcome;
    }
    return SendOutcome::sent;
}

SendOutcome PlatformSendToCaller(intptr_t socket, const char* bytes, size_t count, int64_t deadline)
{
    if (socket != -1) return SendToSocket(UsedSocket(socket), bytes, count, deadline);
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
    return SendOutcome::sent;
}
