// Key and line input: WaitKey, the one place where the door waits for the
// caller, and the two input entry points on top of it. Both deadlines are
// tested before every read attempt; a read attempt itself waits only
// inside an escape sequence, for its next bytes.
#include "door/input.h"

#include <vector>

#include "door/idle_wait.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "door/telnet.h"
#include "platform/platform.h"

// The socket's telnet filter, and the bytes it let through that are not
// yet given out as keys. Both last from one read to the next.
static TelnetFilter telnetFilter;
static KeyInput socketInput;

// Receives the bytes that have come until one of them is the caller's
// (a telnet command gives none): true when socketInput gained a byte.
// Ends the run, silently, when the read fails or the caller closed the
// connection.
static bool ReceiveSocketBytes(intptr_t socket)
{
    size_t before = socketInput.pending.size();
    unsigned char byte = 0;
    while (socketInput.pending.size() == before) {
        int result = PlatformReadSocketByte(socket, &byte);
        if (result < 0) LINTELEXIT();
        if (result == 0) return false;
        if (PassesAsData(telnetFilter, byte)) {
            char key = static_cast<char>(byte);
            ReceiveKeyBytes(&socketInput, &key, 1);
            continue;
        }
        std::string data;
        FilterTelnet(&telnetFilter, byte, &data);
        ReceiveKeyBytes(&socketInput, data.data(), data.size());
    }
    return true;
}

void ForgetSocketInput()
{
    telnetFilter = TelnetFilter{};
    socketInput = KeyInput{};
}

// One key from the socket, decoded as every keyboard's bytes are. The
// start of an escape sequence waits for each next byte, up to the escape
// wait; none coming in that time makes the ESC a key of its own. A dropped
// sequence gives no key, so it does not move the inactivity deadline; the
// bytes after it wait for the next read.
static bool TryReadSocketKey(intptr_t socket, std::string* key)
{
    static const std::vector<KeySequence> sequences = CommonKeySequences();
    if (socketInput.pending.empty() && !ReceiveSocketBytes(socket)) return false;
    DecodedKey decoded = DecodeKey(sequences, socketInput.pending, true, ByteKeys::asReceived, key);
    while (decoded.what == Decoded::moreNeeded) {
        bool more = ReceiveSocketBytes(socket);
        if (!more) {
            PlatformWaitForInput(socket, escapeWaitMilliseconds);
            more = ReceiveSocketBytes(socket);
        }
        decoded = DecodeKey(sequences, socketInput.pending, more, ByteKeys::asReceived, key);
    }
    socketInput.pending.erase(0, decoded.length);
    return decoded.what != Decoded::dropped;
}

// One read attempt: true with a key. It waits only inside an escape
// sequence, for its next bytes (the escape wait each); otherwise it takes
// what has come and returns at once. Ends the run, silently, when the
// caller has gone: a failed or closed socket, or the local keyboard hung up.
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
        // Bytes already received wait for no more: what follows a sequence
        // cut short is here. A wait that saw nothing come needs no read.
        bool received = doorSession.socket != -1 && !socketInput.pending.empty();
        if (!received && !PlatformWaitForInput(doorSession.socket, wait)) continue;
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
