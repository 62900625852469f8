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
// before it, or the ESC is a key of its own. A terminal sends a key's
// sequence in one piece, but a network may cut it: a telnet client that
// holds back small writes (Nagle's rule) sends the ESC at once and the rest
// only when the door's side has acknowledged it, a round trip and a
// delayed acknowledgement later, and a BBS relays what it got as it got
// it. ESC is no key of the game, so waiting for it costs a caller nothing
// but a lone ESC coming this much later. Every source waits the same.
const int escapeWaitMilliseconds = 500;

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

// What DecodeKey made of the front of pending.
enum class Decoded {
    moreNeeded,  // nothing taken: pending is empty, or only the start of a sequence while more may come
    key,         // a key: a byte of its own, or 255 and the scan code of a known sequence
    dropped,     // a complete sequence that names no key, taken whole: no key at all
    loneEscape,  // the key ESC, one byte taken; the bytes after it are keys read afresh
};

struct DecodedKey {
    Decoded what;
    size_t length;  // the bytes taken from the front of pending
};

// Decodes the first key of pending into key (emptied for a dropped
// sequence). The sequences read:
//   ESC [ then bytes 0x20-0x3F, ended by a final byte 0x40-0x7E (CSI);
//   ESC [ [ and one byte 0x40-0x7E (the Linux console's function keys);
//   ESC O, digits and one final byte 0x40-0x7E (SS3);
// none longer than longestKeySequence bytes. Such a sequence that names a
// key of sequences (or any of them, whatever its form) is that key; every
// other complete one is dropped: a modified key, a terminal's report, a
// paste marker. ESC alone once no more may come, ESC before any other
// byte, and a sequence cut short (a byte outside the ranges, no more
// bytes, too long) are a lone ESC.
DecodedKey DecodeKey(const std::vector<KeySequence>& sequences, const std::string& pending, bool moreMayCome,
                     ByteKeys bytes, std::string* key);

const size_t longestKeySequence = 32;

// A byte as a key of its own, translated as ByteKeys::translated says.
std::string PlainKey(unsigned char byte);

#endif
