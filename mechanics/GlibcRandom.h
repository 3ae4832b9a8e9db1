// The sequence of the GNU C library's rand() for a seed, as a plain record, so
// a build on another C library (the web page's) draws the same debris and
// smoke as the desktop. The generator is glibc's default: an additive
// feedback generator r[i] = r[i-3] + r[i-31] (mod 2^32) over 34 words seeded
// by the Park-Miller generator (multiplier 16807, modulus 2^31 - 1); the first
// 310 sums are discarded and each draw is the next sum shifted right by one.
#pragma once

#include <cstdint>

struct GlibcRandom {
    uint32_t words[34] = {};
    int next = 0;   // the index in words of the oldest word (r[i-34])
};

// Seeds as srand(seed) does; seed 0 acts as 1.
void seedGlibcRandom(GlibcRandom& g, uint32_t seed);

// The next draw, 0 .. 2147483647, as rand() after srand(seed).
int drawGlibcRandom(GlibcRandom& g);
