// Debris of broken beams: pieces spread along the beam, thrown upwards, pulled
// down and slowed by drag, gone after about half a second.
#include "effects/ParticleSystem.h"

#include <cmath>
#include <cstddef>

#include "mechanics/Random.h"

namespace {

const double kPiecesPerUnit = 10.0;       // pieces per whole unit of beam length
const double kPieceMass = 0.01;           // particle mass unit
const double kPieceMassSigma = 0.001;
const double kPositionSigma = 0.1;        // world units
const Vec2 kThrowVelocity(0.0, 2.0);      // world units per second
const double kThrowVelocitySigma = 0.1;
const double kPieceLifetime = 0.5;        // seconds
const double kPieceLifetimeSigma = 0.1;
const Vec2 kPull(0.0, -0.2);              // force on every piece
const double kPullSigma = 0.001;
const double kDebrisDrag = 0.02;          // force per unit of velocity
// Only a hand-written bridge file can hold a beam this long (the editor's
// are at most 9 units); its debris stays at 100,000 pieces rather than
// exhausting memory.
const double kMaxDebrisLength = 10000.0;  // world units
// At most this many pieces of debris live at once, whatever breaks: a file
// of many such beams breaking together would otherwise throw millions.
const std::size_t kMaxLiveDebris = 1000000;  // pieces

}  // namespace

void ParticleSystem::clear() { particles.clear(); }

void ParticleSystem::emitDebris(const Vec2& a, const Vec2& b)
{
    const Vec2 d = b - a;
    const double wholeLength = std::trunc(length(d));
    // A beam whose ends are not finite has no place to put debris (and its
    // length would not make a piece count).
    if (!std::isfinite(wholeLength) || wholeLength < 1.0)
        return;
    const double n = kPiecesPerUnit * std::fmin(wholeLength, kMaxDebrisLength);  // a multiple of 10
    const Vec2 spacing = d * (1.0 / (n - 1.0));
    // The pieces go out from a as if there were no bound, each with its own
    // draws; those that would take the live debris past the bound are not
    // emitted and draw nothing. Below the bound nothing changes.
    const std::size_t live = particles.size();
    const double room = live < kMaxLiveDebris ? static_cast<double>(kMaxLiveDebris - live) : 0.0;
    const double emitted = std::fmin(n, room);
    Vec2 cur = a;
    for (double k = 0; k < emitted; k += 1.0) {
        Particle p;
        p.mass = gaussian(kPieceMass, kPieceMassSigma);
        p.pos = jitter(cur, kPositionSigma);
        p.vel = jitter(kThrowVelocity, kThrowVelocitySigma);
        p.lifetime = gaussian(kPieceLifetime, kPieceLifetimeSigma);
        particles.push_back(p);
        cur = cur + spacing;
    }
}

void ParticleSystem::stepDebris(double dt)
{
    // All forces first, then the motion.
    for (Particle& p : particles)
        p.force = jitter(kPull, kPullSigma);
    move(dt, kDebrisDrag);
}

void ParticleSystem::move(double dt, double drag)
{
    for (auto it = particles.begin(); it != particles.end();) {
        Particle& p = *it;
        const Vec2 acc = (p.force - drag * p.vel) / p.mass;
        p.vel = p.vel + dt * acc;
        p.pos = p.pos + dt * p.vel;
        p.age = p.age + dt;
        if (p.age > p.lifetime)
            it = particles.erase(it);
        else
            ++it;
    }
}
