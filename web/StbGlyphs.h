// Text rasterised with stb_truetype, laid out as the desktop's SDL_ttf lays
// it out: the same font height, line skip, glyph boxes, advances and pair
// kerning (the font's kern table, scaled down below 25 pixels an em and
// rounded to whole pixels), glyph coverages combined by OR. The outlines are
// not hinted, so a glyph's rows may differ from the desktop's by a pixel.
// The web build's display text; the desktop links it only to hold the two
// side by side.
#pragma once

#include <string>
#include <vector>

struct StbFont;  // one font file at one size

// Opens a TrueType font from bytes that must outlive it; null when they are
// no TrueType font or a table lies beyond their end. stb_truetype does not
// check what is inside the tables: give it only the build's own font files.
StbFont* openStbFont(const std::string& bytes, int points);
void closeStbFont(StbFont* font);

int stbFontHeight(const StbFont* font);    // rows of a rendered line
int stbFontLineSkip(const StbFont* font);  // rows from one line to the next

// The UTF-8 text's coverage, w x h values from 0 to 1 row by row; false, with
// the outputs untouched, when the text takes no width. Each glyph is
// rasterised once and kept in the font.
bool renderStbText(StbFont* font, const std::string& text, int& w, int& h, std::vector<float>& coverage);
