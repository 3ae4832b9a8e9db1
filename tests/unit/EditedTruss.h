// The small truss that the undo history's tests edit, in the model's tests
// and in the editor's, and the bytes a save of a World writes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "mechanics/World.h"

namespace edited_truss {

inline std::string tempPath(const char* name)
{
    return std::string(::testing::TempDir()) + "vartok_history_" + std::to_string(getpid()) + "_" + name;
}

// The bytes saveBridge writes for the world now.
inline std::string savedBytes(const World& world)
{
    const std::string path = tempPath("saved.brg");
    EXPECT_TRUE(world.saveBridge(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

inline Node nodeOfKind(const Vec2& p, int32_t kind)
{
    Node node(p);
    node.kind = kind;
    return node;
}

// Two anchors and a support, a small truss on them, and a part that hangs
// free (joints 6 and 7 with beam 6), which the simulation's start prunes.
inline void buildTruss(World& w)
{
    w.terrain = {Node(Vec2(0, 5)), Node(Vec2(20, 5))};
    w.nodes = {nodeOfKind(Vec2(2, 5), DeckAnchor), nodeOfKind(Vec2(14, 5), DeckAnchor),
               nodeOfKind(Vec2(8, 0), Fixed),      Node(Vec2(6, 5)),
               Node(Vec2(10, 5)),                  Node(Vec2(8, 8)),
               Node(Vec2(30, 30)),                 Node(Vec2(33, 30))};
    w.beams = {Beam(0, 3), Beam(3, 4), Beam(4, 1), Beam(3, 5), Beam(5, 4), Beam(2, 3), Beam(6, 7)};
}

}  // namespace edited_truss
