// The heads-up display's drawing: the lines of app/Hud.h from the text atlas
// (app/TextAtlas.h) in window pixels, the deck anchors' labels and the ring
// where the first beam broke.
#pragma once

#include <cstddef>

struct Application;

// Draws the display over the frame: samples its lines when due, prepares
// their text and draws it. Leaves the GL state as it found it.
void drawHud(Application& app);

// Whether the display's panels that overlap nothing else (the columns'
// backings, the verdict's) are drawn with their texts in one blend (on, as
// the game draws) or as the fill and then each text blended in turn (for
// the tests' comparison).
void hudBackedPanels(bool on);
// How many panels the latest drawHud drew that way.
size_t hudBackedPanelsDrawn();
