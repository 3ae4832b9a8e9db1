// The web build's rand() and srand(): the desktop C library's sequence, so a
// seed gives the same debris and smoke in the page as on the desktop. Linked
// only into the web build, where these replace the browser C library's own.
#include <cstdlib>

#include "mechanics/GlibcRandom.h"

namespace {
GlibcRandom& generator()
{
    static GlibcRandom g = [] {
        GlibcRandom seeded;
        seedGlibcRandom(seeded, 1);   // rand() before any srand() acts as srand(1)
        return seeded;
    }();
    return g;
}
}

extern "C" void srand(unsigned seed)
{
    seedGlibcRandom(generator(), seed);
}

extern "C" int rand(void)
{
    return drawGlibcRandom(generator());
}
