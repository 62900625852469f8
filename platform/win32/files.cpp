// The files for Windows (platform/files.h): opening only files on a disk,
// locks with LockFileEx, and the ways of putting a shared file's new
// contents in place. Paths keep their backslashes: they are Windows' own
// separator.
#include "platform/files.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>

#include "platform/win32/console.h"

static bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Only a file on a disk: a named pipe or a device (CON, NUL, COM1, a
// pipe's name) would wait for a writer or a key, and is no file the door
// reads. The handle is opened without waiting, and looked at before the C
// runtime reads it.
static FILE* OpenUnlessDirectory(const std::string& path, const char* mode)
{
    if (IsDirectory(path)) return nullptr;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    if (!onDisk) return nullptr;
    return fopen(path.c_str(), mode);
}

FILE* PlatformOpenRead(const std::string& path)
{
    return OpenUnlessDirectory(path, "rb");
}

FILE* PlatformOpenReadText(const std::string& path)
{
    // Text mode: CR LF arrives as LF, and byte 26 ends the input.
    return OpenUnlessDirectory(path, "rt");
}

const char* PlatformLineEnd()
{
    return "\r\n";
}

std::string PlatformLinkTarget(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    std::filesystem::path named = std::filesystem::read_symlink(path, error);
    if (error) return path;
    std::filesystem::path target = std::filesystem::weakly_canonical(named, error);
    return error ? path : target.string();
}

// ---- Locks

int64_t PlatformLockDeadline(int milliseconds)
{
    return static_cast<int64_t>(GetTickCount64()) + milliseconds;
}

// A lock is tried without waiting, again every millisecond until the
// deadline: LockFileEx that waits would wait for ever.
static LockOutcome WaitForLock(HANDLE file, DWORD flags, int64_t deadline)
{
    for (;;) {
        OVERLAPPED whole = {};
        if (LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return LockOutcome::held;
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return LockOutcome::unlocked;
        if (PlatformLockDeadline(0) >= deadline) return LockOutcome::timedOut;
        Sleep(1);
    }
}

LockOutcome PlatformLockFile(const std::string& lockPath, const std::string& guardedPath, int64_t deadline,
                             intptr_t* lock)
{
    // A new file takes its access rights from the folder, as the guarded
    // file did: there are no permission bits to copy.
    (void)guardedPath;
    *lock = -1;
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LockOutcome::unlocked;
    LockOutcome outcome = WaitForLock(file, LOCKFILE_EXCLUSIVE_LOCK, deadline);
    if (outcome == LockOutcome::held)
        *lock = reinterpret_cast<intptr_t>(file);
    else
        CloseHandle(file);
    return outcome;
}

LockOutcome PlatformLockGuardedFile(const std::string& path, bool exclusive, int64_t deadline, intptr_t* lock)
{
    // A lock on the table itself would keep every other node from reading
    // it, since Windows locks bar reads too: the lock file alone guards.
    (void)path;
    (void)exclusive;
    (void)deadline;
    *lock = -1;
    return LockOutcome::unlocked;
}

void PlatformUnlockFile(intptr_t lock)
{
    if (lock == -1) return;
    HANDLE file = reinterpret_cast<HANDLE>(lock);
    OVERLAPPED whole = {};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
}

// The shared lock of the one title read under way (the program reads one
// file at a time); -1 when none is held.
static intptr_t readLock = -1;

// A lock on the table itself would make the writer's writes fail, as
// Windows locks are binding: the reader shares the lock file that every
// save holds exclusively. No lock file: no save has guarded the table.
static intptr_t LockForReading(const std::string& lockPath)
{
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // About a second at most: a lock that a stuck run holds must not keep
    // every title screen waiting.
    if (WaitForLock(file, 0, PlatformLockDeadline(1000)) == LockOutcome::held) return reinterpret_cast<intptr_t>(file);
    CloseHandle(file);
    return -1;
}

FILE* PlatformOpenReadShared(const std::string& path)
{
    readLock = LockForReading(PlatformLinkTarget(path) + ".lock");
    FILE* file = PlatformOpenRead(path);
    if (file == nullptr) PlatformCloseShared(nullptr);
    return file;
}

void PlatformCloseShared(FILE* file)
{
    if (file != nullptr) fclose(file);
    PlatformUnlockFile(readLock);
    readLock = -1;
}

bool PlatformOpensForWriting(const std::string& path)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return onDisk;
}

bool PlatformSyncFile(FILE* file)
{
    if (fflush(file) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

// errno for a failed file call: EACCES when the folder or file refused.
static void SetErrnoFromWindows()
{
    DWORD error = GetLastError();
    errno = (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) ? EACCES
            : error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS  ? EEXIST
                                                                           : EIO;
}

FILE* PlatformCreateNewFile(const std::string& path)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromWindows();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

void PlatformKeepOwnerAndMode(FILE* file, const std::string& from)
{
    // Only a writable table is ever replaced, and the new file gets its
    // access rights from the folder: nothing to carry over.
    (void)file;
    (void)from;
}

bool PlatformReplaceFile(const std::string& from, const std::string& to, int64_t deadline)
{
    // Windows refuses to replace a file that another process has open, as
    // another node does for a moment while it reads the high scores. Such a
    // reader is done within milliseconds: try again until the deadline
    // before the replace counts as failed.
    const int step = 10;
    for (;;) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || PlatformLockDeadline(0) >= deadline) {
            SetErrnoFromWindows();
            return false;
        }
        Sleep(step);
    }
}

static bool RewriteOpenFile(HANDLE handle, const std::string& bytes);

bool PlatformRewriteFile(const std::string& path, const std::string& bytes)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Ctrl-C or the console's close, which end the process from a thread of
    // their own, wait until the file is whole again.
    HoldOffConsoleEnd();
    bool fine = RewriteOpenFile(handle, bytes);
    fine = CloseHandle(handle) && fine;
    AllowConsoleEnd();
    return fine;
}

static bool RewriteOpenFile(HANDLE handle, const std::string& bytes)
{
    // The room first, so a full disk leaves the old contents whole; then the
    // new bytes over the old ones, and the file cut to their length.
    LARGE_INTEGER size, start = {}, oldSize = {};
    size.QuadPart = static_cast<LONGLONG>(bytes.size());
    bool fine = GetFileSizeEx(handle, &oldSize) != 0;
    if (fine && oldSize.QuadPart < size.QuadPart)
        fine = SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    DWORD written = 0;
    fine = fine && SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
           WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
    fine = fine && SetFilePointerEx(handle, size, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    return fine && FlushFileBuffers(handle);
}
