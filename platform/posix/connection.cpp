// The caller's connection for Linux: the socket, sending to the caller on
// it or on standard output, and the write with a bound that a description
// which may block is written with.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // POLLRDHUP
#endif
#include "platform/posix/connection.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/platform.h"

// ---- Writes with a bound
//
// Where no description that cannot wait can be had (a node account may not
// reopen the pty or pipe that a BBS running as root handed it), the
// inherited blocking descriptor is written, and a timer cuts each write
// short. The timer repeats, so that an expiry that comes before the write
// has begun to wait is followed by another soon after.

static const suseconds_t boundMicroseconds = 50 * 1000;
static const suseconds_t boundRepeatMicroseconds = 10 * 1000;

static void OnBoundReached(int) {}

ssize_t WriteWithinBound(int fd, const char* bytes, size_t count)
{
    // The ending signals' handler writes this way too: sigaction is safe
    // in a signal handler, and setitimer, though not on POSIX's list, is on
    // Linux the system call itself, with no lock or buffer of the C library.
    static volatile sig_atomic_t handlerInstalled = 0;
    if (!handlerInstalled) {
        struct sigaction bound = {};
        bound.sa_handler = OnBoundReached;
        sigemptyset(&bound.sa_mask);
        bound.sa_flags = 0;  // no SA_RESTART: the write returns with what went
        sigaction(SIGALRM, &bound, nullptr);
        handlerInstalled = 1;
    }
    struct itimerval timer = {{0, boundRepeatMicroseconds}, {0, boundMicroseconds}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    ssize_t written = write(fd, bytes, count);
    int error = errno;
    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    errno = error;
    return written;
}

// ---- The caller's socket

// The BBS goes on using its socket after the door: the two modes the door
// changes on it are put back on every way out, as the terminal's are.
// O_NONBLOCK, shared by every descriptor of the socket, lets a read never
// wait. SO_OOBINLINE keeps urgent data in the stream: a telnet client's
// synch is IAC and the data mark DM sent as urgent data, which a plain
// recv never returns out of line, so its IAC would join the next key; in
// line, the telnet filter drops IAC DM as the command it is.
static int preparedSocket = -1;
static bool socketWasBlocking = false;
static bool urgentWasApart = false;  // SO_OOBINLINE was off, and the door turned it on

void RestoreSocket()
{
    if (preparedSocket < 0) return;
    int flags = fcntl(preparedSocket, F_GETFL);
    if (flags >= 0 && socketWasBlocking) fcntl(preparedSocket, F_SETFL, flags & ~O_NONBLOCK);
    int off = 0;
    if (urgentWasApart) setsockopt(preparedSocket, SOL_SOCKET, SO_OOBINLINE, &off, sizeof off);
    preparedSocket = -1;
}

static void KeepUrgentDataInLine(int fd)
{
    int inLine = 0, on = 1;
    socklen_t size = sizeof inLine;
    urgentWasApart = getsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &inLine, &size) == 0 && inLine == 0 &&
                     setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0;
}

void PrepareSocket(intptr_t socket)
{
    int fd = static_cast<int>(socket);
    // Only a socket: a DOOR32.SYS written for a local session names the
    // BBS's own standard input, whose mode the BBS still relies on.
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    RestoreSocket();  // a socket started before (the tests start several)
    preparedSocket = fd;
    socketWasBlocking = (flags & O_NONBLOCK) == 0;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    KeepUrgentDataInLine(fd);
}

bool IsPreparedSocket(intptr_t socket)
{
    return preparedSocket >= 0 && socket == preparedSocket;
}

int PlatformReadSocketByte(intptr_t socket, unsigned char* byte)
{
    // MSG_DONTWAIT as well as the non-blocking mode of start-up: a read
    // never waits, even on a handle whose mode could not be switched.
    ssize_t received = recv(static_cast<int>(socket), byte, 1, MSG_DONTWAIT);
    if (received == 1) return 1;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;  // an error, or 0 bytes: the caller closed the connection
}

// ---- Sending to the caller
//
// The caller's connection is written without ever blocking (or, where
// only the inherited blocking descriptor can be had, within the bound),
// and every wait for room is a poll that also watches for a hang-up and
// wakes at each second of the wall clock for the deadlines. A connection
// that takes no byte for 30 seconds is given up once: later output is
// dropped at once, whatever little room appears in its buffer, until the
// caller has taken bytes again. That is told by the kernel's queue for the
// connection getting shorter where the kernel says how long it is
// (sockets, pipes); a terminal's buffer only gains room when the caller
// reads, so there the room itself tells.

static const int sendStallMilliseconds = 30 * 1000;

struct Connection {
    intptr_t socket = -2;  // the session's handle this is for (-1: the console)
    int fd = -1;           // what is written
    bool isSocket = false;
    bool isPipe = false;
    bool bounded = false;  // the inherited blocking descriptor, written within the bound
    dev_t device = 0;      // what the descriptor is, to notice a new one behind the same number
    ino_t inode = 0;
    bool givenUp = false;
    int queueAtGiveUp = 0;
};
static Connection connection;

// The part of a send still to go, for a signal that ends the run meanwhile.
static const char* volatile inFlightBytes = nullptr;
static volatile size_t inFlightCount = 0;
// Set from a write until its result is counted: a signal in between cannot
// tell which bytes went out, and sends nothing rather than some twice.
static volatile sig_atomic_t writing = 0;
static const char* keptBytes = nullptr;
static const volatile size_t* keptCount = nullptr;

void PlatformKeepUnsentOutput(const char* bytes, const volatile size_t* count)
{
    keptBytes = bytes;
    keptCount = count;
}

static void SetInFlight(const char* bytes, size_t count)
{
    inFlightCount = 0;
    std::atomic_signal_fence(std::memory_order_release);
    inFlightBytes = bytes;
    std::atomic_signal_fence(std::memory_order_release);
    inFlightCount = count;
}

static bool SameFile(int fd, dev_t device, ino_t inode)
{
    struct stat status;
    return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

static void Remember(Connection& c)
{
    struct stat status;
    if (fstat(c.fd, &status) != 0) return;
    c.device = status.st_dev;
    c.inode = status.st_ino;
    c.isPipe = S_ISFIFO(status.st_mode);
}

// Standard output as the caller's screen, through a description of its
// own opened without blocking: the descriptor the door inherited shares
// its mode with the shell or BBS that started it, so it stays blocking.
// Where the reopen is refused (a node account), that descriptor is
// written within the bound.
static void OpenConsole(Connection& c, const struct stat& output)
{
    fflush(stdout);                                           // lines written before the session come first
    if (c.socket == -1 && c.fd > STDOUT_FILENO) close(c.fd);  // the console's own, never a socket
    c = Connection{};
    c.socket = -1;
    c.device = output.st_dev;
    c.inode = output.st_ino;
    c.fd = STDOUT_FILENO;
    if (S_ISSOCK(output.st_mode)) {
        c.isSocket = true;
        return;
    }
    if (!S_ISCHR(output.st_mode) && !S_ISFIFO(output.st_mode)) return;  // a file never stalls
    c.isPipe = S_ISFIFO(output.st_mode);
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        c.fd = fd;
    else
        c.bounded = true;  // a write cut short by the bound goes back to the wait for room with the rest
}

static Connection& ConnectionFor(intptr_t socket)
{
    Connection& c = connection;
    if (socket == -1) {
        // Standard output can be redirected between two sends (the tests do).
        struct stat output;
        if (fstat(STDOUT_FILENO, &output) != 0) output = {};
        if (c.socket != -1 || output.st_dev != c.device || output.st_ino != c.inode) OpenConsole(c, output);
        return c;
    }
    // A new connection behind the same number starts afresh.
    if (c.socket != socket || (c.givenUp && !SameFile(c.fd, c.device, c.inode))) {
        if (c.socket == -1 && c.fd > STDOUT_FILENO) close(c.fd);
        c = Connection{};
        c.socket = socket;
        c.fd = static_cast<int>(socket);
        c.isSocket = true;
    }
    return c;
}

void OpenCallerConnection(intptr_t socket)
{
    ConnectionFor(socket);
}

static ssize_t WriteSome(const Connection& c, const char* bytes, size_t count)
{
    if (c.isSocket) return send(c.fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (c.bounded) return WriteWithinBound(c.fd, bytes, count);
    return write(c.fd, bytes, count);
}

// The bytes the kernel still holds for the caller; false where it cannot tell.
static bool QueuedBytes(const Connection& c, int* queued)
{
    if (c.isSocket) return ioctl(c.fd, TIOCOUTQ, queued) == 0;  // SIOCOUTQ
    if (c.isPipe) return ioctl(c.fd, FIONREAD, queued) == 0;
    return false;
}

static bool HasRoom(const Connection& c)
{
    struct pollfd out = {c.fd, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

static void GiveUp(Connection& c)
{
    c.givenUp = true;
    Remember(c);
    if (!QueuedBytes(c, &c.queueAtGiveUp)) c.queueAtGiveUp = 0;
}

static bool CallerTookBytes(const Connection& c)
{
    int queued;
    if (QueuedBytes(c, &queued)) return queued < c.queueAtGiveUp;
    return HasRoom(c);
}

static int64_t MonotonicMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A send that is making progress does not read the clock: its last
// progress is justNow until a wait begins, which is then at once after it.
static const int64_t justNow = -1;

// One wait for room: until the connection may take bytes, the next second
// of the wall clock, or the end of the 30 seconds since the last progress.
// The kernel's queue getting shorter is progress too: a slow caller who
// reads a little at a time never frees the room a poll asks for.

static SendOutcome WaitForRoom(Connection& c, int64_t deadline, int64_t* lastProgress, int* lastQueue)
{
    if (*lastProgress == justNow) *lastProgress = MonotonicMilliseconds();
    if (PlatformNow() >= deadline) {
        GiveUp(c);
        return SendOutcome::deadline;
    }
    int64_t waited = MonotonicMilliseconds() - *lastProgress;
    if (waited >= sendStallMilliseconds) {
        GiveUp(c);
        return SendOutcome::givenUp;
    }
    int timeout = static_cast<int>(
        std::min<int64_t>(sendStallMilliseconds - waited, PlatformMillisecondsToNextSecond()));
    short events = POLLOUT;
    if (c.isSocket) events |= POLLRDHUP;  // the caller closed the connection, or its sending half
    struct pollfd out = {c.fd, events, 0};
    if (poll(&out, 1, timeout) == 1 && (out.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0)
        return SendOutcome::hungUp;
    int queued;
    if (QueuedBytes(c, &queued)) {
        if (queued < *lastQueue) *lastProgress = MonotonicMilliseconds();
        *lastQueue = queued;
    }
    return SendOutcome::sent;
}

SendOutcome PlatformSendToCaller(intptr_t socket, const char* bytes, size_t count, int64_t deadline)
{
    Connection& c = ConnectionFor(socket);
    if (c.givenUp) {
        if (!CallerTookBytes(c)) return SendOutcome::givenUp;
        c.givenUp = false;
    }
    int64_t lastProgress = justNow;
    int lastQueue = INT_MAX;
    SendOutcome outcome = SendOutcome::sent;
    SetInFlight(bytes, count);
    while (count > 0) {
        writing = 1;
        ssize_t written = WriteSome(c, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            SetInFlight(bytes, count);
        }
        writing = 0;
        if (written > 0) {
            lastProgress = justNow;
            continue;
        }
        // A bounded write that the bound cut short found no room in time.
        bool noRoom = errno == EAGAIN || errno == EWOULDBLOCK || (c.bounded && errno == EINTR);
        if (written < 0 && errno == EINTR && !noRoom) continue;
        if (written == 0 || !noRoom) break;  // failed
        outcome = WaitForRoom(c, deadline, &lastProgress, &lastQueue);
        if (outcome != SendOutcome::sent) break;
    }
    SetInFlight(nullptr, 0);
    return outcome;
}

void SendUnsentAtSignal()
{
    const Connection& c = connection;
    if (c.fd < 0 || writing || (c.givenUp && !CallerTookBytes(c))) return;
    const char* pieces[2] = {inFlightBytes, keptBytes};
    size_t counts[2] = {inFlightCount, keptCount != nullptr ? *keptCount : 0};
    for (int i = 0; i < 2; ++i) {
        if (pieces[i] == nullptr || counts[i] == 0) continue;
        if (WriteSome(c, pieces[i], counts[i]) != static_cast<ssize_t>(counts[i])) return;
    }
}
