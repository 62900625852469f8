// Colour markup through LINTELPRINT and LINTELPRINTLN. The input: a flag
// byte (bit 0: LINTELPRINTLN), a byte of room to spare in the caller's
// buffer, then the text. What the caller receives must be the reference
// expansion (each of the sixteen words in turn, one full pass each, left to
// right without overlap), up to a NUL, with CR LF after it for a line; the
// local copy the same bytes; and the caller's buffer must hold the expanded
// text when it has room for it, else its old bytes.
#include <string.h>

#include "door/lintel.h"
#include "door/session.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"

namespace {

// The colour words and their sequences, in the order they are applied.
const char* const words[16][2] = {
    {"`black`", "\x1b[0;30m"}, {"`red`", "\x1b[0;31m"}, {"`green`", "\x1b[0;32m"},
    {"`yellow`", "\x1b[0;33m"}, {"`blue`", "\x1b[0;34m"}, {"`magenta`", "\x1b[0;35m"},
    {"`cyan`", "\x1b[0;36m"}, {"`white`", "\x1b[0;37m"}, {"`bright black`", "\x1b[1;30m"},
    {"`bright red`", "\x1b[1;31m"}, {"`bright green`", "\x1b[1;32m"},
    {"`bright yellow`", "\x1b[1;33m"}, {"`bright blue`", "\x1b[1;34m"},
    {"`bright magenta`", "\x1b[1;35m"}, {"`bright cyan`", "\x1b[1;36m"},
    {"`bright white`", "\x1b[1;37m"},
};

std::string ReplaceEvery(const std::string& text, const std::string& word, const std::string& sequence)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, word.size(), word) == 0) {
            out += sequence;
            at += word.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string ReferenceExpansion(const std::string& text)
{
    std::string expanded = text;
    for (const auto& row : words) expanded = ReplaceEvery(expanded, row[0], row[1]);
    return expanded;
}

SocketPair caller;
int localCopy = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietStandardInput();
    localCopy = CaptureStandardOutput();
    caller = OpenSocketPair();
    doorSession.socket = caller.door;
    StartSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 16384) return 0;
    const bool line = data[0] & 1;
    std::string text = InputBytes(data + 2, size - 2);
    const size_t capacity = text.size() + 1 + data[1];

    // The caller's buffer, exactly as large as it says, so a write past it
    // is caught.
    char* buffer = static_cast<char*>(malloc(capacity));
    memset(buffer, 0x5a, capacity);
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    std::string before(buffer, capacity);
    LintelText descriptor{buffer, static_cast<intptr_t>(text.size()), static_cast<intptr_t>(capacity)};
    if (line)
        LINTELPRINTLN(descriptor);
    else
        LINTELPRINT(descriptor);
    FlushOutput();  // what the next wait for a key sends

    std::string expanded = ReferenceExpansion(text);
    std::string sent = UpToNul(expanded) + (line ? "\r\n" : "");
    FUZZ_CHECK(Drain(caller.caller) == sent);
    FUZZ_CHECK(Drain(localCopy) == sent);
    if (expanded.size() + 1 <= capacity) {
        FUZZ_CHECK(memcmp(buffer, expanded.data(), expanded.size()) == 0);
        FUZZ_CHECK(buffer[expanded.size()] == '\0');
    } else {
        FUZZ_CHECK(std::string(buffer, capacity) == before);
    }
    // No colour word survives, so an expanded text prints as it is.
    FUZZ_CHECK(ReferenceExpansion(expanded) == expanded);
    free(buffer);
    return 0;
}
