// What the program's entry needs of the platform beside the door session:
// the one message written before a session exists, and the random seed's
// clock. The library writes its own start-up error the same way.
#ifndef PENTAD_PLATFORM_ENTRY_H
#define PENTAD_PLATFORM_ENTRY_H

#include <string>

// Writes text and the platform's line end to standard output, whole and
// flushed, exactly as given (no text-mode translation on Windows), with or
// without a started session; a standard output nobody reads loses it
// without ending the run.
void PlatformWriteMessage(const std::string& text);

// A high-resolution time in seconds, for the random seed.
double PlatformSeedSeconds();

#endif
