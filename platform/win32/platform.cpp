// The platform layer for Windows: Winsock 2, the console, the clock and files.
#include "platform/platform.h"

#include <winsock2.h>
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "platform/keys.h"

// ---- The console's modes, and the end of the run by a console event

// The modes of the console's input and output belong to the console, which
// the BBS or the sysop's command prompt goes on using after the door: both
// are put back on every way out, the normal end as much as a Ctrl-C.
static bool consoleOutputChanged = false;
static DWORD consoleOutputModeBefore = 0;
static bool keyboardStarted = false;
static DWORD consoleModeBefore = 0;

static void RestoreConsoleOutput()
{
    if (consoleOutputChanged) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), consoleOutputModeBefore);
    consoleOutputChanged = false;
}

static void RestoreConsole()
{
    if (keyboardStarted) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), consoleModeBefore);
    keyboardStarted = false;
}

// Ctrl-C, Ctrl-Break, closing the console window, logging off and shutting
// down end the run as a signal does on Linux: the console's modes put back,
// the BBS's socket blocking again and exit status 0, where Windows' own
// handling would end the door with 0xC000013A. The system calls this on a thread of its own while the
// program's thread may be anywhere, even inside a write holding the C
// runtime's locks; so the process ends here at once, running nothing that
// could wait for those locks. Every write has been flushed as it was made.
static void RestoreSocket();

static BOOL WINAPI EndRunOnConsoleEvent(DWORD)
{
    RestoreConsole();
    RestoreConsoleOutput();
    RestoreSocket();
    TerminateProcess(GetCurrentProcess(), 0);
    return TRUE;
}

// A console as standard output shows the ANSI sequences of the local copy
// as colours only with virtual terminal processing on (Windows 10 and
// later; elsewhere the switch fails and nothing changes).
static void StartConsoleOutput()
{
    if (consoleOutputChanged) return;  // a later start keeps the mode saved by the first
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(output, &consoleOutputModeBefore) &&
        SetConsoleMode(output, consoleOutputModeBefore | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        consoleOutputChanged = true;
}

// In the C runtime's text mode every LF written would gain a CR, and the
// caller's byte stream would no longer be the one the library sent.
static void SetBinaryStdout()
{
    fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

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
            : error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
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

std::string PlatformTempName(const std::string& path)
{
    // One fixed name: it is made only under the lock, and a save cut short
    // leaves at most this one file, which the next save clears.
    return path + ".tmp";
}

// ---- Standard output

void PlatformWriteMessage(const std::string& text)
{
    // Straight to the handle behind standard output: before a session the C
    // runtime's stream is still in text mode, which would make the line end
    // CR CR LF.
    const std::string line = text + PlatformLineEnd();
    fflush(stdout);
    HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE) WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void PlatformWriteLocal(const char* bytes, size_t count)
{
    // A Windows BBS gives its door a console, which takes output at once, so
    // the local copy of a socket session is written whole here: an anonymous
    // pipe has no write that cannot wait without changing the mode of a
    // handle the BBS shares.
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

// Winsock cannot read a socket's mode back. A BBS hands its socket over
// blocking (one it drives by events is non-blocking for good, and Winsock
// refuses to switch that one back), so the way out sets the socket, and the
// copy of it that may share its state, blocking again.
static SOCKET switchedSocket = INVALID_SOCKET;

static void RestoreSocket()
{
    u_long blocking = 0;
    if (switchedSocket != INVALID_SOCKET) ioctlsocket(switchedSocket, FIONBIO, &blocking);
    if (usedSocket != INVALID_SOCKET) ioctlsocket(usedSocket, FIONBIO, &blocking);
    switchedSocket = INVALID_SOCKET;
}

static void PrepareSocket(intptr_t socket)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    SOCKET original = static_cast<SOCKET>(socket);
    u_long nonBlocking = 1;
    // Fails, changing nothing, on a handle that is not a socket.
    if (ioctlsocket(original, FIONBIO, &nonBlocking) == 0) switchedSocket = original;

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

static void StartKeyboard()
{
    // Only a console has a mode to change; a pipe or a file is read as it
    // is. A later start keeps the modes saved by the first.
    if (keyboardStarted) return;
    HANDLE input = StandardInput();
    if (!GetConsoleMode(input, &consoleModeBefore)) return;
    keyboardStarted = true;
    // The keys are read as key events: no line editing and no echo (the
    // door echoes what it means to), and no virtual terminal input, which
    // would turn the special keys into escape sequences instead of virtual
    // key codes. Processed input stays on: Ctrl-C is the console's signal,
    // which ends the run as on a Linux terminal, not the key 3; and so it
    // does for a door started with Ctrl-C ignored (in a process group of its
    // own) as well, as the Linux layer's handler takes Ctrl-C whatever the
    // BBS left it at. A socket session keeps what the BBS chose.
    DWORD off = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
    SetConsoleMode(input, (consoleModeBefore & ~off) | ENABLE_PROCESSED_INPUT);
    SetConsoleCtrlHandler(nullptr, FALSE);
}

// The special keys by virtual key code, with the PC scan codes that the
// Linux layer reports for the same keys (platform/keys.h).
static int ScanCodeOf(WORD virtualKey)
{
    switch (virtualKey) {
    case VK_HOME: return scanHome;
    case VK_UP: return scanUp;
    case VK_PRIOR: return scanPageUp;
    case VK_LEFT: return scanLeft;
    case VK_RIGHT: return scanRight;
    case VK_END: return scanEnd;
    case VK_DOWN: return scanDown;
    case VK_NEXT: return scanPageDown;
    case VK_INSERT: return scanInsert;
    case VK_DELETE: return scanDelete;
    default:
        if (virtualKey >= VK_F1 && virtualKey <= VK_F10) return scanF1 + (virtualKey - VK_F1);
        return 0;
    }
}

// The key one console event gives, if any: 255 and the scan code for a
// special key, else the event's character, a byte in the console's input
// code page as it is (Enter is 13, Backspace 8). The virtual key tells the
// two apart, so no character can pass for the start of a special key.
// Releases are no keys, nor is a key with no character (Shift alone, F11),
// nor a mouse, focus or window event.
static bool KeyOfEvent(const INPUT_RECORD& record, std::string* key)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    unsigned char character = static_cast<unsigned char>(event.uChar.AsciiChar);
    int scanCode = ScanCodeOf(event.wVirtualKeyCode);
    if (scanCode != 0)
        *key = std::string(1, static_cast<char>(255)) + static_cast<char>(scanCode);
    else if (character != 0)
        *key = std::string(1, static_cast<char>(character));
    else
        return false;
    return true;
}

// A key held down comes as one event with a repeat count: the key again,
// once for each repeat, before the next event.
static std::string repeatedKey;
static int repeatsLeft = 0;

// Reads away the console events at the head of the input that are no keys,
// so that they neither keep the input handle signalled (which would turn
// every wait into a busy loop) nor hide a key behind them. True when a key
// is first; the console is only peeked at and read when it holds events,
// so this never waits.
static bool ConsoleKeyFirst(HANDLE input)
{
    INPUT_RECORD record;
    DWORD count = 0;
    std::string key;
    while (PeekConsoleInputA(input, &record, 1, &count) && count == 1) {
        if (KeyOfEvent(record, &key)) return true;
        ReadConsoleInputA(input, &record, 1, &count);
    }
    return false;
}

static int ReadConsoleKey(std::string* key)
{
    if (repeatsLeft > 0) {
        --repeatsLeft;
        *key = repeatedKey;
        return 1;
    }
    HANDLE input = StandardInput();
    if (!ConsoleKeyFirst(input)) return 0;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputA(input, &record, 1, &count) || count != 1 || !KeyOfEvent(record, key)) return 0;
    WORD repeats = record.Event.KeyEvent.wRepeatCount;
    if (repeats > 1) {
        repeatedKey = *key;
        repeatsLeft = repeats - 1;
    }
    return 1;
}

// Standard input that is no console (a pipe or a file, a BBS that relays
// its caller): its bytes go through the key decoder, as a socket's do and a
// Linux terminal's; the end of the input is a hang-up, after the keys read
// before it. A pipe is peeked at first, so that a read never waits.
static KeyInput keyInput;  // bytes read but not yet handed out as keys
static bool inputEnded = false;
static const int escapeWaitMilliseconds = 25;

static bool InputWaiting(HANDLE input)
{
    if (GetFileType(input) != FILE_TYPE_PIPE) return true;  // a file never waits
    DWORD waiting = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) return true;  // the read reports it
    return waiting > 0;
}

// Reads what the input holds now; true when a byte for the decoder came.
static bool ReadPendingInput()
{
    HANDLE input = StandardInput();
    if (inputEnded || !InputWaiting(input)) return false;
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) {
        inputEnded = true;
        return false;
    }
    size_t before = keyInput.pending.size();
    ReceiveKeyBytes(&keyInput, buffer, got);
    return keyInput.pending.size() > before;
}

// A pipe cannot be waited on without reading it: it is looked at every few
// milliseconds, until bytes are there or the milliseconds have passed.
static void WaitForStream(HANDLE input, int milliseconds)
{
    const int step = 5;
    for (int waited = 0;; waited += step) {
        if (inputEnded || InputWaiting(input)) return;
        if (waited >= milliseconds) return;
        Sleep(static_cast<DWORD>(milliseconds - waited < step ? milliseconds - waited : step));
    }
}

static int ReadStreamKey(std::string* key)
{
    static const std::vector<KeySequence> sequences = CommonKeySequences();
    std::string& pending = keyInput.pending;
    if (pending.empty()) ReadPendingInput();
    if (pending.empty()) return inputEnded ? -1 : 0;
    size_t used = DecodeKey(sequences, pending, !inputEnded, ByteKeys::translated, key);
    // The start of an escape sequence: its next byte comes within a few
    // milliseconds, or the ESC was a key of its own.
    while (used == 0) {
        bool more = ReadPendingInput();
        if (!more) {
            WaitForStream(StandardInput(), escapeWaitMilliseconds);
            more = ReadPendingInput();
        }
        used = DecodeKey(sequences, pending, more, ByteKeys::translated, key);
    }
    pending.erase(0, used);
    // A sequence that is no key was dropped: no key this time.
    return key->empty() ? 0 : 1;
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
        if (repeatsLeft == 0 && !ConsoleKeyFirst(input)) WaitForSingleObject(input, static_cast<DWORD>(milliseconds));
        return;
    }
    if (keyInput.pending.empty()) WaitForStream(input, milliseconds);
}

int PlatformMillisecondsToNextSecond()
{
    return 1000 - static_cast<int>((SystemTicks() % ticksPerSecond) / 10000ULL);
}

// ---- Starting and ending

// What PlatformStart changed, put back: at PlatformExit and at every other
// way out through exit (a console event's handler puts back the same
// itself). The console's output mode last, after the last byte went out.
static void RestoreStarted()
{
    RestoreConsole();
    RestoreSocket();
    fflush(stdout);
    RestoreConsoleOutput();
}

static bool started = false;  // by an earlier PlatformStart, which registered the restore

void PlatformStart(SessionKind kind, intptr_t socket)
{
    // The handler of console events and the restore are registered once,
    // by the first start; the handler comes before any mode changes.
    if (!started) SetConsoleCtrlHandler(EndRunOnConsoleEvent, TRUE);
    StartConsoleOutput();
    if (kind == SessionKind::console) StartKeyboard();
    if (kind == SessionKind::socket) PrepareSocket(socket);
    SetBinaryStdout();
    if (!started) atexit(RestoreStarted);
    started = true;
}

void PlatformExit()
{
    fflush(stdout);
    RestoreStarted();
    exit(0);
}
