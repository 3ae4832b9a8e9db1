// Generated trusses for benchmarks and tests: a Pratt truss on the one-unit
// grid, one panel per grid unit, resting on fixed supports along its bottom
// chord, with deck anchors at its two ends so the bottom chord is a roadway.
#pragma once

#include <cstdint>

#include "mechanics/World.h"

struct TrussSpec {
    int panels = 25;        // panels of 1 by height units; beams = 4 * panels + 1
    int height = 1;         // world units between the chords
    int panelsPerSpan = 4;  // a Fixed support under every this many panels
    Vec2 origin;            // rest position of the left deck anchor, on the grid
};

// The fewest panels that give at least the wanted number of beams.
inline int trussPanelsForBeams(int beams)
{
    return beams > 5 ? (beams + 2) / 4 : 1;
}

inline int trussBeamCount(int panels)
{
    return 4 * panels + 1;
}

// Replaces the world's nodes and beams with the truss. Node 2i is bottom joint
// i, node 2i + 1 the top joint above it. In each span the diagonals run down
// towards the span's middle, so they carry tension under the deck's weight.
inline void buildTruss(World& world, const TrussSpec& spec)
{
    world.nodes.clear();
    world.beams.clear();
    world.deckPath.clear();
    world.nodes.reserve(2 * static_cast<std::size_t>(spec.panels) + 2);
    world.beams.reserve(static_cast<std::size_t>(trussBeamCount(spec.panels)));

    for (int i = 0; i <= spec.panels; ++i) {
        Node bottom(Vec2(spec.origin.x + i, spec.origin.y));
        if (i == 0 || i == spec.panels)
            bottom.kind = DeckAnchor;
        else if (i % spec.panelsPerSpan == 0)
            bottom.kind = Fixed;
        world.nodes.push_back(bottom);
        world.nodes.push_back(Node(Vec2(spec.origin.x + i, spec.origin.y + spec.height)));
    }

    const auto bottomJoint = [](int i) { return 2 * i; };
    const auto topJoint = [](int i) { return 2 * i + 1; };
    for (int i = 0; i < spec.panels; ++i) {
        world.beams.push_back(Beam(bottomJoint(i), bottomJoint(i + 1)));
        world.beams.push_back(Beam(topJoint(i), topJoint(i + 1)));
        world.beams.push_back(Beam(bottomJoint(i), topJoint(i)));
        const int inSpan = i % spec.panelsPerSpan;
        if (2 * inSpan < spec.panelsPerSpan)
            world.beams.push_back(Beam(topJoint(i), bottomJoint(i + 1)));
        else
            world.beams.push_back(Beam(bottomJoint(i), topJoint(i + 1)));
    }
    world.beams.push_back(Beam(bottomJoint(spec.panels), topJoint(spec.panels)));
}
