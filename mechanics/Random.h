// Random helpers for the particle effects. All draw from the standard rand(),
// seeded once at start-up; the order of draws is part of the contract.
#pragma once

#include "mechanics/Vec2.h"

// Normally distributed double (Box-Muller, sine branch). Two rand() draws:
// the radius first, then the angle.
double gaussian(double mean, double sigma);

// (gaussian(v.x, sigma), gaussian(v.y, sigma)), x drawn first.
Vec2 jitter(const Vec2& v, double sigma);

// v with its length drawn around length(v) and its direction turned by a drawn
// angle (radians). The length is drawn before the angle.
Vec2 scatter(const Vec2& v, double lengthSigma, double angleMean, double angleSigma);
