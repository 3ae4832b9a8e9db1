// The campaign's part of the game: the list, the levels, the stars.
#include "app/CampaignPlay.h"

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "app/Application.h"
#include "files/BridgeFile.h"
#include "files/DataFiles.h"
#include "files/RegularFile.h"
#include "mechanics/RunSummary.h"
#include "train/TrainFile.h"

namespace {

// listLines builds a window of at most this many levels around the choice; its title and key lines
// come on top of that.
const int kListedLevels = 12;  // levels in the list at a time

// The train a level names can be loaded without ending the game: its file
// parses and both its pictures are there to read.
bool trainUsable(const std::string& path, std::string& reason)
{
    TrainDescription d;
    if (!readTrainFile(path.c_str(), d)) {
        reason = "its train " + path + " cannot be read";
        return false;
    }
    // Each picture is only opened and closed again, which finds an unreadable one before
    // switchTrain touches the World's train. The descriptor has to be closed on success, or each
    // check would use up two.
    for (const std::string& picture : {d.imageFile, d.maskFile}) {
        FileRefusal why = FileAccepted;
        const int fd = openRegularFile(picture.c_str(), kMaxTextFileBytes, &why);
        if (fd < 0) {
            reason = "its train's picture " + picture + " cannot be read";
            return false;
        }
        ::close(fd);
    }
    return true;
}

// Loads a train file into the World's train and its picture into the
// texture; false (nothing changed) when it cannot be used.
bool switchTrain(Application& app, const std::string& path, std::string& reason)
{
    // The paths are compared as text. The current train passes at once, without its file being
    // read or its texture replaced.
    if (path == app.campaign.trainFile)
        return true;
    if (!trainUsable(path, reason))
        return false;
    std::string refusal;
    if (!app.world->train.loadTrain(path.c_str(), &refusal)) {
        reason = "its train " + path + " cannot be used" + (refusal.empty() ? "" : ": " + refusal);
        return false;
    }
    // Reached only after a successful load, so the texture and trainFile follow the train the
    // World now holds. The next call's comparison relies on trainFile.
    replaceTrainTexture(app.textures, *app.world);
    app.campaign.trainFile = path;
    return true;
}

// Back to the editor from a running simulation, as s and t do.
void stopSimulation(Application& app)
{
    app.endRun();  // the run vartok-sim repeats ends here
    if (app.mode == TrainRun)
        app.world->train.stopTrain();
    // This relies on the order of the modes: Simulate and TrainRun both end in Edit here, while
    // Idle and Edit stay as they are.
    if (app.mode >= Simulate) {
        app.world->train.smoke.clear();
        app.world->debris.clear();
        app.mode = Edit;
    }
}

// Puts terrain, joints and beams into the World as a fresh bridge: a new
// history, the view at the start of the terrain.
void replaceBridge(Application& app, const std::vector<Node>& terrain, const std::vector<Node>& nodes,
                   const std::vector<Beam>& beams, double left)
{
    World& w = *app.world;
    // The old counts must be read before the vectors are replaced, because forgetStaleIndices
    // below is given them together with the new structure.
    const size_t nodesBefore = w.nodes.size();
    const size_t beamsBefore = w.beams.size();
    w.terrain = terrain;
    w.nodes = nodes;
    w.beams = beams;
    // The deck path refers to joints and beams of the old bridge, so it cannot outlive them. The
    // same holds for the dragged and moved joints below.
    w.deckPath.clear();
    app.editor.history = EditHistory();
    app.editor.dragNode = -1;
    app.editor.moveNode = -1;
    app.editor.forgetStaleIndices(w, nodesBefore, beamsBefore);
    app.view.setScrollLimits(w);
    // The clamp comes after setScrollLimits, as the limits belong to the new terrain. With limits
    // 0 and 40, a left of 55 becomes 40 and one of -3 becomes 0.
    app.view.left = left < app.view.scrollMin ? app.view.scrollMin
                    : left > app.view.scrollMax ? app.view.scrollMax
                                                : left;
    setupProjection(app.view);
    app.display.startRun();
}

// Switches to the level in two stages: whatever can be refused comes first, then the sandbox is
// kept and the bridge replaced. A refusal therefore leaves bridge and current level alone. The
// index is not checked here, so callers must pass one that is in range.
void playLevel(Application& app, int index)
{
    CampaignPlay& cp = app.campaign;
    CampaignLevel& l = cp.campaign.levels[index];
    std::string reason = l.reason;
    if (!l.usable) {
        app.notify("Level " + std::to_string(index + 1) + " cannot be played: " + reason);
        return;
    }
    // An unusable level has returned by now and leaves a running simulation going. A train refused
    // below leaves the player in the editor.
    stopSimulation(app);
    // Read before switchTrain overwrites trainFile; otherwise the sandbox would get the level's
    // train back instead of its own.
    const std::string trainBefore = cp.trainFile;
    if (!switchTrain(app, l.level.trainFile, reason)) {
        app.notify("Level " + std::to_string(index + 1) + " cannot be played: " + reason);
        return;
    }
    // Only the step from the sandbox into a level fills the record. Going from level to level must
    // not, or a level's bridge would replace the player's own.
    if (cp.campaign.current < 0) {
        SandboxKeep& keep = cp.sandbox;
        keep.kept = true;
        keep.terrain = app.world->terrain;
        keep.nodes = app.world->nodes;
        keep.beams = app.world->beams;
        keep.trainFile = trainBefore;
        keep.left = app.view.left;
    }
    // The view over the middle of the gap, on the grid.
    double lo = 0.0;
    double hi = 0.0;
    bool first = true;
    // The first anchor sets both ends, so the starting zeros never widen the range. Without an
    // anchor both stay 0 and the view centres on x = 0.
    for (const Node& n : l.level.joints) {
        if (n.kind != DeckAnchor)
            continue;
        lo = first || n.restPos.x < lo ? n.restPos.x : lo;
        hi = first || n.restPos.x > hi ? n.restPos.x : hi;
        first = false;
    }
    // Anchors at 10 and 31 with a view 16 wide give 20.5 - 8 = 12.5, rounded down to 12.
    // replaceBridge then clamps this to the scroll limits.
    const double left = std::floor((lo + hi) / 2.0 - app.view.width / 2.0);
    replaceBridge(app, l.level.terrain, l.level.joints, {}, left);
    cp.campaign.current = index;
    cp.choice = index;
    app.display.level.listOpen = false;
    refreshLevelHud(app);
    app.notify("Level " + std::to_string(index + 1) + ": " + l.level.name);
}

void leaveCampaign(Application& app)
{
    CampaignPlay& cp = app.campaign;
    if (cp.campaign.current < 0)
        return;
    stopSimulation(app);
    std::string reason;
    // When the sandbox's train is refused, the level stays current and the record stays filled, so
    // leaving can be tried again.
    if (cp.sandbox.kept && !switchTrain(app, cp.sandbox.trainFile, reason)) {
        app.notify("Cannot return to the sandbox: " + reason);
        return;
    }
    replaceBridge(app, cp.sandbox.terrain, cp.sandbox.nodes, cp.sandbox.beams, cp.sandbox.left);
    // Emptied only after replaceBridge, which reads its terrain, joints and beams by reference.
    cp.sandbox = SandboxKeep();
    cp.campaign.current = -1;
    refreshLevelHud(app);
    app.notify("Back in the sandbox");
}

// Filled stars come first: 2 gives "**-", 0 gives "---".
std::string starMarks(int stars)
{
    std::string marks;
    for (int k = 1; k <= 3; ++k)
        marks += k <= stars ? '*' : '-';
    return marks;
}

// The list's lines: a title, one line a level (name, stars, best material),
// the keys.
std::vector<HudLine> listLines(const CampaignPlay& cp)
{
    std::vector<HudLine> lines;
    lines.push_back({"Campaign levels", HudGood});
    if (cp.campaign.levels.empty())
        lines.push_back({std::string("No levels in ") + kLevelFolder, HudBad});
    // At most kListedLevels, from a first one that keeps the choice in view.
    const int count = static_cast<int>(cp.campaign.levels.size());
    // With 30 levels and choice 20, first is 14 and the list shows indices 14 to 25. Choice 28
    // gives 22, which is pulled back to 18 so that the last page is full.
    int first = cp.choice - kListedLevels / 2;
    if (first > count - kListedLevels)
        first = count - kListedLevels;
    // This check has to come last: with 5 levels the one above gives 5 - 12 = -7. A negative first
    // would turn into a huge index in the loop's size_t.
    if (first < 0)
        first = 0;
    for (size_t k = first; k < cp.campaign.levels.size() && static_cast<int>(k) < first + kListedLevels;
         ++k) {
        const CampaignLevel& l = cp.campaign.levels[k];
        const bool chosen = static_cast<int>(k) == cp.choice;
        std::string text = (chosen ? "> " : "   ") + std::to_string(k + 1) + "  ";
        if (!l.usable) {
            lines.push_back({text + l.key + ": cannot be played (" + l.reason + ")", HudBad});
            continue;
        }
        // A level without recorded progress gives null here, and is listed with no stars and a
        // dash for its best.
        const LevelProgress* p = cp.campaign.progress.find(l.key);
        text += l.level.name + "   " + starMarks(p ? p->stars : 0) + "   budget " +
                tonnesText(static_cast<double>(l.level.budgetKg)) + " t";
        text += p ? "   best " + tonnesText(p->bestKg) + " t" : "   best -";
        lines.push_back({text, chosen ? HudKey : HudPlain});
    }
    lines.push_back({"Up/Down: choose   Enter: play   l: close", HudKey});
    return lines;
}

}  // namespace

// Copies the campaign's state into the display's record, so it has to run after each change to the
// current level, the choice or the progress. Outside a level the number, name and masses keep
// their old values; inLevel tells whether they count.
void refreshLevelHud(Application& app)
{
    const CampaignPlay& cp = app.campaign;
    LevelHud& h = app.display.level;
    const Level* level = cp.campaign.playing();
    h.inLevel = level != nullptr;
    if (level) {
        h.number = cp.campaign.current + 1;
        h.name = level->name;
        h.budgetKg = level->budgetKg;
        h.twoStarsKg = level->twoStarsKg;
        h.threeStarsKg = level->threeStarsKg;
    }
    h.list = listLines(cp);
    ++h.version;
}

void openCampaign(Application& app)
{
    const std::string notice = app.campaign.campaign.open(kLevelFolder, kProgressFile);
    if (!notice.empty()) {
        std::fprintf(stderr, "%s\n", notice.c_str());
        std::fflush(stderr);
        app.notify(notice);
    }
    refreshLevelHud(app);
}

// handleKey asks here first, and true means the key is used up. With the list open that is each
// key but Escape; with it closed, l, and during a level also n and x.
bool campaignKey(Application& app, int key)
{
    CampaignPlay& cp = app.campaign;
    LevelHud& h = app.display.level;
    const int count = static_cast<int>(cp.campaign.levels.size());
    if (h.listOpen) {
        if (key == SDLK_UP || key == SDLK_DOWN) {
            // Adding count - 1 is a step back that never goes negative: with 5 levels, Up from 0
            // gives 4 and Down from 4 gives 0. The check keeps an empty list from dividing by
            // zero.
            if (count > 0)
                cp.choice = (cp.choice + (key == SDLK_UP ? count - 1 : 1)) % count;
            refreshLevelHud(app);
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            // With no levels this range is empty, so Enter does nothing. playLevel closes the list
            // itself, and only when the level starts.
            if (cp.choice >= 0 && cp.choice < count)
                playLevel(app, cp.choice);
        } else if (key == SDLK_l) {
            h.listOpen = false;
            ++h.version;
        } else if (key == SDLK_ESCAPE) {
            // Left to handleKey, so Escape does the same with the list open as without it.
            return false;
        }
        return true;  // the list takes every other key
    }
    if (key == SDLK_l) {
        stopSimulation(app);
        if (cp.campaign.current >= 0)
            cp.choice = cp.campaign.current;
        h.listOpen = true;
        refreshLevelHud(app);
        return true;
    }
    if (key == SDLK_n && cp.campaign.current >= 0) {
        const int next = cp.campaign.nextLevel();
        if (next >= 0)
            playLevel(app, next);
        else
            app.notify("That was the last level");
        return true;
    }
    if (key == SDLK_x && cp.campaign.current >= 0) {
        leaveCampaign(app);
        return true;
    }
    return false;
}

// stepSimulation calls this when the train reports its finish. In the sandbox nothing is rated.
void noteCrossing(Application& app)
{
    CampaignPlay& cp = app.campaign;
    if (!cp.campaign.playing())
        return;
    const RunSummary run = summariseRun(*app.world);
    // A train that reached the end over a bridge with anything broken does not count as a
    // crossing.
    const bool crossed = run.broken == 0;
    std::string saveError;
    const int stars = cp.campaign.finishRun(crossed, run.massKg, saveError);
    if (!saveError.empty()) {
        std::fprintf(stderr, "%s\n", saveError.c_str());
        std::fflush(stderr);
        app.notify(saveError);
    }
    // The stars are shown even when saving the progress failed. The refresh follows finishRun so
    // that the list is rebuilt from the updated progress.
    app.display.level.stars = stars;
    app.display.level.crossed = crossed;
    refreshLevelHud(app);
}

// Parses the slot into local vectors, so the World stays untouched whatever the answer. The slot
// is an index from 0 to 3; the notice adds 1 to match the key pressed.
bool slotFitsLevel(const Application& app, int slot, std::string& notice)
{
    const Level* level = app.campaign.campaign.playing();
    if (!level)
        return true;
    std::string text;
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    if (!readRegularFile(kSaveSlots[slot], kMaxTextFileBytes, text) ||
        !parseBridge(text.data(), text.size(), terrain, nodes, beams))
        return true;  // the slot's own notices: empty or damaged
    std::string reason;
    if (bridgeFitsLevel(*level, terrain, nodes, reason))
        return true;
    notice = "Slot " + std::to_string(slot + 1) + " holds a bridge for another valley: nothing loaded";
    return false;
}
