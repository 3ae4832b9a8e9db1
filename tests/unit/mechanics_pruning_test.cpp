// Pruning: free joints without a beam go; with the reachability check, so does
// everything not connected to a fixed joint, one "nn<index>" line per beam.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

using model_test::nodeOfKind;
using model_test::sameBits;

using Ends = std::vector<std::pair<int, int>>;

// Gives the beams as index pairs in array order, so one comparison checks which beams survived,
// their order and the renumbering of their ends.
Ends endsOf(const std::vector<Beam>& beams)
{
    Ends ends;
    for (const Beam& beam : beams)
        ends.emplace_back(beam.a, beam.b);
    return ends;
}

// Rest positions serve as the nodes' identities: no two nodes of a table case share one, so the
// result shows which nodes were kept and in what order, even after their indices moved.
std::vector<Vec2> restPositionsOf(const std::vector<Node>& nodes)
{
    std::vector<Vec2> positions;
    for (const Node& node : nodes)
        positions.push_back(node.restPos);
    return positions;
}

void placeBeams(World& world, const Ends& ends)
{
    for (const auto& e : ends)
        world.beams.push_back(Beam(e.first, e.second));
}

// Runs prune and returns what it wrote to standard output.
std::string pruneCapturing(World& world, int reachability)
{
    // The capture has to start before prune and end with the matching get call, because googletest
    // allows only one stdout capture at a time.
    testing::internal::CaptureStdout();
    world.prune(reachability);
    return testing::internal::GetCapturedStdout();
}

TEST(Prune, WithoutTheCheckRemovesUnheldFreeNodes)
{
    // Expected beams use the indices after pruning. In the fourth case node 2 has no beam and
    // goes, nodes 3 and 4 become 2 and 3, and so beam {3, 4} is expected as {2, 3}.
    const struct {
        std::vector<Node> nodes;
        Ends beams;
        std::vector<Vec2> keptNodes;
        Ends keptBeams;
        const char* what;
    } cases[] = {
        {{nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0)), nodeOfKind({2, 0}, DeckAnchor)},
         {},
         {{0, 0}, {2, 0}},
         {},
         "a free node without beams goes; fixed nodes and anchors stay without any"},
        {{nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0)), Node(Vec2(2, 0))},
         {{1, 1}, {0, 2}},
         {{0, 0}, {2, 0}},
         {{0, 1}},
         "a free node held only by a beam to itself goes with that beam"},
        {{nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0))},
         {{1, 1}, {0, 1}, {0, 0}},
         {{0, 0}, {1, 0}},
         {{1, 1}, {0, 1}, {0, 0}},
         "beams to themselves stay at nodes that are held otherwise"},
        {{nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0)), Node(Vec2(2, 0)), Node(Vec2(3, 0)), Node(Vec2(4, 0))},
         {{0, 1}, {3, 4}},
         {{0, 0}, {1, 0}, {3, 0}, {4, 0}},
         {{0, 1}, {2, 3}},
         "ends past an erased node move down"},
        {{Node(Vec2(0, 0)), Node(Vec2(1, 0)), Node(Vec2(2, 0))},
         {{0, 1}, {1, 2}, {2, 0}},
         {{0, 0}, {1, 0}, {2, 0}},
         {{0, 1}, {1, 2}, {2, 0}},
         "a floating triangle stays"},
    };
    for (const auto& c : cases) {
        World world;
        world.nodes = c.nodes;
        placeBeams(world, c.beams);
        // Even where a beam to itself is removed, as in the second case, this stage prints
        // nothing; "nn" lines belong to the reachability check.
        EXPECT_EQ(pruneCapturing(world, 0), "") << c.what;
        EXPECT_EQ(restPositionsOf(world.nodes), c.keptNodes) << c.what;
        EXPECT_EQ(endsOf(world.beams), c.keptBeams) << c.what;
    }
}

TEST(Prune, TheCheckRemovesAFloatingTriangleHighestBeamFirst)
{
    // Nodes 1, 3 and 4 form a triangle (beams 3 to 5) connected to nothing
    // fixed; nodes 2 and 5 hang from the fixed node 0.
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(10, 0)), Node(Vec2(1, 0)),
                   Node(Vec2(11, 0)), Node(Vec2(10, 1)), Node(Vec2(2, 0))};
    placeBeams(world, {{0, 2}, {2, 5}, {0, 5}, {1, 3}, {3, 4}, {4, 1}});

    // Going from the highest index down, each removal shifts only beams already handled, so the
    // printed numbers are still the beams' places in the list above.
    EXPECT_EQ(pruneCapturing(world, 1), "nn5\nnn4\nnn3\n");
    EXPECT_EQ(restPositionsOf(world.nodes), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}));
    // The kept nodes 0, 2 and 5 become 0, 1 and 2, which turns {0, 2}, {2, 5}, {0, 5} into {0, 1},
    // {1, 2}, {0, 2}.
    EXPECT_EQ(endsOf(world.beams), (Ends{{0, 1}, {1, 2}, {0, 2}}));
}

TEST(Prune, TheCheckWithoutAnyFixedNodeRemovesEverything)
{
    World world;
    world.nodes = {Node(Vec2(0, 0)), Node(Vec2(1, 0)), Node(Vec2(2, 0)), Node(Vec2(9, 9))};
    placeBeams(world, {{0, 1}, {1, 2}, {1, 1}});

    // Node 3 has no beam and goes silently before the check. Beam 2 joins node 1 to itself, but
    // node 1 is held by other beams, so it lasts until the check and gets its own line.
    EXPECT_EQ(pruneCapturing(world, 1), "nn2\nnn1\nnn0\n");
    EXPECT_TRUE(world.nodes.empty());
    EXPECT_TRUE(world.beams.empty());
}

TEST(Prune, LeavesAStructureHangingFromFixedNodesAloneAndSilent)
{
    World built;
    TrussSpec spec;
    spec.panels = 9;
    spec.panelsPerSpan = 3;
    buildTruss(built, spec);
    built.beams.push_back(Beam(0, 0));  // a beam to itself at an anchor is held
    for (int reachability : {0, 1}) {
        // prune changes the world in place, so each setting works on a fresh copy and built stays
        // as the reference.
        World world;
        world.nodes = built.nodes;
        world.beams = built.beams;
        EXPECT_EQ(pruneCapturing(world, reachability), "") << reachability;
        EXPECT_EQ(restPositionsOf(world.nodes), restPositionsOf(built.nodes)) << reachability;
        EXPECT_EQ(endsOf(world.beams), endsOf(built.beams)) << reachability;
    }
}

// The pruning written the plain way: marks, a stack that scans every beam for
// each node taken off it, and erasing element by element. The fast one must
// give exactly the same arrays and lines.
std::string referencePrune(std::vector<Node>& nodes, std::vector<Beam>& beams, int reachability)
{
    // Closes the gap at k by lowering every beam end above it. No beam may still end at k when
    // this is called: such an end would stay as it is and then name the node that moved into k's
    // place.
    const auto eraseNode = [&](int k) {
        nodes.erase(nodes.begin() + k);
        for (Beam& beam : beams) {
            if (beam.a > k)
                --beam.a;
            if (beam.b > k)
                --beam.b;
        }
    };

    std::vector<bool> mark(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k)
        mark[k] = nodes[k].kind != 0;
    for (const Beam& beam : beams) {
        // A beam to itself does not hold its node; only a beam to a different node does.
        if (beam.a != beam.b) {
            mark[beam.a] = true;
            mark[beam.b] = true;
        }
    }
    // Walking downwards keeps mark aligned with nodes: erasing k moves only nodes above k, which
    // have been dealt with.
    for (int k = static_cast<int>(nodes.size()) - 1; k >= 0; --k) {
        if (mark[k])
            continue;
        // An unmarked node can have no beams except those to itself. They must go first, so that
        // eraseNode finds no end at k.
        for (int j = static_cast<int>(beams.size()) - 1; j >= 0; --j) {
            if (beams[j].a == k && beams[j].b == k)
                beams.erase(beams.begin() + j);
        }
        eraseNode(k);
    }
    if (reachability <= 0)
        return "";

    // The marks start afresh because the indices may have moved and the meaning changes from
    // "held" to "reached from a fixed node or anchor".
    mark.assign(nodes.size(), false);
    std::vector<int> stack;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != 0) {
            mark[k] = true;
            stack.push_back(static_cast<int>(k));
        }
    }
    while (!stack.empty()) {
        const int t = stack.back();
        stack.pop_back();
        // Set before the scan, so that a beam from t to itself does not push t again. A node can
        // be on the stack more than once; later visits find its neighbours marked and add nothing.
        mark[t] = true;
        for (const Beam& beam : beams) {
            if (beam.a == t && !mark[beam.b])
                stack.push_back(beam.b);
            else if (beam.b == t && !mark[beam.a])
                stack.push_back(beam.a);
        }
    }
    std::string out;
    for (int j = static_cast<int>(beams.size()) - 1; j >= 0; --j) {
        // After the walk both ends of a beam carry the same mark, since reaching one end reaches
        // the other. No beam is left with one end at an unmarked node, which the erasing below
        // relies on.
        if (!mark[beams[j].a] && !mark[beams[j].b]) {
            out += "nn" + std::to_string(j) + "\n";
            beams.erase(beams.begin() + j);
        }
    }
    for (int k = static_cast<int>(nodes.size()) - 1; k >= 0; --k) {
        if (!mark[k])
            eraseNode(k);
    }
    return out;
}

bool sameNode(const Node& p, const Node& q)
{
    return p.kind == q.kind && sameBits(p.mass, q.mass) && p.restPos == q.restPos && p.pos == q.pos &&
           p.vel == q.vel && p.force == q.force && sameBits(p.load, q.load);
}

// The ends are renumbered and several beams may join the same two nodes, so the lengths, set from
// the original index, are what tell such beams apart.
bool sameBeam(const Beam& p, const Beam& q)
{
    return p.a == q.a && p.b == q.b && sameBits(p.restLength, q.restLength) &&
           sameBits(p.length, q.length) && p.broken == q.broken;
}

// Small random structures: mostly free nodes, a few fixed ones, beams between
// any two nodes including a node and itself. Every field carries the element's
// original index so that a reordering would show.
void randomStructure(std::mt19937& rng, std::vector<Node>& nodes, std::vector<Beam>& beams)
{
    const int nodeCount = std::uniform_int_distribution<int>(0, 12)(rng);
    const int beamCount = nodeCount == 0 ? 0 : std::uniform_int_distribution<int>(0, 16)(rng);
    // Drawn once per structure, so some have hardly any support and lose much to the check, while
    // others keep most of their parts.
    const double fixedChance = std::uniform_real_distribution<double>(0.0, 0.4)(rng);
    nodes.clear();
    beams.clear();
    for (int k = 0; k < nodeCount; ++k) {
        Node node(Vec2(k, -k));
        const double roll = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        // With a fixedChance of 0.3, a roll below 0.15 gives Fixed, one from 0.15 up to 0.3 gives
        // DeckAnchor, and the rest are Free.
        node.kind = roll < fixedChance ? (roll < fixedChance / 2 ? Fixed : DeckAnchor) : Free;
        node.mass = k + 0.5;
        node.load = 2.0 * k;
        nodes.push_back(node);
    }
    std::uniform_int_distribution<int> end(0, nodeCount - 1);
    for (int j = 0; j < beamCount; ++j) {
        Beam beam(end(rng), 0);
        // One beam in six is deliberately tied to its own node; the random second end can also hit
        // the same node by chance.
        beam.b = std::uniform_int_distribution<int>(0, 5)(rng) == 0 ? beam.a : end(rng);
        beam.restLength = j;
        beam.length = -j;
        beams.push_back(beam);
    }
}

TEST(Prune, MatchesTheElementByElementAlgorithmOnRandomStructures)
{
    // The constant seed repeats the same structures on each run with the same standard library, so
    // a reported trial number can be reproduced.
    std::mt19937 rng(20240611);
    World world;
    for (int trial = 0; trial < 3000; ++trial) {
        randomStructure(rng, world.nodes, world.beams);
        // Copied before pruning, because both algorithms change their input and must start from
        // equal arrays.
        std::vector<Node> expectedNodes = world.nodes;
        std::vector<Beam> expectedBeams = world.beams;
        // Even trials run without the reachability check and odd ones with it, 1500 of each.
        const int reachability = trial % 2;

        const std::string expectedOut = referencePrune(expectedNodes, expectedBeams, reachability);
        const std::string out = pruneCapturing(world, reachability);

        ASSERT_EQ(out, expectedOut) << "trial " << trial;
        // The sizes are asserted first, as the loops below index world's arrays by the expected
        // counts and could otherwise read past their ends.
        ASSERT_EQ(world.nodes.size(), expectedNodes.size()) << "trial " << trial;
        ASSERT_EQ(world.beams.size(), expectedBeams.size()) << "trial " << trial;
        for (std::size_t k = 0; k < expectedNodes.size(); ++k)
            ASSERT_TRUE(sameNode(world.nodes[k], expectedNodes[k])) << "trial " << trial << " node " << k;
        for (std::size_t j = 0; j < expectedBeams.size(); ++j)
            ASSERT_TRUE(sameBeam(world.beams[j], expectedBeams[j])) << "trial " << trial << " beam " << j;
    }
}

}  // namespace
