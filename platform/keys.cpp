// Key decoding: the bytes a terminal or a pipe sends, turned into the
// door's key texts. Pure, so every target runs its tests.
#include "platform/keys.h"

std::string PlainKey(unsigned char byte)
{
    if (byte == 127) byte = 8;   // the terminal's Backspace
    if (byte == 10) byte = 13;   // LF as Enter
    return std::string(1, static_cast<char>(byte));
}

std::vector<KeySequence> CommonKeySequences()
{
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
        // F1 to F4 as most terminals send them
        {"\x1bOP", scanF1}, {"\x1bOQ", scanF1 + 1}, {"\x1bOR", scanF1 + 2}, {"\x1bOS", scanF1 + 3},
    };
    return sequences;
}

// Control sequences longer than this are no key any terminal sends: the
// bytes are keys of their own, so a stream of digits after ESC [ cannot keep
// a read waiting.
static const size_t longestControlSequence = 32;

// How far the control sequence at the start of pending reaches: ESC [ or
// ESC O, parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F) and a
// final byte (0x40-0x7E); the Linux console's ESC [ [ and one byte. Returns
// its length when it is complete, 0 while it may still complete, and
// npos when pending starts no such sequence.
static size_t ControlSequenceLength(const std::string& pending)
{
    const size_t npos = std::string::npos;
    if (pending.size() < 2) return 0;
    char introducer = pending[1];
    if (introducer != '[' && introducer != 'O') return npos;
    size_t at = 2;
    if (introducer == '[' && pending.size() > 2 && pending[2] == '[') {
        if (pending.size() < 4) return 0;
        unsigned char last = static_cast<unsigned char>(pending[3]);
        return last >= 0x40 && last <= 0x7e ? 4 : npos;
    }
    bool intermediate = false;  // parameters may not follow an intermediate byte
    for (; at < pending.size() && at < longestControlSequence; ++at) {
        unsigned char byte = static_cast<unsigned char>(pending[at]);
        if (byte >= 0x40 && byte <= 0x7e) return at + 1;
        if (byte >= 0x30 && byte <= 0x3f && !intermediate) continue;
        // SS3 takes no intermediate bytes, only the old xterm's modifier digits.
        if (byte >= 0x20 && byte <= 0x2f && introducer == '[') {
            intermediate = true;
            continue;
        }
        return npos;
    }
    return at >= longestControlSequence ? npos : 0;
}

size_t DecodeKey(const std::vector<KeySequence>& sequences, const std::string& pending,
                 bool moreMayCome, std::string* key)
{
    if (pending.empty()) return 0;
    unsigned char first = static_cast<unsigned char>(pending[0]);
    if (first != 0x1b) {
        *key = PlainKey(first);
        return 1;
    }
    const KeySequence* longest = nullptr;
    bool startOfLonger = false;
    for (const KeySequence& sequence : sequences) {
        if (pending.compare(0, sequence.bytes.size(), sequence.bytes) == 0) {
            if (longest == nullptr || sequence.bytes.size() > longest->bytes.size())
                longest = &sequence;
        } else if (sequence.bytes.size() > pending.size() &&
                   sequence.bytes.compare(0, pending.size(), pending) == 0) {
            startOfLonger = true;
        }
    }
    if (longest != nullptr) {
        *key = std::string(1, '\xff') + static_cast<char>(longest->scanCode);
        return longest->bytes.size();
    }
    if (startOfLonger && moreMayCome) return 0;
    // A key the door does not know (Ctrl-Up is ESC [ 1 ; 5 A): taken whole
    // and dropped, or its digits would be the caller's choices.
    size_t length = ControlSequenceLength(pending);
    if (length == 0 && moreMayCome) return 0;
    if (length != 0 && length != std::string::npos) {
        key->clear();
        return length;
    }
    *key = std::string(1, '\x1b');
    return 1;
}
