// Sending what the library has gathered for the caller at once, for a game
// that is about to wait for something other than a key (the save waits for
// other nodes' locks): every wait for a key does it by itself.
#ifndef PENTAD_FLUSH_H
#define PENTAD_FLUSH_H

// Sends what has been gathered, and writes its local copy: before every
// wait. Ends the run when a deadline has passed or the caller has hung up
// meanwhile, as a wait for a key would.
void FlushOutput();

#endif
