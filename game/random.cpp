// The program's one random generator: an MT19937 state seeded once per run.
#include "game/random.h"

#include <string.h>

static const int stateWords = 624;
static const int shiftWords = 397;
static const uint32_t matrixA = 0x9908b0dfu;
static const uint32_t upperMask = 0x80000000u;
static const uint32_t lowerMask = 0x7fffffffu;

struct Generator {
    uint32_t words[stateWords];  // the twisted state
    int position;                // next word to hand out; stateWords = twist first
};

static Generator generator = {{0}, stateWords};

// The published recurrence: every word is rebuilt from itself, its successor
// and the word 397 places on (counting round the end of the state). The
// loop is split where those two wrap, so that no index is reduced.
static uint32_t Twisted(uint32_t word, uint32_t successor, uint32_t shifted)
{
    uint32_t y = (word & upperMask) | (successor & lowerMask);
    return shifted ^ (y >> 1) ^ ((y & 1u) != 0 ? matrixA : 0u);
}

static void Regenerate()
{
    uint32_t* w = generator.words;
    int i = 0;
    for (; i < stateWords - shiftWords; ++i)
        w[i] = Twisted(w[i], w[i + 1], w[i + shiftWords]);
    for (; i < stateWords - 1; ++i)
        w[i] = Twisted(w[i], w[i + 1], w[i + shiftWords - stateWords]);
    w[i] = Twisted(w[i], w[0], w[shiftWords - 1]);
    generator.position = 0;
}

static uint32_t Temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

uint32_t ClockSeed(double seconds)
{
    uint64_t bits;
    static_assert(sizeof bits == sizeof seconds, "an IEEE-754 double is 64 bits");
    memcpy(&bits, &seconds, sizeof bits);
    return static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits);
}

void SeedRandom(uint32_t seed)
{
    // A plain linear congruential fill, not the reference generator's
    // multiplier: the sequences differ from std::mt19937 for the same seed.
    generator.words[0] = seed;
    for (int i = 1; i < stateWords; ++i)
        generator.words[i] = generator.words[i - 1] * 1664525u + 1013904223u;
    generator.position = stateWords;
}

void LoadRandomState(const uint32_t words[624])
{
    memcpy(generator.words, words, sizeof generator.words);
    generator.position = stateWords;
}

uint32_t NextRandomWord()
{
    if (generator.position >= stateWords) Regenerate();
    return Temper(generator.words[generator.position++]);
}

double DrawRandom()
{
    return static_cast<double>(NextRandomWord()) / 4294967296.0;
}
