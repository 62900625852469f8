// LINTELGETKEY and LINTELGETLINE over a socket pair. The input: a flag byte
// (bit 0: lines rather than keys), the line limit as a signed byte, then
// the bytes the caller types, all sent at once. Keys must come out one per
// byte, in order, a NUL dropped, with no echo; a line must be what the
// editing rule makes of the keys (Backspace erases, CR ends, the limit
// ends), with the echo of each key and the erase sequence of each
// Backspace, to the caller and the local copy alike. A call is made only
// where the keys sent complete it: the next one would wait for a key that
// never comes.
//
// Telnet commands from the caller's client are no keys: IAC (255) and a
// command 240-249, IAC and an option command 251-254 with its option, and a
// subnegotiation IAC SB ... IAC SE of at most 64 bytes are dropped; IAC IAC
// is the key 255; an IAC that starts nothing complete is the key 255, and
// the bytes after it are read on their own.
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
#include "door/session.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"

namespace {

const unsigned char iac = 255, sb = 250, se = 240;
const size_t longestSubnegotiation = 64;

unsigned char At(const std::string& typed, size_t at)
{
    return static_cast<unsigned char>(typed[at]);
}

// The length of the whole telnet command that starts with the IAC at at,
// or 0 when none is complete there.
size_t TelnetCommandLength(const std::string& typed, size_t at)
{
    if (at + 1 >= typed.size()) return 0;
    unsigned char command = At(typed, at + 1);
    if (command >= 240 && command <= 249) return 2;
    if (command >= 251 && command <= 254) return at + 2 < typed.size() ? 3 : 0;
    if (command != sb) return 0;
    for (size_t next = at + 2; next + 1 < typed.size(); ++next) {
        if (At(typed, next) != iac) continue;
        if (At(typed, next + 1) == iac) {  // a data byte 255 inside
            ++next;
            continue;
        }
        if (At(typed, next + 1) != se) return 0;
        size_t length = next + 2 - at;
        return length <= longestSubnegotiation ? length : 0;
    }
    return 0;
}

// The keys the door takes from these bytes off a socket, in order.
std::vector<std::string> ExpectedKeys(const std::string& typed)
{
    std::vector<std::string> keys;
    for (size_t at = 0; at < typed.size();) {
        unsigned char byte = At(typed, at);
        if (byte != iac) {
            if (byte != 0) keys.push_back(std::string(1, static_cast<char>(byte)));
            ++at;
        } else if (at + 1 < typed.size() && At(typed, at + 1) == iac) {
            keys.push_back("\xff");
            at += 2;
        } else if (size_t length = TelnetCommandLength(typed, at)) {
            at += length;
        } else {
            keys.push_back("\xff");
            ++at;
        }
    }
    return keys;
}

struct Line {
    bool complete = false;  // the keys end the line: CR, or the limit reached
    size_t keysUsed = 0;    // CR included
    std::string text;
    std::string echo;
};

// The line editing rule over the keys from first on.
Line ReferenceLine(const std::vector<std::string>& keys, size_t first, intptr_t limit)
{
    Line line;
    std::vector<size_t> keyEnds;
    for (size_t at = first; at < keys.size(); ++at) {
        const std::string& key = keys[at];
        line.keysUsed = at - first + 1;
        if (key == "\r") {
            line.complete = true;
            return line;
        }
        if (key == "\b") {
            if (!keyEnds.empty()) {
                keyEnds.pop_back();
                line.text.resize(keyEnds.empty() ? 0 : keyEnds.back());
                line.echo += "\x1b[1D \x1b[1D";
            }
            continue;
        }
        line.text += key;
        keyEnds.push_back(line.text.size());
        line.echo += key;
        if (static_cast<intptr_t>(keyEnds.size()) == limit) {
            line.complete = true;
            return line;
        }
    }
    return line;
}

int localCopy = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietStandardInput();
    localCopy = CaptureStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The local copy is a pipe of 64 KiB, which takes the echo of this much.
    if (size < 2 || size > 4096) return 0;
    const bool lines = data[0] & 1;
    const intptr_t limit = static_cast<signed char>(data[1]);
    std::string typed(reinterpret_cast<const char*>(data) + 2, size - 2);

    // A connection of its own for every input, so no byte of one input is
    // left for the next; the caller never hangs up, and no deadline comes.
    ReadingCaller caller;
    StartReadingCaller(caller);
    doorSession.socket = caller.pair.door;
    PlatformStart(SessionKind::socket, caller.pair.door);
    inactivityDeadline = sessionDeadline = INT64_MAX;
    if (!typed.empty() && send(caller.pair.caller, typed.data(), typed.size(), 0) != static_cast<ssize_t>(typed.size()))
        abort();

    std::vector<std::string> keys = ExpectedKeys(typed);
    std::string echo;
    if (!lines) {
        for (const std::string& key : keys) FUZZ_CHECK(TakeLintelText(LINTELGETKEY()) == key);
    } else {
        size_t next = 0;
        for (;;) {
            Line expected = ReferenceLine(keys, next, limit);
            if (!expected.complete) break;
            FUZZ_CHECK(TakeLintelText(LINTELGETLINE(limit)) == expected.text);
            echo += expected.echo;
            next += expected.keysUsed;
        }
        // The keys after the last whole line are taken one by one, so that
        // no byte the door has read ahead is left for the next input.
        for (; next < keys.size(); ++next) FUZZ_CHECK(TakeLintelText(LINTELGETKEY()) == keys[next]);
    }
    FlushOutput();  // the last echo goes out with the next wait for a key
    FUZZ_CHECK(FinishReadingCaller(caller) == echo);  // a key alone is never echoed
    FUZZ_CHECK(Drain(localCopy) == echo);
    return 0;
}
