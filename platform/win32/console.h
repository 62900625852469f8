// What the console's control events wait for before they end the run: a
// rewrite of a file in place, which a process ended halfway would leave
// with new lines over part of the old ones.
#ifndef PENTAD_PLATFORM_WIN32_CONSOLE_H
#define PENTAD_PLATFORM_WIN32_CONSOLE_H

// Between the two, Ctrl-C, Ctrl-Break and closing the console wait; the
// process then ends at once, as at any other moment.
void HoldOffConsoleEnd();
void AllowConsoleEnd();

#endif
