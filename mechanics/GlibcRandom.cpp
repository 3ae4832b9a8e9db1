#include "mechanics/GlibcRandom.h"

namespace {
// The sum of the words 3 and 31 back, which replaces the oldest (34 back).
uint32_t advance(GlibcRandom& g)
{
    // With next at r[i-34], r[i-3] is 31 slots on and r[i-31] three slots on.
    const uint32_t sum = g.words[(g.next + 31) % 34] + g.words[(g.next + 3) % 34];
    g.words[g.next] = sum;
    g.next = (g.next + 1) % 34;
    return sum;
}
}

void seedGlibcRandom(GlibcRandom& g, uint32_t seed)
{
    if (seed == 0)
        seed = 1;
    // r[0] = seed; r[1..30] by 16807 * r mod (2^31 - 1), Schrage's way in
    // signed 32-bit words; r[31..33] repeat r[0..2].
    int32_t word = static_cast<int32_t>(seed);
    g.words[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < 31; ++i) {
        const int32_t hi = word / 127773;
        const int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        g.words[i] = static_cast<uint32_t>(word);
    }
    for (int i = 31; i < 34; ++i)
        g.words[i] = g.words[i - 31];
    g.next = 0;
    for (int i = 0; i < 310; ++i)
        advance(g);
}

int drawGlibcRandom(GlibcRandom& g)
{
    return static_cast<int>(advance(g) >> 1);
}
