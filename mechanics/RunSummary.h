// The facts of a bridge and of its run, read from the World: the members and
// their material, the broken beams, each beam's peak against its limit, the
// beams nearest to breaking and the first failure. The display, vartok-sim's
// report, JSON and picture read them here, so they agree.
#pragma once

#include <cstddef>
#include <vector>

#include "mechanics/World.h"

// A beam from a joint to itself carries nothing: it is no member, no failure
// and has no peak, so it counts in none of the facts below.
inline bool isSelfBeam(const Beam& beam) { return beam.a == beam.b; }

// A beam's peak strain of the run, the one nearer to its limit.
struct BeamPeak {
    int beam = -1;
    double strain = 0.0;   // peak tension (0 or more) or peak compression (0 or less)
    double ofLimit = 0.0;  // strain over the failure strain of its kind: 1 at the limit
};

// How many beams the most strained names.
const std::size_t kMostStrainedCount = 5;

struct RunSummary {
    // The bridge: valid in the editor as in a run (from the joints' edited
    // positions, as the simulation's rest lengths are).
    int members = 0;      // beams between two different joints
    double length = 0.0;  // their total length at rest, world units
    double massKg = 0.0;  // length at 1,200 kg a unit

    // The run, from the World's record of it.
    int broken = 0;             // broken members
    BeamFailure firstFailure;   // beam -1 while none broke
    std::vector<BeamPeak> mostStrained;  // up to kMostStrainedCount, nearest to breaking first,
                                         // equal ones in beam order
    int peakBeam = -1;          // the first member with the largest finite peak above 0
    double peakOfLimit = 0.0;   // that peak over its limit; 0 when none
    int nearestBeam = -1;       // the unbroken member nearest to breaking now (finite strain)
    double nearestOfLimit = 0.0;  // its current strain over its limit
};

// Beam j's peak that is nearer to its limit (tension on a tie); 0 for a
// self-beam or a beam the run's record does not cover. For every beam's
// colour in a picture or a stress view.
BeamPeak beamPeak(const World& world, int j);

// Every fact above in one walk over the beams.
RunSummary summariseRun(const World& world);
