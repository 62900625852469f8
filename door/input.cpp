// Key and line input: WaitKey, the one place where the door waits for the
// caller, and the two input entry points on top of it. Both deadlines are
// tested before every read attempt.
#include "door/input.h"

#include <vector>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
#include "door/platform.h"
#include "door/session.h"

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

// One read attempt that never waits. True with a key; ends the run,
// silently, when the caller has gone: a failed or closed socket, or the
// local keyboard hung up.
static bool TryReadKey(std::string* key)
{
    intptr_t socket = doorSession.socket;
    if (socket == -1) {
        int result = PlatformReadKey(key);
        if (result < 0) LINTELEXIT();
        return result == 1;
    }
    unsigned char byte = 0;
    int result = PlatformReadSocketByte(socket, &byte);
    if (result < 0) LINTELEXIT();
    // A zero byte is no key: telnet clients send Enter as CR and NUL.
    if (result == 0 || byte == 0) return false;
    *key = std::string(1, static_cast<char>(byte));
    return true;
}

// Built with PENTAD_POLL_EVERY_MILLISECOND only to measure the cost of an
// idle door against the plain loop that wakes every millisecond
// (scripts/bench-idle.sh).
#ifdef PENTAD_POLL_EVERY_MILLISECOND
static const bool pollEveryMillisecond = true;
#else
static const bool pollEveryMillisecond = false;
#endif

std::string WaitKey()
{
    FlushOutput();  // everything gathered so far is on the caller's screen
    for (;;) {
        EndAtDeadlines();
        // Sleep until input comes, but not past the clock's next whole
        // second, so a key is taken at once and a deadline noticed within
        // its second, while an idle door wakes about once a second.
        int wait = pollEveryMillisecond ? 1 : PlatformMillisecondsToNextSecond();
        PlatformWaitForInput(doorSession.socket, wait);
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
