// The files for Linux (platform/files.h): opening without waiting, locks
// with flock, and the ways of putting a shared file's new contents in place.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/signals.h"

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
// a FIFO, a device or a directory is a file that cannot be opened. The
// descriptor stays non-blocking, which a regular file's reads ignore.
static int OpenRegularFile(const std::string& path, int flags, struct stat* found = nullptr)
{
    int fd = open(FixPath(path).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (found == nullptr) found = &status;
    if (fstat(fd, found) != 0 || !S_ISREG(found->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A stream over the descriptor that makes no system call of its own: the C
// library's stream over a descriptor asks for its flags and its status
// again, which the open above has settled.
static ssize_t ReadDescriptor(void* cookie, char* bytes, size_t count)
{
    ssize_t got;
    while ((got = read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), bytes, count)) < 0 && errno == EINTR) {
    }
    return got;
}

static int CloseDescriptor(void* cookie)
{
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

static FILE* ReadingStream(int fd)
{
    cookie_io_functions_t calls = {ReadDescriptor, nullptr, nullptr, CloseDescriptor};
    FILE* file = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "r", calls);
    if (file == nullptr) close(fd);
    return file;
}

FILE* PlatformOpenRead(const std::string& path)
{
    int fd = OpenRegularFile(path, O_RDONLY);
    return fd < 0 ? nullptr : ReadingStream(fd);
}

FILE* PlatformOpenReadText(const std::string& path)
{
    return PlatformOpenRead(path);  // Linux has no text mode
}

const char* PlatformLineEnd()
{
    return "\n";
}

std::string PlatformLinkTarget(const std::string& path)
{
    std::string at = FixPath(path);
    // As many links as the system itself follows in one path.
    for (int link = 0; link < 40; ++link) {
        char named[PATH_MAX];
        ssize_t length = readlink(at.c_str(), named, sizeof named);
        if (length <= 0 || static_cast<size_t>(length) == sizeof named) break;
        std::string next(named, static_cast<size_t>(length));
        // A relative link names a file from the link's own folder.
        size_t slash = at.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
    return at;
}

// ---- Locks

int64_t PlatformLockDeadline(int milliseconds)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + milliseconds;
}

// A lock is tried without waiting, again every millisecond until the
// deadline: a blocking flock would wait for ever. A file system that has no
// locks gives unlocked, and the save goes on as it would have before locks.
static LockOutcome WaitForLock(int fd, int operation, int64_t deadline)
{
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return LockOutcome::unlocked;
        if (PlatformLockDeadline(0) >= deadline) return LockOutcome::timedOut;
        struct timespec pause = {0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return LockOutcome::held;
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

// The bits of a new file: others may read it but never write it, and its
// owner may always read and write it.
static mode_t NewFileBits(mode_t bits)
{
    return (bits & 0664) | 0600;
}

// The read and write bits of the folder that holds path, which a file made
// there takes whatever the umask (NewFileBits): in a group-writable folder
// shared by the node accounts of one group, a file one account makes is
// one the others may write. False when the folder cannot be looked at.
static bool FolderFileBits(const std::string& path, mode_t* bits)
{
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    *bits = NewFileBits(status.st_mode);
    return true;
}

// A missing lock file, made exclusively, so that a file another run made a
// moment ago is opened rather than taken over, and then given the guarded
// file's bits: another account in its group can then open the lock too.
// Before the first save there is no table: the lock takes the bits the
// table will take, the folder's.
static int MakeLockFile(const std::string& path, const std::string& guardedPath)
{
    int fd = OpenLockFile(path, O_CREAT | O_EXCL, 0664);
    if (fd < 0) return errno == EEXIST ? OpenLockFile(path, 0, 0) : -1;
    struct stat guarded;
    mode_t bits;
    if (stat(FixPath(guardedPath).c_str(), &guarded) == 0) {
        if (fchown(fd, static_cast<uid_t>(-1), guarded.st_gid) != 0) {
            // not a member of the table's group: the folder's group stays
        }
        fchmod(fd, NewFileBits(guarded.st_mode));
    } else if (FolderFileBits(path, &bits)) {
        fchmod(fd, bits);
    }
    return fd;
}

LockOutcome PlatformLockFile(const std::string& lockPath, const std::string& guardedPath, int64_t deadline,
                             intptr_t* lock)
{
    *lock = -1;
    const std::string path = FixPath(lockPath);
    int fd = OpenLockFile(path, 0, 0);
    if (fd < 0 && errno == ENOENT) fd = MakeLockFile(path, guardedPath);
    if (fd < 0) return LockOutcome::unlocked;
    LockOutcome outcome = WaitForLock(fd, LOCK_EX, deadline);
    if (outcome == LockOutcome::held)
        *lock = fd;
    else
        close(fd);
    return outcome;
}

LockOutcome PlatformLockGuardedFile(const std::string& path, bool exclusive, int64_t deadline, intptr_t* lock)
{
    // A save without the lock file may rename a new file into place while
    // this run waits, leaving it a lock on the old one: it then locks the
    // file that is there now.
    *lock = -1;
    const std::string fixed = FixPath(path);
    for (;;) {
        struct stat held, now;
        int fd = OpenRegularFile(fixed, O_RDONLY, &held);
        if (fd < 0) return LockOutcome::unlocked;
        LockOutcome outcome = WaitForLock(fd, exclusive ? LOCK_EX : LOCK_SH, deadline);
        bool same = stat(fixed.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
        if (outcome == LockOutcome::held && same) {
            *lock = fd;
            return outcome;
        }
        close(fd);
        if (outcome != LockOutcome::held) return outcome;
        if (PlatformLockDeadline(0) >= deadline) return LockOutcome::timedOut;
    }
}

void PlatformUnlockFile(intptr_t lock)
{
    // Closing the descriptor ends its lock.
    if (lock >= 0) close(static_cast<int>(lock));
}

// Readers wait this long at most for a rewrite in place, then read anyway:
// a lock that a stuck run holds must not keep every title screen waiting.
static const int readLockMilliseconds = 1000;

FILE* PlatformOpenReadShared(const std::string& path)
{
    // The lock is on the descriptor the table is read through; the
    // stream's close ends it.
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    WaitForLock(fd, LOCK_SH, PlatformLockDeadline(readLockMilliseconds));
    return ReadingStream(fd);
}

void PlatformCloseShared(FILE* file)
{
    fclose(file);
}

bool PlatformOpensForWriting(const std::string& path)
{
    int fd = OpenRegularFile(path, O_WRONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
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

bool PlatformReplaceFile(const std::string& from, const std::string& to, int64_t deadline)
{
    (void)deadline;  // a rename waits for no reader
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
