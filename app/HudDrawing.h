// The heads-up display's drawing: the lines of app/Hud.h from the text atlas
// (app/TextAtlas.h) in window pixels, the deck anchors' labels and the ring
// where the first beam broke.
#pragma once

struct Application;

// Draws the display over the frame: samples its lines when due, prepares
// their text and draws it. Leaves the GL state as it found it.
void drawHud(Application& app);
