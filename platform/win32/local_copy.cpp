// The sysop's copy of a socket session for Windows: everything the caller
// is sent, written whole to standard output.
#include <stdio.h>

#include "platform/platform.h"

void PlatformWriteLocal(const char* bytes, size_t count)
{
    // A Windows BBS gives its door a console, which takes output at once, so
    // the local copy of a socket session is written whole here: an anonymous
    // pipe has no write that cannot wait without changing the mode of a
    // handle the BBS shares.
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
    clearerr(stdout);  // a broken standard output is ignored, not remembered
}

// Written through stdout itself, which follows a redirection by itself.
void PlatformStandardOutputChanged() {}
