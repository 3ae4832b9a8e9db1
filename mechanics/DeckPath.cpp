// The roadway: a chain of horizontal beams at the left deck anchor's height,
// from the left deck anchor to the right one, found on rest positions.
#include "mechanics/World.h"

#include <cstddef>
#include <limits>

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
    // beams after another, until the right anchor's x is reached.
    double cur = leftX;
    for (;;) {
        const double passStart = cur;
        for (std::size_t j = 0; j < beams.size(); ++j) {
            const Vec2& A = nodes[beams[j].a].restPos;
            const Vec2& B = nodes[beams[j].b].restPos;
            if (A.y != y || B.y != y)
                continue;
            if (A.x == cur && A.x < B.x) {
                deckPath.push_back(static_cast<int32_t>(j));
                cur = B.x;
            }
            if (B.x == cur && B.x < A.x) {
                deckPath.push_back(static_cast<int32_t>(j));
                cur = A.x;
            }
        }
        if (cur == passStart) {
            deckPath.clear();
            return 0;
        }
        if (cur == rightX)
            return 1;
    }
}
