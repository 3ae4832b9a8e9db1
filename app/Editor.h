// The editor: the cursor and what lies under it, the left-button drag that
// adds a beam, the middle-button move of a joint, the right-click delete, the
// undo history and the save slots. It works on the World it is handed; the
// mode machine (app/Application.h) decides when it may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mechanics/EditHistory.h"
#include "mechanics/Vec2.h"
#include "mechanics/World.h"

struct Editor {
    Vec2 cursor;                  // snapped world point under the pointer
    int hoverNode = -1;
    int hoverBeam = -1;
    int dragNode = -1;            // node a left-button drag started from
    int moveNode = -1;            // free joint a middle-button drag is moving
    EditHistory history;          // undo and redo of the structure's changes
    std::string saveFailure;      // why the last slot save failed; empty after one that worked
    uint64_t keptHash = 0;        // fingerprint of the structure that a file holds: the start-up
                                  // bridge, or the slot saved or loaded last
    bool recoveryOffered = false; // a bridge kept when the game last ended waits in kRecoveryFile
    std::vector<int32_t> roadway; // the roadway found so far from the left deck anchor
    // What each undoable action did ("beam added", "clear"...), aligned with
    // the history's lists: the oldest first, the next redo last.
    std::deque<std::string> undoLabels;
    std::vector<std::string> redoLabels;

    // The pointer is at world point p: the cursor snaps to the grid or onto
    // a joint within reach, and the joint or beam under it is hovered.
    void updateHover(const World& world, const Vec2& p);

    // Keeps hoverNode, hoverBeam, dragNode and moveNode inside the lists after
    // the structure shrank or was replaced by something other than the pointer.
    void forgetStaleIndices(const World& world, size_t nodesBefore, size_t beamsBefore);

    // Ends the change begun last (EditHistory::commit); an action it records
    // is told as label by undo and redo.
    bool commit(const World& world, const char* label);

    // Runs change(World&) on the world as one undoable action told as label,
    // then forgets the indices it made stale: every change of the lists goes
    // here. True when the structure changed.
    template <typename Change>
    bool changeStructure(World& world, const char* label, Change change)
    {
        const size_t nodesBefore = world.nodes.size();
        const size_t beamsBefore = world.beams.size();
        history.begin(world);  // joins a change begun by a button press
        change(world);
        const bool changed = commit(world, label);
        forgetStaleIndices(world, nodesBefore, beamsBefore);
        return changed;
    }

    // The mouse buttons in the editor, at the cursor. The left press starts a
    // drag (adding a joint there), its release adds the beam or, when too
    // long or a click on one grid point, nothing; the middle press picks a
    // free joint, its release moves it; the right press at world point p
    // deletes the joint there, or else the beam there. A release that is
    // refused returns why, as a notice; else an empty text.
    void leftPress(World& world);
    std::string leftRelease(World& world);
    void middlePress(const World& world);
    std::string middleRelease(World& world);
    void rightPress(World& world, const Vec2& p);

    // The length of the drag in progress, world units; -1 without one.
    double dragLength(const World& world) const;

    // Undo and redo of the newest change: the notice that tells what was
    // undone or redone, or that there was nothing to.
    std::string undo(World& world, bool& done);
    std::string redo(World& world, bool& done);

    // Saves the bridge to slot index 0 to 3 (keys 1 to 4). A failed save
    // keeps the old slot, says so on standard error and leaves the reason in
    // saveFailure; a save that worked is silent.
    bool saveSlot(const World& world, int slot);
    // Loads slot index 0 to 3 as one undoable action; a missing or damaged
    // slot changes nothing. The notice to show goes to notice.
    bool loadSlot(World& world, int slot, std::string& notice);
};
