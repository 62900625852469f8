// The platform layer for Linux: POSIX sockets, the terminal, the clock and files.
#include "door/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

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

FILE* PlatformOpenRead(const std::string& path)
{
    FILE* file = fopen(FixPath(path).c_str(), "rb");
    if (file == nullptr) return nullptr;
    // fopen opens a directory for reading on Linux; reading it then fails.
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        fclose(file);
        return nullptr;
    }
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

intptr_t PlatformLockFile(const std::string& lockPath)
{
    int fd = open(FixPath(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void PlatformUnlockFile(intptr_t lock)
{
    if (lock < 0) return;
    flock(static_cast<int>(lock), LOCK_UN);
    close(static_cast<int>(lock));
}

bool PlatformReplaceFile(const std::string& from, const std::string& to)
{
    return rename(FixPath(from).c_str(), FixPath(to).c_str()) == 0;
}

std::string PlatformTempName(const std::string& path)
{
    return path + ".tmp." + std::to_string(static_cast<long>(getpid()));
}

// ---- Standard output

void PlatformWriteLocal(const char* bytes, size_t count, bool mayDrop)
{
    (void)mayDrop;  // TODO: drop what a stalled pipe cannot take in a socket session
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
}

// ---- The caller's socket

void PlatformPrepareSocket(intptr_t socket)
{
    int fd = static_cast<int>(socket);
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int PlatformReadSocketByte(intptr_t socket, unsigned char* byte)
{
    (void)socket;
    (void)byte;
    return -1;  // TODO
}

void PlatformSendSocket(intptr_t socket, const char* bytes, size_t count)
{
    (void)socket;
    (void)bytes;
    (void)count;  // TODO
}

// ---- The local keyboard

void PlatformStartKeyboard()
{
    // TODO
}

int PlatformReadKey(std::string* key)
{
    (void)key;
    return -1;  // TODO
}

void PlatformWaitForInput(intptr_t socket, int milliseconds)
{
    (void)socket;
    struct timespec pause = {0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);  // TODO: poll
}

// ---- Ending

void PlatformExit()
{
    fflush(stdout);
    exit(0);
}
