// The four output entry points: the caller's text with its colour words
// expanded, the cursor and the screen. Every byte goes to the channel by
// SendBytes, which ends the run where the session says.
//
// Sequences sent (ESC shown as \e), besides the colours of the markup:
//   \e[R;CH   cursor to row R, column C (LINTELGOTOXY)
//   \e[2J\e[1;1H  erase the display, cursor to the top left corner
#include <stdint.h>
#include <string.h>

#include <charconv>
#include <string>

#include "door/lintel.h"
#include "door/markup.h"
#include "door/session.h"

// What a C string of the bytes would hold: up to the first NUL.
static size_t UpToNul(const char* bytes, size_t size)
{
    const void* nul = memchr(bytes, '\0', size);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
}

LINTEL_API intptr_t LINTEL_CALL LINTELPRINT(LintelText text)
{
    size_t size = 0;
    const char* expanded = ExpandCallersText(text, &size);
    SendBytes(expanded, UpToNul(expanded, size));
    return 0;
}

// A line is sent as one piece, however long: the text, then CR LF. A text
// longer than 253 bytes (more than a 256-byte line buffer with CR LF and
// NUL would hold) goes out whole rather than cut, since a cut line would
// lose the caller part of an escape sequence. Nothing is formatted into a
// buffer of fixed size, so nothing is ever written beyond one.
LINTEL_API intptr_t LINTEL_CALL LINTELPRINTLN(LintelText text)
{
    size_t size = 0;
    const char* expanded = ExpandCallersText(text, &size);
    SendBytes(expanded, UpToNul(expanded, size));
    SendBytes("\r\n", 2);
    return 0;
}

// Plain decimal, a minus sign when negative: at most 20 bytes for 64 bits.
static char* PutNumber(char* at, intptr_t number)
{
    return std::to_chars(at, at + 24, number).ptr;
}

LINTEL_API intptr_t LINTEL_CALL LINTELGOTOXY(intptr_t column, intptr_t row)
{
    char sequence[64];
    sequence[0] = '\x1b';
    sequence[1] = '[';
    char* at = PutNumber(sequence + 2, row);
    *at++ = ';';
    at = PutNumber(at, column);
    *at++ = 'H';
    SendBytes(sequence, static_cast<size_t>(at - sequence));
    return 0;
}

LINTEL_API intptr_t LINTEL_CALL LINTELCLEARSCREEN(void)
{
    SendRaw("\x1b[2J\x1b[1;1H");
    return 0;
}
