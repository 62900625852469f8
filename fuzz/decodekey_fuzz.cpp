// The key decoder of every source, DecodeKey. The input: a flag byte (bit 0:
// more bytes may still come; bit 1: the socket's untranslated bytes), then
// the bytes pending. Checked:
//   - it never takes more than it is given, and takes nothing only from an
//     empty input or, while more may come, from the start of a known sequence;
//   - a byte other than ESC is one key by the plain-key rule (DEL is
//     Backspace, LF is Enter, every other byte itself; from the socket
//     every byte itself);
//   - a known sequence at the front is its key, 255 and the scan code;
//   - a complete sequence that no known key starts is taken whole and is no
//     key at all;
//   - ESC before a byte that starts no sequence is the key ESC alone;
//   - the outcome it names (more needed, a key, dropped, a lone ESC)
//     agrees with what it took and gave;
//   - decoding the whole input key after key ends, having taken every byte.
#include "platform/keys.h"
#include "fuzz/fuzz_common.h"

namespace {

std::vector<KeySequence> sequences;  // what the decoder is given

// What the common forms must decode to, written out here on their own:
// the cursor keys in normal and application mode, Home, End, the editing
// keys and F1 to F4.
const KeySequence expectedCodes[] = {
    {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75},
    {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOC", 77}, {"\x1bOD", 75},
    {"\x1b[H", 71}, {"\x1b[F", 79}, {"\x1bOH", 71}, {"\x1bOF", 79},
    {"\x1b[1~", 71}, {"\x1b[4~", 79}, {"\x1b[2~", 82}, {"\x1b[3~", 83},
    {"\x1b[5~", 73}, {"\x1b[6~", 81}, {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
    {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[11~", 59}, {"\x1b[15~", 63}, {"\x1b[17~", 64},
    {"\x1b[21~", 68}, {"\x1b[[A", 59}, {"\x1b[[E", 63},
};

// A complete control sequence that names no known key is dropped rather
// than given as keys: a step may take bytes and give no key.
const bool unknownSequencesAreDropped = true;

std::string PlainKeyRule(unsigned char byte, ByteKeys translation)
{
    if (translation == ByteKeys::asReceived) return std::string(1, static_cast<char>(byte));
    if (byte == 127) return "\b";
    if (byte == 10) return "\r";
    return std::string(1, static_cast<char>(byte));
}

// The longest known sequence the pending bytes start with, or null.
const KeySequence* KnownAtFront(const std::string& pending)
{
    const KeySequence* longest = nullptr;
    for (const KeySequence& sequence : sequences)
        if (pending.compare(0, sequence.bytes.size(), sequence.bytes) == 0 &&
            (longest == nullptr || sequence.bytes.size() > longest->bytes.size()))
            longest = &sequence;
    return longest;
}

// Whether some known sequence is longer than the pending bytes and starts
// with them all.
bool StartOfKnown(const std::string& pending)
{
    for (const KeySequence& sequence : sequences)
        if (sequence.bytes.size() > pending.size() && sequence.bytes.compare(0, pending.size(), pending) == 0)
            return true;
    return false;
}

// Whether the byte may stand inside a sequence before its final byte: any
// of 0x20-0x3F after ESC "[", digits after ESC "O".
bool Inner(char introducer, unsigned char byte)
{
    return introducer == '[' ? byte >= 0x20 && byte <= 0x3f : byte >= '0' && byte <= '9';
}

bool Final(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7e;
}

// A control sequence cut short: more bytes could complete it. ESC "[" "["
// (the Linux console's F1 to F5) takes one final byte. None is longer
// than 32.
bool StartOfControlSequence(const std::string& pending)
{
    if (pending.size() < 2) return true;
    if (pending.size() >= 32) return false;
    if (pending[1] != '[' && pending[1] != 'O') return false;
    if (pending.size() == 3 && pending[1] == '[' && pending[2] == '[') return true;
    if (pending.size() >= 3 && pending[1] == '[' && pending[2] == '[') return false;
    for (size_t at = 2; at < pending.size(); ++at)
        if (!Inner(pending[1], static_cast<unsigned char>(pending[at]))) return false;
    return true;
}

// The length of the complete control sequence at the front, or 0.
size_t CompleteControlSequence(const std::string& pending)
{
    if (pending.size() < 3 || (pending[1] != '[' && pending[1] != 'O')) return 0;
    if (pending[1] == '[' && pending[2] == '[')
        return pending.size() >= 4 && Final(static_cast<unsigned char>(pending[3])) ? 4 : 0;
    for (size_t at = 2; at < pending.size() && at < 32; ++at) {
        unsigned char byte = static_cast<unsigned char>(pending[at]);
        if (Final(byte)) return at + 1;
        if (!Inner(pending[1], byte)) return 0;
    }
    return 0;
}

void CheckOneStep(const std::string& pending, bool moreMayCome, ByteKeys translation)
{
    std::string key;
    DecodedKey decoded = DecodeKey(sequences, pending, moreMayCome, translation, &key);
    size_t used = decoded.length;
    FUZZ_CHECK(used <= pending.size());
    // The outcome says what the length and the key say.
    FUZZ_CHECK((decoded.what == Decoded::moreNeeded) == (used == 0));
    if (decoded.what == Decoded::dropped) FUZZ_CHECK(key.empty());
    if (decoded.what == Decoded::loneEscape) FUZZ_CHECK(used == 1 && key == "\x1b");
    if (decoded.what == Decoded::key) FUZZ_CHECK(!key.empty());
    if (pending.empty()) {
        FUZZ_CHECK(used == 0);
        return;
    }
    unsigned char first = static_cast<unsigned char>(pending[0]);
    if (first != 0x1b) {
        FUZZ_CHECK(used == 1 && key == PlainKeyRule(first, translation));
        return;
    }
    const KeySequence* known = KnownAtFront(pending);
    if (used == 0) {
        FUZZ_CHECK(moreMayCome && known == nullptr &&
                   (StartOfKnown(pending) || (unknownSequencesAreDropped && StartOfControlSequence(pending))));
        return;
    }
    size_t complete = CompleteControlSequence(pending);
    if (known == nullptr && complete != 0 && !StartOfKnown(pending.substr(0, complete)))
        FUZZ_CHECK(used == complete && key.empty());
    for (const KeySequence& common : expectedCodes)
        if (known != nullptr && known->bytes == common.bytes)
            FUZZ_CHECK(key == std::string(1, '\xff') + static_cast<char>(common.scanCode));
    if (known != nullptr) {
        FUZZ_CHECK(used == known->bytes.size());
        FUZZ_CHECK(key == std::string(1, '\xff') + static_cast<char>(known->scanCode));
        return;
    }
    // ESC alone, or before a byte that starts no control sequence and no
    // known one: the key ESC, and the byte after it is a key of its own.
    bool startsNothing = pending.size() == 1 ? !moreMayCome
                                             : pending[1] != '[' && pending[1] != 'O' && !StartOfKnown(pending.substr(0, 2));
    if (startsNothing) FUZZ_CHECK(used == 1 && key == "\x1b");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sequences = CommonKeySequences();
    // Forms some terminfo entries give beside the common ones.
    const KeySequence more[] = {{"\x1b[1;2A", scanUp}, {"\x1bOM", 28}};
    for (const KeySequence& sequence : more) sequences.push_back(sequence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const bool moreMayCome = data[0] & 1;
    const ByteKeys translation = data[0] & 2 ? ByteKeys::asReceived : ByteKeys::translated;
    std::string pending = InputBytes(data + 1, size - 1);
    CheckOneStep(pending, moreMayCome, translation);

    // The whole input, key after key, as the terminal's bytes stop coming.
    size_t steps = 0;
    while (!pending.empty()) {
        CheckOneStep(pending, false, translation);
        std::string key;
        DecodedKey decoded = DecodeKey(sequences, pending, false, translation, &key);
        FUZZ_CHECK(decoded.what != Decoded::moreNeeded && decoded.length >= 1);
        if (!unknownSequencesAreDropped) FUZZ_CHECK(decoded.what != Decoded::dropped);
        pending.erase(0, decoded.length);
        FUZZ_CHECK(++steps <= size);
    }
    return 0;
}
