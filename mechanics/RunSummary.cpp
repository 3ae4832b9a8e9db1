/*
 * Condenses a run into total length, mass, the beams that came nearest to breaking and the
 * unbroken beam nearest to it at the end. One pass over the beams takes each recorded peak from
 * beamPeak, hands it to rankPeak and updates the running maxima. Strains are compared as shares of
 * their own limit, which puts tension and compression on one scale.
 */
#include "mechanics/RunSummary.h"

#include <cmath>

#include "mechanics/Limits.h"

BeamPeak beamPeak(const World& world, int j)
{
    BeamPeak peak;
    peak.beam = j;
    const std::size_t k = static_cast<std::size_t>(j);
    // Without recorded peaks the result keeps its default strain and share; j must index
    // world.beams.
    if (isSelfBeam(world.beams[k]) || k >= world.peakTension.size() ||
        k >= world.peakCompression.size())
        return peak;
    const double tension = world.peakTension[k];
    const double compression = world.peakCompression[k];
    const double tensionOfLimit = strainOfLimit(tension);          // tension is 0 or more
    const double compressionOfLimit = strainOfLimit(compression);  // compression 0 or less
    // Tension 0.019 is 0.5 of its limit and compression -0.03 is 0.6, so compression is reported;
    // a tie goes to tension.
    if (compressionOfLimit > tensionOfLimit) {
        peak.strain = compression;
        peak.ofLimit = compressionOfLimit;
    } else {
        peak.strain = tension;
        peak.ofLimit = tensionOfLimit;
    }
    return peak;
}

namespace {

// Keeps the kMostStrainedCount largest peaks seen, largest first; a peak goes
// behind every equal one, so equal peaks stay in beam order.
void rankPeak(std::vector<BeamPeak>& ranked, const BeamPeak& peak)
{
    if (ranked.size() == kMostStrainedCount && !(peak.ofLimit > ranked.back().ofLimit))
        return;
    std::size_t at = ranked.size();
    while (at > 0 && peak.ofLimit > ranked[at - 1].ofLimit)
        --at;
    // A full list does not grow: the shift overwrites its last entry.
    if (ranked.size() < kMostStrainedCount)
        ranked.push_back(peak);
    for (std::size_t i = ranked.size() - 1; i > at; --i)
        ranked[i] = ranked[i - 1];
    ranked[at] = peak;
}

}  // namespace

RunSummary summariseRun(const World& world)
{
    RunSummary s;
    s.firstFailure = world.firstFailure;
    s.mostStrained.reserve(kMostStrainedCount);
    const int nodeCount = static_cast<int>(world.nodes.size());
    for (std::size_t j = 0; j < world.beams.size(); ++j) {
        const Beam& beam = world.beams[j];
        if (isSelfBeam(beam))
            continue;
        ++s.members;
        if (beam.a >= 0 && beam.b >= 0 && beam.a < nodeCount && beam.b < nodeCount)
            s.length += length(world.nodes[beam.b].restPos - world.nodes[beam.a].restPos);

        const BeamPeak peak = beamPeak(world, static_cast<int>(j));
        rankPeak(s.mostStrained, peak);
        // Strictly greater, so the lowest index keeps a tie.
        if (std::isfinite(peak.ofLimit) && peak.ofLimit > s.peakOfLimit) {
            s.peakOfLimit = peak.ofLimit;
            s.peakBeam = static_cast<int>(j);
        }

        // A broken beam has already counted towards length and peaks, but cannot be the nearest to
        // breaking.
        if (beam.broken) {
            ++s.broken;
            continue;
        }
        // Negated so that a NaN rest length is skipped too.
        if (!(beam.restLength > 0.0))
            continue;  // no strain to compare
        const double now = strainOfLimit(beam.length / beam.restLength - 1.0);
        if (std::isfinite(now) && (s.nearestBeam < 0 || now > s.nearestOfLimit)) {
            s.nearestBeam = static_cast<int>(j);
            s.nearestOfLimit = now;
        }
    }
    s.massKg = s.length * kBeamMassPerLength;
    return s;
}
