// The editor's pointer actions, undo and redo, and the save slots.
#include "app/Editor.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "app/Hud.h"
#include "app/View.h"
#include "files/DataFiles.h"
#include "mechanics/Limits.h"

void Editor::updateHover(const World& world, const Vec2& p)
{
    cursor = p;
    hoverNode = world.findNode(cursor);
    if (hoverNode != -1)
        cursor = world.nodes[hoverNode].restPos;  // a joint within reach wins over any beam
    else
        hoverBeam = world.findBeam(cursor);
    cursor = snapToGrid(cursor);
}

void Editor::forgetStaleIndices(const World& world, size_t nodesBefore, size_t beamsBefore)
{
    const size_t nodeCount = world.nodes.size();
    const size_t beamCount = world.beams.size();
    if (nodeCount != nodesBefore) {
        hoverNode = -1;
        dragNode = -1;
        moveNode = -1;
    }
    if (beamCount != beamsBefore)
        hoverBeam = -1;
    if (hoverNode >= static_cast<int>(nodeCount))
        hoverNode = -1;
    if (dragNode >= static_cast<int>(nodeCount))
        dragNode = -1;
    if (moveNode >= static_cast<int>(nodeCount))
        moveNode = -1;
    if (hoverBeam >= static_cast<int>(beamCount))
        hoverBeam = -1;
}

bool Editor::commit(const World& world, const char* label)
{
    if (!history.commit(world))
        return false;
    undoLabels.push_back(label);
    redoLabels.clear();  // the commit dropped the redo history
    while (undoLabels.size() > history.undoList.size())
        undoLabels.pop_front();  // the history dropped its oldest actions
    return true;
}

void Editor::leftPress(World& world)
{
    history.begin(world);  // the press may add a joint: one action with the release
    dragNode = world.addNode(Node(cursor));
}

std::string Editor::leftRelease(World& w)
{
    // A release without a drag in progress (the press came in another mode,
    // or the joint is gone) does nothing.
    if (dragNode < 0 || dragNode >= static_cast<int>(w.nodes.size())) {
        commit(w, "joint added");
        return std::string();
    }
    const Vec2 start = w.nodes[dragNode].restPos;
    const bool fits = beamFits(start, cursor);
    if (fits && start != cursor) {
        // The press's action is still open unless a change made while the
        // button was held (s and s again, a right click, a move) closed it:
        // then the beam is an action of its own.
        history.begin(w);
        const int n = w.addNode(Node(cursor));
        // Two joints take one beam: the other way round it would lie unseen
        // on top of the first and double its weight.
        if (w.findBeamBetween(dragNode, n) == -1)
            w.addBeam(dragNode, n);
        dragNode = -1;
        commit(w, "beam added");
        return std::string();
    }
    // Too long, or a click on one grid point: no beam, and the joint the
    // press added, if it has no beam, is dropped again.
    dragNode = -1;
    changeStructure(w, "joint added", [](World& world) { world.prune(0); });
    if (fits)
        return std::string();
    return tooLongNotice(length(start - cursor));
}

double Editor::dragLength(const World& world) const
{
    if (dragNode < 0 || dragNode >= static_cast<int>(world.nodes.size()))
        return -1.0;
    return length(world.nodes[dragNode].restPos - cursor);
}

void Editor::middlePress(const World& world)
{
    const int n = world.findNode(cursor);
    moveNode = (n != -1 && world.nodes[n].kind == Free) ? n : -1;
}

std::string Editor::middleRelease(World& world)
{
    if (moveNode < 0 || moveNode >= static_cast<int>(world.nodes.size()))
        return std::string();
    const int n = moveNode;
    const Vec2 to = cursor;
    moveNode = -1;
    if (world.nodes[n].restPos == to)
        return std::string();  // put back where it was
    int moved = 0;
    changeStructure(world, "joint moved", [n, to, &moved](World& w) { moved = w.moveNode(n, to); });
    if (moved)
        return std::string();
    for (const Node& other : world.nodes) {
        if (other.restPos == to)
            return kMoveOntoJointNotice;
    }
    return kMoveTooLongNotice;
}

void Editor::rightPress(World& world, const Vec2& p)
{
    cursor = p;
    hoverNode = -1;
    hoverBeam = -1;
    const char* label = world.findNode(p) != -1 ? "joint deleted" : "beam deleted";
    changeStructure(world, label, [&p](World& w) {
        const int n = w.findNode(p);
        if (n != -1) {
            w.removeNode(n);
        } else {
            const int b = w.findBeam(p);
            if (b != -1)
                w.removeBeam(b);
        }
    });
    cursor = snapToGrid(cursor);
}

namespace {

// Moves the newest label from one list to the other (an action undone or
// redone is told by its label); empty when the history had none for it.
template <typename From, typename To>
std::string moveLabel(From& from, To& to)
{
    std::string label;
    if (!from.empty()) {
        label = from.back();
        from.pop_back();
    }
    to.push_back(label);
    return label;
}

}  // namespace

std::string Editor::undo(World& world, bool& done)
{
    done = history.undo(world);
    if (!done)
        return kNothingToUndoNotice;
    forgetStaleIndices(world, SIZE_MAX, SIZE_MAX);  // the lists were rebuilt
    const std::string label = moveLabel(undoLabels, redoLabels);
    return label.empty() ? "Undone" : "Undone: " + label;
}

std::string Editor::redo(World& world, bool& done)
{
    done = history.redo(world);
    if (!done)
        return kNothingToRedoNotice;
    forgetStaleIndices(world, SIZE_MAX, SIZE_MAX);
    const std::string label = moveLabel(redoLabels, undoLabels);
    return label.empty() ? "Redone" : "Redone: " + label;
}

bool Editor::saveSlot(const World& world, int slot)
{
    const char* path = kSaveSlots[slot];
    if (world.saveBridge(path, saveFailure)) {
        saveFailure.clear();
        return true;
    }
    std::fputs("Unable to save bridge file ", stderr);
    std::fputs(path, stderr);
    std::fputs((": " + saveFailure).c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return false;
}

bool Editor::loadSlot(World& world, int slot, std::string& notice)
{
    const char* path = kSaveSlots[slot];
    history.begin(world);
    std::string cannotOpen;
    const bool loaded = world.loadBridge(path, cannotOpen);
    history.commit(world);  // an action only when it loaded
    if (!loaded) {
        // A missing or bad slot changes nothing; one the system would not
        // open (too many open files, say) is neither empty nor damaged.
        struct stat info;
        if (!cannotOpen.empty())
            notice = unreadableSlotNotice(slot + 1, cannotOpen);
        else
            notice = stat(path, &info) != 0 ? emptySlotNotice(slot + 1) : damagedSlotNotice(slot + 1);
        return false;
    }
    notice = loadedNotice(slot + 1);
    forgetStaleIndices(world, SIZE_MAX, SIZE_MAX);  // every list was replaced
    return true;
}
