// The roadway: a chain of horizontal beams at the left deck anchor's height,
// from the left deck anchor to the right one, found on rest positions.
#include "mechanics/World.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

// A beam the walk may take, at the roadway's height and not upright: its
// index and the x of its left end (the end with the smaller x).
struct Step {
    double left;
    int32_t beam;
};

// Orders steps by the x of their left end, 0 and -0 alike, and those at one
// x by index.
bool stepBefore(const Step& p, const Step& q)
{
    if (p.left < q.left)
        return true;
    if (q.left < p.left)
        return false;
    return p.beam < q.beam;
}

// The left and right x of beam's ends when it lies at height y and is not
// upright (nor at a position that is not a number); false otherwise.
bool stepEnds(const std::vector<Node>& nodes, const Beam& beam, double y, double& left,
              double& right)
{
    const Vec2& A = nodes[beam.a].restPos;
    const Vec2& B = nodes[beam.b].restPos;
    if (A.y != y || B.y != y)
        return false;
    if (A.x < B.x) {
        left = A.x;
        right = B.x;
    } else if (B.x < A.x) {
        left = B.x;
        right = A.x;
    } else {
        return false;  // upright, or not a number: never taken
    }
    return true;
}

// The beams the walk may take, ordered by stepBefore. They are counted first
// so that the list takes no more room than they need.
std::vector<Step> sortedSteps(const std::vector<Node>& nodes, const std::vector<Beam>& beams,
                              double y)
{
    std::size_t count = 0;
    double left;
    double right;
    for (const Beam& beam : beams)
        count += stepEnds(nodes, beam, y, left, right) ? 1 : 0;
    std::vector<Step> steps;
    steps.reserve(count);
    for (std::size_t j = 0; j < beams.size() && steps.size() < count; ++j) {
        if (stepEnds(nodes, beams[j], y, left, right))
            steps.push_back({left, static_cast<int32_t>(j)});
    }
    std::sort(steps.begin(), steps.end(), stepBefore);  // in place: no room on top
    return steps;
}

// The first step whose left end lies at x and whose beam the pass has not
// passed yet (index at or after place); null when there is none. at is the
// first step whose left end is not left of the x of the last look-up: the
// walk never goes left, so it only ever moves on (by a galloping search from
// where it stands), and the steps at x are looked through from there.
const Step* nextStep(const std::vector<Step>& steps, double x, std::size_t place, std::size_t& at)
{
    const std::size_t count = steps.size();
    if (at < count && steps[at].left < x) {
        std::size_t below = at;  // a step left of x
        std::size_t jump = 1;
        std::size_t probe = at + 1;
        while (probe < count && steps[probe].left < x) {
            below = probe;
            jump *= 2;
            probe = below + jump;
        }
        const auto first = steps.begin() + static_cast<std::ptrdiff_t>(below + 1);
        const auto last = steps.begin() + static_cast<std::ptrdiff_t>(probe < count ? probe : count);
        at = static_cast<std::size_t>(
            std::partition_point(first, last, [x](const Step& s) { return s.left < x; }) - steps.begin());
    }
    for (std::size_t k = at; k < count && steps[k].left == x; ++k) {
        if (static_cast<std::size_t>(steps[k].beam) >= place)
            return &steps[k];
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
    // step looks the next beam up instead of visiting every beam: from the x
    // reached at a place in the pass, the next beam is the first one with its
    // left end at that x and an index at or after that place, found in the
    // steps ordered by left x and index.
    const std::vector<Step> steps = sortedSteps(nodes, beams, anchors.y);
    double cur = anchors.leftX;
    std::size_t place = 0;  // index of the beam the current pass visits next
    std::size_t at = 0;     // see nextStep
    bool tookInPass = false;
    for (;;) {
        if (const Step* next = nextStep(steps, cur, place, at)) {
            deckPath.push_back(next->beam);
            double left;
            stepEnds(nodes, beams[next->beam], anchors.y, left, cur);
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
