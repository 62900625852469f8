// The caller's socket for the tests on Windows: Winsock has no socket
// pair, so the two ends are a TCP connection on the loopback, made within
// this process (where Wine, too, lets both ends send).
#include "tests/unit/support/caller_socket.h"

#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

static SOCKET AsSocket(intptr_t socket) { return static_cast<SOCKET>(socket); }

bool OpenSocketPair(SocketPair* pair)
{
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) return false;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    SOCKET caller = INVALID_SOCKET, door = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (caller != INVALID_SOCKET &&
            connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            door = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
    if (door == INVALID_SOCKET) {
        if (caller != INVALID_SOCKET) closesocket(caller);
        return false;
    }
    // The keys a test types go out at once, not held back to be joined.
    BOOL noDelay = TRUE;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    setsockopt(door, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    pair->door = static_cast<intptr_t>(door);
    pair->caller = static_cast<intptr_t>(caller);
    return true;
}

void CloseSocket(intptr_t socket)
{
    if (socket != -1 && AsSocket(socket) != INVALID_SOCKET) closesocket(AsSocket(socket));
}

bool SendAll(intptr_t socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        int count = send(AsSocket(socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool WaitReadable(intptr_t socket, int milliseconds)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(socket), &readable);
    timeval wait = {milliseconds / 1000, (milliseconds % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, milliseconds < 0 ? nullptr : &wait) == 1;
}

std::string TakeWaitingBytes(intptr_t socket)
{
    // Winsock has no flag for one read that does not wait: a read only
    // follows a look that found bytes there.
    std::string bytes;
    char buffer[65536];
    while (WaitReadable(socket, 0)) {
        int count = recv(AsSocket(socket), buffer, sizeof buffer, 0);
        if (count <= 0) break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

long ReceiveSome(intptr_t socket, char* buffer, size_t size)
{
    return recv(AsSocket(socket), buffer, static_cast<int>(size), 0);
}

void EndSending(intptr_t socket) { shutdown(AsSocket(socket), SD_SEND); }

bool SetSendBuffer(intptr_t socket, int bytes)
{
    return setsockopt(AsSocket(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

bool SetReceiveBuffer(intptr_t socket, int bytes)
{
    return setsockopt(AsSocket(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

int RedirectStdoutTo(const std::string& path)
{
    // _dup2 onto descriptor 1 also sets the process's standard output
    // handle, which the door's console code reads.
    fflush(stdout);
    int saved = _dup(1);
    int file = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0666);
    _dup2(file, 1);
    _close(file);
    return saved;
}

void RestoreStdout(int saved)
{
    if (saved < 0) return;
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
}
