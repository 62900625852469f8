// The console side for Windows: the console's modes, the end of the run by
// a console event, the local keyboard, the message before a session, and
// starting and ending.
#include "platform/platform.h"

#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/keys.h"
#include "platform/win32/connection.h"
#include "platform/win32/console.h"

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
// handling would end the door with 0xC000013A. The system calls this on a
// thread of its own while the program's thread may be anywhere, even inside
// a write holding the C runtime's locks or a send under way; so the process
// ends here at once, running nothing that could wait for those locks. Unlike
// the Linux layer's signal handler it sends nothing: output the library had
// gathered and not yet sent is lost (PlatformKeepUnsentOutput). A rewrite
// in place holds the end off until the file is whole: the handler takes the
// lock it holds, and never gives it back. Windows allows a handler a few
// seconds for the console's close, the rewrite milliseconds.

static SRWLOCK endHeldOff = SRWLOCK_INIT;

void HoldOffConsoleEnd()
{
    AcquireSRWLockExclusive(&endHeldOff);
}

void AllowConsoleEnd()
{
    ReleaseSRWLockExclusive(&endHeldOff);
}

static BOOL WINAPI EndRunOnConsoleEvent(DWORD)
{
    AcquireSRWLockExclusive(&endHeldOff);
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

// ---- The message before a session

void PlatformWriteMessage(const std::string& text)
{
    // Straight to the handle behind standard output: before a session the C
    // runtime's stream is still in text mode, which would make the line end
    // CR CR LF.
    const std::string line = text + PlatformLineEnd();
    fflush(stdout);
    HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE)
        WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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
// before it. A pipe is peeked at first, so that a read of it never waits;
// the key read waits only for the rest of an escape sequence.
static KeyInput keyInput;  // bytes read but not yet handed out as keys
static bool inputEnded = false;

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
// True when bytes (or the input's end) came.
static bool WaitForStream(HANDLE input, int milliseconds)
{
    const int step = 5;
    for (int waited = 0;; waited += step) {
        if (inputEnded || InputWaiting(input)) return true;
        if (waited >= milliseconds) return false;
        Sleep(static_cast<DWORD>(milliseconds - waited < step ? milliseconds - waited : step));
    }
}

static int ReadStreamKey(std::string* key)
{
    static const std::vector<KeySequence> sequences = CommonKeySequences();
    std::string& pending = keyInput.pending;
    if (pending.empty()) ReadPendingInput();
    if (pending.empty()) return inputEnded ? -1 : 0;
    DecodedKey decoded = DecodeKey(sequences, pending, !inputEnded, ByteKeys::translated, key);
    // The start of an escape sequence: each next byte comes within the
    // escape wait, or the ESC was a key of its own.
    while (decoded.what == Decoded::moreNeeded) {
        bool more = ReadPendingInput();
        if (!more) {
            WaitForStream(StandardInput(), escapeWaitMilliseconds);
            more = ReadPendingInput();
        }
        decoded = DecodeKey(sequences, pending, more, ByteKeys::translated, key);
    }
    pending.erase(0, decoded.length);
    // A sequence that is no key was dropped: no key this time.
    return decoded.what == Decoded::dropped ? 0 : 1;
}

int PlatformReadKey(std::string* key)
{
    HANDLE input = StandardInput();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    if (InputIsConsole()) return ReadConsoleKey(key);
    return ReadStreamKey(key);
}

bool PlatformWaitForInput(intptr_t socket, int milliseconds)
{
    if (milliseconds < 0) milliseconds = 0;
    if (socket != -1) {
        SOCKET s = UsedSocket(socket);
        if (KeysReadAhead(s)) return true;  // keys read while a send waited for room
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        struct timeval limit = {milliseconds / 1000, (milliseconds % 1000) * 1000};
        int ready = select(0, &readable, nullptr, nullptr, &limit);
        if (ready == SOCKET_ERROR) {
            // Not a socket: the read attempt that follows reports it;
            // sleeping here keeps a broken handle from spinning.
            Sleep(static_cast<DWORD>(milliseconds));
            return true;
        }
        return ready > 0;
    }
    HANDLE input = StandardInput();
    if (InputIsConsole()) {
        if (repeatsLeft > 0 || ConsoleKeyFirst(input)) return true;
        return WaitForSingleObject(input, static_cast<DWORD>(milliseconds)) != WAIT_TIMEOUT;
    }
    if (!keyInput.pending.empty()) return true;
    return WaitForStream(input, milliseconds);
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
