// Wrecks on many grounds, for the train-run tests and the fall check: a table
// of valleys (vertical and overhanging walls, ledges, terrain that ends at a
// bank, walls steeper than the ground's friction holds, banks above and below
// the deck), each spanned by a bare deck that breaks under the train, and a
// watch over a run that records how the train moved. Free of the test
// framework, so that the benchmarks can use it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mechanics/World.h"

namespace wreck {

struct Ground {
    const char* name;
    std::vector<Vec2> terrain;  // left to right along the surface (an overhang turns back)
    Vec2 left, right;           // the deck anchors
};

inline std::vector<Ground> grounds()
{
    return {
        {"vertical walls", {{0, 20}, {16, 20}, {16, 4}, {56, 4}, {56, 20}, {96, 20}}, {16, 20}, {56, 20}},
        {"overhangs",
         {{0, 20}, {20, 20}, {14, 10}, {18, 4}, {54, 4}, {58, 10}, {52, 20}, {96, 20}},
         {20, 20},
         {52, 20}},
        {"ledges",
         {{0, 20}, {16, 20}, {16, 12}, {24, 12}, {24, 4}, {48, 4}, {48, 12}, {56, 12}, {56, 20}, {96, 20}},
         {16, 20},
         {56, 20}},
        {"terrain ends at the bank", {{0, 12}, {20, 12}}, {20, 12}, {52, 12}},
        {"terrain ends at the foot of a wall", {{0, 20}, {16, 20}, {16, 4}, {30, 4}}, {16, 20}, {56, 20}},
        {"walls steeper than friction", {{0, 20}, {16, 20}, {22, 6}, {50, 6}, {56, 20}, {96, 20}}, {16, 20}, {56, 20}},
        {"banks below the deck", {{0, 18}, {16, 18}, {16, 4}, {56, 4}, {56, 18}, {96, 18}}, {16, 20}, {56, 20}},
        {"banks above the deck", {{0, 21}, {16, 21}, {16, 4}, {56, 4}, {56, 21}, {96, 21}}, {16, 20}, {56, 20}},
        {"the shipped valley",
         {{0, 20}, {16, 20}, {18, 17}, {21, 12}, {25, 7}, {30, 5}, {36, 4}, {42, 5}, {47, 7}, {51, 12}, {54, 17},
          {56, 20}, {96, 20}},
         {16, 20},
         {56, 20}},
    };
}

inline CarSpec carOf(double mass, double length)
{
    CarSpec c;
    c.mass = mass;
    c.length = length;
    c.height = 4.0;
    return c;
}

// The two shipped trains' cars (data/sbahn.trn, data/steam.trn) and a light
// train of 600 kg cars, just above the lightest car the couplings carry.
struct TrainCars {
    const char* name;
    std::vector<CarSpec> cars;
};

inline std::vector<TrainCars> trains()
{
    return {
        {"sbahn", {carOf(9000, 10), carOf(9000, 10), carOf(9000, 10)}},
        {"steam", {carOf(14000, 12), carOf(9000, 8), carOf(9000, 10), carOf(9000, 10)}},
        {"light", {carOf(600, 6), carOf(600, 6), carOf(600, 6)}},
    };
}

// The ground's terrain, its two deck anchors and a bare deck of 8-unit pieces
// (the last one shorter) between them; the World's train keeps its cars.
inline void buildBridge(World& w, const Ground& g)
{
    w.terrain.clear();
    w.nodes.clear();
    w.beams.clear();
    for (const Vec2& p : g.terrain) {
        Node t(p);
        t.kind = Fixed;
        w.terrain.push_back(t);
    }
    Node left(g.left), right(g.right);
    left.kind = DeckAnchor;
    right.kind = DeckAnchor;
    w.nodes.push_back(left);
    int previous = 0;
    for (double x = g.left.x + 8; x < g.right.x; x += 8) {
        w.nodes.push_back(Node(Vec2(x, g.left.y)));
        const int next = static_cast<int>(w.nodes.size()) - 1;
        w.addBeam(previous, next);
        previous = next;
    }
    w.nodes.push_back(right);
    w.addBeam(previous, static_cast<int>(w.nodes.size()) - 1);
}

// True when p lies inside the solid ground: between the terrain's end points
// (beyond them there is no ground), below the terrain's line an odd number of
// times (an overhang passes over twice).
inline bool isInsideGround(const World& w, const Vec2& p)
{
    int crossings = 0;
    for (std::size_t k = 0; k + 1 < w.terrain.size(); ++k) {
        const Vec2 a = w.terrain[k].restPos;
        const Vec2 b = w.terrain[k + 1].restPos;
        // Half-open in x so that a shared end point counts once.
        if (!((a.x <= p.x && p.x < b.x) || (b.x <= p.x && p.x < a.x)))
            continue;
        const double y = a.y + (p.x - a.x) / (b.x - a.x) * (b.y - a.y);
        if (y > p.y)
            ++crossings;
    }
    return crossings % 2 == 1;
}

// What a run did to the train after the first roadway beam broke.
struct Watch {
    bool failed = false;        // a roadway beam broke
    bool forced = false;        // ... because the run broke it (the train was too light)
    double before = 0.0;        // highest train node above the bank before the failure (>= 0)
    double highest = -1e300;    // highest train node above the bank after it
    double largestLift = 0.0;   // largest rise of a train node in one step, whole run
    double largestExcess = 0.0; // largest move in one step beyond dt x the node's speed
    bool finite = true;         // every train node at the end
    int insideAtEnd = 0;        // train nodes inside the ground at the end, off the track
};

inline bool roadwayBroken(const World& w)
{
    for (int32_t j : w.deckPath)
        if (w.beams[j].broken)
            return true;
    return false;
}

// Runs the World's train over its bridge as the game does (t from the editor,
// then step and stepTrain each pass) for the given time at a fixed step. When
// no roadway beam has broken by the time the locomotive reaches the middle of
// the span, the run breaks the roadway beam there, so that every train wrecks.
inline Watch watchRun(World& w, double dt, double seconds)
{
    Watch o;
    w.startSimulationAndFindDeck();
    Train& train = w.train;
    if (train.startTrain(w) != 1)
        return o;
    const double bank = w.nodes[w.deckStart].pos.y;
    const double middle = 0.5 * (w.nodes[w.deckStart].pos.x + w.nodes[w.deckEnd].pos.x);
    std::vector<Node> previous = train.nodes;
    const long passes = std::lround(seconds / dt);
    bool running = true;
    for (long pass = 0; pass < passes && running; ++pass) {
        if (!o.failed && train.nodes[0].pos.x >= middle && !roadwayBroken(w)) {
            for (int32_t j : w.deckPath) {
                const Vec2 a = w.beamPosA(j), b = w.beamPosB(j);
                if (std::min(a.x, b.x) <= middle && middle <= std::max(a.x, b.x)) {
                    w.beams[j].broken = 1;
                    o.forced = true;
                    break;
                }
            }
        }
        w.step(dt);
        running = train.stepTrain(dt) == 0;
        if (!running)
            break;
        for (std::size_t i = 0; i < train.nodes.size(); ++i) {
            const Node& now = train.nodes[i];
            const Node& was = previous[i];
            o.largestLift = std::max(o.largestLift, now.pos.y - was.pos.y);
            const double allowed = dt * std::max(length(was.vel), length(now.vel));
            o.largestExcess = std::max(o.largestExcess, length(now.pos - was.pos) - allowed);
        }
        previous = train.nodes;
        if (!o.failed && roadwayBroken(w))
            o.failed = true;
        for (const Node& n : train.nodes) {
            if (o.failed)
                o.highest = std::max(o.highest, n.pos.y - bank);
            else
                o.before = std::max(o.before, n.pos.y - bank);
        }
    }
    const double spanLeft = w.nodes[w.deckStart].pos.x;
    const double spanRight = w.nodes[w.deckEnd].pos.x;
    for (const Node& n : train.nodes) {
        o.finite = o.finite && std::isfinite(n.pos.x) && std::isfinite(n.pos.y) && std::isfinite(n.vel.x) &&
                   std::isfinite(n.vel.y);
        // The bank's track runs at the deck start's height, through a bank
        // that stands higher (a cutting): a node held on it is not in the ground.
        const bool onTrack = n.pos.y == bank && (n.pos.x < spanLeft || n.pos.x > spanRight);
        if (!onTrack && isInsideGround(w, n.pos))
            ++o.insideAtEnd;
    }
    return o;
}

// Every ground of the table with each train at each step of 1 to 5 ms, the
// bridge built afresh and rand() seeded with the step's milliseconds for each
// run; check(ground, cars, ms, watch) sees what each run did.
template <typename Check>
void forEachRun(World& w, double seconds, Check check)
{
    for (const Ground& ground : grounds()) {
        for (const TrainCars& cars : trains()) {
            for (int ms = 1; ms <= 5; ++ms) {
                buildBridge(w, ground);
                w.train.cars = cars.cars;
                std::srand(static_cast<unsigned>(ms));
                check(ground, cars, ms, watchRun(w, ms / 1000.0, seconds));
            }
        }
    }
}

}  // namespace wreck
