// The scene's look, defined once and without OpenGL: the window and the view
// it shows, the sizes, colours and depths of everything the scene draws. The
// drawing files and vartok-sim's SVG picture read it from here.
#pragma once

// A colour as red, green and blue, 0 to 1.
struct Rgb {
    float r, g, b;
};

namespace look {

// The window and the world rectangle it shows: 12.5 pixels a world unit.
const int kWindowWidth = 800;
const int kWindowHeight = 600;
const double kViewWidth = 64.0;   // world units
const double kViewHeight = 48.0;
const double kPixelsPerUnit = kWindowWidth / kViewWidth;

// Sizes.
const double kJointHalfSize = 0.2;  // joints and the cursor, world units
const float kBeamWidth = 2.5f;      // pixels
const float kDebrisPointSize = 1.0f;  // pixels
const double kPuffGrowth = 0.5;     // half side of a smoke puff's square per second of age

// Depths: a larger z lies in front. The cars and the beams share a depth:
// the cars, drawn later, win.
const float kGridZ = 0.0f;
const float kTerrainZ = 1.0f;
const float kBeamZ = 1.0f;
const float kTrainZ = 1.0f;
const float kHoverBeamZ = 1.1f;
const float kJointZ = 2.0f;
const float kParticleZ = 2.0f;  // debris and smoke, level with the simulated joints
const float kHoverJointZ = 2.1f;
const float kCursorZ = 3.0f;

// Colours.
const Rgb kTerrainColour = {0.4f, 0.4f, 0.4f};
const Rgb kGridColour = {0.3f, 0.3f, 0.3f};
const Rgb kFixedJointColour = {0.0f, 0.8f, 0.0f};  // supports and deck anchors
const Rgb kFreeJointColour = {1.0f, 1.0f, 1.0f};
const Rgb kBeamColour = {1.0f, 1.0f, 1.0f};        // an edited beam at rest
const Rgb kRoadwayColour = {1.0f, 0.6f, 0.2f};     // a beam of the roadway found so far, in the editor
const Rgb kHoverColour = {1.0f, 1.0f, 0.0f};       // the joint or beam under the pointer
const Rgb kTooLongColour = {1.0f, 0.0f, 0.0f};     // a drag or a moved beam past the limit
const Rgb kCursorColour = {0.0f, 0.0f, 1.0f};
const Rgb kTrainTint = {1.0f, 1.0f, 1.0f};         // the cars' image as it is
const Rgb kDebrisColour = {0.8f, 0.7f, 0.7f};

}  // namespace look
