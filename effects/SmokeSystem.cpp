// The locomotive's smoke: puffs thrown out of the chimney, pushed up in the
// first half of their life and pulled down in the second, slowed by drag.
#include "effects/SmokeSystem.h"

#include <cmath>

#include "files/DataFiles.h"
#include "mechanics/Random.h"

namespace {

const double kPuffMass = 0.01;           // particle mass unit
const double kPuffMassSigma = 0.001;
const double kPositionSigma = 0.1;       // world units
const double kSpeedSigma = 1.0;          // world units per second
const double kTurnMean = 0.0;            // radians
const double kTurnSigma = 0.1;
const double kPuffLifetime = 2.0;        // seconds
const double kPuffLifetimeSigma = 1.0;
const Vec2 kLift(0.0, 0.15);             // force, scaled by (0.5 - age / lifetime)
const double kLiftSigma = 0.001;
const double kLiftBalance = 0.5;         // the lift turns into a pull at half the lifetime
const double kSmokeDrag = 0.04;          // force per unit of velocity

// scatter() for a velocity that may be zero: a zero velocity has no direction,
// so its puffs go straight up at the drawn speed, with the same draws.
Vec2 scatterPuff(const Vec2& velocity)
{
    if (length(velocity) != 0.0)
        return scatter(velocity, kSpeedSigma, kTurnMean, kTurnSigma);
    const double speed = std::fabs(gaussian(0.0, kSpeedSigma));
    const Vec2 up = speed * Vec2(0.0, 1.0);
    const double turn = gaussian(kTurnMean, kTurnSigma);
    return rotated(up, turn);
}

}  // namespace

SmokeSystem::SmokeSystem() { loadMaskedImage(image, kSmokeImage, kSmokeMask); }

void SmokeSystem::emitSmoke(const Vec2& position, const Vec2& velocity, int count)
{
    for (int k = 0; k < count; ++k) {
        Particle p;
        p.mass = gaussian(kPuffMass, kPuffMassSigma);
        p.pos = jitter(position, kPositionSigma);
        p.vel = scatterPuff(velocity);
        p.lifetime = gaussian(kPuffLifetime, kPuffLifetimeSigma);
        particles.push_back(p);
    }
}

void SmokeSystem::stepSmoke(double dt)
{
    // All forces first (from the age before this step), then the motion.
    for (Particle& p : particles) {
        const Vec2 lift = jitter(kLift, kLiftSigma);
        p.force = lift * (kLiftBalance - p.age / p.lifetime);
    }
    move(dt, kSmokeDrag);
}
