// The strain colour rule: the hexcone conversion from hue, saturation and
// value, and the hue of a strain.
#include "effects/StrainColour.h"

#include <cmath>

#include "mechanics/Limits.h"

namespace {

// Strain to hue: 0 at the tensile limit, 120 at rest, 240 at the compressive limit.
const double kRestHue = 120.0;
const double kTensionSlope = (0.0 - kRestHue) / kFailureStrainTension;
const double kCompressionSlope = (240.0 - kRestHue) / kFailureStrainCompression;

}  // namespace

void hsvToRgb(double hue, float saturation, float value, float rgb[3])
{
    // Keep every hue inside the six sectors: NaN and infinities count as 0,
    // other hues wrap around the circle.
    if (!std::isfinite(hue))
        hue = 0.0;
    if (hue == 360.0)
        hue = 0.0;
    if (hue < 0.0 || hue > 360.0) {
        hue = std::fmod(hue, 360.0);
        if (hue < 0.0)
            hue += 360.0;
    }
    const float h = static_cast<float>(hue / 60.0);
    const float i = std::floor(h);
    const float f = h - i;
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    int sector = static_cast<int>(i);
    if (sector < 0 || sector > 5)
        sector = 0;  // h rounded up to 6: the same colour as hue 0
    const float table[6][3] = {
        {value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q},
    };
    rgb[0] = table[sector][0];
    rgb[1] = table[sector][1];
    rgb[2] = table[sector][2];
}

float strainHue(double strain)
{
    const double slope = strain >= 0.0 ? kTensionSlope : kCompressionSlope;
    return static_cast<float>(strain * slope + kRestHue);
}


void strainColour(double strain, float rgb[3])
{
    hsvToRgb(strainHue(strain), kStrainSaturation, kStrainValue, rgb);
}
