// Editing the truss: picking the joint or beam under the cursor, adding without
// duplicates, removing with renumbering and pruning, clearing the player's work.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::nodeOfKind;

using Ends = std::vector<std::pair<int, int>>;

// Keeps the order of the beams and of their two ends, so comparing the result checks the
// renumbering and the direction as well as the contents.
Ends endsOf(const World& world)
{
    Ends ends;
    for (const Beam& beam : world.beams)
        ends.emplace_back(beam.a, beam.b);
    return ends;
}

std::vector<Vec2> restPositionsOf(const World& world)
{
    std::vector<Vec2> positions;
    for (const Node& node : world.nodes)
        positions.push_back(node.restPos);
    return positions;
}

// Appends without addNode, which would merge equal positions; the case with two nodes at (1, 1)
// needs both of them.
void placeFreeNodes(World& world, const std::vector<Vec2>& points)
{
    for (const Vec2& p : points)
        world.nodes.push_back(Node(p));
}

// Does without addBeam's index check, so the ends given here must be valid nodes.
void placeBeams(World& world, const Ends& ends)
{
    for (const auto& e : ends)
        world.beams.push_back(Beam(e.first, e.second));
}

TEST(FindNode, NearestWithinOneUnitLowestIndexOnTies)
{
    // The limit is exclusive: a node at a distance of exactly 1 is not found, one at 0.999 is. On
    // a tie, as at 0.5 between nodes at 0 and 1, the lower index is expected, the opposite of
    // findBeam.
    const struct {
        std::vector<Vec2> nodes;
        Vec2 point;
        int expected;
        const char* what;
    } cases[] = {
        {{{0, 0}, {1, 0}}, {0.5, 0}, 0, "tie, lower index first"},
        {{{1, 0}, {0, 0}}, {0.5, 0}, 0, "tie, the lower index wins whatever its position"},
        {{{0, 0}, {3, 0}}, {2.5, 0}, 1, "nearest wins"},
        {{{0, 0}}, {1, 0}, -1, "distance exactly 1 along x"},
        {{{0, 0}}, {0, -1}, -1, "distance exactly 1 along y"},
        {{{0, 0}}, {0, 0.999}, 0, "just within"},
        {{}, {0, 0}, -1, "no nodes"},
    };
    for (const auto& c : cases) {
        World world;
        placeFreeNodes(world, c.nodes);
        EXPECT_EQ(world.findNode(c.point), c.expected) << c.what;
    }
}

TEST(FindNode, FindsFixedNodesAndAnchorsToo)
{
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), nodeOfKind({5, 0}, DeckAnchor)};
    EXPECT_EQ(world.findNode({0.2, 0.2}), 0);
    EXPECT_EQ(world.findNode({5, 0.5}), 1);
}

TEST(FindBeam, NearestWithinOneUnitHighestIndexOnTies)
{
    // Distance to the line alone is not enough, as a point on the line beyond the end has distance
    // 0. At 0.5 past the end the beam is still found, at 1.5 it is not. For the diagonal beam the
    // point (2, 1) lies about 0.71 from the line and counts as near.
    const struct {
        std::vector<Vec2> nodes;
        Ends beams;
        Vec2 point;
        int expected;
        const char* what;
    } cases[] = {
        {{{0, 0}, {4, 0}, {0, 1}, {4, 1}}, {{0, 1}, {2, 3}}, {2, 0.5}, 1, "tie between parallel beams"},
        {{{0, 0}, {4, 0}}, {{0, 1}, {1, 0}}, {2, 0}, 1, "tie between the two orders of one beam"},
        {{{0, 0}, {4, 0}, {0, 1}, {4, 1}}, {{0, 1}, {2, 3}}, {2, 0.4}, 0, "nearest wins"},
        {{{0, 0}, {4, 0}}, {{0, 1}}, {4.5, 0}, 0, "0.5 beyond the end, on the line"},
        {{{0, 0}, {4, 0}}, {{0, 1}}, {-0.5, 0}, 0, "0.5 before the start, on the line"},
        {{{0, 0}, {4, 0}}, {{0, 1}}, {5.5, 0}, -1, "1.5 beyond the end: outside the box"},
        {{{0, 0}, {4, 0}}, {{0, 1}}, {2, 1}, -1, "distance exactly 1"},
        {{{0, 0}, {4, 0}}, {{0, 1}}, {2, -0.99}, 0, "just within, below"},
        {{{0, 0}, {3, 3}}, {{0, 1}}, {2, 1}, 0, "diagonal beam"},
        {{{1, 1}, {1, 1}}, {{0, 1}}, {1, 1}, -1, "coincident ends are never found"},
        {{{1, 1}}, {{0, 0}}, {1, 1}, -1, "a beam to itself is never found"},
        {{{0, 0}, {4, 0}, {2, 0}}, {{0, 1}, {2, 2}}, {2, 0}, 0, "a beam to itself does not hide another"},
        {{}, {}, {0, 0}, -1, "no beams"},
    };
    for (const auto& c : cases) {
        World world;
        placeFreeNodes(world, c.nodes);
        placeBeams(world, c.beams);
        EXPECT_EQ(world.findBeam(c.point), c.expected) << c.what;
    }
}

TEST(AddNode, ReturnsTheEqualNodeAndKeepsItsKind)
{
    World world;
    world.nodes = {nodeOfKind({2, 3}, Fixed)};
    // Equality is judged by position: the existing index comes back, and the fixed node is neither
    // doubled nor turned into a free one.
    EXPECT_EQ(world.addNode(Node(Vec2(2, 3))), 0);
    ASSERT_EQ(world.nodes.size(), 1u);
    EXPECT_EQ(world.nodes[0].kind, Fixed);
}

TEST(AddNode, AppendsANewNodeAsFree)
{
    World world;
    world.nodes = {nodeOfKind({2, 3}, Fixed)};
    // The kind passed in is ignored, so a node added this way cannot become an anchor.
    EXPECT_EQ(world.addNode(nodeOfKind({2, 4}, DeckAnchor)), 1);
    ASSERT_EQ(world.nodes.size(), 2u);
    EXPECT_EQ(world.nodes[1].kind, Free);
    EXPECT_EQ(world.nodes[1].restPos, Vec2(2, 4));
}

TEST(AddBeam, OrderedEndsWithoutDuplicates)
{
    World world;
    placeFreeNodes(world, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    // The return value is the beam's index, whether it is new or was there already; asking for 2,
    // 5 a second time gives 1 again and adds nothing.
    EXPECT_EQ(world.addBeam(5, 2), 0);
    EXPECT_EQ(world.addBeam(2, 5), 1);  // the other order is another beam
    EXPECT_EQ(world.addBeam(2, 5), 1);
    EXPECT_EQ(world.addBeam(3, 3), 2);  // a click without a drag
    EXPECT_EQ(endsOf(world), (Ends{{5, 2}, {2, 5}, {3, 3}}));
}

TEST(AddBeam, RefusesIndicesOutsideTheNodes)
{
    World world;
    placeFreeNodes(world, {{0, 0}, {1, 0}, {2, 0}});
    // One past the last node, the smallest index that is too large.
    const int n = static_cast<int>(world.nodes.size());
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    const std::pair<int, int> bad[] = {{-1, 0}, {0, -1}, {0, n}, {n, 0}, {-2147483647 - 1, 1}};
    for (const auto& ends : bad)
        EXPECT_EQ(world.addBeam(ends.first, ends.second), -1) << ends.first << ", " << ends.second;
    EXPECT_TRUE(world.beams.empty());
}

TEST(RemoveNode, ErasesItsBeamsAndRenumbersTheRest)
{
    World world;
    placeFreeNodes(world, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    placeBeams(world, {{0, 1}, {1, 2}, {2, 3}, {0, 3}});
    // Beams 0-1 and 1-2 go with the node, and indices above 1 move down by one: 2-3 becomes 1-2
    // and 0-3 becomes 0-2. No node here is fixed, yet the others stay, as each still holds a beam.
    world.removeNode(1);
    EXPECT_EQ(endsOf(world), (Ends{{1, 2}, {0, 2}}));
    EXPECT_EQ(restPositionsOf(world), (std::vector<Vec2>{{0, 0}, {1, 1}, {0, 1}}));
}

TEST(RemoveNode, PrunesTheJointsItLeavesUnheld)
{
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0)), Node(Vec2(2, 0))};
    placeBeams(world, {{0, 1}, {1, 2}});
    // Both beams go, which leaves the joint at (2, 0) without any, so it is removed too. The fixed
    // node stays although it holds no beam either.
    world.removeNode(1);
    EXPECT_EQ(restPositionsOf(world), (std::vector<Vec2>{{0, 0}}));
    EXPECT_TRUE(world.beams.empty());
}

TEST(RemoveNode, IgnoresFixedNodesAnchorsAndBadIndicesWithoutPruning)
{
    World world;
    // Node 2 holds no beam: any pruning would remove it.
    world.nodes = {nodeOfKind({0, 0}, Fixed), nodeOfKind({1, 0}, DeckAnchor), Node(Vec2(2, 0))};
    placeBeams(world, {{0, 1}});
    // A fixed node, an anchor, an index below the range and one just past it. In each case the
    // call must return before any pruning, or node 2 would be lost.
    for (int index : {0, 1, -1, 3}) {
        world.removeNode(index);
        EXPECT_EQ(world.nodes.size(), 3u) << index;
        EXPECT_EQ(endsOf(world), (Ends{{0, 1}})) << index;
    }
}

TEST(RemoveBeam, ErasesThenPrunesEvenForABadIndex)
{
    World world;
    world.nodes = {nodeOfKind({0, 0}, Fixed), Node(Vec2(1, 0)), Node(Vec2(2, 0)), Node(Vec2(5, 5))};
    placeBeams(world, {{0, 1}, {1, 2}});

    // Unlike removeNode, this prunes even when the index is bad. Node 3 is the last one, so its
    // removal renumbers no beam.
    world.removeBeam(7);  // nothing to erase, but node 3 holds no beam
    EXPECT_EQ(world.nodes.size(), 3u);
    EXPECT_EQ(endsOf(world), (Ends{{0, 1}, {1, 2}}));

    world.removeBeam(1);  // node 2 is left unheld
    EXPECT_EQ(restPositionsOf(world), (std::vector<Vec2>{{0, 0}, {1, 0}}));
    EXPECT_EQ(endsOf(world), (Ends{{0, 1}}));
}

TEST(ClearStructure, KeepsExactlyTheFixedNodesAndAnchors)
{
    World world;
    // The kept nodes are spread between free ones, at indices 1, 3 and 4, so the test also shows
    // that they close up to 0, 1 and 2 in their old order.
    world.nodes = {Node(Vec2(1, 0)), nodeOfKind({0, 5}, DeckAnchor), Node(Vec2(2, 0)),
                   nodeOfKind({6, 0}, Fixed), nodeOfKind({12, 5}, DeckAnchor), Node(Vec2(3, 0))};
    placeBeams(world, {{0, 1}, {1, 2}, {2, 3}, {4, 5}});
    // The path holds beam indices and would point at nothing once the beams are gone, so it has to
    // be emptied with them.
    world.deckPath = {0, 1};
    // Made the same way as the free joints, but held in a list of their own that clearing must not
    // touch.
    world.terrain = {Node(Vec2(-10, 0)), Node(Vec2(20, 0))};

    world.clearStructure();

    ASSERT_EQ(world.nodes.size(), 3u);
    EXPECT_EQ(restPositionsOf(world), (std::vector<Vec2>{{0, 5}, {6, 0}, {12, 5}}));
    EXPECT_EQ(world.nodes[0].kind, DeckAnchor);
    EXPECT_EQ(world.nodes[1].kind, Fixed);
    EXPECT_EQ(world.nodes[2].kind, DeckAnchor);
    EXPECT_TRUE(world.beams.empty());
    EXPECT_TRUE(world.deckPath.empty());
    EXPECT_EQ(world.terrain.size(), 2u);
}

}  // namespace
