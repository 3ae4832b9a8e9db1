// The heads-up display's drawing: the lines of app/Hud.h from the text atlas
// (app/TextAtlas.h) in window pixels, the deck anchors' labels and the ring
// where the first beam broke.
#pragma once

#include <cstddef>

struct Application;

// Draws the display over the frame: samples its lines when due, prepares
// their text and draws it. Leaves the GL state as it found it.
void drawHud(Application& app);

// Whether the columns' lines that overlap nothing else are drawn as one
// blend of their text over its backing (on, as the game draws) or as the
// backing and the text blended in turn (for the tests' comparison).
void hudBackedLines(bool on);
// How many lines the latest drawHud drew that way.
size_t hudBackedLinesDrawn();
