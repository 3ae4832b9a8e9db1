// Lines of text rasterised with stb_truetype (Debian's libstb-dev).
#include "web/StbGlyphs.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace {

// One glyph at the font's size: its box, advance and coverage bitmap.
struct Glyph {
    int index = 0;
    int minx = 0, maxx = 0, maxy = 0;  // box in pixels, y up
    int advance = 0;
    int width = 0, height = 0;         // of the bitmap, top row first
    std::vector<uint8_t> bitmap;
};

}  // namespace

struct StbFont {
    stbtt_fontinfo info;
    std::map<uint32_t, Glyph> glyphs;  // by code point, rasterised once
    float scale = 0;  // pixels a font unit: the em is `points` pixels, as at 72 dpi
    int points = 0;
    int ascent = 0;   // pixels above the baseline, rounded up
    int height = 0;
    int lineSkip = 0;
};

namespace {

uint64_t bigEndian(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A 16.16 multiplication rounded half away from zero.
int64_t mulFix(int64_t a, int64_t b)
{
    const int64_t p = a * b;
    return p >= 0 ? (p + 0x8000) >> 16 : -((-p + 0x8000) >> 16);
}

int64_t mulDiv(int64_t a, int64_t b, int64_t c)
{
    const int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
}

// Font units scaled to 26.6 fixed point, as a 16.16 scale of the em does.
int64_t scaled(const StbFont& f, int64_t units)
{
    const int64_t em = static_cast<int64_t>(bigEndian(f.info.data + f.info.head + 18, 2));
    const int64_t scale16 = (static_cast<int64_t>(f.points) * 64 * 65536 + em / 2) / em;
    return mulFix(units, scale16);
}

int ceil26(int64_t v) { return static_cast<int>((v + 63) >> 6); }

// The kern table's adjustment between two glyphs, in whole pixels.
int kerning(const StbFont& f, int left, int right)
{
    if (!f.info.kern || left == 0 || right == 0)
        return 0;
    int64_t x = scaled(f, stbtt__GetGlyphKernInfoAdvance(&f.info, left, right));
    // Small sizes get a smaller adjustment, which rounding would otherwise
    // make too large.
    if (f.points < 25)
        x = mulDiv(x, f.points, 25);
    x = (x + 32) & ~static_cast<int64_t>(63);
    return static_cast<int>(x >> 6);
}

// The next code point of UTF-8 text; malformed bytes stand for themselves.
uint32_t nextCodePoint(const std::string& s, size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    uint32_t cp = more == 3 ? c & 0x07u : more == 2 ? c & 0x0fu : more == 1 ? c & 0x1fu : c;
    for (; more > 0 && i < s.size(); --more)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3fu);
    return cp;
}

// The glyph of a code point, rasterised the first time it is asked for.
const Glyph& glyphOf(StbFont& f, uint32_t codePoint)
{
    const auto known = f.glyphs.find(codePoint);
    if (known != f.glyphs.end())
        return known->second;
    Glyph g;
    g.index = stbtt_FindGlyphIndex(&f.info, static_cast<int>(codePoint));
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&f.info, g.index, &advance, &bearing);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&f.info, g.index, f.scale, f.scale, &x0, &y0, &x1, &y1);
    g.minx = x0;
    g.maxx = x1;
    g.maxy = -y0;
    g.advance = static_cast<int>(std::floor(advance * f.scale + 0.5f));
    if (x1 > x0 && y1 > y0) {
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.bitmap.assign(static_cast<size_t>(g.width) * g.height, 0);
        stbtt_MakeGlyphBitmap(&f.info, g.bitmap.data(), g.width, g.height, g.width, f.scale, f.scale, g.index);
    }
    return f.glyphs.emplace(codePoint, std::move(g)).first->second;
}

// Whether the font's table directory and every table it lists lie within
// its bytes. stb_truetype reads the tables without checking their bounds, so
// it is given only the build's own font files; this keeps a cut or foreign
// file from sending it outside them.
bool tablesWithin(const std::string& bytes)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || stbtt_GetFontOffsetForIndex(data, 0) != 0)
        return false;
    const uint64_t tables = bigEndian(data + 4, 2);
    if (12 + 16 * tables > bytes.size())
        return false;
    for (uint64_t i = 0; i < tables; ++i) {
        const unsigned char* entry = data + 12 + 16 * i;
        if (bigEndian(entry + 8, 4) + bigEndian(entry + 12, 4) > bytes.size())
            return false;
    }
    return true;
}

}  // namespace

StbFont* openStbFont(const std::string& bytes, int points)
{
    if (points <= 0 || !tablesWithin(bytes))
        return nullptr;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    StbFont* font = new (std::nothrow) StbFont();
    if (!font)
        return nullptr;
    if (!stbtt_InitFont(&font->info, data, 0)) {
        delete font;
        return nullptr;
    }
    font->points = points;
    font->scale = stbtt_ScaleForMappingEmToPixels(&font->info, static_cast<float>(points));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &gap);
    font->ascent = ceil26(scaled(*font, ascent));
    const int descentPixels = ceil26(scaled(*font, descent));
    font->height = font->ascent - descentPixels + 1;  // the baseline's own row
    font->lineSkip = ceil26(scaled(*font, static_cast<int64_t>(ascent) - descent + gap));
    return font;
}

void closeStbFont(StbFont* font) { delete font; }

int stbFontHeight(const StbFont* font) { return font->height; }
int stbFontLineSkip(const StbFont* font) { return font->lineSkip; }

bool renderStbText(StbFont* font, const std::string& text, int& w, int& h, std::vector<float>& coverage)
{
    StbFont& f = *font;
    std::vector<const Glyph*> glyphs;
    for (size_t i = 0; i < text.size();)
        glyphs.push_back(&glyphOf(f, nextCodePoint(text, i)));

    // The line's width: from the leftmost any glyph's box reaches (the start
    // at the least) to the furthest its box or advance reaches.
    int x = 0;
    int left = 0;
    int right = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = *glyphs[i];
        if (i > 0)
            x += kerning(f, glyphs[i - 1]->index, g.index);
        left = x + g.minx < left ? x + g.minx : left;
        const int reach = x + (g.advance > g.maxx ? g.advance : g.maxx);
        right = reach > right ? reach : right;
        x += g.advance;
    }
    const int width = right - left;
    if (width <= 0)
        return false;

    const int height = f.height;
    std::vector<uint8_t> alpha(static_cast<size_t>(width) * height, 0);
    x = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = *glyphs[i];
        if (i > 0)
            x += kerning(f, glyphs[i - 1]->index, g.index);
        // A first glyph reaching left of the start is moved right to start there.
        if (i == 0 && g.minx < 0)
            x -= g.minx;
        const int top = f.ascent - g.maxy;
        for (int row = 0; row < g.height; ++row) {
            const int y = top + row;
            if (y < 0 || y >= height)
                continue;
            for (int col = 0; col < g.width; ++col) {
                const int px = x + g.minx + col;
                if (px < 0 || px >= width)
                    continue;
                alpha[static_cast<size_t>(y) * width + px] |= g.bitmap[static_cast<size_t>(row) * g.width + col];
            }
        }
        x += g.advance;
    }
    w = width;
    h = height;
    coverage.resize(alpha.size());
    for (size_t i = 0; i < alpha.size(); ++i)
        coverage[i] = alpha[i] / 255.0f;
    return true;
}
