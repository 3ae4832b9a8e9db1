// The scene drawing. The scene is drawn from the lists every pass in two
// families: the editing family (rest positions, grid, highlights, drag line,
// cursor) and the simulation family (simulated positions, strain colours,
// train, smoke, debris). Its look is effects/SceneLook.h.
#pragma once

#include "effects/StrainColour.h"

struct Application;
struct View;
struct World;

// Sets the current GL colour from hue (degrees), saturation and value (0..1).
void hsvColour(double hue, float saturation, float value);

// The colour itself (hsvToRgb), the strain's hue (strainHue) and a beam's
// colour at a strain (strainColour) are in effects/StrainColour.h.

// The scene's two images as GL textures.
struct SceneTextures {
    unsigned int train = 0;
    unsigned int smoke = 0;
};

// Makes the textures of the train's and the smoke's images.
void uploadTextures(SceneTextures& textures, const World& world);
// Loads the train's picture anew into its texture (a level with another train).
void replaceTrainTexture(const SceneTextures& textures, const World& world);

// The GL state the scene is drawn with and the projection of the view.
void setupProjection(const View& view);

// The two families of the scene, drawn over the terrain of the current frame.
void drawEditingScene(const Application& app);
void drawSimulationScene(const Application& app);

// The whole frame without the display and without the buffer swap.
void drawFrame(const Application& app);
