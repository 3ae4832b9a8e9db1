// Debris as points, smoke puffs as textured squares that grow and fade.
#include "effects/ParticleDrawing.h"

#include <GL/gl.h>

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
    glColor3f(kDebrisColour.r, kDebrisColour.g, kDebrisColour.b);
    glBegin(GL_POINTS);
    for (const Particle& p : debris.particles) {
        if (p.age <= p.lifetime)
            glVertex3f(static_cast<float>(p.pos.x), static_cast<float>(p.pos.y), kParticleDepth);
    }
    glEnd();
}

void drawSmoke(const SmokeSystem& smoke)
{
    glBegin(GL_QUADS);
    for (const Particle& p : smoke.particles) {
        const double h = kPuffGrowth * p.age;
        glColor4f(1.0f, 1.0f, 1.0f, static_cast<float>(1.0 - p.age / p.lifetime));
        // The image's first row (t = 0) lies along the bottom edge.
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(static_cast<float>(p.pos.x - h), static_cast<float>(p.pos.y + h), kParticleDepth);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(static_cast<float>(p.pos.x + h), static_cast<float>(p.pos.y + h), kParticleDepth);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(static_cast<float>(p.pos.x + h), static_cast<float>(p.pos.y - h), kParticleDepth);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(static_cast<float>(p.pos.x - h), static_cast<float>(p.pos.y - h), kParticleDepth);
    }
    glEnd();
}
