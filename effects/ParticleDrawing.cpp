// STUB: to be written.
#include "effects/ParticleDrawing.h"
void drawDebris(const ParticleSystem&) {}
void drawSmoke(const SmokeSystem&) {}
