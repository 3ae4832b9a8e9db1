/*
 * Turns pairs of uniform rand() draws into normal deviates, which the vector helpers use for
 * components, length and turn; all share the one rand() state, so reordering calls changes the
 * results.
 */
#include "mechanics/Random.h"

#include <cmath>
#include <cstdlib>

namespace {
const double kRandRange = 2147483647.0;   // rand() yields 0 .. 2147483647
const double kTwoPi = 6.2831854;          // as written, not the exact value
}

double gaussian(double mean, double sigma)
{
    const int r1 = std::rand();
    // Adding 1 keeps log away from 0. The largest draw gives 2147483648 / 2147483647, just above
    // 1, whose root would be NaN, hence the clamp.
    double u1 = (static_cast<double>(r1) + 1.0) / kRandRange;
    if (u1 > 1.0)
        u1 = 1.0;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const int r2 = std::rand();
    const double angle = static_cast<double>(r2) * kTwoPi / kRandRange;
    return mean + sigma * radius * std::sin(angle);
}

Vec2 jitter(const Vec2& v, double sigma)
{
    Vec2 r;
    r.x = gaussian(v.x, sigma);
    r.y = gaussian(v.y, sigma);
    return r;
}

Vec2 scatter(const Vec2& v, double lengthSigma, double angleMean, double angleSigma)
{
    const double len = gaussian(length(v), lengthSigma);
    const Vec2 w = len * normalized(v);
    const double turn = gaussian(angleMean, angleSigma);
    return rotated(w, turn);
}
