// LINTELSENDFILE: an art file shown line by line, up to the end-of-file
// marker of DOS-era text files.
#include <stdio.h>
#include <string.h>

#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "door/output.h"
#include "platform/platform.h"

static const char endOfFileMarker = '\x1a';

// The next line up to LF, without the LF; a CR that ends the line goes too,
// whether the line ended with an LF or with the file. A read error ends the
// line (and, at the next look ahead, the file).
static std::string ReadArtLine(FILE* file)
{
    std::string line;
    int c;
    while ((c = getc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

static bool MoreToRead(FILE* file)
{
    int c = getc(file);
    if (c == EOF) return false;
    ungetc(c, file);
    return true;
}

// One line to the caller: its bytes up to a NUL, then CR LF, gathered
// together with the rest of the screen. Lines of any length are sent whole
// (not cut to a 256-byte line buffer): a cut would split the escape
// sequences of wide art.
static void SendArtLine(const std::string& line)
{
    SendBytes(line.data(), strlen(line.c_str()));
    SendBytes("\r\n", 2);
}

LINTEL_API intptr_t LINTEL_CALL LINTELSENDFILE(LintelText path)
{
    FILE* file = PlatformOpenReadText(LintelTextBytes(path));
    if (file == nullptr) return 1;
    while (MoreToRead(file)) {
        std::string line = ReadArtLine(file);
        // The marker is looked for in the whole line, past a NUL as well.
        size_t marker = line.find(endOfFileMarker);
        if (marker != std::string::npos) {
            SendArtLine(line.substr(0, marker));
            break;
        }
        SendArtLine(line);
    }
    fclose(file);
    return 0;
}
