// The roadway: a chain of horizontal beams at the left deck anchor's height,
// from the left deck anchor to the right one, found on rest positions.
#include "mechanics/World.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// The deck anchors: the leftmost becomes start; the one it displaced, or a
// later one not further left, becomes end. leftX and y are the start's, rightX
// the end's x (plus infinity with a single anchor).
struct Anchors {
    double leftX = std::numeric_limits<double>::infinity();
    double rightX = 0.0;
    double y = 0.0;
};

Anchors chooseAnchors(const std::vector<Node>& nodes, int32_t& deckStart, int32_t& deckEnd)
{
    Anchors a;
    bool haveLeft = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != DeckAnchor)
            continue;
        const Vec2& p = nodes[k].restPos;
        if (p.x < a.leftX) {
            if (haveLeft)
                deckEnd = deckStart;
            a.rightX = a.leftX;  // plus infinity at the first anchor
            deckStart = static_cast<int32_t>(k);
            a.leftX = p.x;
            a.y = p.y;
            haveLeft = true;
        } else {
            deckEnd = static_cast<int32_t>(k);
            a.rightX = p.x;
        }
    }
    return a;
}

// A beam the walk may take, at the roadway's height and not upright.
struct Step {
    int32_t beam;  // index in beams
    double right;  // x of its right end
};

// The beams the walk may take, grouped by the x of their left end, each group
// in index order: group g's steps are steps[groupFirst[g]..groupFirst[g + 1]).
struct StepGroups {
    std::unordered_map<double, int32_t> groupOf;  // left x -> group; 0 and -0 alike
    std::vector<int32_t> groupFirst;
    std::vector<Step> steps;
};

StepGroups groupSteps(const std::vector<Node>& nodes, const std::vector<Beam>& beams, double y)
{
    StepGroups g;
    std::vector<int32_t> stepGroup;  // per considered beam, in index order
    std::vector<Step> considered;
    for (std::size_t j = 0; j < beams.size(); ++j) {
        const Vec2& A = nodes[beams[j].a].restPos;
        const Vec2& B = nodes[beams[j].b].restPos;
        if (A.y != y || B.y != y)
            continue;
        double left;
        double right;
        if (A.x < B.x) {
            left = A.x;
            right = B.x;
        } else if (B.x < A.x) {
            left = B.x;
            right = A.x;
        } else {
            continue;  // upright, or not a number: never taken
        }
        const auto inserted = g.groupOf.emplace(left, static_cast<int32_t>(g.groupFirst.size()));
        if (inserted.second)
            g.groupFirst.push_back(0);
        ++g.groupFirst[inserted.first->second];
        stepGroup.push_back(inserted.first->second);
        considered.push_back({static_cast<int32_t>(j), right});
    }
    // Counts to starts, then the steps into their groups, keeping index order.
    int32_t start = 0;
    for (int32_t& first : g.groupFirst) {
        const int32_t count = first;
        first = start;
        start += count;
    }
    g.groupFirst.push_back(start);
    std::vector<int32_t> fill(g.groupFirst.begin(), g.groupFirst.end() - 1);
    g.steps.resize(considered.size());
    for (std::size_t k = 0; k < considered.size(); ++k)
        g.steps[fill[stepGroup[k]]++] = considered[k];
    return g;
}

// The first step of the group at x whose beam the pass has not passed yet
// (index at or after place); null when there is none.
const Step* nextStep(const StepGroups& g, double x, std::size_t place)
{
    const auto group = g.groupOf.find(x);
    if (group == g.groupOf.end())
        return nullptr;
    for (int32_t k = g.groupFirst[group->second]; k < g.groupFirst[group->second + 1]; ++k) {
        if (static_cast<std::size_t>(g.steps[k].beam) >= place)
            return &g.steps[k];
    }
    return nullptr;
}

}  // namespace

namespace {

// The walk of findDeckPath into path; with keepPartial, a walk that does not
// reach the right anchor keeps the beams it took.
int walkDeck(const std::vector<Node>& nodes, const std::vector<Beam>& beams, int32_t& deckStart,
             int32_t& deckEnd, std::vector<int32_t>& deckPath, bool keepPartial)
{
    deckPath.clear();
    const Anchors anchors = chooseAnchors(nodes, deckStart, deckEnd);
    if (anchors.leftX == anchors.rightX)
        return 1;  // two anchors at the same x: nothing to span

    // Walk right along beams at the left anchor's height, one pass over the
    // beams after another, until a pass ends at the right anchor's x. In a
    // pass the beams are visited in index order, and a beam whose left end
    // (the end with the smaller x) lies at the x reached is appended, the walk
    // going on from its right end. The passes are followed exactly, but each
    // step looks the next beam up instead of visiting every beam: the beams
    // are grouped by the x of their left end, in index order, and from the x
    // reached at a place in the pass the next beam is the first of that x's
    // group at or after that place. The walk never goes left, so it stands at
    // one x only once: a group is looked through at most twice (once where the
    // walk reached its x, once more at the start of the next pass), and the
    // search is linear in the beams.
    const StepGroups groups = groupSteps(nodes, beams, anchors.y);
    double cur = anchors.leftX;
    std::size_t place = 0;  // index of the beam the current pass visits next
    bool tookInPass = false;
    for (;;) {
        if (const Step* next = nextStep(groups, cur, place)) {
            deckPath.push_back(next->beam);
            cur = next->right;
            place = static_cast<std::size_t>(next->beam) + 1;
            tookInPass = true;
            continue;
        }
        // The pass has visited its last beam.
        if (!tookInPass) {
            if (!keepPartial)
                deckPath.clear();
            return 0;
        }
        if (cur == anchors.rightX)
            return 1;
        place = 0;
        tookInPass = false;
    }
}

}  // namespace

int World::findDeckPath()
{
    return walkDeck(nodes, beams, deckStart, deckEnd, deckPath, false);
}

int roadwaySoFar(const World& world, std::vector<int32_t>& path)
{
    int32_t start = -1;
    int32_t end = -1;
    return walkDeck(world.nodes, world.beams, start, end, path, true);
}
