// The platform layer for Windows: Winsock 2, the console, the clock and files.
#include "door/platform.h"

#include <winsock2.h>
#include <windows.h>

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

// ---- Standard output in binary mode

// A console as standard output shows the ANSI sequences of the local copy
// as colours only with virtual terminal processing on (Windows 10 and
// later; elsewhere the switch fails and nothing changes). Its mode belongs
// to the console, so it is put back at the end.
static bool consoleOutputChanged = false;
static DWORD consoleOutputModeBefore = 0;

static void RestoreConsoleOutput()
{
    if (consoleOutputChanged) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), consoleOutputModeBefore);
    consoleOutputChanged = false;
}

// In the C runtime's text mode every LF written would gain a CR, and the
// caller's byte stream would no longer be the one the library sent. This
// runs while the program is loaded, before main can write anything.
static int SetBinaryStdout()
{
    fflush(stdout);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(output, &consoleOutputModeBefore) &&
        SetConsoleMode(output, consoleOutputModeBefore | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        consoleOutputChanged = true;
        atexit(RestoreConsoleOutput);
    }
    return _setmode(_fileno(stdout), _O_BINARY);
}
[[maybe_unused]] static const int stdoutModeBefore = SetBinaryStdout();

// ---- Clock

// The system time in 100 ns steps since 1601: it follows the wall clock
// and does not jump when daylight saving starts or ends.
static uint64_t SystemTicks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    return ticks.QuadPart;
}

static const uint64_t ticksPerSecond = 10000000ULL;

int64_t PlatformNow()
{
    const int64_t unixEpoch = 116444736000000000LL;  // 1970 in ticks since 1601
    return (static_cast<int64_t>(SystemTicks()) - unixEpoch) / static_cast<int64_t>(ticksPerSecond);
}

double PlatformSeedSeconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart == 0) return 0.0;
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// ---- Files. Paths keep their backslashes: they are Windows' own separator.

static bool IsDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static FILE* OpenUnlessDirectory(const std::string& path, const char* mode)
{
    if (IsDirectory(path)) return nullptr;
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

intptr_t PlatformLockFile(const std::string& lockPath)
{
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool PlatformSyncFile(FILE* file)
{
    if (fflush(file) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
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
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= tryMilliseconds)
            return false;
        Sleep(step);
    }
}

std::string PlatformTempName(const std::string& path)
{
    return path + ".tmp." + std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
}

// ---- Standard output

void PlatformWriteLocal(const char* bytes, size_t count, bool mayDrop)
{
    // A Windows BBS gives its door a console, which takes output at once, so
    // the local copy of a socket session is written whole here (mayDrop is
    // not acted on): an anonymous pipe has no write that cannot wait
    // without changing the mode of a handle the BBS shares.
    (void)mayDrop;
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
}

// ---- The caller's socket

// The handle the dropfile named, and the one this process really uses for
// it. A child process that inherited a socket cannot send on it under Wine
// (recv works, send reports WSAENOTSOCK); a duplicate made for this very
// process works there and changes nothing on Windows.
static intptr_t namedSocket = -1;
static SOCKET usedSocket = INVALID_SOCKET;

static SOCKET UsedSocket(intptr_t socket)
{
    if (socket == namedSocket && usedSocket != INVALID_SOCKET) return usedSocket;
    return static_cast<SOCKET>(socket);
}

void PlatformPrepareSocket(intptr_t socket)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    SOCKET original = static_cast<SOCKET>(socket);
    u_long nonBlocking = 1;
    ioctlsocket(original, FIONBIO, &nonBlocking);

    WSAPROTOCOL_INFOA info;
    if (WSADuplicateSocketA(original, GetCurrentProcessId(), &info) != 0) return;
    SOCKET copy = WSASocketA(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    if (copy == INVALID_SOCKET) return;
    ioctlsocket(copy, FIONBIO, &nonBlocking);
    namedSocket = socket;
    usedSocket = copy;
}

int PlatformReadSocketByte(intptr_t socket, unsigned char* byte)
{
    char c;
    int got = recv(UsedSocket(socket), &c, 1, 0);
    if (got == 1) {
        *byte = static_cast<unsigned char>(c);
        return 1;
    }
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;  // an error, or the caller closed the connection
}

// ---- Sending to the caller
//
// The socket is non-blocking; what it cannot take at once is waited for
// with select, which also watches for a hang-up and wakes at each second of
// the wall clock for the deadlines. After 30 seconds without a byte going
// out the caller is given up once, and later output is dropped at once
// until the socket has room again. Winsock cannot say how many bytes wait
// in a socket's queue, so the room the caller's reading frees is what
// tells (select reports a socket writable again only after a send that
// could not be done, once the buffer has taken enough back).
//
// A console session writes to the console, which takes every byte at
// once: it cannot stall the way a terminal whose reader stopped does, so
// it is written whole, as before.

static const DWORD sendStallMilliseconds = 30 * 1000;
static bool givenUp = false;
static SOCKET givenUpSocket = INVALID_SOCKET;

void PlatformKeepUnsentOutput(const char* bytes, const volatile size_t* count)
{
    // Nothing is sent from the console's control handler: it runs on a
    // thread of its own, beside a send that may be under way.
    (void)bytes;
    (void)count;
}

static bool HasRoom(SOCKET s)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    struct timeval now = {0, 0};
    return select(0, nullptr, &writable, nullptr, &now) > 0;
}

// The caller closed the connection (or its sending half), or it failed.
static bool HungUp(SOCKET s)
{
    char byte;
    int got = recv(s, &byte, 1, MSG_PEEK);
    return got == 0 || (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

// One wait for room, for the next second of the wall clock at most. Keys
// typed ahead make the socket readable for good: then only the end of
// the connection (an error) is watched, not its reading half.
static SendOutcome WaitForRoom(SOCKET s, int64_t deadline, DWORD lastProgress, bool* keysWaiting)
{
    if (PlatformNow() >= deadline) return SendOutcome::deadline;
    DWORD waited = GetTickCount() - lastProgress;
    if (waited >= sendStallMilliseconds) return SendOutcome::givenUp;
    DWORD timeout = sendStallMilliseconds - waited;
    DWORD second = static_cast<DWORD>(PlatformMillisecondsToNextSecond());
    if (second < timeout) timeout = second;
    fd_set writable, readable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    if (!*keysWaiting) FD_SET(s, &readable);
    struct timeval limit = {static_cast<long>(timeout / 1000), static_cast<long>((timeout % 1000) * 1000)};
    if (select(0, &readable, &writable, &failed, &limit) <= 0) return SendOutcome::sent;
    if (FD_ISSET(s, &failed)) return SendOutcome::hungUp;
    if (FD_ISSET(s, &readable)) {
        if (HungUp(s)) return SendOutcome::hungUp;
        *keysWaiting = true;
    }
    return SendOutcome::sent;
}

static SendOutcome SendToSocket(SOCKET s, const char* bytes, size_t count, int64_t deadline)
{
    if (givenUp && givenUpSocket == s) {
        if (!HasRoom(s)) return SendOutcome::givenUp;
    }
    givenUp = false;
    DWORD lastProgress = GetTickCount();
    bool keysWaiting = false;
    while (count > 0) {
        int chunk = count > 0x40000000 ? 0x40000000 : static_cast<int>(count);
        int sent = send(s, bytes, chunk, 0);
        if (sent > 0) {
            bytes += sent;
            count -= static_cast<size_t>(sent);
            lastProgress = GetTickCount();
            continue;
        }
        if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return SendOutcome::sent;  // failed
        SendOutcome outcome = WaitForRoom(s, deadline, lastProgress, &keysWaiting);
        if (outcome == SendOutcome::givenUp || outcome == SendOutcome::deadline) {
            givenUp = true;
            givenUpSocket = s;
        }
        if (outcome != SendOutcome::sent) return outcome;
    }
    return SendOutcome::sent;
}

SendOutcome PlatformSendToCaller(intptr_t socket, const char* bytes, size_t count, int64_t deadline)
{
    if (socket != -1) return SendToSocket(UsedSocket(socket), bytes, count, deadline);
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
    return SendOutcome::sent;
}

// ---- The local keyboard

static HANDLE StandardInput()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

static bool InputIsConsole()
{
    DWORD mode;
    return GetConsoleMode(StandardInput(), &mode) != 0;
}

static bool keyboardStarted = false;
static DWORD consoleModeBefore = 0;

static void RestoreConsole()
{
    if (!keyboardStarted) return;
    SetConsoleMode(StandardInput(), consoleModeBefore);
    keyboardStarted = false;
}

void PlatformStartKeyboard()
{
    // Only a console has a mode to change; a pipe or a file is read as it is.
    if (keyboardStarted) return;
    HANDLE input = StandardInput();
    if (!GetConsoleMode(input, &consoleModeBefore)) return;
    keyboardStarted = true;
    atexit(RestoreConsole);
    DWORD raw = consoleModeBefore & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    SetConsoleMode(input, raw);
}

// The special keys the C runtime's _getch reports as 0 or 224 and a scan code.
static bool IsSpecialKey(WORD virtualKey)
{
    switch (virtualKey) {
    case VK_HOME: case VK_UP: case VK_PRIOR: case VK_LEFT: case VK_RIGHT:
    case VK_END: case VK_DOWN: case VK_NEXT: case VK_INSERT: case VK_DELETE:
        return true;
    default:
        return virtualKey >= VK_F1 && virtualKey <= VK_F12;
    }
}

// Drops the console events at the head of the input that _getch would pass
// over: key releases, keys with no character (Shift alone), mouse, focus and
// window events. They would otherwise keep the input handle signalled and
// turn every wait into a busy loop. True when a key press remains first.
static bool KeyPressFirst(HANDLE input)
{
    INPUT_RECORD record;
    DWORD count = 0;
    while (PeekConsoleInputA(input, &record, 1, &count) && count == 1) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && key.bKeyDown &&
            (key.uChar.AsciiChar != 0 || IsSpecialKey(key.wVirtualKeyCode)))
            return true;
        ReadConsoleInputA(input, &record, 1, &count);
    }
    return false;
}

// A key from the console: one byte, or 255 and the scan code for a special
// key, which the C runtime announces with a first byte of 0 or 224. Wine's
// _kbhit misses a special key that is the last event of the input (the
// cursor keys arrived only with the next ordinary key), so a key press at
// the head of the input counts as well; _getch then returns at once.
static int ReadConsoleKey(std::string* key)
{
    if (!_kbhit() && !KeyPressFirst(StandardInput())) return 0;
    int first = _getch();
    if (first == 0 || first == 224) {
        int code = _getch();
        *key = std::string(1, static_cast<char>(255)) + static_cast<char>(code);
    } else {
        *key = std::string(1, static_cast<char>(first));
    }
    return 1;
}

// Standard input that is no console (a pipe or a file): every byte is a key,
// the end of the input a hang-up, after the keys read before it. A pipe is
// peeked at first, so that a read never waits.
static std::string pendingInput;  // bytes read but not yet handed out as keys
static bool inputEnded = false;

static bool InputWaiting(HANDLE input)
{
    if (GetFileType(input) != FILE_TYPE_PIPE) return true;  // a file never waits
    DWORD waiting = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) return true;  // the read reports it
    return waiting > 0;
}

static void ReadPendingInput()
{
    HANDLE input = StandardInput();
    if (inputEnded || !InputWaiting(input)) return;
    char buffer[256];
    DWORD got = 0;
    if (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
        pendingInput.append(buffer, got);
    else
        inputEnded = true;
}

// The same translations as on a Linux terminal, so a scripted caller types
// alike on every target: DEL is Backspace and LF is Enter.
static std::string PlainKey(unsigned char byte)
{
    if (byte == 127) byte = 8;
    if (byte == 10) byte = 13;
    return std::string(1, static_cast<char>(byte));
}

static int ReadStreamKey(std::string* key)
{
    if (pendingInput.empty()) ReadPendingInput();
    if (pendingInput.empty()) return inputEnded ? -1 : 0;
    *key = PlainKey(static_cast<unsigned char>(pendingInput[0]));
    pendingInput.erase(0, 1);
    return 1;
}

int PlatformReadKey(std::string* key)
{
    HANDLE input = StandardInput();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    if (InputIsConsole()) return ReadConsoleKey(key);
    return ReadStreamKey(key);
}

void PlatformWaitForInput(intptr_t socket, int milliseconds)
{
    if (milliseconds < 0) milliseconds = 0;
    if (socket != -1) {
        SOCKET s = UsedSocket(socket);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        struct timeval limit = {milliseconds / 1000, (milliseconds % 1000) * 1000};
        // Not a socket: the read attempt that follows reports it; sleeping
        // here keeps a broken handle from spinning.
        if (select(0, &readable, nullptr, nullptr, &limit) == SOCKET_ERROR) Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    HANDLE input = StandardInput();
    if (InputIsConsole()) {
        if (!KeyPressFirst(input)) WaitForSingleObject(input, static_cast<DWORD>(milliseconds));
        return;
    }
    // A pipe cannot be waited on without reading it: look at it every few
    // milliseconds.
    const int step = 5;
    for (int waited = 0;; waited += step) {
        if (!pendingInput.empty() || inputEnded || InputWaiting(input)) return;
        if (waited >= milliseconds) return;
        Sleep(static_cast<DWORD>(milliseconds - waited < step ? milliseconds - waited : step));
    }
}

int PlatformMillisecondsToNextSecond()
{
    return 1000 - static_cast<int>((SystemTicks() % ticksPerSecond) / 10000ULL);
}

// ---- Ending

void PlatformExit()
{
    RestoreConsole();
    fflush(stdout);
    RestoreConsoleOutput();
    exit(0);
}
