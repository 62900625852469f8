// The door's key texts: one byte for an ordinary key, 255 and the PC scan
// code for a special key. Turning a terminal's bytes into them is pure (no
// I/O here), so the decoder is tested without a terminal, on every target;
// the Linux layer reads the terminal's own key strings (posix/terminfo.h),
// the Windows layer gives the same scan codes for its console's keys.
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

struct KeySequence {
    std::string bytes;      // what the terminal sends, ESC first
    unsigned char scanCode;
};

// The ANSI and application-mode forms most terminals send, whatever their
// terminfo entry says.
std::vector<KeySequence> CommonKeySequences();

// Decodes the first key of pending into key and returns how many bytes it
// took. Returns 0, taking nothing, when pending is empty or, while moreMayCome,
// holds only the start of a known sequence or of a control sequence. Without
// moreMayCome such a start is the key ESC alone, and its other bytes are keys
// of their own. A complete control sequence that names no known key (ESC [,
// parameters and a final byte; ESC O and one byte) is taken whole and gives
// the empty key: it is no key at all.
// Byte translations: DEL (127) is Backspace (8) and LF (10) is Enter (13).
size_t DecodeKey(const std::vector<KeySequence>& sequences, const std::string& pending,
                 bool moreMayCome, std::string* key);

// A byte as a key of its own, with the translations above: how a terminal's
// plain byte and every byte of a keyboard that is a pipe become keys, alike
// on every target, so a scripted caller types the same everywhere.
std::string PlainKey(unsigned char byte);

#endif
