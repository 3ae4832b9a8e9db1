// Short-lived points with a mass: the debris of broken beams (here) and the
// locomotive's smoke (SmokeSystem).
#pragma once

#include <list>

#include "mechanics/Vec2.h"

struct Particle {
    double age = 0.0;       // seconds since emission
    double lifetime = 0.0;  // removed by the first step after which age > lifetime
    double mass = 0.0;      // divides the net force; its own unit
    Vec2 pos;
    Vec2 vel;
    Vec2 force;             // recomputed at the start of every step
};

struct ParticleSystem {
    std::list<Particle> particles;  // oldest first

    // Removes every particle.
    void clear();

    // Appends the debris of a beam whose ends are at a and b (simulated
    // positions). At most 1,000,000 pieces live at once: a beam whose pieces
    // would pass that emits only its first ones, from a, up to the bound,
    // and a beam that breaks at the bound emits none; pieces not emitted make
    // no rand() draws.
    void emitDebris(const Vec2& a, const Vec2& b);

    // Advances every particle by dt seconds and removes the expired ones.
    void stepDebris(double dt);

    // Moves every particle by dt seconds under its force and a drag of drag
    // times its velocity, ages it, and removes it once its age exceeds its
    // lifetime. The forces must be set first.
    void move(double dt, double drag);
};
