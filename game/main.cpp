// The program's entry: checks the one argument, starts the door session
// from the dropfile it names, seeds the random generator, then hands over to
// the main loop, which ends the run itself.
#include <string>

#include "door/lintel.h"
#include "door/lintel_text.h"
#include "game/random.h"
#include "game/screens.h"
#include "platform/entry.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '\0') {
        // No session exists yet, so the line goes straight to standard output.
        PlatformWriteMessage("Usage: pentad [PATH OF DROPFILE]");
        return 0;
    }
    // Only the first argument counts; LINTELINIT ends the run itself when
    // the dropfile cannot be opened, and its result is not needed here.
    std::string dropfile = argv[1];
    LINTELINIT(BorrowLintelText(dropfile));
    SeedRandom(ClockSeed(PlatformSeedSeconds()));
    MainLoop();
}
