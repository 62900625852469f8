// The output channel: SendRaw, the colour markup and the four output entry
// points. Every byte the caller sees after start-up leaves through SendRaw.
//
// Sequences sent (ESC shown as \e):
//   \e[0;3Nm  plain colour N: reset every attribute, then the foreground
//   \e[1;3Nm  bright colour N: bold and the foreground, nothing else reset
//   \e[R;CH   cursor to row R, column C (LINTELGOTOXY)
//   \e[2J\e[1;1H  erase the display, cursor to the top left corner
#include "door/output.h"

#include <string.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/platform.h"
#include "door/session.h"

// Applied in this order, each row one full pass over the text. No sequence
// holds a grave accent, so an inserted sequence never takes part in a later
// match.
const MarkupRow MarkupTable[16] = {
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

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement)
{
    std::string work = text;
    if (pattern.empty()) return work;
    size_t pos = work.find(pattern);
    while (pos != std::string::npos) {
        work.replace(pos, pattern.size(), replacement);
        // The search goes on after the replacement, which is never searched.
        pos = work.find(pattern, pos + replacement.size());
    }
    return work;
}

std::string ExpandMarkup(const std::string& text)
{
    std::string expanded = text;
    for (const MarkupRow& row : MarkupTable)
        expanded = ReplaceAll(expanded, row.word, row.sequence);
    return expanded;
}

int SendRaw(const char* bytes)
{
    size_t count = strlen(bytes);
    if (count == 0) return 0;
    intptr_t socket = doorSession.socket;
    // With a socket, standard output is only the sysop's view of the
    // session and must never hold the caller up.
    PlatformWriteLocal(bytes, count, socket != -1);
    if (socket != -1) PlatformSendSocket(socket, bytes, count);
    return 0;
}

// The text as a C string would hold it: up to its first NUL.
static std::string UpToNul(const std::string& text)
{
    return std::string(text.c_str());
}

LINTEL_API intptr_t LINTEL_CALL LINTELPRINT(LintelText text)
{
    std::string expanded = ExpandMarkup(LintelTextBytes(text));
    WriteBackLintelText(text, expanded);
    SendRaw(expanded.c_str());
    return 0;
}

// A line is sent as one piece, however long: the text, then CR LF. A text
// longer than 253 bytes (more than a 256-byte line buffer with CR LF and
// NUL would hold) goes out whole rather than cut, since a cut line would
// lose the caller part of an escape sequence. The line is built in a string
// of its own size, so nothing is ever written beyond a buffer.
LINTEL_API intptr_t LINTEL_CALL LINTELPRINTLN(LintelText text)
{
    std::string expanded = ExpandMarkup(LintelTextBytes(text));
    WriteBackLintelText(text, expanded);
    std::string line = UpToNul(expanded) + "\r\n";
    SendRaw(line.c_str());
    return 0;
}

LINTEL_API intptr_t LINTEL_CALL LINTELGOTOXY(intptr_t column, intptr_t row)
{
    std::string sequence = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    SendRaw(sequence.c_str());
    return 0;
}

LINTEL_API intptr_t LINTEL_CALL LINTELCLEARSCREEN(void)
{
    SendRaw("\x1b[2J\x1b[1;1H");
    return 0;
}
