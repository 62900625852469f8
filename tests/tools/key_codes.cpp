// A test tool for the Windows build: the door's local keyboard at a real
// console. Starts a session from the dropfile given (DOOR.SYS: the caller
// sits at the local console), writes "ready", then the byte values of every
// key that LINTELGETKEY returns, a line each ("key 255 72"), until the key q.
// With a code page, the console's input code page is that one first, as
// on a console set up for Cyrillic or Greek.
//
//   key_codes DROPFILE [CODEPAGE]
#include <windows.h>

#include <stdlib.h>

#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) return 2;
    if (argc == 3 && !SetConsoleCP(static_cast<UINT>(atoi(argv[2])))) return 2;
    std::string path = argv[1];
    LINTELINIT(BorrowLintelText(path));
    std::string ready = "ready";
    LINTELPRINTLN(BorrowLintelText(ready));
    for (;;) {
        std::string key = TakeLintelText(LINTELGETKEY());
        std::string line = "key";
        for (unsigned char c : key) {
            line += ' ';
            line += std::to_string(c);
        }
        LINTELPRINTLN(BorrowLintelText(line));
        if (key == "q") LINTELEXIT();
    }
}
