// The text atlas in the web build, until the page has a font of its own:
// there is no fontconfig and no SDL_ttf with a real font file here, so the
// font is known missing at once and the game plays on without text, as the
// desktop does without a usable font.
#include "app/TextAtlas.h"

#include <cstdio>

void TextAtlas::start()
{
    if (finished)
        return;
    started = true;
    finished = true;
    usable = false;
    bands.assign(kTextBandCount, TextBand());
    std::fputs("No text in the window: the web build has no font yet\n", stderr);
}

void TextAtlas::waitForFonts(uint32_t)
{
    start();
}

const TextBand* TextAtlas::prepare(int, const std::string&, bool)
{
    return nullptr;
}

std::string findFontFile(const char*)
{
    return std::string();
}
