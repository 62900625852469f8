// The colour markup: the sixteen colour words and the one-pass expander that
// replaces them by their sequences. Pure text in, text out: nothing here
// sends a byte.
//
// Sequences made (ESC shown as \e):
//   \e[0;3Nm  plain colour N: reset every attribute, then the foreground
//   \e[1;3Nm  bright colour N: bold and the foreground, nothing else reset
#include "door/markup.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

struct MarkupRow {
    const char* word;      // e.g. "`bright red`"
    const char* sequence;  // e.g. "\x1b[1;31m"
};

// In table order. No sequence holds a grave accent, so an inserted sequence
// never takes part in a later match.
// Laid out by hand: a row a line.
// clang-format off
static const MarkupRow MarkupTable[16] = {
    {"`black`", "\x1b[0;30m"},
    {"`red`", "\x1b[0;31m"},
    {"`green`", "\x1b[0;32m"},
    {"`yellow`", "\x1b[0;33m"},
    {"`blue`", "\x1b[0;34m"},
    {"`magenta`", "\x1b[0;35m"},
    {"`cyan`", "\x1b[0;36m"},
    {"`white`", "\x1b[0;37m"},
    {"`bright black`", "\x1b[1;30m"},
    {"`bright red`", "\x1b[1;31m"},
    {"`bright green`", "\x1b[1;32m"},
    {"`bright yellow`", "\x1b[1;33m"},
    {"`bright blue`", "\x1b[1;34m"},
    {"`bright magenta`", "\x1b[1;35m"},
    {"`bright cyan`", "\x1b[1;36m"},
    {"`bright white`", "\x1b[1;37m"},
};
// clang-format on

static const size_t sequenceLength = 7;
static const size_t longestWord = 16;  // "`bright magenta`"

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    size_t pos = pattern.empty() ? std::string::npos : text.find(pattern);
    if (pos == std::string::npos) return text;
    // Built front to back from the untouched text: the search goes on after
    // each occurrence, so replaced text is never searched.
    std::string result;
    size_t from = 0;
    while (pos != std::string::npos) {
        result.append(text, from, pos - from);
        result += replacement;
        from = pos + pattern.size();
        pos = text.find(pattern, from);
    }
    result.append(text, from, std::string::npos);
    return result;
}

// ---- Markup expansion in one pass
//
// A word is a grave accent, a name without one, and a grave accent, so a
// word can only begin at a grave accent and end at the next one. Two words
// can share a grave accent ("`bright white`red`" holds "`bright white`" and
// "`red`"): applying the rows one after the other, the word of the earlier
// row wins and the other loses that accent. Within one row the left word
// wins. A replacement never makes a new word, since no sequence holds a
// grave accent. So a word is replaced unless a neighbour sharing one of its
// accents is replaced before it: the left one when its row is the same or
// earlier, the right one when its row is strictly earlier. The left
// neighbour is known by the time a word is reached; the right one depends
// only on words further right with ever earlier rows, at most sixteen.

// A word is found by its length and the last letter of its name, which
// tell the sixteen words apart; the bytes are then compared in full. The
// index is built from the table once. Should two words ever share a length
// and a last letter, every word is looked for by comparing it with each row.
static const size_t indexedLetters = 32;  // the last letter's low five bits

struct WordIndex {
    signed char rowFor[longestWord + 1][indexedLetters];
    size_t lengths[16];
    // Each word as two 8-byte halves, with masks that keep its own bytes,
    // to compare it in two steps where 16 bytes of the text are there.
    uint64_t halves[16][2];
    uint64_t masks[16][2];
    bool byScan;
};

static uint64_t Load8(const char* at)
{
    uint64_t value;
    memcpy(&value, at, sizeof value);
    return value;
}

static WordIndex BuildIndex()
{
    WordIndex index;
    memset(&index, 0, sizeof index);
    memset(index.rowFor, -1, sizeof index.rowFor);
    for (int row = 0; row < 16; ++row) {
        size_t length = strlen(MarkupTable[row].word);
        index.lengths[row] = length;
        char word[longestWord] = {}, mask[longestWord] = {};
        memcpy(word, MarkupTable[row].word, length);
        memset(mask, 0xff, length);
        for (int half = 0; half < 2; ++half) {
            index.halves[row][half] = Load8(word + 8 * half);
            index.masks[row][half] = Load8(mask + 8 * half);
        }
        signed char& slot = index.rowFor[length][MarkupTable[row].word[length - 2] & (indexedLetters - 1)];
        if (slot >= 0) index.byScan = true;
        slot = static_cast<signed char>(row);
    }
    return index;
}

static const WordIndex wordIndex = BuildIndex();

// The next grave accent from from on, or end. Eight bytes are looked at
// together: a byte equal to the accent becomes zero after the exclusive or,
// and the lowest byte with its top bit left set by the subtraction is the
// first zero (a borrow only ever marks bytes above a zero one). A long run
// without one goes to memchr, and the last few bytes are looked at alone.
static inline const char* NextAccent(const char* from, const char* end)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t ones = 0x0101010101010101ull, accents = ones * '`', tops = ones * 0x80;
    for (int step = 0; step < 4 && end - from >= 8; ++step, from += 8) {
        uint64_t bytes = Load8(from) ^ accents;
        uint64_t zeros = (bytes - ones) & ~bytes & tops;
        if (zeros != 0) return from + __builtin_ctzll(zeros) / 8;
    }
    if (end - from < 8) {
        for (; from < end; ++from)
            if (*from == '`') return from;
        return end;
    }
#endif
    const void* found = memchr(from, '`', static_cast<size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// The accent after the one at at, or end.
static inline const char* AccentAfter(const char* at, const char* end)
{
    return at < end ? NextAccent(at + 1, end) : end;
}

// The table row of the text from the grave accent at to the grave accent
// close (the next one after it), or -1. A word holds no accent, so a word
// at an accent can only end at the next one.
static inline int WordBetween(const char* at, const char* close, const char* end)
{
    if (close >= end) return -1;
    size_t length = static_cast<size_t>(close - at) + 1;
    if (length > longestWord) return -1;
    const WordIndex& index = wordIndex;
    if (index.byScan) {
        for (int row = 0; row < 16; ++row)
            if (index.lengths[row] == length && memcmp(MarkupTable[row].word, at, length) == 0) return row;
        return -1;
    }
    int row = index.rowFor[length][close[-1] & (indexedLetters - 1)];
    if (row < 0) return -1;
    if (static_cast<size_t>(end - at) >= longestWord) {
        uint64_t differ = ((Load8(at) ^ index.halves[row][0]) & index.masks[row][0]) |
                          ((Load8(at + 8) ^ index.halves[row][1]) & index.masks[row][1]);
        return differ == 0 ? row : -1;
    }
    return memcmp(MarkupTable[row].word + 1, at + 1, length - 2) == 0 ? row : -1;
}

// Whether the word of row from an accent to the accent close is replaced,
// given that its left neighbour is not: it is unless its right neighbour,
// a word of a strictly earlier row from close to the accent after, is.
static bool ReplacedFromTheRight(const char* close, const char* after, int row, const char* end)
{
    int next = WordBetween(close, after, end);
    if (next < 0 || next >= row) return true;
    return !ReplacedFromTheRight(after, AccentAfter(after, end), next, end);
}

// Walks the text once, handing the sink each run of bytes that stays as it
// is and each sequence that replaces a word, in order. Every grave accent
// is found once (those of a run of words sharing accents once more, as the
// right neighbours of a word); one that opens no replaced word goes with
// the bytes after it.
template <typename Sink>
static void Walk(const char* text, size_t size, Sink& sink)
{
    const char* end = text + size;
    const char* kept = text;  // the first byte not yet handed on
    const char* at = NextAccent(text, end);
    const char* close = AccentAfter(at, end);
    while (at < end) {
        const char* after = AccentAfter(close, end);
        int row = WordBetween(at, close, end);
        if (row >= 0 && ReplacedFromTheRight(close, after, row, end)) {
            sink.Keep(kept, static_cast<size_t>(at - kept));
            kept = close + 1;
            sink.Replace(row, kept);
            at = after;
            close = AccentAfter(at, end);
        } else {
            at = close;
            close = after;
        }
    }
    sink.Keep(kept, static_cast<size_t>(end - kept));
}

// Counts the expanded text, and tells whether it can be built front to
// back in the text's own memory. That holds while no sequence ends beyond
// the end of the word it replaces, counting from the start of the text:
// then nothing is written over bytes still to be read. Most words are
// longer than their sequence, and only a growth that those before it have
// not made up for fails the test. For example, in "`bright white`red`"
// the two words share the accent before red; "`red`", of the earlier row,
// takes it, so "`bright white" stays as it is, and the 7 bytes of red's
// sequence would end 2 bytes beyond the 5 of its word, over bytes that may
// follow it.
struct LengthSink {
    const char* text;
    size_t written;
    bool inPlace;
    void Keep(const char*, size_t count) { written += count; }
    void Replace(int, const char* readUpTo)
    {
        written += sequenceLength;
        if (written > static_cast<size_t>(readUpTo - text)) inPlace = false;
    }
};

// Writes the expanded text to out: memory of its own or, where the count
// allowed it, the text itself (out never passes what has been read, so a
// run moves down or stays where it is).
struct WriteSink {
    char* out;
    void Keep(const char* bytes, size_t count)
    {
        if (bytes != out) {
            if (count <= 8) {
                for (size_t i = 0; i < count; ++i)
                    out[i] = bytes[i];
            } else {
                memmove(out, bytes, count);
            }
        }
        out += count;
    }
    void Replace(int row, const char*)
    {
        memcpy(out, MarkupTable[row].sequence, sequenceLength);
        out += sequenceLength;
    }
};

// ---- The library's memory for expanded texts
//
// A short text, as nearly every print is, is expanded in one pass into an
// array the library keeps from one print to the next, so that a print costs
// no allocation; being static, it costs a session only the pages that texts
// have written, and it leaves no block standing in the heap. A long one is
// counted first, so that it can be expanded in its own memory where that
// works: a long name is then held once. Memory allocated for a long text is
// given back when a text that fits the array is next expanded.

static const size_t shortText = 2048;

// The longest a text of size bytes can become, with a NUL after it: each
// word replaced is at least 5 bytes ("`red`") and becomes 7, and no two
// words replaced overlap.
static constexpr size_t ExpandedRoom(size_t size)
{
    return size + 2 * (size / 5) + 1;
}

static char keptMemory[ExpandedRoom(shortText)];
static char* longMemory = nullptr;
static size_t longRoom = 0;

static char* ExpansionMemory(size_t room)
{
    if (room <= sizeof keptMemory) {
        if (longMemory != nullptr) {
            free(longMemory);
            longMemory = nullptr;
            longRoom = 0;
        }
        return keptMemory;
    }
    if (longRoom < room) {
        free(longMemory);
        longRoom = room;
        longMemory = static_cast<char*>(malloc(longRoom));
        if (longMemory == nullptr) abort();  // out of memory, as a std::string would end
    }
    return longMemory;
}

// The expanded text with a NUL after it, written to out; its length.
static size_t ExpandTo(const char* text, size_t size, char* out)
{
    WriteSink sink = {out};
    Walk(text, size, sink);
    *sink.out = '\0';
    return static_cast<size_t>(sink.out - out);
}

std::string ExpandMarkup(const std::string& text)
{
    std::string expanded(ExpandedRoom(text.size()), '\0');
    expanded.resize(ExpandTo(text.data(), text.size(), expanded.data()));
    return expanded;
}

const char* ExpandCallersText(LintelText text, size_t* size)
{
    if (text.data == nullptr || text.length <= 0) {
        if (text.data != nullptr && text.capacity > 0) text.data[0] = '\0';
        *size = 0;
        return "";
    }
    size_t length = static_cast<size_t>(text.length);
    size_t capacity = text.capacity > 0 ? static_cast<size_t>(text.capacity) : 0;
    // A text without a grave accent holds no word: it stays where it is.
    if (length + 1 <= capacity && NextAccent(text.data, text.data + length) == text.data + length) {
        text.data[length] = '\0';
        *size = length;
        return text.data;
    }
    if (length > shortText) {
        LengthSink count = {text.data, 0, true};
        Walk(text.data, length, count);
        *size = count.written;
        if (count.inPlace && *size + 1 <= capacity) {
            ExpandTo(text.data, length, text.data);
            return text.data;
        }
    }
    // A long text counted above needs its own length; a short one the most
    // it could be, which the kept memory holds.
    char* expanded = ExpansionMemory(length > shortText ? *size + 1 : ExpandedRoom(length));
    *size = ExpandTo(text.data, length, expanded);
    if (*size + 1 <= capacity) memcpy(text.data, expanded, *size + 1);
    return expanded;
}
