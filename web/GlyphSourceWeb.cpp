// The web build's glyphs: the page has no fontconfig and no real SDL_ttf, so
// the DejaVu fonts are preloaded into its files (at /fonts, taken from
// Debian's fonts-dejavu-core when the page is built) and rasterised with
// stb_truetype, laid out as SDL_ttf lays them out on the desktop.
#include "app/GlyphSource.h"

#include <sys/stat.h>

#include <cstring>

#include "web/StbGlyphs.h"

struct GlyphFont {
    StbFont* font;
};

namespace {
const char* const kRegularFile = "/fonts/DejaVuSans.ttf";
const char* const kBoldFile = "/fonts/DejaVuSans-Bold.ttf";
}  // namespace

std::string findFontFile(const char* pattern)
{
    const char* file = std::strcmp(pattern, "DejaVu Sans") == 0        ? kRegularFile
                       : std::strcmp(pattern, "DejaVu Sans:bold") == 0 ? kBoldFile
                                                                       : nullptr;
    struct stat st;
    return file && stat(file, &st) == 0 && S_ISREG(st.st_mode) ? file : "";
}

bool fontSearchOnThread() { return false; }

bool startGlyphs(std::string&) { return true; }

GlyphFont* openGlyphFont(const std::string& bytes, int points)
{
    StbFont* font = openStbFont(bytes, points);
    return font ? new GlyphFont{font} : nullptr;
}

void closeGlyphFont(GlyphFont* font)
{
    if (font)
        closeStbFont(font->font);
    delete font;
}

int glyphFontHeight(const GlyphFont* font) { return stbFontHeight(font->font); }
int glyphFontLineSkip(const GlyphFont* font) { return stbFontLineSkip(font->font); }

bool renderGlyphs(GlyphFont* font, const std::string& text, int& w, int& h, std::vector<float>& coverage)
{
    return renderStbText(font->font, text, w, h, coverage);
}
