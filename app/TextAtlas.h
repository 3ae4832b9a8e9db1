// The text atlas: the display's fonts (found and rasterised by the glyph
// source, GlyphSource.h: fontconfig and SDL_ttf on the desktop), lines
// rendered into one OpenGL texture, one band of rows a line, and each band
// rendered again only when its text changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GlyphFont;  // the glyph source's font
struct FontSearch; // the font search off the main thread (TextAtlas.cpp)

// The longest the font search may take before the game gives up on text.
const uint32_t kFontSearchDeadlineMs = 5000;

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
    std::vector<unsigned char> image;  // those pixels as uploaded, width x height RGBA
    // The box of the pixels with any coverage, the only ones the text
    // changes when drawn: from (inkX0, inkY0) to before (inkX1, inkY1);
    // empty when none.
    int inkX0 = 0, inkY0 = 0, inkX1 = 0, inkY1 = 0;
};

// Texts tinted and laid over a black backing, as the display draws a line
// or a panel over the scene, in one premultiplied picture: drawn with
// glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), a single blend of each pixel
// gives what the backing and then the text blended in turn give, within a
// unit of rounding.
struct BackedText {
    int band;          // the text band, as prepare() left it
    float tint[3];
    int x, y;          // its top-left in the picture
};

struct BackedPicture {
    bool rendered = false;
    int slot = 0;               // its first band's rows in the backed texture
    float backingAlpha = 0.0f;
    int width = 0;              // the backing's size, the picture's
    int height = 0;
    // What it was made from: each text's place and tint, and its band's text.
    std::vector<BackedText> texts;
    std::vector<std::string> strings;
    std::vector<bool> titleFonts;
};

struct TextAtlas {
    bool started = false;       // the font search was begun
    bool finished = false;      // its result was taken, or it was given up
    bool usable = false;        // both fonts opened
    GlyphFont* font = nullptr;
    GlyphFont* titleFont = nullptr;
    unsigned int atlas = 0;     // GL texture name, made with the first text
    std::vector<TextBand> bands;
    unsigned int backedAtlas = 0;  // the backed pictures' texture, in the same bands
    std::vector<BackedPicture> backed;
    // The search, shared with its thread, which may outlive the atlas when
    // fontconfig never comes back (a FIFO in its way): the process ends it.
    std::shared_ptr<FontSearch> search;
    uint32_t searchStartMs = 0;
    std::string regularBytes;   // the font files' bytes, which the fonts read from
    std::string titleBytes;

    // The first call starts the search for the fonts on a thread of its own,
    // so that the window never waits for fontconfig (a slow or blocking
    // configuration) nor for a font file; each later call, once a frame,
    // takes the result when it is there and opens the fonts. Without a
    // usable font, or when the search takes longer than
    // kFontSearchDeadlineMs, it says so once on standard error; the game
    // then draws no text.
    void start();
    // start until the search has finished or timeoutMs have passed (for
    // tools and tests that want the text at once).
    void waitForFonts(uint32_t timeoutMs);

    // Band band holding this text, rendered again only when the text or the
    // font changed; null when there is no font or the text is empty. Needs
    // the GL context.
    const TextBand* prepare(int band, const std::string& text, bool title = false);

    // The texts, tinted, over a width x height backing of black at
    // backingAlpha, in the rows of bands slot to slot + slots - 1 of the
    // backed texture; made again only when anything it is made from
    // changed. Null when a text's band holds no text, when a text's ink does
    // not lie inside the backing or meets another's, or when the picture does
    // not fit its bands. Needs the GL context.
    const BackedPicture* prepareBacked(int slot, int slots, float backingAlpha, int width, int height,
                                       const BackedText* texts, size_t count);
};

