// Undo and redo of the editor's changes to the structure.
//
// The structure as the editor sees it is the joint list (rest position and
// kind), the beam list (the two end indices) and the terrain (which a slot
// load replaces), in order. Each action keeps
// only what differs between the structure before and after it: the part
// between the longest common prefix and the longest common suffix of each
// list. Adding a beam therefore costs 224 bytes on a 64-bit build (the
// action's own 216 and the beam's 8), removing a joint at most the beams
// after it. Undo and redo rebuild the exact lists, so a bridge saved
// after undo and redo has the same bytes as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "mechanics/World.h"

// A joint as the editor and the bridge file see it.
struct JointRecord {
    double x = 0.0;
    double y = 0.0;
    int32_t kind = 0;
};

// A beam's two end indices.
struct BeamRecord {
    int32_t a = 0;
    int32_t b = 0;
};

// The structure's lists as the editor sees them.
struct StructureState {
    std::vector<JointRecord> joints;
    std::vector<BeamRecord> beams;
    std::vector<JointRecord> terrain;  // kind unused
};

// One list's part of an action: the records between the longest common
// prefix and the longest common suffix, before and after the change.
template <typename R>
struct ListEdit {
    std::size_t prefix = 0;  // records shared at the front, before and after
    std::size_t suffix = 0;  // records shared at the back
    std::vector<R> before;
    std::vector<R> after;

    bool changes() const { return !before.empty() || !after.empty(); }
    std::size_t bytes() const { return (before.size() + after.size()) * sizeof(R); }
};

// One undoable change: the differing middle part of each list.
struct EditAction {
    ListEdit<JointRecord> joints;
    ListEdit<BeamRecord> beams;
    ListEdit<JointRecord> terrain;
    uint64_t hashBefore = 0;  // fingerprints of the whole structure, to catch
    uint64_t hashAfter = 0;   // a change that bypassed the history
    // A change that could not be kept (too large, or no memory for it): no
    // lists, only where it leads. Undo stops at it, and the older actions
    // behind it stay as they were.
    bool unrecorded = false;

    std::size_t bytes() const;
};

struct EditHistory {
    // Limits: the oldest actions are dropped beyond either.
    std::size_t maxActions = 10000;
    std::size_t maxBytes = std::size_t(64) << 20;  // 64 MiB of stored list parts

    std::deque<EditAction> undoList;  // oldest first
    std::vector<EditAction> redoList; // the next redo last
    std::size_t storedBytes = 0;      // bytes() summed over both lists

    bool pending = false;    // begin() was called and commit() not yet
    StructureState before;   // the structure at begin()
    bool beforeLost = false; // begin() had no memory to take the structure
    // Why the change committed last could not be kept ("too large to keep",
    // "out of memory"), for the player; null when it was kept or none was made.
    const char* lostChange = nullptr;

    // Takes the structure before a change. While a change is pending (a
    // button press began it), a further one joins it: one action for both.
    void begin(const World& world);
    // Ends the change begun last: records one action when the structure
    // differs from what begin() saw, and then drops the redo history.
    // Returns whether an action was recorded.
    bool commit(const World& world);
    // commit's parts: the action from before to world, and a change kept as
    // one that cannot be undone (with the reason in lostChange).
    bool record(const World& world);
    bool keepUnrecorded(const World& world, const char* why);

    // Restore the structure before the newest action, or after the action
    // undone last. False, changing nothing, when there is none; also false,
    // after dropping the whole history, when the structure is not the one the
    // history left (something changed it without begin and commit).
    bool undo(World& world);
    bool redo(World& world);

    // True when the newest action is a change that could not be kept: undo
    // then changes nothing.
    bool atUnrecordedChange() const { return !undoList.empty() && undoList.back().unrecorded; }

    bool canUndo() const { return !undoList.empty() && !atUnrecordedChange(); }
    bool canRedo() const { return !redoList.empty(); }
    void clear();
};

// The editor's view of the structure, and its fingerprint.
StructureState captureStructure(const World& world);
uint64_t structureHash(const StructureState& state);
// The fingerprint of the world's structure, the same as of its capture,
// taken without a copy (so it needs no memory).
uint64_t structureHash(const World& world);
