// The generator: the published recurrence and tempering, our own seeding,
// the draw and the clock seed.
#include "game/random.h"

#include <math.h>
#include <stdint.h>

#include <gtest/gtest.h>

namespace {

// The reference generator's seeding (init_genrand), used only to check the
// recurrence and tempering against the value the C++ standard requires.
void ReferenceState(uint32_t seed, uint32_t words[624])
{
    words[0] = seed;
    for (uint32_t i = 1; i < 624; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
}

}  // namespace

TEST(Random, RecurrenceAndTemperingMatchTheReference)
{
    uint32_t words[624];
    ReferenceState(5489u, words);
    LoadRandomState(words);
    uint32_t word = 0;
    for (int i = 0; i < 10000; ++i) word = NextRandomWord();
    EXPECT_EQ(4123659995u, word);
}

TEST(Random, SeedingFillsTheStateWithTheLinearCongruence)
{
    // The same seed loaded once through SeedRandom and once as words filled
    // here by hand must give the same draws, across several regenerations.
    const uint32_t seeds[] = {0u, 1u, 5489u, 0xdeadbeefu, 0xffffffffu};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        uint32_t words[624];
        words[0] = seed;
        for (int i = 1; i < 624; ++i) words[i] = words[i - 1] * 1664525u + 1013904223u;
        LoadRandomState(words);
        uint32_t expected[2000];
        for (uint32_t& w : expected) w = NextRandomWord();

        SeedRandom(seed);
        for (int i = 0; i < 2000; ++i) {
            uint32_t got = NextRandomWord();
            if (got != expected[i]) {
                ADD_FAILURE() << "draw " << i << ": " << got << " != " << expected[i];
                break;
            }
        }
    }
}

TEST(Random, SeedingIsNotTheReferenceSeeding)
{
    uint32_t words[624];
    ReferenceState(5489u, words);
    LoadRandomState(words);
    uint32_t reference = NextRandomWord();
    SeedRandom(5489u);
    EXPECT_NE(reference, NextRandomWord());
}

TEST(Random, DrawIsTheWordOverTwoToThe32)
{
    SeedRandom(12345u);
    uint32_t words[1000];
    for (uint32_t& w : words) w = NextRandomWord();
    SeedRandom(12345u);
    for (uint32_t w : words) {
        double r = DrawRandom();
        ASSERT_EQ(static_cast<double>(w) / 4294967296.0, r);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(Random, ClockSeedFoldsTheDoubleBitPattern)
{
    struct Case { double seconds; uint32_t seed; };
    const Case cases[] = {
        {0.0, 0x00000000u},               // 0x0000000000000000
        {-0.0, 0x80000000u},              // 0x8000000000000000
        {1.0, 0x3ff00000u},               // 0x3ff0000000000000
        {1.0 + ldexp(1.0, -52), 0x3ff00001u},  // 0x3ff0000000000001
        {1.0 + ldexp(1.0, -20), 0x3ff00001u},  // 0x3ff0000100000000
        {1.0 + ldexp(1.0, -20) + ldexp(1.0, -52), 0x3ff00000u},  // both halves cancel
        {-2.5, 0xc0040000u},              // 0xc004000000000000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.seed, ClockSeed(c.seconds));
    }
}
