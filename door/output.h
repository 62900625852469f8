// The output channel: every byte for the caller leaves through SendRaw.
#ifndef PENTAD_OUTPUT_H
#define PENTAD_OUTPUT_H

#include <string>

struct MarkupRow {
    const char* word;      // e.g. "`bright red`"
    const char* sequence;  // e.g. "\x1b[1;31m"
};
extern const MarkupRow MarkupTable[16];

// Every occurrence of pattern, left to right, without overlap; replaced
// text is never searched again. An empty pattern changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

// The sixteen colour words replaced by their sequences, in table order.
std::string ExpandMarkup(const std::string& text);

// Writes the bytes up to the first NUL to standard output, then sends them
// on the session's socket unless it is -1. Returns 0.
int SendRaw(const char* bytes);

#endif
