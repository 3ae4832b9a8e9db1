// The roadway: a chain of horizontal beams at the left deck anchor's height,
// from the left deck anchor to the right one, found on rest positions.
#include "mechanics/World.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

int World::findDeckPath()
{
    const double infinity = std::numeric_limits<double>::infinity();
    deckPath.clear();

    // Choose the anchors: the leftmost becomes deckStart; the one it displaced,
    // or a later one not further left, becomes deckEnd.
    double leftX = infinity;
    double rightX = 0.0;
    double y = 0.0;
    bool haveLeft = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != DeckAnchor)
            continue;
        const Vec2& p = nodes[k].restPos;
        if (p.x < leftX) {
            if (haveLeft)
                deckEnd = deckStart;
            rightX = leftX;  // plus infinity at the first anchor
            deckStart = static_cast<int32_t>(k);
            leftX = p.x;
            y = p.y;
            haveLeft = true;
        } else {
            deckEnd = static_cast<int32_t>(k);
            rightX = p.x;
        }
    }
    if (leftX == rightX)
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
    struct Step {
        int32_t beam;  // index in beams
        double right;  // x of its right end
    };
    std::unordered_map<double, int32_t> groupOf;  // left x -> group; 0 and -0 alike
    std::vector<int32_t> groupFirst;              // a group's steps are steps[groupFirst[g]..groupFirst[g + 1])
    std::vector<int32_t> stepGroup;               // per considered beam, in index order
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
        const auto inserted = groupOf.emplace(left, static_cast<int32_t>(groupFirst.size()));
        if (inserted.second)
            groupFirst.push_back(0);
        ++groupFirst[inserted.first->second];
        stepGroup.push_back(inserted.first->second);
        considered.push_back({static_cast<int32_t>(j), right});
    }
    // Counts to starts, then the steps into their groups, keeping index order.
    int32_t start = 0;
    for (int32_t& first : groupFirst) {
        const int32_t count = first;
        first = start;
        start += count;
    }
    groupFirst.push_back(start);
    std::vector<int32_t> fill(groupFirst.begin(), groupFirst.end() - 1);
    std::vector<Step> steps(considered.size());
    for (std::size_t k = 0; k < considered.size(); ++k)
        steps[fill[stepGroup[k]]++] = considered[k];

    double cur = leftX;
    std::size_t place = 0;  // index of the beam the current pass visits next
    bool tookInPass = false;
    for (;;) {
        const Step* next = nullptr;
        const auto group = groupOf.find(cur);
        if (group != groupOf.end()) {
            for (int32_t k = groupFirst[group->second]; k < groupFirst[group->second + 1]; ++k) {
                if (static_cast<std::size_t>(steps[k].beam) >= place) {
                    next = &steps[k];
                    break;
                }
            }
        }
        if (next) {
            deckPath.push_back(next->beam);
            cur = next->right;
            place = static_cast<std::size_t>(next->beam) + 1;
            tookInPass = true;
            continue;
        }
        // The pass has visited its last beam.
        if (!tookInPass) {
            deckPath.clear();
            return 0;
        }
        if (cur == rightX)
            return 1;
        place = 0;
        tookInPass = false;
    }
}
