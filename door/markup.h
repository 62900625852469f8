// The colour markup: colour words such as `bright red` expanded into their
// ANSI sequences. Pure text in, text out.
#ifndef PENTAD_MARKUP_H
#define PENTAD_MARKUP_H

#include <stddef.h>

#include <string>

#include "door/lintel.h"

// Every occurrence of pattern, left to right, without overlap; replaced
// text is never searched again. An empty pattern changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

// The sixteen colour words replaced by their sequences, with the result of
// applying the table's rows one after the other, in table order.
std::string ExpandMarkup(const std::string& text);

// Expands the caller's text and leaves the expanded text in the caller's
// memory when it fits there (with a NUL after it). Returns where the
// expanded text is, with a NUL after it: the caller's memory, or the
// library's, which the next expansion reuses; *size is its length.
const char* ExpandCallersText(LintelText text, size_t* size);

#endif
