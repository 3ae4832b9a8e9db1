// Text in the window: a system font found through fontconfig, lines rendered
// by SDL_ttf into OpenGL textures only when their text changes.
#pragma once

#include <string>
#include <vector>

struct _TTF_Font;  // SDL_ttf's font

// One piece of text kept as a texture: white glyphs with their coverage in
// alpha, tinted when drawn.
struct TextTexture {
    std::string text;           // what the texture holds now
    bool titleFont = false;     // rendered with the larger bold font
    unsigned int texture = 0;   // GL texture name, 0 until first used
    int width = 0;              // pixels of the text
    int height = 0;
    int textureWidth = 0;       // the texture's power-of-two size
    int textureHeight = 0;
};

struct HudText {
    bool started = false;       // the font search was made
    bool usable = false;        // both fonts opened
    _TTF_Font* font = nullptr;
    _TTF_Font* titleFont = nullptr;
    std::vector<TextTexture> slots;  // one per place in the display
    int renders = 0;            // how often any text was rendered (for tests and benchmarks)

    // Finds and opens the fonts once. Without a usable font it says so once
    // on standard error; the game then draws no text.
    void start();

    // The texture of slot for this text, rendered again only when the text
    // or the font changed; null when there is no font or the text is empty.
    const TextTexture* prepare(int slot, const std::string& text, bool title = false);

    // The pixel width the text would have (0 without a font).
    int measure(const std::string& text, bool title = false);
};

// The fonts' file names as fontconfig finds them for a pattern such as
// "DejaVu Sans" or "DejaVu Sans:bold"; empty when it finds none.
std::string findFontFile(const char* pattern);
