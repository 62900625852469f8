// What every fuzz target shares: a rule that breaks stops the run with the
// input kept, a scratch working directory, quiet standard input, a pipe in
// place of standard output and a socket pair in place of the caller.
#ifndef PENTAD_FUZZ_COMMON_H
#define PENTAD_FUZZ_COMMON_H

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// libFuzzer keeps the input of a run that aborts, as a crash to reproduce.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) FuzzRuleBroken(#condition, __FILE__, __LINE__); \
    } while (0)

[[noreturn]] inline void FuzzRuleBroken(const char* rule, const char* file, int line)
{
    fprintf(stderr, "%s:%d: rule broken: %s\n", file, line, rule);
    abort();
}

inline std::string InputBytes(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A fresh directory as the working directory, removed at exit. On tmpfs
// where there is one: a save of scores.dat syncs its file to the disk.
inline void EnterScratchDirectory()
{
    static std::string made;
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = base + "/pentad-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr || chdir(name.c_str()) != 0) abort();
    made = name;
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
}

// Standard input from /dev/null: the door never finds a terminal to make raw.
inline void QuietStandardInput()
{
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) abort();
    close(null);
}

inline void MakeNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Standard output becomes a pipe; returns its reading end. libFuzzer
// writes to standard error, so nothing of its own is lost.
inline int CaptureStandardOutput()
{
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) abort();
    close(ends[1]);
    MakeNonBlocking(ends[0]);
    return ends[0];
}

// Every byte the descriptor holds now, without waiting for more.
inline std::string Drain(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

struct SocketPair {
    int door = -1;    // the end the door is given, as a BBS hands it over
    int caller = -1;  // the caller's end, non-blocking, read by the target
};

inline SocketPair OpenSocketPair()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) abort();
    MakeNonBlocking(ends[1]);
    return {ends[0], ends[1]};
}

inline void CloseSocketPair(SocketPair pair)
{
    close(pair.door);
    close(pair.caller);
}

// A caller who reads everything the door sends, on a thread of its own, so
// that no send waits for room: a socket pair's buffer holds only a few
// hundred small sends.
struct ReadingCaller {
    SocketPair pair;
    std::thread reader;
    std::string received;
};

inline void StartReadingCaller(ReadingCaller& caller)
{
    caller.pair = OpenSocketPair();
    caller.received.clear();
    caller.reader = std::thread([&caller] {
        char buffer[65536];
        for (;;) {
            struct pollfd in = {caller.pair.caller, POLLIN, 0};
            poll(&in, 1, -1);
            ssize_t count = read(caller.pair.caller, buffer, sizeof buffer);
            if (count == 0) return;  // the door's end is closed: all is read
            if (count > 0) caller.received.append(buffer, static_cast<size_t>(count));
        }
    });
}

// Closes the door's end and returns everything the caller received.
inline std::string FinishReadingCaller(ReadingCaller& caller)
{
    close(caller.pair.door);
    caller.reader.join();
    close(caller.pair.caller);
    return caller.received;
}

// Line reading as files are read: a line ends at LF, which is dropped with
// a CR right before it; a last line without LF is read whole. Written here
// on its own, as the reference the door's readers are checked against.
inline std::vector<std::string> ReferenceLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));
            break;
        }
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Line n, counted from 1; past the end every line is empty.
inline std::string ReferenceLine(const std::vector<std::string>& lines, size_t n)
{
    return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string();
}

// The bytes as a C string holds them: up to the first NUL.
inline std::string UpToNul(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

#endif
