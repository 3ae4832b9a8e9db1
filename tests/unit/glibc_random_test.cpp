// The generator the web build draws from gives the desktop C library's rand()
// sequence: the same draws for the same seed, for small, large and top-bit
// seeds, over enough draws to wrap the feedback words many times, and a
// re-seed starts the sequence over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "mechanics/GlibcRandom.h"

namespace {

TEST(GlibcRandom, SameSequenceAsTheCLibrary)
{
    const uint32_t seeds[] = {0u, 1u, 2u, 42u, 4242u, 127773u, 2147483646u, 2147483647u,
                              2147483648u, 3000000000u, 4294967295u};
    for (const uint32_t seed : seeds) {
        GlibcRandom g;
        seedGlibcRandom(g, seed);
        std::srand(seed);
        int firstDifference = -1;
        for (int i = 0; i < 20000 && firstDifference < 0; ++i)
            if (drawGlibcRandom(g) != std::rand())
                firstDifference = i;
        EXPECT_EQ(firstDifference, -1) << "seed " << seed;
    }
}

TEST(GlibcRandom, ReseedStartsOverAndZeroActsAsOne)
{
    GlibcRandom a;
    GlibcRandom b;
    seedGlibcRandom(a, 0);
    seedGlibcRandom(b, 1);
    const int first = drawGlibcRandom(a);
    EXPECT_EQ(first, drawGlibcRandom(b));
    for (int i = 0; i < 100; ++i)
        drawGlibcRandom(a);
    seedGlibcRandom(a, 1);
    EXPECT_EQ(drawGlibcRandom(a), first);
    for (int i = 0; i < 1000; ++i) {
        const int r = drawGlibcRandom(a);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, RAND_MAX);
    }
}

}  // namespace
