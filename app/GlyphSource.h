// Where the text atlas's glyphs come from: finding the font files, opening
// them and rasterising a line into coverage. The desktop finds the fonts
// through fontconfig and rasterises with SDL_ttf (GlyphSourceTtf.cpp); the web
// build reads the fonts preloaded into the page's files and rasterises with
// stb_truetype (web/GlyphSourceWeb.cpp). One of the two is linked.
#pragma once

#include <string>
#include <vector>

struct GlyphFont;  // one font at one size

// The scalable font file for a pattern such as "DejaVu Sans" or "DejaVu
// Sans:bold"; empty when there is none (on the desktop a bitmap-only font is
// none: its lines would not keep their spacing).
std::string findFontFile(const char* pattern);

// Whether the font search runs on a thread of its own, so that the window
// never waits for it (fontconfig may be slow or block); where it reads files
// already in memory it runs at once.
bool fontSearchOnThread();

// Starts the rasteriser once; false, with the reason, when it cannot.
bool startGlyphs(std::string& why);

// Opens a font from bytes that outlive it; null when they are no usable font.
GlyphFont* openGlyphFont(const std::string& bytes, int points);
void closeGlyphFont(GlyphFont* font);

int glyphFontHeight(const GlyphFont* font);    // rows of a rendered line
int glyphFontLineSkip(const GlyphFont* font);  // rows from one line to the next

// The UTF-8 text rendered in white: w x h coverages from 0 to 1, row by row;
// false when the font gives no pixels for it.
bool renderGlyphs(GlyphFont* font, const std::string& text, int& w, int& h, std::vector<float>& coverage);
