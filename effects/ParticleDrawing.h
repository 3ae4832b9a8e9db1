// OpenGL drawing of the particle effects.
#pragma once

#include "effects/ParticleSystem.h"
#include "effects/SmokeSystem.h"

// Debris as points at z 2; the caller has texture 0 bound.
void drawDebris(const ParticleSystem& debris);

// Puffs as textured squares at z 2; the caller has the smoke texture bound.
void drawSmoke(const SmokeSystem& smoke);
