// STUB: to be written.
#include "effects/SmokeSystem.h"
SmokeSystem::SmokeSystem() {}
void SmokeSystem::emitSmoke(const Vec2&, const Vec2&, int) {}
void SmokeSystem::stepSmoke(double) {}
