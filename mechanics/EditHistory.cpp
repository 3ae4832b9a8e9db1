// Undo and redo: actions stored as the differing middle of each list.
#include "mechanics/EditHistory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Records compare by their bits, so that undo gives back the very bits a joint
// had: -0 and 0 differ here (though the bridge file writes both as 0).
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

// A record as it stands, so that the lists of a capture and the World's own
// read alike.
JointRecord recordOf(const JointRecord& r) { return r; }
BeamRecord recordOf(const BeamRecord& r) { return r; }

// The fingerprint of a structure's lists, captured or in the World: the
// counts, then every joint and terrain point, then every beam.
template <typename J, typename B>
uint64_t fingerprint(const std::vector<J>& joints, const std::vector<B>& beams,
                     const std::vector<J>& terrain)
{
    Fingerprint f;
    const uint64_t counts[3] = {joints.size(), beams.size(), terrain.size()};
    f.add(counts, sizeof counts);
    for (const std::vector<J>* list : {&joints, &terrain}) {
        for (const J& point : *list) {
            const JointRecord r = recordOf(point);
            f.add(&r.x, sizeof r.x);
            f.add(&r.y, sizeof r.y);
            f.add(&r.kind, sizeof r.kind);
        }
    }
    for (const B& beam : beams) {
        const BeamRecord r = recordOf(beam);
        f.add(&r.a, sizeof r.a);
        f.add(&r.b, sizeof r.b);
    }
    return f.h;
}

// The edit from the records before to the World's list now (read in place):
// the longest common prefix and, in what remains, suffix, and the middles.
template <typename R, typename T>
ListEdit<R> listEdit(const std::vector<R>& before, const std::vector<T>& now)
{
    ListEdit<R> e;
    const std::size_t shorter = std::min(before.size(), now.size());
    while (e.prefix < shorter && sameRecord(before[e.prefix], recordOf(now[e.prefix])))
        ++e.prefix;
    while (e.suffix < shorter - e.prefix &&
           sameRecord(before[before.size() - 1 - e.suffix], recordOf(now[now.size() - 1 - e.suffix])))
        ++e.suffix;
    e.before.assign(before.begin() + e.prefix, before.end() - e.suffix);
    e.after.reserve(now.size() - e.prefix - e.suffix);
    for (std::size_t k = e.prefix; k < now.size() - e.suffix; ++k)
        e.after.push_back(recordOf(now[k]));
    return e;
}

// Whether the World's list is the one the edit leaves from.
template <typename R, typename T>
bool fits(const ListEdit<R>& e, const std::vector<T>& list, bool forward)
{
    return e.prefix + e.suffix + (forward ? e.before : e.after).size() == list.size();
}

// Replaces the middle of a World list by the edit's other side (prefix and
// suffix kept as they are).
template <typename T, typename R, typename Make>
void applyEdit(std::vector<T>& list, const ListEdit<R>& e, bool forward, Make make)
{
    const std::vector<R>& newMiddle = forward ? e.after : e.before;
    std::vector<T> rebuilt;
    rebuilt.reserve(e.prefix + newMiddle.size() + e.suffix);
    rebuilt.insert(rebuilt.end(), list.begin(), list.begin() + e.prefix);
    for (const R& r : newMiddle)
        rebuilt.push_back(make(r));
    rebuilt.insert(rebuilt.end(), list.end() - e.suffix, list.end());
    list.swap(rebuilt);
}

// Moves the world from one side of the action to the other.
bool apply(World& world, const EditAction& a, bool forward)
{
    if (a.unrecorded || structureHash(world) != (forward ? a.hashBefore : a.hashAfter))
        return false;
    if (!fits(a.joints, world.nodes, forward) || !fits(a.beams, world.beams, forward) ||
        !fits(a.terrain, world.terrain, forward))
        return false;
    applyEdit(world.nodes, a.joints, forward, nodeOf);
    applyEdit(world.beams, a.beams, forward, beamOf);
    applyEdit(world.terrain, a.terrain, forward, nodeOf);
    // The roadway list held beam indices of the other structure.
    world.deckPath.clear();
    return true;
}

}  // namespace

std::size_t EditAction::bytes() const
{
    return sizeof(EditAction) + joints.bytes() + beams.bytes() + terrain.bytes();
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
    return fingerprint(s.joints, s.beams, s.terrain);
}

uint64_t structureHash(const World& world)
{
    return fingerprint(world.nodes, world.beams, world.terrain);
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
    // The structure after the change is read in the World itself, not copied.
    EditAction a;
    a.joints = listEdit(before.joints, world.nodes);
    a.beams = listEdit(before.beams, world.beams);
    a.terrain = listEdit(before.terrain, world.terrain);
    if (!a.joints.changes() && !a.beams.changes() && !a.terrain.changes())
        return false;
    a.hashBefore = structureHash(before);
    a.hashAfter = structureHash(world);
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
