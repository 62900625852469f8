// The key strings of the Linux terminal, from the terminfo database.
#include "platform/posix/terminfo.h"

// term.h defines many short macros (lines, columns, ...): it comes last.
#include <term.h>

std::vector<KeySequence> TerminalKeySequences(int fd)
{
    static const struct {
        const char* capability;
        unsigned char scanCode;
        // Laid out by hand: the capabilities of one kind of key together.
        // clang-format off
    } capabilities[] = {
        {"kcuu1", scanUp}, {"kcud1", scanDown}, {"kcub1", scanLeft}, {"kcuf1", scanRight},
        {"khome", scanHome}, {"kend", scanEnd}, {"kpp", scanPageUp}, {"knp", scanPageDown},
        {"kich1", scanInsert}, {"kdch1", scanDelete},
        {"kf1", scanF1}, {"kf2", scanF1 + 1}, {"kf3", scanF1 + 2}, {"kf4", scanF1 + 3},
        {"kf5", scanF1 + 4}, {"kf6", scanF1 + 5}, {"kf7", scanF1 + 6}, {"kf8", scanF1 + 7},
        {"kf9", scanF1 + 8}, {"kf10", scanF1 + 9},
    };
    // clang-format on
    std::vector<KeySequence> sequences;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != 0) return CommonKeySequences();
    for (const auto& entry : capabilities) {
        // tigetstr gives (char*)-1 for a name that is no string capability
        // and a null pointer for one the terminal does not have.
        char* value = tigetstr(const_cast<char*>(entry.capability));
        if (value == nullptr || value == reinterpret_cast<char*>(-1)) continue;
        std::string bytes(value);
        if (bytes.size() < 2 || bytes[0] != '\x1b') continue;
        sequences.push_back({bytes, entry.scanCode});
    }
    for (const KeySequence& common : CommonKeySequences())
        sequences.push_back(common);
    return sequences;
}
