// Debris as points, smoke puffs as textured squares that grow and fade.
#include "effects/ParticleDrawing.h"

#include <GL/gl.h>

namespace {

const float kParticleDepth = 2.0f;  // z of the simulated joints: in front of beams and terrain
const float kDebrisPointSize = 1.0f;   // pixels
const double kPuffGrowth = 0.5;        // half side of a puff's square per second of age

}  // namespace

void drawDebris(const ParticleSystem& debris)
{
    glPointSize(kDebrisPointSize);
    glColor3f(0.8f, 0.7f, 0.7f);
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
