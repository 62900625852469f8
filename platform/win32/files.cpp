// The files for Windows (platform/files.h): opening only files on a disk,
// locks with LockFileEx, and the ways of putting a shared file's new
// contents in place. Paths keep their backslashes: they are Windows' own
// separator.
#include "platform/files.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>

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

intptr_t PlatformLockFile(const std::string& lockPath, const std::string& guardedPath)
{
    // A new file takes its access rights from the folder, as the guarded
    // file did: there are no permission bits to copy.
    (void)guardedPath;
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

void PlatformUnlockFile(intptr_t lock)
{
    if (lock == -1) return;
    HANDLE file = reinterpret_cast<HANDLE>(lock);
    OVERLAPPED whole = {};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
}

intptr_t PlatformLockForReading(const std::string& path, const std::string& lockPath)
{
    // A lock on the table itself would make the writer's writes fail, as
    // Windows locks are binding: the reader shares the lock file that every
    // save holds exclusively. No lock file: no save has guarded the table.
    (void)path;
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const int waitMilliseconds = 1000;
    for (int waited = 0;; ++waited) {
        OVERLAPPED whole = {};
        if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return reinterpret_cast<intptr_t>(file);
        if (waited >= waitMilliseconds) break;
        Sleep(1);
    }
    CloseHandle(file);
    return -1;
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

intptr_t PlatformLockGuardedFile(const std::string& path)
{
    // A lock on the table itself would keep every other node from reading
    // it, since Windows locks bar reads too: the lock file alone guards.
    (void)path;
    return -1;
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

bool PlatformReplaceFile(const std::string& from, const std::string& to)
{
    // Windows refuses to replace a file that another process has open, as
    // another node does for a moment while it reads the high scores outside
    // the lock. Such a reader is done within milliseconds: try again for a
    // while before the replace counts as failed.
    const int tryMilliseconds = 5000, step = 10;
    for (int waited = 0;; waited += step) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= tryMilliseconds) {
            SetErrnoFromWindows();
            return false;
        }
        Sleep(step);
    }
}

bool PlatformRewriteFile(const std::string& path, const std::string& bytes)
{
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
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
    fine = fine && FlushFileBuffers(handle);
    return CloseHandle(handle) && fine;
}
