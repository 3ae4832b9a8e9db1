// The strain colour rule of the simulated scene, as plain arithmetic without
// OpenGL, so that the window and vartok-sim's picture colour beams alike.
#pragma once

// The colour of hue (degrees), saturation and value (0..1) as red, green,
// blue. Any hue, even NaN, gives a defined colour.
void hsvToRgb(double hue, float saturation, float value, float rgb[3]);

// Hue of a simulated beam's strain (length / restLength - 1): 120 at rest,
// 0 at the tensile limit, 240 at the compressive limit.
float strainHue(double strain);

// Value and saturation of a simulated beam's colour.
const float kStrainSaturation = 1.0f;
const float kStrainValue = 0.8f;

// The colour of a simulated beam at this strain: hsvToRgb(strainHue(strain),
// kStrainSaturation, kStrainValue).
void strainColour(double strain, float rgb[3]);
