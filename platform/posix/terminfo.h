// The key strings of the terminal on standard input, for the Linux layer's
// key decoding (platform/keys.h).
#ifndef PENTAD_PLATFORM_POSIX_TERMINFO_H
#define PENTAD_PLATFORM_POSIX_TERMINFO_H

#include <vector>

#include "platform/keys.h"

// The key strings of the terminal on fd from the terminfo database (for
// $TERM), followed by the common forms; the common forms alone when the
// database has no entry. Strings that do not start with ESC are left out,
// so that a terminal whose cursor left is ^H keeps Backspace working.
std::vector<KeySequence> TerminalKeySequences(int fd);

#endif
