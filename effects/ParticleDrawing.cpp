// Debris as points, smoke puffs as textured squares that grow and fade.
#include "effects/ParticleDrawing.h"

#include <GL/gl.h>

#include "app/Draw.h"
#include "effects/SceneLook.h"

namespace {

using namespace look;

// Debris and puffs lie at the simulated joints' depth, in front of the beams
// and the terrain.
const float kParticleDepth = kParticleZ;

}  // namespace

void drawDebris(const ParticleSystem& debris)
{
    glPointSize(kDebrisPointSize);
    draw::colour(kDebrisColour.r, kDebrisColour.g, kDebrisColour.b);
    draw::begin(draw::Points);
    for (const Particle& p : debris.particles) {
        if (p.age <= p.lifetime)
            draw::vertex(static_cast<float>(p.pos.x), static_cast<float>(p.pos.y), kParticleDepth);
    }
    draw::end();
}

void drawSmoke(const SmokeSystem& smoke)
{
    draw::begin(draw::Quads);
    for (const Particle& p : smoke.particles) {
        const double h = kPuffGrowth * p.age;
        draw::colour(1.0f, 1.0f, 1.0f, static_cast<float>(1.0 - p.age / p.lifetime));
        // The image's first row (t = 0) lies along the bottom edge.
        draw::texCoord(0.0f, 1.0f);
        draw::vertex(static_cast<float>(p.pos.x - h), static_cast<float>(p.pos.y + h), kParticleDepth);
        draw::texCoord(1.0f, 1.0f);
        draw::vertex(static_cast<float>(p.pos.x + h), static_cast<float>(p.pos.y + h), kParticleDepth);
        draw::texCoord(1.0f, 0.0f);
        draw::vertex(static_cast<float>(p.pos.x + h), static_cast<float>(p.pos.y - h), kParticleDepth);
        draw::texCoord(0.0f, 0.0f);
        draw::vertex(static_cast<float>(p.pos.x - h), static_cast<float>(p.pos.y - h), kParticleDepth);
    }
    draw::end();
}
