// The stress view's record of the last test.
#include "app/StressView.h"

#include <cmath>

#include "mechanics/Limits.h"
#include "mechanics/RunSummary.h"

namespace {

// The key is the exact coordinates in the order a, b, so any move of either joint gives a
// different key. The indices are used unchecked, so callers test inRange first.
std::array<double, 4> endsOf(const World& world, const Beam& b)
{
    const Vec2& a = world.nodes[b.a].restPos;
    const Vec2& c = world.nodes[b.b].restPos;
    return {a.x, a.y, c.x, c.y};
}

bool inRange(const World& world, const Beam& b)
{
    const int n = static_cast<int>(world.nodes.size());
    return b.a >= 0 && b.b >= 0 && b.a < n && b.b < n;
}

}  // namespace

void StressView::take(const World& world)
{
    // Without this, peaks of beams that are gone and an earlier failure would survive, since the
    // code below only adds entries and only ever sets failureHeld to true.
    clear();
    held = true;
    for (size_t j = 0; j < world.beams.size(); ++j) {
        const Beam& b = world.beams[j];
        if (!inRange(world, b) || isSelfBeam(b))
            continue;
        // The negated comparison below is also true for NaN, which a plain > would let through;
        // NaN is stored as 0.
        double strain = beamPeak(world, static_cast<int>(j)).strain;
        // A broken beam's peak lies beyond its limit: shown at the limit.
        if (!(strain <= kFailureStrainTension))
            strain = std::isnan(strain) ? 0.0 : kFailureStrainTension;
        if (strain < kFailureStrainCompression)
            strain = kFailureStrainCompression;
        peaks[endsOf(world, b)] = strain;
    }
    // Positions are kept instead of the beam's index, so failureRing can still find the place
    // after the beam list changes.
    const int f = world.firstFailure.beam;
    if (f >= 0 && f < static_cast<int>(world.beams.size()) && inRange(world, world.beams[f])) {
        failureHeld = true;
        failureA = world.nodes[world.beams[f].a].restPos;
        failureB = world.nodes[world.beams[f].b].restPos;
    }
}

void StressView::clear()
{
    held = false;
    peaks.clear();
    failureHeld = false;
}

// Leaves strain untouched when it returns false.
bool StressView::peakOf(const World& world, int j, double& strain) const
{
    if (j < 0 || j >= static_cast<int>(world.beams.size()) || !inRange(world, world.beams[j]))
        return false;
    const auto found = peaks.find(endsOf(world, world.beams[j]));
    if (found == peaks.end())
        return false;
    strain = found->second;
    return true;
}

bool StressView::failureRing(const World& world, Vec2& centre) const
{
    if (!failureHeld)
        return false;
    for (const Beam& b : world.beams) {
        if (!inRange(world, b))
            continue;
        const Vec2& a = world.nodes[b.a].restPos;
        const Vec2& c = world.nodes[b.b].restPos;
        // Either order of the ends matches: (0, 0) to (4, 2) and its reverse both put the centre
        // at (2, 1).
        if ((a == failureA && c == failureB) || (a == failureB && c == failureA)) {
            centre = (failureA + failureB) * 0.5;
            return true;
        }
    }
    return false;
}
