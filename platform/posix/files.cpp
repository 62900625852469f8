// The files for Linux (platform/files.h): opening without waiting, locks
// with flock, and the ways of putting a shared file's new contents in place.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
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
