// Editing the truss: finding the joint or beam under the cursor, adding
// joints and beams without duplicates, removing them, clearing the player's work.
#include "mechanics/World.h"

#include "mechanics/Limits.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

const double kPickRadius = 1.0;  // world units: a joint or beam is found only when nearer than this
const double kBoxMargin = 1.0;   // world units: slack around a beam's bounding box in findBeam

// An index counts only when, taken as unsigned, it is below the count; so -1 never counts.
bool inRange(int index, std::size_t count)
{
    return static_cast<std::size_t>(static_cast<unsigned>(index)) < count;
}

// v lies in the closed interval from lo - margin to hi + margin.
bool withinMargin(double lo, double v, double hi)
{
    return lo - kBoxMargin <= v && v <= hi + kBoxMargin;
}

}  // namespace

int World::findNode(const Vec2& point) const
{
    double best = std::numeric_limits<double>::infinity();
    int found = -1;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const double d = length(point - nodes[k].restPos);
        if (d < best) {  // strict: the lowest index wins a tie
            best = d;
            found = static_cast<int>(k);
        }
    }
    return (found >= 0 && best < kPickRadius) ? found : -1;
}

int World::findBeam(const Vec2& point) const
{
    double best = std::numeric_limits<double>::infinity();
    int found = -1;
    for (std::size_t j = 0; j < beams.size(); ++j) {
        const Vec2& A = nodes[beams[j].a].restPos;
        const Vec2& B = nodes[beams[j].b].restPos;
        const bool inX = withinMargin(A.x, point.x, B.x) || withinMargin(B.x, point.x, A.x);
        const bool inY = withinMargin(A.y, point.y, B.y) || withinMargin(B.y, point.y, A.y);
        if (!inX || !inY)
            continue;
        // Distance to the infinite line; 0/0 for coincident ends, which is never kept.
        const double d = std::fabs(cross(point - A, B - A)) / length(B - A);
        if (d <= best) {  // not strict: the highest index wins a tie
            best = d;
            found = static_cast<int>(j);
        }
    }
    return (found >= 0 && best < kPickRadius) ? found : -1;
}

int World::addNode(Node node)
{
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].restPos == node.restPos)
            return static_cast<int>(k);
    }
    node.kind = Free;
    nodes.push_back(node);
    return static_cast<int>(nodes.size()) - 1;
}

int World::addBeam(int a, int b)
{
    if (!inRange(a, nodes.size()) || !inRange(b, nodes.size()))
        return -1;
    // Beams are ordered: (a, b) and (b, a) are different beams.
    for (std::size_t j = 0; j < beams.size(); ++j) {
        if (beams[j].a == a && beams[j].b == b)
            return static_cast<int>(j);
    }
    beams.push_back(Beam(a, b));
    return static_cast<int>(beams.size()) - 1;
}

void World::removeNode(int index)
{
    if (!inRange(index, nodes.size()) || nodes[index].kind != Free)
        return;
    // Drop the node's beams and shift the ends past it down by one, in one
    // pass that keeps the survivors in order.
    std::size_t kept = 0;
    for (std::size_t j = 0; j < beams.size(); ++j) {
        Beam beam = beams[j];
        if (beam.a == index || beam.b == index)
            continue;
        if (beam.a > index)
            --beam.a;
        if (beam.b > index)
            --beam.b;
        beams[kept++] = beam;
    }
    beams.resize(kept);
    nodes.erase(nodes.begin() + index);
    prune(0);
}

void World::removeBeam(int index)
{
    if (inRange(index, beams.size()))
        beams.erase(beams.begin() + index);
    prune(0);
}

void World::clearStructure()
{
    beams.clear();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].kind != Free)
            nodes[kept++] = nodes[k];
    }
    nodes.resize(kept);
    // The deck path held beam indices that no longer exist.
    deckPath.clear();
}

int World::findBeamBetween(int a, int b) const
{
    for (std::size_t j = 0; j < beams.size(); ++j) {
        if ((beams[j].a == a && beams[j].b == b) || (beams[j].a == b && beams[j].b == a))
            return static_cast<int>(j);
    }
    return -1;
}

int World::moveNode(int index, const Vec2& to)
{
    if (!inRange(index, nodes.size()) || nodes[index].kind != Free || nodes[index].restPos == to)
        return 0;
    for (const Node& n : nodes) {
        if (n.restPos == to)
            return 0;
    }
    for (const Beam& beam : beams) {
        if (beam.a != index && beam.b != index)
            continue;
        if (!beamFits(movedBeamEnd(beam, index, to), to))
            return 0;
    }
    nodes[index].restPos = to;
    return 1;
}
