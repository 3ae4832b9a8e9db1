// The records of the truss: joints (Node) and members (Beam). They refer to
// each other by index; -1 means none.
#pragma once

#include <cstdint>

#include "mechanics/Vec2.h"

enum NodeKind : int32_t {
    Free = 0,        // placed by the player
    Fixed = 1,       // a support from the bridge file; does not move
    DeckAnchor = 2,  // a fixed joint at an end of the roadway
};

struct Node {
    int32_t kind = Free;
    double mass = 0.0;    // kg, from the node's beams at simulation start
    Vec2 restPos;         // edited position: editing, bridge files, deck path
    Vec2 pos;             // simulated position
    Vec2 vel;             // simulated velocity
    Vec2 force;           // gathered during the current step, N
    double load = 0.0;    // extra downward force from the train's wheels, N

    Node() = default;
    explicit Node(const Vec2& point) : restPos(point) {}
};

struct Beam {
    int32_t a = 0;            // first end; receives the spring force with a plus sign
    int32_t b = 0;            // second end
    double restLength = 0.0;  // set at simulation start
    double length = 0.0;      // current length, updated every step
    int32_t broken = 0;       // 1 once the beam has failed

    Beam() = default;
    Beam(int32_t first, int32_t second) : a(first), b(second) {}
};
