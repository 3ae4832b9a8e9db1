// Generated lattices for benchmarks: joints on the one-unit grid in rows,
// numbered row by row, each joined to up to seven neighbours to the right and
// upwards (about seven beams a joint, as in a densely braced bridge), the
// bottom row on supports. A beam to the row above joins joints a whole row
// apart in index: on a long lattice the joints of one beam are far apart in
// memory.
#pragma once

#include <algorithm>
#include <cstddef>

#include "mechanics/World.h"

// Joints per row for a lattice of beamCount beams that holds under its own
// weight: five rows (the top one partly filled), so that a beam to the row
// above joins joints a fifth of the joints apart in index.
inline int latticeColumnsForBeams(int beamCount)
{
    return std::max(4, beamCount / 14);
}

// Replaces the world's terrain, nodes and beams with a lattice of exactly
// beamCount beams, columns joints a row.
inline void buildLattice(World& world, int beamCount, int columns)
{
    static const int kOffsets[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {2, 1}, {1, 2}, {2, -1}};
    const int perJoint = static_cast<int>(sizeof kOffsets / sizeof kOffsets[0]);
    const int rows = beamCount / (perJoint * columns) + 3;
    world.terrain = {Node(Vec2(-10, 0)), Node(Vec2(columns + 10, 0))};
    world.nodes.clear();
    world.beams.clear();
    world.deckPath.clear();
    world.beams.reserve(static_cast<std::size_t>(beamCount));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            Node joint(Vec2(c, r));
            joint.kind = r == 0 ? Fixed : Free;
            world.nodes.push_back(joint);
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            for (const auto& o : kOffsets) {
                const int c2 = c + o[0];
                const int r2 = r + o[1];
                if (c2 >= columns || r2 < 0 || r2 >= rows)
                    continue;
                if (static_cast<int>(world.beams.size()) == beamCount)
                    return;
                world.beams.push_back(Beam(r * columns + c, r2 * columns + c2));
            }
}

inline void buildLattice(World& world, int beamCount)
{
    buildLattice(world, beamCount, latticeColumnsForBeams(beamCount));
}
