// Key and line input: WaitKey, the one place where the door waits for the
// caller, and the two input entry points on top of it. Both deadlines are
// tested before every read attempt.
#include "door/input.h"

#include <vector>

#include "door/idle_wait.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
#include "door/session.h"
#include "door/telnet.h"
#include "platform/platform.h"

static void PrintLine(std::string text)
{
    LINTELPRINTLN(BorrowLintelText(text));
}

// The two deadlines, inactivity first: when both have passed the caller
// sees "Timeout!".
void EndAtDeadlines()
{
    if (PlatformNow() >= inactivityDeadline) {
        PrintLine("`bright red`Timeout!`white`");
        LINTELEXIT();
    }
    if (PlatformNow() >= sessionDeadline) {
        PrintLine("`bright red`Sorry, you've run out of time!`white`");
        LINTELEXIT();
    }
}

// Bytes received from the socket and not yet given out: the start of a
// telnet command waiting for its end.
static std::string socketPending;

// A client sends a command in one piece; its end that has not come within
// this time is not coming, and the bytes are keys.
static const int telnetWaitMilliseconds = 25;

// Receives one byte into socketPending, false when none has come. Ends the
// run, silently, when the read fails or the caller closed the connection.
static bool ReceiveSocketByte(intptr_t socket)
{
    unsigned char byte = 0;
    int result = PlatformReadSocketByte(socket, &byte);
    if (result < 0) LINTELEXIT();
    if (result == 0) return false;
    socketPending += static_cast<char>(byte);
    return true;
}

// One key from the socket, telnet commands and zero bytes dropped. A
// dropped command gives no key, so it does not move the inactivity deadline.
static bool TryReadSocketKey(intptr_t socket, std::string* key)
{
    if (socketPending.empty() && !ReceiveSocketByte(socket)) return false;
    size_t used = DecodeTelnetKey(socketPending, true, key);
    while (used == 0) {
        bool more = ReceiveSocketByte(socket);
        if (!more) {
            PlatformWaitForInput(socket, telnetWaitMilliseconds);
            more = ReceiveSocketByte(socket);
        }
        used = DecodeTelnetKey(socketPending, more, key);
    }
    socketPending.erase(0, used);
    return !key->empty();
}

// One read attempt that never waits. True with a key; ends the run,
// silently, when the caller has gone: a failed or closed socket, or the
// local keyboard hung up.
static bool TryReadKey(std::string* key)
{
    intptr_t socket = doorSession.socket;
    if (socket != -1) return TryReadSocketKey(socket, key);
    int result = PlatformReadKey(key);
    if (result < 0) LINTELEXIT();
    return result == 1;
}

std::string WaitKey()
{
    FlushOutput();  // everything gathered so far is on the caller's screen
    for (;;) {
        EndAtDeadlines();
        // Sleep until input comes, so a key is taken at once, but no longer
        // than the idle wait, so the deadlines are looked at again.
        int wait = IdleWaitMilliseconds();
        // Bytes already received wait for no more: an IAC that began no
        // command left the byte after it here.
        if (doorSession.socket == -1 || socketPending.empty()) PlatformWaitForInput(doorSession.socket, wait);
        std::string key;
        if (TryReadKey(&key)) {
            inactivityDeadline = DeadlineAfter(PlatformNow(), inactivitySeconds);
            return key;
        }
    }
}

LINTEL_API LintelText LINTEL_CALL LINTELGETKEY(void)
{
    return NewLintelText(WaitKey());
}

// Cursor one column left, a blank over the key, and left again.
static const char eraseSequence[] = "\x1b[1D \x1b[1D";

// The line typed with echo, up to Enter or limit keys (none when the limit
// is 0 or below). The count is of keys: a special key of two bytes is one.
static std::string GetLine(intptr_t limit)
{
    std::string line;
    std::vector<size_t> keyEnds;  // where each key of the line ends
    std::string key = WaitKey();
    while (key != "\r") {
        if (key == "\b") {
            if (!keyEnds.empty()) {
                keyEnds.pop_back();
                line.resize(keyEnds.empty() ? 0 : keyEnds.back());
                SendRaw(eraseSequence);
            }
        } else {
            line += key;
            keyEnds.push_back(line.size());
            SendRaw(key.c_str());
            if (static_cast<intptr_t>(keyEnds.size()) == limit) return line;
        }
        key = WaitKey();
    }
    return line;
}

LINTEL_API LintelText LINTEL_CALL LINTELGETLINE(intptr_t limit)
{
    return NewLintelText(GetLine(limit));
}
