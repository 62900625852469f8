// Moving texts across the library's edge: LintelText descriptors to and
// from std::string, which is what the library and the game work with inside.
#ifndef PENTAD_LINTEL_TEXT_H
#define PENTAD_LINTEL_TEXT_H

#include <string>

#include "door/lintel.h"

// A fresh copy of the bytes in memory from malloc, for a text handed out.
LintelText NewLintelText(const std::string& bytes);

// The bytes a descriptor names (all length of them, NULs included).
std::string LintelTextBytes(LintelText text);

// The bytes of a handed-out text; frees its memory.
std::string TakeLintelText(LintelText text);

// Writes bytes back into the caller's buffer with a NUL after them, when
// they fit its capacity; otherwise leaves the caller's bytes as they were.
void WriteBackLintelText(LintelText text, const std::string& bytes);

// A descriptor over a std::string's own buffer, for passing a text in.
LintelText BorrowLintelText(std::string& bytes);

#endif
