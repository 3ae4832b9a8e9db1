// Text in the window: a system font found through fontconfig, lines rendered
// by SDL_ttf into one OpenGL texture only when their text changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Hud.h"

struct _TTF_Font;  // SDL_ttf's font

// The atlas: one texture, one band of rows per place in the display.
const int kTextAtlasWidth = 1024;   // pixels; longer text is cut
const int kTextAtlasHeight = 512;
const int kTextBandHeight = 28;     // rows per band: the title font and its shadow

// One band's text: white glyphs over their dark shadow, tinted when drawn.
struct TextBand {
    std::string text;           // what the band holds now
    bool titleFont = false;     // rendered with the larger bold font
    bool rendered = false;
    int width = 0;              // pixels the text takes, shadow included; 0 when empty
    int height = 0;
};

struct HudText {
    bool started = false;       // the font search was made
    bool usable = false;        // both fonts opened
    _TTF_Font* font = nullptr;
    _TTF_Font* titleFont = nullptr;
    unsigned int atlas = 0;     // GL texture name, made with the first text
    std::vector<TextBand> bands;
    int renders = 0;            // how often any text was rendered

    // The lines shown, made afresh when what they say changes in kind (mode,
    // pause, verdict, a failure...) and otherwise at most every
    // kHudSampleMs: figures that change every pass would be unreadable, and
    // each change costs a text rendering.
    HudLines lines;
    bool linesMade = false;
    uint32_t linesMadeMs = 0;
    uint64_t linesKey = 0;

    // Finds and opens the fonts once. Without a usable font it says so once
    // on standard error; the game then draws no text.
    void start();

    // Band band holding this text, rendered again only when the text or the
    // font changed; null when there is no font or the text is empty. Needs
    // the GL context.
    const TextBand* prepare(int band, const std::string& text, bool title = false);
};

const uint32_t kHudSampleMs = 100;

// The font file fontconfig finds for a pattern such as "DejaVu Sans" or
// "DejaVu Sans:bold"; empty when it finds none.
std::string findFontFile(const char* pattern);
