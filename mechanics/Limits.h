// The limits of the structure that the editor, the simulation, the drawing,
// the tools and the tests share: each is defined here once.
#pragma once

// World units: a drag longer than this adds no beam (and is drawn red).
const double kMaxBeamLength = 9.0;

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
