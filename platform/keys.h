// The door's key texts: one byte for an ordinary key, 255 and the PC scan
// code for a special key. Every byte stream a caller types through (the
// socket after its telnet commands, a pipe on standard input, a terminal)
// becomes keys through the one decoder here. It is pure (no I/O), so it is
// tested without a terminal, on every target; the Linux layer adds the
// terminal's own key strings (posix/terminfo.h), the Windows layer gives the
// same scan codes for its console's key events.
#ifndef PENTAD_PLATFORM_KEYS_H
#define PENTAD_PLATFORM_KEYS_H

#include <stddef.h>

#include <string>
#include <vector>

// PC keyboard scan codes of the special keys.
enum ScanCode : unsigned char {
    scanF1 = 59,  // F2 to F10 follow: 60 to 68
    scanHome = 71,
    scanUp = 72,
    scanPageUp = 73,
    scanLeft = 75,
    scanRight = 77,
    scanEnd = 79,
    scanDown = 80,
    scanPageDown = 81,
    scanInsert = 82,
    scanDelete = 83,
};

// The rest of an escape sequence comes within this time of the byte
// before it, or the bytes so far are keys of their own: a terminal sends a
// key's sequence in one piece, and a caller does not type ESC and a bracket
// that fast. Every source waits the same.
const int escapeWaitMilliseconds = 25;

struct KeySequence {
    std::string bytes;  // what the terminal sends, ESC first
    unsigned char scanCode;
};

// The ANSI, application-mode and Linux console forms terminals send,
// whatever their terminfo entry says.
std::vector<KeySequence> CommonKeySequences();

// The bytes of one source received and not yet given out as keys. Zero
// bytes never get here, nor the LF of an Enter sent as CR LF.
struct KeyInput {
    std::string pending;
    bool afterCarriageReturn = false;  // the last byte received was CR
};

// Takes bytes as they were received (from a socket, after its telnet
// commands): a zero byte is dropped, and so is an LF that follows a CR,
// however much later it comes, since a client that sends Enter as CR LF or
// CR NUL means one key. A zero byte or any other byte ends the pair, so CR
// NUL LF is two keys. Nothing is translated here: the rule looks at the
// bytes as they came.
void ReceiveKeyBytes(KeyInput* input, const char* bytes, size_t count);

// How a byte outside a sequence becomes a key.
enum class ByteKeys {
    asReceived,  // the socket: every byte as it came
    translated,  // a pipe or a terminal: DEL (127) is Backspace (8), LF (10) is Enter (13)
};

// Decodes the first key of pending into key and returns how many bytes it
// took. Returns 0, taking nothing, when pending is empty or, while
// moreMayCome, holds only the start of a sequence.
//   ESC [ then bytes 0x20-0x3F, ended by a final byte 0x40-0x7E (CSI);
//   ESC [ [ and one byte 0x40-0x7E (the Linux console's function keys);
//   ESC O, digits and one final byte 0x40-0x7E (SS3);
// none longer than longestKeySequence bytes. Such a sequence that names a
// key of sequences (or any of them, whatever its form) gives 255 and the
// scan code; every other complete one is taken whole and gives the empty
// key: it is no key at all (a modified key, a terminal's report, a paste
// marker). ESC alone, ESC before any other byte, and a sequence cut short
// (a byte outside the ranges, no more bytes, too long) give the key ESC,
// taking one byte, and the bytes after it are keys read afresh.
size_t DecodeKey(const std::vector<KeySequence>& sequences, const std::string& pending, bool moreMayCome,
                 ByteKeys bytes, std::string* key);

const size_t longestKeySequence = 32;

// A byte as a key of its own, translated as ByteKeys::translated says.
std::string PlainKey(unsigned char byte);

#endif
