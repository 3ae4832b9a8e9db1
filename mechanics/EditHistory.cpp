// Undo and redo: actions stored as the differing middle of each list.
#include "mechanics/EditHistory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Records compare by their bits, so that -0 and 0 (which a file writes
// differently) count as different.
bool sameRecord(const JointRecord& p, const JointRecord& q)
{
    return std::memcmp(&p.x, &q.x, sizeof p.x) == 0 && std::memcmp(&p.y, &q.y, sizeof p.y) == 0 &&
           p.kind == q.kind;
}

bool sameRecord(const BeamRecord& p, const BeamRecord& q)
{
    return p.a == q.a && p.b == q.b;
}

JointRecord recordOf(const Node& n)
{
    JointRecord r;
    r.x = n.restPos.x;
    r.y = n.restPos.y;
    r.kind = n.kind;
    return r;
}

BeamRecord recordOf(const Beam& b)
{
    BeamRecord r;
    r.a = b.a;
    r.b = b.b;
    return r;
}

Node nodeOf(const JointRecord& r)
{
    Node n(Vec2(r.x, r.y));
    n.kind = r.kind;
    return n;
}

Beam beamOf(const BeamRecord& r)
{
    return Beam(r.a, r.b);
}

// 64-bit FNV-1a.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k) {
            h ^= p[k];
            h *= 1099511628211ull;
        }
    }
};

// Lengths of the longest common prefix and, in what remains, suffix.
template <typename R>
void commonEnds(const std::vector<R>& p, const std::vector<R>& q, std::size_t* prefix,
                std::size_t* suffix)
{
    const std::size_t shorter = std::min(p.size(), q.size());
    std::size_t front = 0;
    while (front < shorter && sameRecord(p[front], q[front]))
        ++front;
    std::size_t back = 0;
    while (back < shorter - front && sameRecord(p[p.size() - 1 - back], q[q.size() - 1 - back]))
        ++back;
    *prefix = front;
    *suffix = back;
}

template <typename R>
std::vector<R> middle(const std::vector<R>& list, std::size_t prefix, std::size_t suffix)
{
    return std::vector<R>(list.begin() + prefix, list.end() - suffix);
}

// Replaces the middle of a World list (prefix and suffix kept as they are).
template <typename T, typename R, typename Make>
void replaceMiddle(std::vector<T>& list, std::size_t prefix, std::size_t suffix,
                   const std::vector<R>& newMiddle, Make make)
{
    std::vector<T> rebuilt;
    rebuilt.reserve(prefix + newMiddle.size() + suffix);
    rebuilt.insert(rebuilt.end(), list.begin(), list.begin() + prefix);
    for (const R& r : newMiddle)
        rebuilt.push_back(make(r));
    rebuilt.insert(rebuilt.end(), list.end() - suffix, list.end());
    list.swap(rebuilt);
}

// Moves the world from one side of the action to the other.
bool apply(World& world, const EditAction& a, bool forward)
{
    const std::vector<JointRecord>& jointsFrom = forward ? a.jointsBefore : a.jointsAfter;
    const std::vector<JointRecord>& jointsTo = forward ? a.jointsAfter : a.jointsBefore;
    const std::vector<BeamRecord>& beamsFrom = forward ? a.beamsBefore : a.beamsAfter;
    const std::vector<BeamRecord>& beamsTo = forward ? a.beamsAfter : a.beamsBefore;
    const std::vector<JointRecord>& terrainFrom = forward ? a.terrainBefore : a.terrainAfter;
    const std::vector<JointRecord>& terrainTo = forward ? a.terrainAfter : a.terrainBefore;
    if (a.unrecorded || structureHash(world) != (forward ? a.hashBefore : a.hashAfter))
        return false;
    if (a.jointPrefix + a.jointSuffix + jointsFrom.size() != world.nodes.size() ||
        a.beamPrefix + a.beamSuffix + beamsFrom.size() != world.beams.size() ||
        a.terrainPrefix + a.terrainSuffix + terrainFrom.size() != world.terrain.size())
        return false;
    replaceMiddle(world.nodes, a.jointPrefix, a.jointSuffix, jointsTo, nodeOf);
    replaceMiddle(world.beams, a.beamPrefix, a.beamSuffix, beamsTo, beamOf);
    replaceMiddle(world.terrain, a.terrainPrefix, a.terrainSuffix, terrainTo,
                  nodeOf);
    // The roadway list held beam indices of the other structure.
    world.deckPath.clear();
    return true;
}

}  // namespace

std::size_t EditAction::bytes() const
{
    return sizeof(EditAction) +
           (jointsBefore.size() + jointsAfter.size() + terrainBefore.size() + terrainAfter.size()) *
               sizeof(JointRecord) +
           (beamsBefore.size() + beamsAfter.size()) * sizeof(BeamRecord);
}

StructureState captureStructure(const World& world)
{
    StructureState s;
    s.joints.reserve(world.nodes.size());
    for (const Node& n : world.nodes)
        s.joints.push_back(recordOf(n));
    s.beams.reserve(world.beams.size());
    for (const Beam& b : world.beams)
        s.beams.push_back(recordOf(b));
    s.terrain.reserve(world.terrain.size());
    for (const Node& t : world.terrain)
        s.terrain.push_back(recordOf(t));
    return s;
}

uint64_t structureHash(const StructureState& s)
{
    Fingerprint f;
    const uint64_t counts[3] = {s.joints.size(), s.beams.size(), s.terrain.size()};
    f.add(counts, sizeof counts);
    for (const std::vector<JointRecord>* list : {&s.joints, &s.terrain}) {
        for (const JointRecord& r : *list) {
            f.add(&r.x, sizeof r.x);
            f.add(&r.y, sizeof r.y);
            f.add(&r.kind, sizeof r.kind);
        }
    }
    for (const BeamRecord& r : s.beams) {
        f.add(&r.a, sizeof r.a);
        f.add(&r.b, sizeof r.b);
    }
    return f.h;
}

uint64_t structureHash(const World& world)
{
    // The same bytes in the same order as structureHash of the capture.
    Fingerprint f;
    const uint64_t counts[3] = {world.nodes.size(), world.beams.size(), world.terrain.size()};
    f.add(counts, sizeof counts);
    for (const std::vector<Node>* list : {&world.nodes, &world.terrain}) {
        for (const Node& n : *list) {
            const JointRecord r = recordOf(n);
            f.add(&r.x, sizeof r.x);
            f.add(&r.y, sizeof r.y);
            f.add(&r.kind, sizeof r.kind);
        }
    }
    for (const Beam& b : world.beams) {
        const BeamRecord r = recordOf(b);
        f.add(&r.a, sizeof r.a);
        f.add(&r.b, sizeof r.b);
    }
    return f.h;
}

void EditHistory::begin(const World& world)
{
    if (pending)
        return;  // the change joins the one still pending
    pending = true;
    beforeLost = false;
    // Without the memory to take the structure, the change goes ahead and
    // becomes one that cannot be undone.
    try {
        before = captureStructure(world);
    } catch (const std::bad_alloc&) {
        before = StructureState();
        beforeLost = true;
    }
}

bool EditHistory::commit(const World& world)
{
    lostChange = nullptr;
    if (!pending)
        return false;
    pending = false;
    bool recorded = false;
    try {
        recorded = record(world);
    } catch (const std::bad_alloc&) {
        recorded = keepUnrecorded(world, "out of memory");
    }
    beforeLost = false;
    before = StructureState();
    return recorded;
}

bool EditHistory::keepUnrecorded(const World& world, const char* why)
{
    // Only a change the history could have undone can be lost: without a
    // capture the fingerprint says whether anything changed.
    const uint64_t hashAfter = structureHash(world);
    if (!beforeLost && structureHash(before) == hashAfter)
        return false;
    EditAction wall;
    wall.unrecorded = true;
    wall.hashBefore = beforeLost ? 0 : structureHash(before);
    wall.hashAfter = hashAfter;
    for (const EditAction& r : redoList)
        storedBytes -= r.bytes();
    redoList.clear();
    lostChange = why;
    // The older actions stay: pushing the wall needs no more than its own
    // few bytes, and when even those are not there, the newest action is
    // given up for it.
    try {
        undoList.push_back(wall);
    } catch (const std::bad_alloc&) {
        if (undoList.empty())
            return false;
        storedBytes -= undoList.back().bytes();
        undoList.back() = wall;
    }
    storedBytes += wall.bytes();
    return true;
}

bool EditHistory::record(const World& world)
{
    if (beforeLost)
        return keepUnrecorded(world, "out of memory");
    StructureState after = captureStructure(world);
    EditAction a;
    commonEnds(before.joints, after.joints, &a.jointPrefix, &a.jointSuffix);
    commonEnds(before.beams, after.beams, &a.beamPrefix, &a.beamSuffix);
    commonEnds(before.terrain, after.terrain, &a.terrainPrefix, &a.terrainSuffix);
    const bool changed = before.joints.size() != after.joints.size() ||
                         before.beams.size() != after.beams.size() ||
                         before.terrain.size() != after.terrain.size() ||
                         a.jointPrefix != after.joints.size() || a.beamPrefix != after.beams.size() ||
                         a.terrainPrefix != after.terrain.size();
    if (!changed)
        return false;
    a.jointsBefore = middle(before.joints, a.jointPrefix, a.jointSuffix);
    a.jointsAfter = middle(after.joints, a.jointPrefix, a.jointSuffix);
    a.beamsBefore = middle(before.beams, a.beamPrefix, a.beamSuffix);
    a.beamsAfter = middle(after.beams, a.beamPrefix, a.beamSuffix);
    a.terrainBefore = middle(before.terrain, a.terrainPrefix, a.terrainSuffix);
    a.terrainAfter = middle(after.terrain, a.terrainPrefix, a.terrainSuffix);
    a.hashBefore = structureHash(before);
    a.hashAfter = structureHash(after);
    // An action larger than the whole bound would push out every older
    // action and then itself: it is kept as a change that cannot be undone
    // instead, and the older actions stay.
    if (a.bytes() > maxBytes)
        return keepUnrecorded(world, "too large to keep");

    for (const EditAction& r : redoList)
        storedBytes -= r.bytes();
    redoList.clear();
    storedBytes += a.bytes();
    undoList.push_back(std::move(a));
    while (!undoList.empty() &&
           (undoList.size() > maxActions || storedBytes > maxBytes)) {
        storedBytes -= undoList.front().bytes();
        undoList.pop_front();
    }
    return true;
}

bool EditHistory::undo(World& world)
{
    if (pending)
        commit(world);
    if (undoList.empty() || atUnrecordedChange())
        return false;
    if (!apply(world, undoList.back(), false)) {
        clear();
        return false;
    }
    redoList.push_back(std::move(undoList.back()));
    undoList.pop_back();
    return true;
}

bool EditHistory::redo(World& world)
{
    if (pending)
        commit(world);
    if (redoList.empty())
        return false;
    if (!apply(world, redoList.back(), true)) {
        clear();
        return false;
    }
    undoList.push_back(std::move(redoList.back()));
    redoList.pop_back();
    return true;
}

void EditHistory::clear()
{
    undoList.clear();
    redoList.clear();
    storedBytes = 0;
    pending = false;
    beforeLost = false;
    lostChange = nullptr;
    before = StructureState();
}
