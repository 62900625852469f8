// The sysop's copy of a socket session for Linux: everything the caller is
// sent, written to standard output so that it never holds the caller up,
// and not written at all where nobody can see it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/connection.h"

// How the copy is written, chosen at its first write for the standard
// output of then, so that a write costs no look at what standard output is.
enum class CopyWay {
    unchosen,
    // A description that never waits: a regular file or a socket, written
    // as it is; a terminal or a pipe through a description of its own,
    // opened without blocking, where the inherited descriptor, whose mode is
    // shared with the BBS that started the door, stays blocking.
    atOnce,
    // That reopen refused (a node account may not open the pty or pipe that
    // a BBS running as root made): the inherited descriptor, written only
    // when a poll finds room, each write cut short by the bound. A poll
    // alone is no guard, as a terminal reports room as soon as any is free
    // and the write then waits for the rest; the bound is.
    bounded,
    // Nobody sees it: standard output is the caller's own socket (an
    // inetd-style start), which would get every byte twice, or the null
    // device, as most BBS programs give a door; or it cannot be looked at.
    none,
};
struct LocalCopy {
    CopyWay way = CopyWay::unchosen;
    int fd = -1;  // what is written: STDOUT_FILENO, or the description of its own
    bool isSocket = false;
};
static LocalCopy localCopy;
static int callerSocket = -1;  // the session's, which never gets the copy

static bool IsCallersSocket(const struct stat& output)
{
    struct stat caller;
    return S_ISSOCK(output.st_mode) && callerSocket >= 0 && fstat(callerSocket, &caller) == 0 &&
           caller.st_dev == output.st_dev && caller.st_ino == output.st_ino;
}

// Linux's null device is character device 1, 3, whatever its path.
static bool IsNullDevice(const struct stat& output)
{
    return S_ISCHR(output.st_mode) && output.st_rdev == makedev(1, 3);
}

static LocalCopy ChooseWay()
{
    LocalCopy copy;
    copy.way = CopyWay::none;
    struct stat output;
    if (fstat(STDOUT_FILENO, &output) != 0 || IsCallersSocket(output) || IsNullDevice(output)) return copy;
    // A regular file never stalls, and a description of its own would write
    // from its start over what it holds; a socket is sent to without waiting.
    if (S_ISREG(output.st_mode) || S_ISSOCK(output.st_mode)) {
        copy = {CopyWay::atOnce, STDOUT_FILENO, S_ISSOCK(output.st_mode)};
        return copy;
    }
    if (!S_ISCHR(output.st_mode) && !S_ISFIFO(output.st_mode)) return copy;
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        copy = {CopyWay::atOnce, fd, false};
    else
        copy = {CopyWay::bounded, STDOUT_FILENO, false};
    return copy;
}

// Writes what fd takes at once, in as few writes as it allows; the rest is
// dropped.
static void WriteWhatFits(int fd, const char* bytes, size_t count, bool isSocket)
{
    while (count > 0) {
        ssize_t written = isSocket ? send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, bytes, count);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            return;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// One write within the bound, when there is room at all; what did not go
// within it is dropped.
static void WriteIfThereIsRoom(int fd, const char* bytes, size_t count)
{
    struct pollfd out = {fd, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0) WriteWithinBound(fd, bytes, count);
}

void PlatformWriteLocal(const char* bytes, size_t count)
{
    // Nothing of the session goes through stdio's buffer, and lines from
    // before it were flushed as they were written: there is nothing to
    // flush, and no flush that could wait.
    LocalCopy& copy = localCopy;
    if (copy.way == CopyWay::unchosen) copy = ChooseWay();
    if (copy.way == CopyWay::atOnce) WriteWhatFits(copy.fd, bytes, count, copy.isSocket);
    if (copy.way == CopyWay::bounded) WriteIfThereIsRoom(copy.fd, bytes, count);
}

void PlatformStandardOutputChanged()
{
    if (localCopy.fd > STDOUT_FILENO) close(localCopy.fd);
    localCopy = LocalCopy{};
}

void StartLocalCopy(intptr_t socket)
{
    callerSocket = static_cast<int>(socket);
    PlatformStandardOutputChanged();
}
