// The signals that end the run, for the Linux layer's files and terminal:
// the terminal's handler takes them, and a rewrite in place holds them back.
#ifndef PENTAD_PLATFORM_POSIX_SIGNALS_H
#define PENTAD_PLATFORM_POSIX_SIGNALS_H

#include <signal.h>

// The signals that end the run (EndRunOnSignals).
inline void EndingSignals(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGQUIT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

#endif
