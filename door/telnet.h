// Telling the caller's keys from the telnet commands a client sends on the
// same socket (keepalives, window sizes, option answers). Pure: no I/O.
#ifndef PENTAD_TELNET_H
#define PENTAD_TELNET_H

#include <stddef.h>

#include <string>

// The longest subnegotiation taken as a command, IAC SB to IAC SE; past it
// the bytes are the caller's keys.
const size_t longestSubnegotiation = 64;

// Decodes the first key of the bytes received and returns how many bytes it
// took; key is then one byte, or empty for a command (or a zero byte) that
// is no key. Returns 0, taking nothing, when pending is empty or, while
// moreMayCome, holds only the start of a command.
//   IAC IAC                         the key 255
//   IAC and 240-249                 a command, dropped
//   IAC WILL/WONT/DO/DONT option    dropped
//   IAC SB ... IAC SE               dropped, up to longestSubnegotiation bytes
// IAC before anything else, or before nothing more, is the key 255 and the
// bytes after it are keys of their own. Every other byte is a key as it came.
size_t DecodeTelnetKey(const std::string& pending, bool moreMayCome, std::string* key);

#endif
