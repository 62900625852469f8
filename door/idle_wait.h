// How long a wait for a key sleeps when no input comes before it looks at
// the deadlines again. Its definition is a file of its own, which a build
// may replace (the benchmarks' reference door wakes every millisecond).
#ifndef PENTAD_IDLE_WAIT_H
#define PENTAD_IDLE_WAIT_H

int IdleWaitMilliseconds();

#endif
