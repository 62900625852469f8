// The platform layer for Linux: POSIX sockets, the terminal, the clock and files.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // POLLRDHUP
#endif
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/keys.h"
#include "platform/posix/terminfo.h"

// ---- Clock

int64_t PlatformNow()
{
    // The system's count of seconds follows the wall clock but does not
    // jump when daylight saving starts or ends.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

double PlatformSeedSeconds()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

// ---- Files

static std::string FixPath(const std::string& path)
{
    std::string fixed = path;
    for (char& c : fixed)
        if (c == '\\') c = '/';
    return fixed;
}

// Opened without waiting: an open of a FIFO for reading waits for a writer,
// for ever where there is none (a sysop's slip, or another account's prank
// in a shared folder). Only a regular file, or a link to one, is opened;
// a FIFO, a device or a directory is a file that cannot be opened.
static int OpenRegularFile(const std::string& path, int flags)
{
    int fd = open(FixPath(path).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // A regular file never waits; the mode goes back for the reads all the same.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE* PlatformOpenRead(const std::string& path)
{
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

FILE* PlatformOpenReadText(const std::string& path)
{
    return PlatformOpenRead(path);  // Linux has no text mode
}

const char* PlatformLineEnd()
{
    return "\n";
}

// Opens a lock file without following a link and without waiting on a
// FIFO; -1 unless it is a regular file.
static int OpenLockFile(const std::string& path, int flags, mode_t mode)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, mode);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

static bool WaitForLock(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The read and write bits of the folder that holds path, which a file made
// there takes whatever the umask: in a group-writable folder shared by the
// node accounts of one group, a file one account makes is one the others
// may write. False when the folder cannot be looked at.
static bool FolderFileBits(const std::string& path, mode_t* bits)
{
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    *bits = status.st_mode & 0666;
    return true;
}

intptr_t PlatformLockFile(const std::string& lockPath, const std::string& guardedPath)
{
    const std::string path = FixPath(lockPath);
    int fd = OpenLockFile(path, 0, 0);
    if (fd < 0 && errno == ENOENT) {
        // Made exclusively, so a file another run made a moment ago is
        // opened rather than taken over, and then given the guarded file's
        // bits: another account in its group can then open the lock too.
        // Before the first save there is no table: the lock takes the bits
        // the table will take, the folder's.
        fd = OpenLockFile(path, O_CREAT | O_EXCL, 0666);
        struct stat guarded;
        mode_t bits;
        if (fd >= 0 && stat(FixPath(guardedPath).c_str(), &guarded) == 0) {
            if (fchown(fd, static_cast<uid_t>(-1), guarded.st_gid) != 0) {
                // not a member of the table's group: the folder's group stays
            }
            fchmod(fd, guarded.st_mode & 0666);
        } else if (fd >= 0 && FolderFileBits(path, &bits)) {
            fchmod(fd, bits);
        } else if (fd < 0 && errno == EEXIST) {
            fd = OpenLockFile(path, 0, 0);
        }
    }
    if (fd < 0) return -1;
    if (!WaitForLock(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

intptr_t PlatformLockGuardedFile(const std::string& path)
{
    // A save that renames a new file into place leaves a waiting run with a
    // lock on the old one: it then locks the file that is there now.
    const std::string fixed = FixPath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(fixed.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held, now;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !WaitForLock(fd)) {
            close(fd);
            return -1;
        }
        if (stat(fixed.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) return fd;
        close(fd);
    }
    return -1;
}

// Readers wait this long at most for a save in progress, then read anyway:
// a lock that a stuck run holds must not keep every title screen waiting.
static const int readLockMilliseconds = 1000;

intptr_t PlatformLockForReading(const std::string& path, const std::string& lockPath)
{
    // The writer's lock on the table itself (PlatformLockGuardedFile).
    (void)lockPath;
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return -1;
    for (int waited = 0;; ++waited) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= readLockMilliseconds) break;
        struct timespec pause = {0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    close(fd);
    return -1;
}

bool PlatformOpensForWriting(const std::string& path)
{
    int fd = OpenRegularFile(path, O_WRONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void PlatformUnlockFile(intptr_t lock)
{
    if (lock < 0) return;
    flock(static_cast<int>(lock), LOCK_UN);
    close(static_cast<int>(lock));
}

bool PlatformSyncFile(FILE* file)
{
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

FILE* PlatformCreateNewFile(const std::string& path)
{
    // O_EXCL also refuses a link at path, wherever it points.
    const std::string fixed = FixPath(path);
    int fd = open(fixed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    mode_t bits;
    if (FolderFileBits(fixed, &bits)) fchmod(fd, bits);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

void PlatformKeepOwnerAndMode(FILE* file, const std::string& from)
{
    struct stat old;
    if (stat(FixPath(from).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    // Only root may give the file away, and only a member of the group may
    // set it; otherwise the folder's rules stand. The owner goes first, as
    // a change of owner may clear mode bits.
    if (fchown(fileno(file), old.st_uid, old.st_gid) != 0 &&
        fchown(fileno(file), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // left as the folder made it
    }
    fchmod(fileno(file), old.st_mode & 0777);
}

bool PlatformReplaceFile(const std::string& from, const std::string& to)
{
    return rename(FixPath(from).c_str(), FixPath(to).c_str()) == 0;
}

static bool WriteAllAt(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The signals that end the run (EndRunOnSignals).
static void EndingSignals(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGQUIT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

static bool RewriteOpenFile(int fd, const std::string& bytes);

bool PlatformRewriteFile(const std::string& path, const std::string& bytes)
{
    int fd = open(FixPath(path).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A signal that ends the run waits until the table is whole again: its
    // handler ends the process at once, which here would leave the new
    // lines over part of the old ones.
    sigset_t ending, before;
    EndingSignals(&ending);
    sigprocmask(SIG_BLOCK, &ending, &before);
    bool fine = RewriteOpenFile(fd, bytes);
    fine = close(fd) == 0 && fine;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fine;
}

static bool RewriteOpenFile(int fd, const std::string& bytes)
{
    struct stat status;
    bool fine = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // The room first: where the disk is full the old contents stay whole.
    // A file system that cannot reserve room is written all the same.
    if (fine) {
        int refused = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
        fine = refused != ENOSPC && refused != EDQUOT;
    }
    // Written over the old bytes before the file is cut, so a run killed in
    // between leaves the new lines, then old ones that no reader reaches.
    fine = fine && WriteAllAt(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    return fine && fsync(fd) == 0;
}

std::string PlatformTempName(const std::string& path)
{
    // One fixed name: it is made only under the lock, and a save cut short
    // leaves at most this one file, which the next save clears.
    return path + ".tmp";
}

// ---- Standard output

void PlatformWriteMessage(const std::string& text)
{
    // Before a session SIGPIPE still has its default action, which would end
    // the run by a signal where it must end with status 0: it is held back
    // for the write, and one the write raised is taken away unseen.
    sigset_t brokenPipe, before, pending;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigprocmask(SIG_BLOCK, &brokenPipe, &before);
    const std::string line = text + PlatformLineEnd();
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
    if (!sigismember(&before, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        struct timespec none = {0, 0};
        sigtimedwait(&brokenPipe, nullptr, &none);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Writes what fd takes at once, in as few writes as it allows; the rest is
// dropped.
static void WriteWhatFits(int fd, const char* bytes, size_t count, bool isSocket)
{
    while (count > 0) {
        ssize_t written = isSocket ? send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT)
                                   : write(fd, bytes, count);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            return;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

// The sysop's copy of a socket session goes through a description of
// standard output of its own, opened without blocking: a write there takes
// what fits and never waits, where the inherited descriptor, whose mode is
// shared with the BBS that started the door, stays blocking. (A poll before
// a blocking write is no guard: a terminal reports room as soon as any is
// free, and the write then waits for the rest.) The description is kept
// for the standard output it was opened for and made afresh when standard
// output has become another file (the tests redirect it).
struct LocalCopy {
    int fd = -1;          // the description written; STDOUT_FILENO itself where that never waits
    bool isSocket = false;
    bool dropped = false; // no description that cannot wait could be had: the copy is dropped
    dev_t device = 0;
    ino_t inode = 0;
    bool opened = false;
};
static LocalCopy localCopy;

static void OpenLocalCopy(LocalCopy& copy, const struct stat& output)
{
    if (copy.fd > STDOUT_FILENO) close(copy.fd);
    copy = LocalCopy{};
    copy.opened = true;
    copy.device = output.st_dev;
    copy.inode = output.st_ino;
    // A regular file never stalls, and a description of its own would write
    // from its start over what it holds; a socket is sent to without waiting.
    if (S_ISREG(output.st_mode) || S_ISSOCK(output.st_mode)) {
        copy.fd = STDOUT_FILENO;
        copy.isSocket = S_ISSOCK(output.st_mode);
        return;
    }
    if (S_ISCHR(output.st_mode) || S_ISFIFO(output.st_mode))
        copy.fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    copy.dropped = copy.fd < 0;  // no /proc, say: never a blocking write instead
}

void PlatformWriteLocal(const char* bytes, size_t count)
{
    // Nothing of the session goes through stdio's buffer, and lines from
    // before it were flushed as they were written: there is nothing to
    // flush, and no flush that could wait.
    struct stat output;
    if (fstat(STDOUT_FILENO, &output) != 0) return;
    LocalCopy& copy = localCopy;
    if (!copy.opened || output.st_dev != copy.device || output.st_ino != copy.inode) OpenLocalCopy(copy, output);
    if (copy.dropped) return;
    WriteWhatFits(copy.fd, bytes, count, copy.isSocket);
}

// ---- The caller's socket

// The BBS goes on using its socket after the door: the one mode the door
// changes on it (O_NONBLOCK, shared by every descriptor of the socket) is
// put back on every way out, as the terminal's modes are.
static int preparedSocket = -1;
static bool socketWasBlocking = false;

static void RestoreSocket()
{
    if (preparedSocket < 0) return;
    int flags = fcntl(preparedSocket, F_GETFL);
    if (flags >= 0 && socketWasBlocking) fcntl(preparedSocket, F_SETFL, flags & ~O_NONBLOCK);
    preparedSocket = -1;
}

static void PrepareSocket(intptr_t socket)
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
// The caller's connection is written without ever blocking, and every wait
// for room is a poll that also watches for a hang-up and wakes at each
// second of the wall clock for the deadlines. A connection that takes no
// byte for 30 seconds is given up once: later output is dropped at once,
// whatever little room appears in its buffer, until the caller has taken
// bytes again. That is told by the kernel's queue for the connection
// getting shorter where the kernel says how long it is (sockets, pipes);
// a terminal's buffer only gains room when the caller reads, so there the
// room itself tells.

static const int sendStallMilliseconds = 30 * 1000;

struct Connection {
    intptr_t socket = -2;       // the session's handle this is for (-1: the console)
    int fd = -1;                // what is written
    bool isSocket = false;
    bool isPipe = false;
    bool mayBlock = false;      // a plain blocking descriptor (no non-blocking one could be had)
    dev_t device = 0;           // what the descriptor is, to notice a new one behind the same number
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
static void OpenConsole(Connection& c, const struct stat& output)
{
    fflush(stdout);  // lines written before the session come first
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
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        c.fd = fd;
        c.isPipe = S_ISFIFO(output.st_mode);
    } else {
        c.mayBlock = true;
    }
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

static ssize_t WriteSome(const Connection& c, const char* bytes, size_t count)
{
    if (c.isSocket) return send(c.fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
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

// One wait for room: until the connection may take bytes, the next second
// of the wall clock, or the end of the 30 seconds since the last progress.
// The kernel's queue getting shorter is progress too: a slow caller who
// reads a little at a time never frees the room a poll asks for.
static SendOutcome WaitForRoom(Connection& c, int64_t deadline, int64_t* lastProgress, int* lastQueue)
{
    if (PlatformNow() >= deadline) {
        GiveUp(c);
        return SendOutcome::deadline;
    }
    int64_t waited = MonotonicMilliseconds() - *lastProgress;
    if (waited >= sendStallMilliseconds) {
        GiveUp(c);
        return SendOutcome::givenUp;
    }
    int timeout = static_cast<int>(std::min<int64_t>(sendStallMilliseconds - waited, PlatformMillisecondsToNextSecond()));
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
    int64_t lastProgress = MonotonicMilliseconds();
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
            lastProgress = MonotonicMilliseconds();
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // failed
        outcome = WaitForRoom(c, deadline, &lastProgress, &lastQueue);
        if (outcome != SendOutcome::sent) break;
    }
    SetInFlight(nullptr, 0);
    return outcome;
}

// At a signal that ends the run: what is still to go, as far as the
// connection takes it now. Only calls that are safe in a signal handler.
static void SendUnsentAtSignal()
{
    const Connection& c = connection;
    if (c.fd < 0 || c.mayBlock || writing || (c.givenUp && !CallerTookBytes(c))) return;
    const char* pieces[2] = {inFlightBytes, keptBytes};
    size_t counts[2] = {inFlightCount, keptCount != nullptr ? *keptCount : 0};
    for (int i = 0; i < 2; ++i) {
        if (pieces[i] == nullptr || counts[i] == 0) continue;
        if (WriteSome(c, pieces[i], counts[i]) != static_cast<ssize_t>(counts[i])) return;
    }
}

// ---- The local keyboard
//
// On a terminal: non-canonical mode without echo, so keys come one by one;
// reads that never wait (VMIN 0, VTIME 0 and a poll before each read; the
// descriptor itself stays blocking, since its mode is shared with the shell
// that started the door). A terminal's bytes and a pipe's (a BBS that
// relays its caller) go through the one key decoder, the terminal's with
// its terminfo key strings too; the end of a pipe's input is a hang-up.

static bool keyboardIsTerminal = false;
static bool terminalChanged = false;  // the saved modes must be put back
static struct termios savedTerminal;
static std::vector<KeySequence> keySequences;
static KeyInput keyInput;             // bytes read but not yet handed out as keys
static bool inputEnded = false;       // hang-up seen; pending keys still go out
static const int escapeWaitMilliseconds = 25;

static void RestoreTerminal()
{
    // TCSANOW: waiting for output to drain could hang on a stalled terminal.
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalChanged = false;
}

// Ctrl-C, SIGTERM and a hang-up end the run like every other way out:
// terminal restored, exit status 0. Output was flushed at every write.
static void EndOnSignal(int)
{
    SendUnsentAtSignal();
    if (terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    RestoreSocket();  // fcntl is safe in a signal handler
    _exit(0);
}

static void MakeTerminalRaw()
{
    struct termios raw = savedTerminal;
    // Input: no flow control (Ctrl-S and Ctrl-Q are keys), no CR to LF
    // translation (Enter comes as CR), no parity check or stripping.
    raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | BRKINT);
    // Output: no processing. The door sends its own CR LF, and with OPOST
    // every CR LF would reach the screen as CR CR LF.
    raw.c_oflag &= ~OPOST;
    raw.c_cflag |= CS8;
    // Local: no echo, keys one by one, no Ctrl-V; ISIG stays, so Ctrl-C
    // still ends the run.
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    // Ctrl-Z is a key, not a stop: a suspended door would leave the
    // terminal raw under the sysop's shell.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminalChanged = true;
}

// Ctrl-C, Ctrl-\, SIGTERM and a hang-up signal end the run with exit status 0,
// the terminal restored, in a console session and a socket session alike:
// a BBS that stops its door with a signal must not see an error. A send to
// a caller who has hung up, or a write to a standard output that nobody
// reads any more, raises SIGPIPE, whose default action would end the door
// before the high scores are saved: it is ignored.
static void EndRunOnSignals()
{
    signal(SIGPIPE, SIG_IGN);
    struct sigaction ending = {};
    ending.sa_handler = EndOnSignal;
    // The handler runs once: a second ending signal (a BBS's SIGTERM after
    // its SIGHUP) waits until it has ended the run, rather than interrupting
    // it to send the same unsent bytes again.
    sigfillset(&ending.sa_mask);
    sigaction(SIGINT, &ending, nullptr);
    sigaction(SIGQUIT, &ending, nullptr);
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGHUP, &ending, nullptr);
}

static void StartKeyboard()
{
    // A later start takes standard input afresh, unless it is raw already.
    if (terminalChanged) return;
    keyboardIsTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    keySequences = CommonKeySequences();
    if (!keyboardIsTerminal) return;
    keySequences = TerminalKeySequences(STDIN_FILENO);
    MakeTerminalRaw();
}

// Reads what standard input holds now into keyInput, waiting at most the
// milliseconds for it. False when no byte for the decoder came.
static bool ReadPendingInput(int milliseconds)
{
    if (inputEnded) return false;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&in, 1, milliseconds);
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count > 0) {
        size_t before = keyInput.pending.size();
        ReceiveKeyBytes(&keyInput, buffer, static_cast<size_t>(count));
        return keyInput.pending.size() > before;
    }
    // No byte: the end of a pipe or file; on a terminal, where a read of no
    // bytes is only "no key yet", a hang-up that poll reported. A read
    // error is a terminal that has gone.
    bool hungUp = (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (count == 0 && (!keyboardIsTerminal || hungUp)) inputEnded = true;
    if (count < 0 && errno != EAGAIN && errno != EINTR) inputEnded = true;
    return false;
}

int PlatformReadKey(std::string* key)
{
    std::string& pending = keyInput.pending;
    if (keySequences.empty()) keySequences = CommonKeySequences();  // no session started the keyboard
    if (pending.empty()) ReadPendingInput(0);
    if (pending.empty()) return inputEnded ? -1 : 0;
    size_t used = DecodeKey(keySequences, pending, !inputEnded, ByteKeys::translated, key);
    // The start of an escape sequence: its next byte comes within a few
    // milliseconds, or the ESC was a key of its own.
    while (used == 0) {
        bool more = ReadPendingInput(escapeWaitMilliseconds);
        used = DecodeKey(keySequences, pending, more, ByteKeys::translated, key);
    }
    pending.erase(0, used);
    // A sequence that is no key was dropped: no key this time. The bytes
    // after it wait for the next read, after the deadlines are tested.
    return key->empty() ? 0 : 1;
}

void PlatformWaitForInput(intptr_t socket, int milliseconds)
{
    if (socket == -1 && (!keyInput.pending.empty() || inputEnded)) return;
    int fd = socket == -1 ? STDIN_FILENO : static_cast<int>(socket);
    struct pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, milliseconds) < 0 && errno != EINTR) {
        // Not pollable (no such descriptor): the read attempt that follows
        // reports it; sleeping here keeps a broken handle from spinning.
        struct timespec pause = {0, milliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

int PlatformMillisecondsToNextSecond()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return 1000 - static_cast<int>(now.tv_nsec / 1000000);
}

// ---- Starting and ending

// What PlatformStart changed, put back: at PlatformExit and at every other
// way out through exit (a signal's handler puts back the same itself).
static void RestoreStarted()
{
    RestoreTerminal();
    RestoreSocket();
}

static bool started = false;  // by an earlier PlatformStart, which registered the restore

void PlatformStart(SessionKind kind, intptr_t socket)
{
    EndRunOnSignals();
    if (kind == SessionKind::console) StartKeyboard();
    if (kind == SessionKind::socket) PrepareSocket(socket);
    // The caller's screen is written through a description of its own,
    // opened now rather than at the first send.
    if (kind == SessionKind::console) ConnectionFor(-1);
    if (!started) atexit(RestoreStarted);
    started = true;
}

void PlatformExit()
{
    fflush(stdout);
    RestoreStarted();
    exit(0);
}
