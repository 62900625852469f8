// Key decoding: the bytes a caller's terminal sends, turned into the door's
// key texts. Pure, so every target runs its tests.
#include "platform/keys.h"

std::string PlainKey(unsigned char byte)
{
    if (byte == 127) byte = 8;  // the terminal's Backspace
    if (byte == 10) byte = 13;  // LF as Enter
    return std::string(1, static_cast<char>(byte));
}

std::vector<KeySequence> CommonKeySequences()
{
    // Laid out by hand: the sequences of one key together.
    // clang-format off
    std::vector<KeySequence> sequences = {
        // Cursor keys, normal and application mode
        {"\x1b[A", scanUp}, {"\x1b[B", scanDown}, {"\x1b[C", scanRight}, {"\x1b[D", scanLeft},
        {"\x1bOA", scanUp}, {"\x1bOB", scanDown}, {"\x1bOC", scanRight}, {"\x1bOD", scanLeft},
        // Home and End in their usual forms
        {"\x1b[H", scanHome}, {"\x1b[F", scanEnd}, {"\x1bOH", scanHome}, {"\x1bOF", scanEnd},
        {"\x1b[1~", scanHome}, {"\x1b[4~", scanEnd}, {"\x1b[7~", scanHome}, {"\x1b[8~", scanEnd},
        // The editing keys of the VT220 keypad
        {"\x1b[2~", scanInsert}, {"\x1b[3~", scanDelete},
        {"\x1b[5~", scanPageUp}, {"\x1b[6~", scanPageDown},
        // F1 to F4 of the application keypad, F1 to F10 of the VT220 and
        // F1 to F5 of the Linux console
        {"\x1bOP", scanF1}, {"\x1bOQ", scanF1 + 1}, {"\x1bOR", scanF1 + 2}, {"\x1bOS", scanF1 + 3},
        {"\x1b[11~", scanF1}, {"\x1b[12~", scanF1 + 1}, {"\x1b[13~", scanF1 + 2},
        {"\x1b[14~", scanF1 + 3}, {"\x1b[15~", scanF1 + 4}, {"\x1b[17~", scanF1 + 5},
        {"\x1b[18~", scanF1 + 6}, {"\x1b[19~", scanF1 + 7}, {"\x1b[20~", scanF1 + 8},
        {"\x1b[21~", scanF1 + 9},
        {"\x1b[[A", scanF1}, {"\x1b[[B", scanF1 + 1}, {"\x1b[[C", scanF1 + 2},
        {"\x1b[[D", scanF1 + 3}, {"\x1b[[E", scanF1 + 4},
    };
    // clang-format on
    return sequences;
}

void ReceiveKeyBytes(KeyInput* input, const char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        char byte = bytes[i];
        bool pairedLineFeed = byte == '\n' && input->afterCarriageReturn;
        input->afterCarriageReturn = byte == '\r';
        if (byte != '\0' && !pairedLineFeed) input->pending += byte;
    }
}

static bool IsFinalByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7e;
}

// Whether the byte may stand inside the sequence the introducer began,
// before its final byte: parameters and intermediates in any order after
// ESC [, digits only (an old modifier form) after ESC O.
static bool IsInnerByte(char introducer, unsigned char byte)
{
    if (introducer == '[') return byte >= 0x20 && byte <= 0x3f;
    return byte >= '0' && byte <= '9';
}

// Where the control sequence at the start of pending stands.
enum class SequenceEnd {
    complete,    // it ends within pending, after length bytes
    incomplete,  // the bytes so far may still become one
    none,        // pending starts no such sequence, or one cut short
};

struct ControlSequence {
    SequenceEnd end;
    size_t length;  // of a complete one
};

// How far the control sequence at the start of pending (an ESC) reaches.
// The bound keeps a stream of digits after ESC [ from holding a read.
static ControlSequence FindControlSequence(const std::string& pending)
{
    const ControlSequence incomplete = {SequenceEnd::incomplete, 0}, none = {SequenceEnd::none, 0};
    if (pending.size() < 2) return incomplete;
    char introducer = pending[1];
    if (introducer != '[' && introducer != 'O') return none;
    if (introducer == '[' && pending.size() > 2 && pending[2] == '[') {
        if (pending.size() < 4) return incomplete;
        if (!IsFinalByte(static_cast<unsigned char>(pending[3]))) return none;
        return {SequenceEnd::complete, 4};
    }
    for (size_t at = 2; at < pending.size(); ++at) {
        if (at >= longestKeySequence) return none;
        unsigned char byte = static_cast<unsigned char>(pending[at]);
        if (IsFinalByte(byte)) return {SequenceEnd::complete, at + 1};
        if (!IsInnerByte(introducer, byte)) return none;
    }
    return pending.size() >= longestKeySequence ? none : incomplete;
}

// The longest of sequences that pending starts with, or null; and whether
// a longer one of them starts with all of pending.
static const KeySequence* KnownSequenceAtFront(const std::vector<KeySequence>& sequences, const std::string& pending,
                                               bool* startOfLonger)
{
    const KeySequence* longest = nullptr;
    *startOfLonger = false;
    for (const KeySequence& sequence : sequences) {
        if (pending.compare(0, sequence.bytes.size(), sequence.bytes) == 0) {
            if (longest == nullptr || sequence.bytes.size() > longest->bytes.size()) longest = &sequence;
        } else if (sequence.bytes.size() > pending.size() && sequence.bytes.compare(0, pending.size(), pending) == 0) {
            *startOfLonger = true;
        }
    }
    return longest;
}

DecodedKey DecodeKey(const std::vector<KeySequence>& sequences, const std::string& pending, bool moreMayCome,
                     ByteKeys bytes, std::string* key)
{
    const DecodedKey moreNeeded = {Decoded::moreNeeded, 0};
    if (pending.empty()) return moreNeeded;
    unsigned char first = static_cast<unsigned char>(pending[0]);
    if (first != 0x1b) {
        *key = bytes == ByteKeys::translated ? PlainKey(first) : std::string(1, static_cast<char>(first));
        return {Decoded::key, 1};
    }
    bool startOfLonger = false;
    const KeySequence* known = KnownSequenceAtFront(sequences, pending, &startOfLonger);
    if (known != nullptr) {
        *key = std::string(1, '\xff') + static_cast<char>(known->scanCode);
        return {Decoded::key, known->bytes.size()};
    }
    if (startOfLonger && moreMayCome) return moreNeeded;
    // A key the door does not know (Ctrl-Up is ESC [ 1 ; 5 A) or a report
    // the terminal sends unasked: read to its end and dropped, or its
    // letters and digits would be the caller's choices.
    ControlSequence sequence = FindControlSequence(pending);
    if (sequence.end == SequenceEnd::incomplete && moreMayCome) return moreNeeded;
    if (sequence.end == SequenceEnd::complete) {
        key->clear();
        return {Decoded::dropped, sequence.length};
    }
    *key = std::string(1, '\x1b');
    return {Decoded::loneEscape, 1};
}
