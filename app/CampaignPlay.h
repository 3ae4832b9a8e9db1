// The campaign in the game: the level list on l, playing a level (its valley
// and its train), the stars of a crossing into the display and the progress,
// n for the next level, x back to the sandbox, and the slots' check that a
// bridge was built in the level's valley.
#pragma once

#include <string>
#include <vector>

#include "files/Campaign.h"
#include "mechanics/Structure.h"

struct Application;

// The sandbox's bridge and train while a level is played.
struct SandboxKeep {
    bool kept = false;
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    std::string trainFile;
    double left = 0.0;  // the view's left edge
};

struct CampaignPlay {
    Campaign campaign;
    int choice = 0;           // the level the list points at
    SandboxKeep sandbox;
    std::string trainFile;    // the train file the World's train came from
};

// Reads the levels and the progress at start-up; a damaged progress file is
// said once, on standard error and as a notice.
void openCampaign(Application& app);

// The campaign's keys: l opens the list (back in the editor) and closes it, Up, Down
// and Enter choose and play within it; n plays the next level and x leaves
// the campaign. True when the key was one of these and was taken.
bool campaignKey(Application& app, int key);

// After the train left the far end: the stars of the crossing, recorded.
void noteCrossing(Application& app);

// Whether slot index 0 to 3 may be loaded: in a level, only a bridge built in
// its valley; otherwise the notice says why not.
bool slotFitsLevel(const Application& app, int slot, std::string& notice);

// The display's campaign part made afresh from the campaign.
void refreshLevelHud(Application& app);
