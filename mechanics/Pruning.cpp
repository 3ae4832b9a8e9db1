// Pruning: removes free joints that no beam holds and, at simulation start,
// everything that is not connected through beams to a fixed joint.
//
// Erasing is done by compaction: each pass decides which elements stay, moves
// the survivors down in order and renumbers the beam ends through a table from
// old to new node index. That gives the same arrays as erasing one element at
// a time from the last to the first, in time about linear in nodes plus
// beams; a pass that erases nothing changes nothing.
#include "mechanics/World.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps the nodes whose flag is set, in order, and returns the table from old
// index to new index (-1 for an erased node).
std::vector<int32_t> compactNodes(std::vector<Node>& nodes, const std::vector<uint8_t>& keep)
{
    std::vector<int32_t> newIndex(nodes.size(), -1);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!keep[k])
            continue;
        newIndex[k] = static_cast<int32_t>(kept);
        if (kept != k)
            nodes[kept] = nodes[k];
        ++kept;
    }
    nodes.resize(kept);
    return newIndex;
}

void renumberEnds(std::vector<Beam>& beams, const std::vector<int32_t>& newIndex)
{
    for (Beam& beam : beams) {
        beam.a = newIndex[beam.a];
        beam.b = newIndex[beam.b];
    }
}

// Fixed joints and anchors are always kept and are where the search starts.
std::vector<uint8_t> markNonFree(const std::vector<Node>& nodes)
{
    std::vector<uint8_t> mark(nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k)
        mark[k] = nodes[k].kind != Free ? 1 : 0;
    return mark;
}

bool allMarked(const std::vector<uint8_t>& mark)
{
    for (uint8_t m : mark)
        if (!m)
            return false;
    return true;
}

// Erases the free nodes that are no end of a beam between two different nodes,
// with the beams from such a node to itself.
void dropUnheldNodes(std::vector<Node>& nodes, std::vector<Beam>& beams)
{
    std::vector<uint8_t> mark = markNonFree(nodes);
    for (const Beam& beam : beams) {
        if (beam.a != beam.b) {
            mark[beam.a] = 1;
            mark[beam.b] = 1;
        }
    }
    if (allMarked(mark))
        return;  // every node stays, and with it every beam
    std::size_t kept = 0;
    for (std::size_t j = 0; j < beams.size(); ++j) {
        const Beam& beam = beams[j];
        if (beam.a == beam.b && !mark[beam.a])
            continue;
        beams[kept++] = beam;
    }
    beams.resize(kept);
    renumberEnds(beams, compactNodes(nodes, mark));
}

// The root of node k's set, halving the path on the way (each node visited
// is pointed at its grandparent).
int32_t findRoot(std::vector<int32_t>& parent, int32_t k)
{
    while (parent[k] != k) {
        parent[k] = parent[parent[k]];
        k = parent[k];
    }
    return k;
}

// Marks every node connected through beams to a node that is not free. The
// nodes joined by beams are gathered into sets (union by the lower root, so
// the search is about linear and needs one index a node); a set with a node
// that is not free is marked whole.
std::vector<uint8_t> markReachable(const std::vector<Node>& nodes, const std::vector<Beam>& beams)
{
    const std::size_t count = nodes.size();
    std::vector<int32_t> parent(count);
    for (std::size_t k = 0; k < count; ++k)
        parent[k] = static_cast<int32_t>(k);
    for (const Beam& beam : beams) {
        if (beam.a == beam.b)
            continue;  // a beam to itself connects nothing
        const int32_t p = findRoot(parent, beam.a);
        const int32_t q = findRoot(parent, beam.b);
        if (p < q)
            parent[q] = p;
        else if (q < p)
            parent[p] = q;
    }
    std::vector<uint8_t> mark = markNonFree(nodes);
    std::vector<uint8_t> rootHeld(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        if (mark[k])
            rootHeld[findRoot(parent, static_cast<int32_t>(k))] = 1;
    }
    for (std::size_t k = 0; k < count; ++k)
        mark[k] = rootHeld[findRoot(parent, static_cast<int32_t>(k))];
    return mark;
}

// Erases the beams whose two ends are unmarked and reports each on standard
// output as "nn<index>", highest index first, with the index as it was before
// any of them was erased.
void dropUnreachableBeams(std::vector<Beam>& beams, const std::vector<uint8_t>& mark)
{
    std::string report;
    for (std::size_t j = beams.size(); j-- > 0;) {
        if (!mark[beams[j].a] && !mark[beams[j].b]) {
            report += "nn";
            report += std::to_string(j);
            report += '\n';
        }
    }
    if (report.empty())
        return;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < beams.size(); ++j) {
        const Beam& beam = beams[j];
        if (!mark[beam.a] && !mark[beam.b])
            continue;
        beams[kept++] = beam;
    }
    beams.resize(kept);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void World::prune(int reachability)
{
    dropUnheldNodes(nodes, beams);
    if (reachability <= 0)
        return;
    const std::vector<uint8_t> mark = markReachable(nodes, beams);
    if (allMarked(mark))
        return;  // everything is held
    dropUnreachableBeams(beams, mark);
    renumberEnds(beams, compactNodes(nodes, mark));
}
