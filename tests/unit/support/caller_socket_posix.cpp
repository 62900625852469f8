// The caller's socket for the tests on POSIX: a socket pair, which hands
// bytes over at once and has no connection to set up.
#include "tests/unit/support/caller_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"

bool OpenSocketPair(SocketPair* pair)
{
    int ends[2];
    // On failure the pair keeps its -1 values, which CloseSocket ignores.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
    pair->door = ends[0];
    pair->caller = ends[1];
    return true;
}

void CloseSocket(intptr_t socket)
{
    if (socket >= 0) close(static_cast<int>(socket));
}

bool SendAll(intptr_t socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, so each round continues at the offset reached.
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would kill the
        // test process.
        ssize_t count = send(static_cast<int>(socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

std::string TakeWaitingBytes(intptr_t socket)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // The flag applies to this one call, so the socket stays blocking for ReceiveSome.
        ssize_t count = recv(static_cast<int>(socket), buffer, sizeof buffer, MSG_DONTWAIT);
        // An empty socket, the end of the stream and an error all stop here alike, and the bytes
        // gathered so far are returned.
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

long ReceiveSome(intptr_t socket, char* buffer, size_t size)
{
    return static_cast<long>(recv(static_cast<int>(socket), buffer, size, 0));
}

bool WaitReadable(intptr_t socket, int milliseconds)
{
    struct pollfd ready = {static_cast<int>(socket), POLLIN, 0};
    // A hang-up also counts as ready; a timeout gives 0 and an error -1, both false. A negative
    // time waits without limit.
    return poll(&ready, 1, milliseconds) == 1;
}

void EndSending(intptr_t socket) { shutdown(static_cast<int>(socket), SHUT_WR); }

bool SetSendBuffer(intptr_t socket, int bytes)
{
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool SetReceiveBuffer(intptr_t socket, int bytes)
{
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

int RedirectStdoutTo(const std::string& path)
{
    // Text still buffered belongs to the old output and would otherwise end up in the file.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    // Descriptor 1 now keeps the file open by itself.
    close(file);
    PlatformStandardOutputChanged();
    return saved;
}

void RestoreStdout(int saved)
{
    if (saved < 0) return;
    // This must come before dup2, so that buffered text still reaches the file.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    PlatformStandardOutputChanged();
}
