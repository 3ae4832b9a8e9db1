// STUB: to be written.
#include "effects/ParticleSystem.h"
void ParticleSystem::clear() { particles.clear(); }
void ParticleSystem::emitDebris(const Vec2&, const Vec2&) {}
void ParticleSystem::stepDebris(double) {}
