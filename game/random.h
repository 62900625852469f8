// The program's one random generator: MT19937 with its own seeding.
#ifndef PENTAD_RANDOM_H
#define PENTAD_RANDOM_H

#include <stdint.h>

// The seed from a time in seconds: the upper 32 bits of the double's bit
// pattern exclusive-or its lower 32 bits.
uint32_t ClockSeed(double seconds);

// word 0 = seed, word i = word i-1 * 1664525 + 1013904223; the first draw
// regenerates the whole state.
void SeedRandom(uint32_t seed);

// Replaces the state by 624 given words, the next draw regenerating them
// first, as a seeding does. Lets a test seed the generator the reference way.
void LoadRandomState(const uint32_t words[624]);

// The next tempered 32-bit word of the generator.
uint32_t NextRandomWord();

// A real number r, 0 <= r < 1: the next word divided by 2^32.
double DrawRandom();

#endif
