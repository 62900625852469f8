// LINTELSENDFILE: an art file shown line by line, up to the end-of-file
// marker of DOS-era text files.
#include <stdio.h>
#include <string.h>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/session.h"
#include "platform/platform.h"

static const char endOfFileMarker = '\x1a';

// Big enough that reading costs little beside sending, small enough that
// lines cross from one block to the next in files of a few kilobytes too.
static const size_t artBlockSize = 4096;

// The file is read a block at a time, and a line may begin in one block
// and end in a later one, so what is known of the line so far is kept here.
struct ArtLine {
    bool started;  // a byte of the line has been read
    bool cut;      // a NUL was read: the rest of the line is not sent
    bool heldCr;   // the last byte read was a CR, sent only if the line goes on
};

static const char* Find(const char* from, const char* end, char byte)
{
    const void* found = memchr(from, byte, static_cast<size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// Sends a part of the line that is known to go on after it (so a CR at its
// end is no line's last byte), up to a NUL. Lines of any length are sent
// whole (not cut to a 256-byte line buffer): a cut would split the escape
// sequences of wide art.
static void SendLinePart(ArtLine& line, const char* bytes, const char* end)
{
    if (line.cut) return;
    const char* nul = Find(bytes, end, '\0');
    if (line.heldCr) SendBytes("\r", 1);
    line.heldCr = false;
    SendBytes(bytes, static_cast<size_t>(nul - bytes));
    line.cut = nul != end;
}

// The line's end: a CR that ended it goes, then CR LF; the next line starts.
static void EndLine(ArtLine& line)
{
    SendBytes("\r\n", 2);
    line = ArtLine{};
}

// Takes one block of the file. Returns false once the marker has ended the
// display. A CR at the block's end is held back until the next byte tells
// whether it ends its line.
static bool TakeBlock(ArtLine& line, const char* at, const char* end)
{
    while (at < end) {
        const char* lineEnd = Find(at, end, '\n');
        // The marker is looked for in the whole line, past a NUL as well;
        // the bytes before it are sent, a CR right before it included.
        const char* marker = Find(at, lineEnd, endOfFileMarker);
        if (marker != lineEnd) {
            SendLinePart(line, at, marker);
            EndLine(line);
            return false;
        }
        if (at < lineEnd) {
            line.started = true;
            bool endsWithCr = lineEnd[-1] == '\r';
            SendLinePart(line, at, endsWithCr ? lineEnd - 1 : lineEnd);
            line.heldCr = endsWithCr && !line.cut;
        }
        if (lineEnd == end) return true;  // the line goes on in the next block
        EndLine(line);
        at = lineEnd + 1;
    }
    return true;
}

LINTEL_API intptr_t LINTEL_CALL LINTELSENDFILE(LintelText path)
{
    FILE* file = PlatformOpenReadText(LintelTextBytes(path));
    if (file == nullptr) return 1;
    // The stream reads into an array of the library's rather than into a
    // buffer of its own allocating, which would leave the pages of 8 KB of
    // heap to the session after the first art it sends. (Not unbuffered:
    // some streams then read a byte per system call.)
    static char streamBuffer[artBlockSize];
    setvbuf(file, streamBuffer, _IOFBF, sizeof streamBuffer);
    static char block[artBlockSize];
    ArtLine line = ArtLine{};
    bool displaying = true;
    while (displaying) {
        size_t count = fread(block, 1, sizeof block, file);
        if (count == 0) break;  // the file's end, or a read error, ends it
        displaying = TakeBlock(line, block, block + count);
    }
    // A last line without LF ends with the file; a CR held at its end goes.
    if (displaying && line.started) EndLine(line);
    fclose(file);
    return 0;
}
