// The roadway search: anchors chosen among the deck anchors, then a walk to the
// right along beams at the left anchor's height, on rest positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "mechanics/World.h"

namespace {

using Ends = std::vector<std::pair<int, int>>;

// The constructor takes only a position, so the kind has to be set afterwards.
Node anchorAt(const Vec2& p)
{
    Node node(p);
    node.kind = DeckAnchor;
    return node;
}

// Appends directly and not through addBeam, so a beam's index is its place in ends. The expected
// paths depend on that, since deckPath holds beam indices.
void placeBeams(World& world, const Ends& ends)
{
    for (const auto& e : ends)
        world.beams.push_back(Beam(e.first, e.second));
}

// Anchors at (0, 5) and (12, 5) as nodes 0 and 3, joints at x 4 and 8 between.
std::vector<Node> twelveUnitRoad()
{
    return {anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), anchorAt({12, 5})};
}

// Tries all 6 orders of the three beams with all 8 ways to turn their ends round, 48 worlds in
// all. The path must come out from left to right each time, whatever the list looks like.
TEST(FindDeckPath, FindsTheChainInAnyBeamOrderAndEitherEndOrder)
{
    const std::pair<int, int> chain[] = {{0, 1}, {1, 2}, {2, 3}};  // left to right
    // Must start in ascending order: next_permutation returns false after the last arrangement, so
    // the loop would miss those before a later start.
    int order[] = {0, 1, 2};
    do {
        for (int flips = 0; flips < 8; ++flips) {
            World world;
            world.nodes = twelveUnitRoad();
            std::vector<int32_t> expected(3);
            for (int j = 0; j < 3; ++j) {
                auto ends = chain[order[j]];
                // Bit j of flips turns round the j-th listed beam: 5 is binary 101 and turns the
                // first and the third.
                if (flips & (1 << j))
                    std::swap(ends.first, ends.second);
                world.beams.push_back(Beam(ends.first, ends.second));
                // Indexed by the place in the chain and holding the place in the list. With order
                // 2, 0, 1 the chain's first beam is listed second, so expected becomes {1, 2, 0}.
                expected[order[j]] = j;
            }
            EXPECT_EQ(world.findDeckPath(), 1) << order[0] << order[1] << order[2] << " flips " << flips;
            EXPECT_EQ(world.deckPath, expected) << order[0] << order[1] << order[2] << " flips " << flips;
            EXPECT_EQ(world.deckStart, 0);
            EXPECT_EQ(world.deckEnd, 3);
        }
    } while (std::next_permutation(order, order + 3));
}

TEST(FindDeckPath, TheLeftAnchorStartsWhateverItsIndex)
{
    World world;
    // The anchors have swapped indices here, so the start must be chosen by x and not by the order
    // of the nodes.
    world.nodes = {anchorAt({12, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), anchorAt({0, 5})};
    placeBeams(world, {{3, 1}, {1, 2}, {2, 0}});
    EXPECT_EQ(world.findDeckPath(), 1);
    EXPECT_EQ(world.deckStart, 3);
    EXPECT_EQ(world.deckEnd, 0);
    EXPECT_EQ(world.deckPath, (std::vector<int32_t>{0, 1, 2}));
}

TEST(FindDeckPath, WalksPassByPass)
{
    // The walk goes through the beams in index order and takes each one that leads right from
    // where it stands. Only at the end of a pass does it ask whether it stands at the right
    // anchor's x. So with a beam from 12 to 16 listed last, the pass runs on to 16 and the search
    // fails; listed first, that beam is skipped while the walk is still at 0, and the pass ends at
    // 12.
    const struct {
        std::vector<Node> nodes;
        Ends beams;
        int result;
        // Beam indices in walking order, empty whenever the search fails. An empty path with
        // result 1 is possible too: two anchors at the same x leave nothing to walk.
        std::vector<int32_t> path;
        const char* what;
    } cases[] = {
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5.5)), anchorAt({12, 5})},
         {{0, 1}, {1, 2}, {2, 3}}, 0, {}, "one joint of the chain off the deck height"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(10, 5)), anchorAt({12, 5})},
         {{0, 1}, {1, 2}}, 0, {}, "the chain stops short of the right anchor"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(6, 5)), anchorAt({12, 5})},
         {{0, 2}, {0, 1}, {2, 3}, {1, 3}}, 1, {0, 2}, "two beams from the start: the lower index (to 6) wins"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(6, 5)), anchorAt({12, 5})},
         {{0, 1}, {0, 2}, {2, 3}, {1, 3}}, 1, {0, 3}, "two beams from the start: the lower index (to 4) wins"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), anchorAt({12, 5}), Node(Vec2(16, 5))},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0, {}, "a beam past the right anchor, later in the same pass"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), anchorAt({12, 5}), Node(Vec2(16, 5))},
         {{3, 4}, {0, 1}, {1, 2}, {2, 3}}, 1, {1, 2, 3}, "a beam past the right anchor, earlier in the pass"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), anchorAt({12, 5})},
         {{2, 3}, {1, 2}, {0, 1}}, 1, {2, 1, 0}, "reverse order: one beam per pass"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(12, 5)), anchorAt({12, 7})},
         {{0, 1}, {1, 2}, {1, 3}}, 1, {0, 1}, "the right anchor's height is not compared"},
        {{Node(Vec2(0, 5)), Node(Vec2(4, 5)), Node(Vec2(8, 5)), Node(Vec2(12, 5))},
         {{0, 1}, {1, 2}, {2, 3}}, 0, {}, "no deck anchor"},
        {{anchorAt({0, 5}), Node(Vec2(4, 5)), Node(Vec2(8, 5)), Node(Vec2(12, 5))},
         {{0, 1}, {1, 2}, {2, 3}}, 0, {}, "a single deck anchor"},
        {{anchorAt({3, 5}), Node(Vec2(4, 5)), anchorAt({3, 7})},
         {{0, 1}}, 1, {}, "two anchors at the same x"},
        {{anchorAt({0, 5}), anchorAt({12, 5})}, {}, 0, {}, "no beams"},
    };
    for (const auto& c : cases) {
        World world;
        world.nodes = c.nodes;
        placeBeams(world, c.beams);
        world.deckPath = {7, 7};  // emptied first in every case
        EXPECT_EQ(world.findDeckPath(), c.result) << c.what;
        EXPECT_EQ(world.deckPath, c.path) << c.what;
    }
}

TEST(FindDeckPath, AnchorsWithTheSameXTheLowerIndexStarts)
{
    World world;
    // The plain joint at index 0 keeps the expected start from being 0 by accident. Anchor 2 is
    // not strictly further left than anchor 1, so it does not displace it and becomes the end; the
    // equal x then gives success without any beam.
    world.nodes = {Node(Vec2(1, 1)), anchorAt({3, 5}), anchorAt({3, 7})};
    EXPECT_EQ(world.findDeckPath(), 1);
    EXPECT_EQ(world.deckStart, 1);
    EXPECT_EQ(world.deckEnd, 2);
    EXPECT_TRUE(world.deckPath.empty());
}

TEST(FindDeckPath, WithThreeAnchorsTheDisplacedLeftAnchorEnds)
{
    // A road along y = 5 through joints at x 0, 4, 5, 8 and 12; three of them
    // are anchors, visited in the index order given.
    const struct {
        // Anchors are visited by index. One that is further left than the present start takes its
        // place, and the old start becomes the end; otherwise the anchor itself becomes the end.
        // For 12, 5, 0 the end is first 12 and then 5, so the road runs from 0 to 5 over the two
        // beams 0-4 and 4-5.
        std::vector<double> anchorXs;  // anchors first, in index order
        int deckStart;
        int deckEnd;
        std::size_t beams;
    } cases[] = {
        {{5, 0, 12}, 1, 2, 4},  // 12 comes after the leftmost: it ends
        {{12, 5, 0}, 2, 1, 2},  // 0 displaces 5, which ends
        {{0, 12, 5}, 0, 2, 2},  // the last anchor not further left ends
        {{0, 5, 12}, 0, 2, 4},
    };
    for (const auto& c : cases) {
        World world;
        std::vector<double> xs = {0, 4, 5, 8, 12};
        for (double x : c.anchorXs) {
            world.nodes.push_back(anchorAt({x, 5}));
            // Each anchor x has to be one of the five values above, since erasing at end() is
            // undefined. What remains in xs becomes the plain joints.
            xs.erase(std::find(xs.begin(), xs.end(), x));
        }
        for (double x : xs)
            world.nodes.push_back(Node(Vec2(x, 5)));
        // Node indices sorted by rest x, so that neighbours in byX are neighbours on the road. For
        // anchors 5, 0, 12 the nodes lie at 5, 0, 12, 4, 8 and byX becomes {1, 3, 0, 4, 2}.
        std::vector<int> byX(world.nodes.size());
        for (std::size_t k = 0; k < world.nodes.size(); ++k)
            byX[k] = static_cast<int>(k);
        std::sort(byX.begin(), byX.end(), [&](int p, int q) {
            return world.nodes[p].restPos.x < world.nodes[q].restPos.x;
        });
        // Rightmost beam first, so that each pass takes one beam and the walk
        // can stop at an anchor in the middle of the road.
        for (std::size_t i = byX.size() - 1; i-- > 0;)
            world.beams.push_back(Beam(byX[i], byX[i + 1]));

        EXPECT_EQ(world.findDeckPath(), 1) << c.anchorXs[0] << c.anchorXs[1] << c.anchorXs[2];
        EXPECT_EQ(world.deckStart, c.deckStart) << c.anchorXs[0] << c.anchorXs[1] << c.anchorXs[2];
        EXPECT_EQ(world.deckEnd, c.deckEnd) << c.anchorXs[0] << c.anchorXs[1] << c.anchorXs[2];
        // The number of beams shows where the walk stopped: 2 at x = 5, 4 at x = 12.
        EXPECT_EQ(world.deckPath.size(), c.beams) << c.anchorXs[0] << c.anchorXs[1] << c.anchorXs[2];
    }
}

TEST(FindDeckPath, UsesRestPositionsAndCountsBrokenBeams)
{
    World world;
    world.nodes = twelveUnitRoad();
    placeBeams(world, {{0, 1}, {1, 2}, {2, 3}});
    for (Node& node : world.nodes)
        node.pos = node.restPos + Vec2(0.3, -2);  // a sagged simulation
    // The middle beam is one the chain cannot do without, so the path stays complete only if a
    // broken beam still counts.
    world.beams[1].broken = 1;
    EXPECT_EQ(world.findDeckPath(), 1);
    EXPECT_EQ(world.deckPath, (std::vector<int32_t>{0, 1, 2}));
}

TEST(StartSimulationAndFindDeck, FindsTheRoadwayAmongTheBeamsLeftAfterPruning)
{
    // A floating beam listed first falls away, so the roadway's beams move
    // down to indices 0 to 2.
    World world;
    world.nodes = twelveUnitRoad();
    world.nodes.push_back(Node(Vec2(20, 20)));
    world.nodes.push_back(Node(Vec2(21, 20)));
    placeBeams(world, {{4, 5}, {0, 1}, {1, 2}, {2, 3}});
    // The search has to run after the pruning, because deckPath refers to positions in the beam
    // list. Run before it, the path would be {1, 2, 3} and its last index would lie outside the
    // three beams left.
    EXPECT_EQ(world.startSimulationAndFindDeck(), 1);
    EXPECT_EQ(world.beams.size(), 3u);
    EXPECT_EQ(world.deckPath, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_GT(world.nodes[1].mass, 0.0);  // started: the beams' masses are on the joints

    // Two anchors 12 units apart with no beam between them: starting works, but no roadway is
    // found.
    World bare;
    bare.nodes = twelveUnitRoad();
    EXPECT_EQ(bare.startSimulationAndFindDeck(), 0);
}

// The search as first written, pass after pass over every beam (quadratic when
// the roadway is listed right to left): the reference the search must match.
struct DeckResult {
    int found = 0;
    std::vector<int32_t> path;
    // -1 stands for an anchor that was not found, as long as the caller passes -1 in.
    int32_t start = -1;
    int32_t end = -1;
};

// Takes the previous start and end because the search leaves them alone when it has nothing to put
// there: without an anchor both keep their old values, with a single anchor the end does.
DeckResult literalDeckPath(const std::vector<Node>& nodes, const std::vector<Beam>& beams, int32_t start,
                           int32_t end)
{
    DeckResult r;
    r.start = start;
    r.end = end;
    // Infinity makes the first anchor the leftmost whatever its x. It also makes a search without
    // anchors fail, since no beam begins there.
    double leftX = std::numeric_limits<double>::infinity();
    double rightX = 0.0;
    double y = 0.0;
    bool haveLeft = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != DeckAnchor)
            continue;
        const Vec2& p = nodes[k].restPos;
        if (p.x < leftX) {
            // The first anchor displaces nothing, so the end is left as it was.
            if (haveLeft)
                r.end = r.start;
            // After the first anchor this is infinity, which no walk reaches; a single anchor
            // therefore never gives a roadway.
            rightX = leftX;
            r.start = static_cast<int32_t>(k);
            leftX = p.x;
            y = p.y;
            haveLeft = true;
        } else {
            r.end = static_cast<int32_t>(k);
            rightX = p.x;
        }
    }
    // Has to come before the walk, which would count a first pass without progress as a failure.
    if (leftX == rightX) {
        r.found = 1;
        return r;
    }
    double cur = leftX;
    for (;;) {
        const double passStart = cur;
        for (std::size_t j = 0; j < beams.size(); ++j) {
            const Vec2& A = nodes[beams[j].a].restPos;
            const Vec2& B = nodes[beams[j].b].restPos;
            // Heights are compared exactly, and both ends must match the left anchor's: a joint at
            // 5.5 breaks a road at 5.
            if (A.y != y || B.y != y)
                continue;
            // The strict comparison leaves out upright beams and beams from a joint to itself, so
            // each beam taken moves cur to the right and the loop must come to an end. It also
            // keeps the second test from taking the same beam again once cur has moved to B.x.
            if (A.x == cur && A.x < B.x) {
                r.path.push_back(static_cast<int32_t>(j));
                cur = B.x;
            }
            if (B.x == cur && B.x < A.x) {
                r.path.push_back(static_cast<int32_t>(j));
                cur = A.x;
            }
        }
        // Nothing moved in a whole pass: a gap, a dead end or a walk that went past the right
        // anchor. The beams gathered so far are dropped, so a failure leaves no partial path.
        if (cur == passStart) {
            r.path.clear();
            return r;
        }
        if (cur == rightX) {
            r.found = 1;
            return r;
        }
    }
}

// Random roadways on a few x and heights, so that ends meet often: chains in
// any order and direction, forks, duplicates, upright and self beams, beams
// past the right anchor, 0 and -0, zero to three anchors; and long decks
// listed right to left.
TEST(FindDeckPath, MatchesThePassByPassSearchOnRandomRoadways)
{
    // A fixed seed repeats the same number sequence on each run, so a failing trial can be found
    // again by its number.
    std::mt19937 random(20261224);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Kept across the trials, and its deckPath is not cleared here, so findDeckPath has to drop
    // the previous trial's path itself.
    World world;
    int found = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        world.nodes.clear();
        world.beams.clear();
        // One trial in 200, 20 in all, is a deck of 3000 joints. Listed right to left it yields
        // one beam per pass, so the reference makes about 9 million beam visits for each.
        const bool longDeck = trial % 200 == 0;
        const int joints = longDeck ? 3000 : 2 + below(14);
        for (int k = 0; k < joints; ++k) {
            double x = longDeck ? k : below(9);
            // The two zeros compare equal but differ in their bits, and beams ending at either
            // must still join up.
            if (x == 0 && below(4) == 0)
                x = -0.0;
            // Four joints in five lie at height 5 and the rest at 4, 5 or 6, so most trials have a
            // usable level and some beams that leave it.
            const double height = longDeck || below(5) ? 5.0 : 4.0 + below(3);
            Node joint(Vec2(x, height));
            if (longDeck ? (k == 0 || k == joints - 1) : below(5) == 0)
                joint.kind = DeckAnchor;
            world.nodes.push_back(joint);
        }
        if (longDeck) {
            for (int k = joints - 1; k-- > 0;)
                world.beams.push_back(below(2) ? Beam(k, k + 1) : Beam(k + 1, k));
        } else {
            const int beams = below(30);
            for (int j = 0; j < beams; ++j)
                world.beams.push_back(Beam(below(joints), below(joints)));
        }
        // Must match the -1 handed to the reference below, since a search with too few anchors
        // leaves these as they are.
        world.deckStart = -1;
        world.deckEnd = -1;
        const DeckResult expected = literalDeckPath(world.nodes, world.beams, -1, -1);
        EXPECT_EQ(world.findDeckPath(), expected.found) << "trial " << trial;
        EXPECT_EQ(world.deckPath, expected.path) << "trial " << trial;
        EXPECT_EQ(world.deckStart, expected.start) << "trial " << trial;
        EXPECT_EQ(world.deckEnd, expected.end) << "trial " << trial;
        // Counts only roadways with beams in them; anchors at the same x succeed without a walk
        // and prove nothing about it.
        found += expected.found && !expected.path.empty();
    }
    EXPECT_GT(found, 400) << "too few roadways found to compare the walks";
}

}  // namespace
