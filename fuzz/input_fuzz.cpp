// LINTELGETKEY and LINTELGETLINE over a socket pair. The input: a flag byte
// (bit 0: lines rather than keys), the line limit as a signed byte, then
// the bytes the caller types, all sent at once. Keys must come out in
// order, as the reference rule below makes them, with no echo; a line must
// be what the editing rule makes of the keys (Backspace erases, CR ends,
// the limit ends), with the echo of each key and the erase sequence of
// each Backspace, to the caller and the local copy alike. A call is made
// only where the keys sent complete it: the next one would wait for a key
// that never comes.
//
// The reference rule, written here on its own:
//   - telnet commands are no keys: IAC and a command 236-249, IAC and an
//     option command 251-254 with its option, a subnegotiation IAC SB ...
//     IAC SE of at most 1024 bytes (one that runs on ends there); IAC IAC
//     is the byte 255, IAC and any other byte are both bytes; a command
//     the input ends inside gives nothing;
//   - of the bytes left, a zero byte is no key, nor an LF right after a CR;
//   - ESC [ with bytes 0x20-0x3F and a final byte 0x40-0x7E, ESC [ [ and a
//     final byte, ESC O with digits and a final byte, at most 32 bytes in
//     all, are one sequence: 255 and its scan code when the common table
//     names it, else no key at all, so no complete unknown sequence ever
//     gives a key;
//   - every other byte is a key as it came, an ESC that starts no complete
//     sequence included, and the bytes after that ESC are read afresh, so
//     no byte outside a sequence is lost.
// Every key must come from the bytes sent, with no more to come and the
// caller never hanging up: a key held back for more than the 500 ms wait
// for a sequence's next byte would never come, and the run would hang.
#include "door/input.h"
#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"

namespace {

const unsigned char iac = 255, sb = 250, se = 240;
const size_t longestSubnegotiation = 1024, longestSequence = 32;

unsigned char At(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// The caller's data bytes of what a telnet client sent.
std::string TelnetData(const std::string& typed)
{
    std::string data;
    size_t at = 0;
    while (at < typed.size()) {
        if (At(typed, at) != iac) {
            data += typed[at++];
            continue;
        }
        if (at + 1 >= typed.size()) break;  // a command the input ends inside
        unsigned char command = At(typed, at + 1);
        if (command == iac) {
            data += typed[at];
            at += 2;
        } else if (command >= 236 && command <= 249) {
            at += 2;
        } else if (command >= 251 && command <= 254) {
            at += 3;
        } else if (command == sb) {
            // To IAC SE, IAC IAC inside. IAC and another byte ends it, and
            // the two are read as outside it; its 1024th byte ends it too.
            size_t start = at;
            at += 2;
            for (;;) {
                if (at >= typed.size()) return data;
                if (At(typed, at) != iac) {
                    ++at;
                    if (at - start >= longestSubnegotiation) break;
                    continue;
                }
                if (at - start + 1 >= longestSubnegotiation) {
                    ++at;
                    break;
                }
                if (at + 1 >= typed.size()) return data;
                unsigned char next = At(typed, at + 1);
                if (next == se) {
                    at += 2;
                    break;
                }
                if (next != iac) break;
                at += 2;
                if (at - start >= longestSubnegotiation) break;
            }
        } else {
            data += typed.substr(at, 2);
            at += 2;
        }
    }
    return data;
}

// The bytes the key decoder sees: zero bytes and the LF of a CR LF gone.
std::string DecoderBytes(const std::string& data)
{
    std::string kept;
    bool afterCarriageReturn = false;
    for (char byte : data) {
        bool pairedLineFeed = byte == '\n' && afterCarriageReturn;
        afterCarriageReturn = byte == '\r';
        if (byte != '\0' && !pairedLineFeed) kept += byte;
    }
    return kept;
}

// The length of the complete sequence at at (an ESC), or 0.
size_t SequenceLength(const std::string& bytes, size_t at)
{
    if (at + 1 >= bytes.size()) return 0;
    char introducer = bytes[at + 1];
    if (introducer != '[' && introducer != 'O') return 0;
    size_t next = at + 2;
    if (introducer == '[' && next < bytes.size() && bytes[next] == '[') {
        return next + 1 < bytes.size() && At(bytes, next + 1) >= 0x40 && At(bytes, next + 1) <= 0x7e ? 4 : 0;
    }
    for (; next < bytes.size() && next - at < longestSequence; ++next) {
        unsigned char byte = At(bytes, next);
        if (byte >= 0x40 && byte <= 0x7e) return next - at + 1;
        bool inner = introducer == '[' ? byte >= 0x20 && byte <= 0x3f : byte >= '0' && byte <= '9';
        if (!inner) return 0;
    }
    return 0;
}

// The keys the door takes from these bytes off a socket, in order.
std::vector<std::string> ExpectedKeys(const std::string& typed)
{
    static const std::vector<KeySequence> known = CommonKeySequences();
    std::string bytes = DecoderBytes(TelnetData(typed));
    std::vector<std::string> keys;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = bytes[at] == '\x1b' ? SequenceLength(bytes, at) : 0;
        if (length == 0) {
            keys.push_back(bytes.substr(at++, 1));
            continue;
        }
        for (const KeySequence& sequence : known)
            if (bytes.compare(at, length, sequence.bytes) == 0)
                keys.push_back(std::string(1, '\xff') + static_cast<char>(sequence.scanCode));
        at += length;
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
    ForgetSocketInput();
    StartSession();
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
