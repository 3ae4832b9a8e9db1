// The desktop's glyphs: fonts found through fontconfig, lines rendered by
// SDL_ttf.
#include "app/GlyphSource.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

// Turns a font pattern into a file path, a font file's bytes into an open font, and a line of text
// into coverage values. startGlyphs must succeed before openGlyphFont, as SDL_ttf opens no font
// until it is initialised; the path search needs only fontconfig. The handle owns its SDL_ttf
// font, and closeGlyphFont frees both.
struct GlyphFont {
    _TTF_Font* font;
};

std::string findFontFile(const char* pattern)
{
    std::string file;
    if (!FcInit())
        return file;
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted)
        return file;
    // Only an outline font keeps its size and its line height: a bitmap one
    // came out at a few pixels between lines.
    FcPatternAddBool(wanted, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    // The match is the nearest font found, so the scalable flag asked for above is only a
    // preference and is checked again on the result.
    FcPattern* found = FcFontMatch(nullptr, wanted, &result);
    FcChar8* name = nullptr;
    FcBool scalable = FcFalse;
    if (found && FcPatternGetString(found, FC_FILE, 0, &name) == FcResultMatch && name &&
        FcPatternGetBool(found, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable)
        file = reinterpret_cast<const char*>(name);
    // name pointed into this pattern, so the path had to be copied into file first.
    if (found)
        FcPatternDestroy(found);
    FcPatternDestroy(wanted);
    return file;
}

bool fontSearchOnThread() { return true; }

bool startGlyphs(std::string& why)
{
    // TTF_Init counts its calls, so a repeated start skips it.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        why = TTF_GetError();
        return false;
    }
    return true;
}

// A font SDL_ttf reads from bytes that stay where they are.
GlyphFont* openGlyphFont(const std::string& bytes, int points)
{
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 makes SDL_ttf close source, with the font or when opening fails.
    _TTF_Font* font = source ? TTF_OpenFontRW(source, 1, points) : nullptr;
    return font ? new GlyphFont{font} : nullptr;
}

void closeGlyphFont(GlyphFont* font)
{
    if (font)
        TTF_CloseFont(font->font);
    delete font;
}

int glyphFontHeight(const GlyphFont* font) { return TTF_FontHeight(font->font); }
int glyphFontLineSkip(const GlyphFont* font) { return TTF_FontLineSkip(font->font); }

bool renderGlyphs(GlyphFont* font, const std::string& text, int& w, int& h, std::vector<float>& coverage)
{
    const SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font->font, text.c_str(), white);
    if (!glyphs)
        return false;
    w = glyphs->w;
    h = glyphs->h;
    coverage.assign(static_cast<size_t>(w) * h, 0.0f);
    SDL_LockSurface(glyphs);
    const SDL_PixelFormat* format = glyphs->format;
    for (int y = 0; y < h; ++y) {
        // Rows are pitch bytes apart, which can be more than the pixels fill.
        const unsigned char* row = static_cast<const unsigned char*>(glyphs->pixels) + y * glyphs->pitch;
        for (int x = 0; x < w; ++x) {
            Uint32 value = 0;
            const unsigned char* p = row + x * format->BytesPerPixel;
            for (int k = 0; k < format->BytesPerPixel && k < 4; ++k)
                reinterpret_cast<unsigned char*>(&value)[k] = p[k];
            Uint8 r, g, b, a;
            SDL_GetRGBA(value, glyphs->format, &r, &g, &b, &a);
            // The text is white throughout, so its shape is in the alpha: 51 gives 0.2. With w =
            // 10, pixel (3, 2) lands at index 23.
            coverage[static_cast<size_t>(y) * w + x] = a / 255.0f;
        }
    }
    SDL_UnlockSurface(glyphs);
    SDL_FreeSurface(glyphs);
    return true;
}
