// The locomotive's smoke: a particle system that also owns the puff image.
#pragma once

#include "effects/MaskedImage.h"
#include "effects/ParticleSystem.h"

struct SmokeSystem : ParticleSystem {
    MaskedImage image;

    // Loads kSmokeImage with kSmokeMask (files/DataFiles.h); ends the process when
    // either cannot be loaded.
    SmokeSystem();

    // Appends count puffs scattered around position and velocity.
    void emitSmoke(const Vec2& position, const Vec2& velocity, int count);

    // Advances every puff by dt seconds and removes the expired ones.
    void stepSmoke(double dt);
};
