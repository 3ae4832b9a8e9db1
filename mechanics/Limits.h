// The limits and rules of the structure that the editor, the simulation, the
// drawing, the tools and the tests share: each is defined here once.
#pragma once

#include <cstdint>

#include "mechanics/Vec2.h"

// World units: a drag longer than this adds no beam (and is drawn red).
const double kMaxBeamLength = 9.0;

// The editor's beam-length rule: a beam from a to b fits when it is at most
// kMaxBeamLength long. A drag adds its beam, and a move keeps a joint's beams,
// only where they fit; the drawing shows the others red.
inline bool beamFits(const Vec2& a, const Vec2& b) { return length(a - b) <= kMaxBeamLength; }

// Strains (length / restLength - 1) beyond which a simulated beam breaks:
// stretched by more than 3.8 %, or compressed by more than 5 %.
const double kFailureStrainTension = 0.038;     // breaks when the strain is greater
const double kFailureStrainCompression = -0.05; // breaks when the strain is smaller

// How near a strain is to breaking its beam: the strain over the limit on
// its side (tension from 0 on), 1 at the limit.
inline double strainOfLimit(double strain)
{
    return strain >= 0.0 ? strain / kFailureStrainTension : strain / kFailureStrainCompression;
}

// kg per world unit of beam: a simulated beam's mass, half to each end.
const double kBeamMassPerLength = 1200.0;

// m/s^2, downwards: the joints' weight and the train's.
const double kGravity = 9.81;

// A simulation step lasts 1 to 5 ms, in the game as in vartok-sim.
const uint32_t kMinStepMs = 1;
const uint32_t kMaxStepMs = 5;
const double kMinStepSeconds = kMinStepMs / 1000.0;  // 0.001
const double kMaxStepSeconds = kMaxStepMs / 1000.0;  // 0.005
