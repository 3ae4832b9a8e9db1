// The stress view: what the editor keeps of the last test when the player
// returns from it, each beam's peak strain and the first failure, so that the
// beams can be drawn in the strain colour of their peak and the first failure
// ringed. A beam is known by where its two joints stand: one the player moves
// or adds has no peak, and the next test replaces them all. No OpenGL here.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "mechanics/Vec2.h"
#include "mechanics/World.h"

struct StressView {
    bool shown = true;   // the player's switch; the view shows only while it holds a test
    bool held = false;   // a test's peaks are held
    std::map<std::array<double, 4>, double> peaks;  // ends' rest positions -> peak strain
    bool failureHeld = false;
    Vec2 failureA, failureB;  // rest positions of the first failed beam's joints

    // Takes the peaks of the run the World holds (after a simulation).
    void take(const World& world);
    // Forgets the held test.
    void clear();
    // True when the view shows: held and switched on.
    bool showing() const { return held && shown; }
    // The peak strain of beam j as it stands now; false when it has none
    // (changed, added, or from a joint to itself).
    bool peakOf(const World& world, int j, double& strain) const;
    // Where the first failure's ring goes: the middle of that beam, while a
    // beam still joins the two places it joined.
    bool failureRing(const World& world, Vec2& centre) const;
};
