// The scene drawing and its colour rule. The scene is drawn from the lists
// every pass in two families: the editing family (rest positions, grid,
// highlights, drag line, cursor) and the simulation family (simulated
// positions, strain colours, train, smoke, debris).
#pragma once

#include "app/StrainColour.h"

struct Application;

// Sets the current GL colour from hue (degrees), saturation and value (0..1).
void hsvColour(double hue, float saturation, float value);

// The colour itself (hsvToRgb), the strain's hue (strainHue) and a beam's
// colour at a strain (strainColour) are in app/StrainColour.h.

// The two families of the scene, drawn over the terrain of the current frame.
void drawEditingScene(const Application& app);
void drawSimulationScene(const Application& app);
