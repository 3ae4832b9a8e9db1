// The text atlas: a system font found through fontconfig, lines rendered by
// SDL_ttf into one OpenGL texture, one band of rows a line, and each band
// rendered again only when its text changes.
#pragma once

#include <string>
#include <vector>

struct _TTF_Font;  // SDL_ttf's font

// The atlas: one texture of bands of rows.
const int kTextAtlasWidth = 1024;   // pixels; longer text is cut
const int kTextAtlasHeight = 1024;
const int kTextBandHeight = 28;     // rows per band: the title font and its shadow
const int kTextBandCount = kTextAtlasHeight / kTextBandHeight;

// One band's text: white glyphs over their dark shadow, tinted when drawn.
struct TextBand {
    std::string text;           // what the band holds now
    bool titleFont = false;     // rendered with the larger bold font
    bool rendered = false;
    int width = 0;              // pixels the text takes, shadow included; 0 when empty
    int height = 0;
};

struct TextAtlas {
    bool started = false;       // the font search was made
    bool usable = false;        // both fonts opened
    _TTF_Font* font = nullptr;
    _TTF_Font* titleFont = nullptr;
    unsigned int atlas = 0;     // GL texture name, made with the first text
    std::vector<TextBand> bands;

    // Finds and opens the fonts once. Without a usable font it says so once
    // on standard error; the game then draws no text.
    void start();

    // Band band holding this text, rendered again only when the text or the
    // font changed; null when there is no font or the text is empty. Needs
    // the GL context.
    const TextBand* prepare(int band, const std::string& text, bool title = false);
};

// The font file fontconfig finds for a pattern such as "DejaVu Sans" or
// "DejaVu Sans:bold"; empty when it finds none.
std::string findFontFile(const char* pattern);
