// The output channel: every byte for the caller leaves through SendRaw.
#ifndef PENTAD_OUTPUT_H
#define PENTAD_OUTPUT_H

#include <stddef.h>

#include <string>

// Every occurrence of pattern, left to right, without overlap; replaced
// text is never searched again. An empty pattern changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

// The sixteen colour words replaced by their sequences, with the result of
// applying the table's rows one after the other, in table order.
std::string ExpandMarkup(const std::string& text);

// Gathers the bytes up to the first NUL for the caller (standard output,
// and the session's socket unless it is -1). Returns 0.
int SendRaw(const char* bytes);

// The same for exactly count bytes, NULs included.
void SendBytes(const char* bytes, size_t count);

// Sends what has been gathered, and writes its local copy: before every
// wait for a key. May end the run when a deadline passes or the caller
// hangs up while the connection cannot take the bytes.
void FlushOutput();

// The last flush before the program ends: never ends the run itself, and
// waits for nothing once a deadline has passed.
void FlushOutputAtEnd();

#endif
