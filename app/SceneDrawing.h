// The scene drawing and its colour rule. The scene is drawn from the lists
// every pass in two families: the editing family (rest positions, grid,
// highlights, drag line, cursor) and the simulation family (simulated
// positions, strain colours, train, smoke, debris).
#pragma once

struct Application;

// Sets the current GL colour from hue (degrees), saturation and value (0..1).
void hsvColour(double hue, float saturation, float value);

// The colour hsvColour sets, as red, green, blue. Any hue, even NaN, gives a
// defined colour.
void hsvToRgb(double hue, float saturation, float value, float rgb[3]);

// Hue of a simulated beam's strain (length / restLength - 1): 120 at rest,
// 0 at the tensile limit, 240 at the compressive limit.
float strainHue(double strain);

// The two families of the scene, drawn over the terrain of the current frame.
void drawEditingScene(const Application& app);
void drawSimulationScene(const Application& app);
