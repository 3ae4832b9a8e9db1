// The text atlas: a system font found through fontconfig, and lines rendered
// by SDL_ttf into one OpenGL texture, each in a band of its own, only when
// their text changes.
#include "app/TextAtlas.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The system font: DejaVu Sans where it is installed, else what fontconfig
// offers for it.
const char* const kFontPattern = "DejaVu Sans";
const char* const kTitleFontPattern = "DejaVu Sans:bold";
const int kFontPoints = 13;       // pixels at SDL_ttf's 72 dpi
const int kTitleFontPoints = 22;

const float kShadowAlpha = 0.9f;

}  // namespace

std::string findFontFile(const char* pattern)
{
    std::string file;
    if (!FcInit())
        return file;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted)
        return file;
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    FcChar8* name = nullptr;
    if (found && FcPatternGetString(found, FC_FILE, 0, &name) == FcResultMatch && name)
        file = reinterpret_cast<const char*>(name);
    if (found)
        FcPatternDestroy(found);
    FcPatternDestroy(wanted);
    return file;
}

void TextAtlas::start()
{
    if (started)
        return;
    started = true;
    bands.assign(kTextBandCount, TextBand());
    if (!TTF_WasInit() && TTF_Init() != 0) {
        std::fprintf(stderr, "No text in the window: the font library did not start (%s)\n",
                     TTF_GetError());
        std::fflush(stderr);
        return;
    }
    const std::string regular = findFontFile(kFontPattern);
    const std::string bold = findFontFile(kTitleFontPattern);
    if (!regular.empty())
        font = TTF_OpenFont(regular.c_str(), kFontPoints);
    if (font)
        titleFont = TTF_OpenFont((bold.empty() ? regular : bold).c_str(), kTitleFontPoints);
    usable = font && titleFont;
    if (!usable) {
        std::fprintf(stderr, "No text in the window: no usable font found for \"%s\"%s%s\n",
                     kFontPattern, regular.empty() ? "" : " (tried ",
                     regular.empty() ? "" : (regular + ")").c_str());
        std::fflush(stderr);
    }
}

const TextBand* TextAtlas::prepare(int band, const std::string& text, bool title)
{
    if (!usable || text.empty() || band < 0 || band >= static_cast<int>(bands.size()))
        return nullptr;
    TextBand& t = bands[band];
    if (t.rendered && t.text == text && t.titleFont == title)
        return t.width > 0 ? &t : nullptr;

    t.text = text;
    t.titleFont = title;
    t.rendered = true;
    t.width = 0;
    t.height = 0;
    if (atlas == 0) {
        glGenTextures(1, &atlas);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        const std::vector<unsigned char> clear(static_cast<size_t>(kTextAtlasWidth) * kTextAtlasHeight * 4, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextAtlasWidth, kTextAtlasHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, clear.data());
    }

    // The glyphs' coverage, then white glyphs over a dark shadow one pixel
    // down and right, in one picture: drawn in one pass, tinted by the colour.
    std::vector<unsigned char> band8(static_cast<size_t>(kTextAtlasWidth) * kTextBandHeight * 4, 0);
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(title ? titleFont : font, text.c_str(), white);
    if (glyphs) {
        const int w = glyphs->w + 1 < kTextAtlasWidth ? glyphs->w : kTextAtlasWidth - 1;
        const int h = glyphs->h + 1 < kTextBandHeight ? glyphs->h : kTextBandHeight - 1;
        std::vector<float> coverage(static_cast<size_t>(w + 1) * (h + 1), 0.0f);
        SDL_LockSurface(glyphs);
        const SDL_PixelFormat* format = glyphs->format;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = static_cast<const unsigned char*>(glyphs->pixels) + y * glyphs->pitch;
            for (int x = 0; x < w; ++x) {
                Uint32 value = 0;
                const unsigned char* p = row + x * format->BytesPerPixel;
                for (int k = 0; k < format->BytesPerPixel && k < 4; ++k)
                    reinterpret_cast<unsigned char*>(&value)[k] = p[k];
                Uint8 r, g, b, a;
                SDL_GetRGBA(value, glyphs->format, &r, &g, &b, &a);
                coverage[static_cast<size_t>(y) * (w + 1) + x] = a / 255.0f;
            }
        }
        SDL_UnlockSurface(glyphs);
        SDL_FreeSurface(glyphs);
        for (int y = 0; y <= h; ++y) {
            for (int x = 0; x <= w; ++x) {
                const float g = coverage[static_cast<size_t>(y) * (w + 1) + x];
                const float s = x > 0 && y > 0 ? kShadowAlpha * coverage[static_cast<size_t>(y - 1) * (w + 1) + x - 1] : 0.0f;
                const float a = g + s * (1.0f - g);
                unsigned char* out = &band8[(static_cast<size_t>(y) * kTextAtlasWidth + x) * 4];
                const float c = a > 0.0f ? g / a : 0.0f;
                out[0] = out[1] = out[2] = static_cast<unsigned char>(std::lround(255.0f * c));
                out[3] = static_cast<unsigned char>(std::lround(255.0f * a));
            }
        }
        t.width = w + 1;
        t.height = h + 1;
    }
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, band * kTextBandHeight, kTextAtlasWidth, kTextBandHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, band8.data());
    return t.width > 0 ? &t : nullptr;
}
