// The campaign as the game plays it: the levels of the level folder in the
// order of their file names, the player's progress, and which level is being
// played. No drawing and no input here: the game's shell calls these.
#pragma once

#include <string>
#include <vector>

#include "files/LevelFile.h"
#include "files/Progress.h"

struct CampaignLevel {
    std::string path;    // the level file, as found in the folder
    std::string key;     // its name without folder and ".lvl": the progress key
    bool usable = false; // read whole, with its valley and its train
    std::string reason;  // why not, when not usable
    Level level;
};

struct Campaign {
    std::vector<CampaignLevel> levels;
    Progress progress;
    std::string progressFile;     // where progress is kept
    bool progressWritable = true; // false when a damaged file could not be moved aside
    int current = -1;             // index into levels while a level is played; -1 in the sandbox

    // Lists the level files (*.lvl) of folder and reads each, then reads the
    // progress from progressPath. A damaged progress file is moved aside and
    // the campaign starts with no progress; the returned text says so (empty
    // when there is nothing to say). Without a folder the list is empty.
    std::string open(const char* folder, const char* progressPath);

    // The stars of a finished run in the current level (0 in the sandbox),
    // recorded in the progress, which is saved when it changed. saveError
    // holds the reason when that save failed (empty otherwise).
    int finishRun(bool crossed, double massKg, std::string& saveError);

    // The first usable level after the current one (from the start in the
    // sandbox); -1 when there is none.
    int nextLevel() const;

    // The current level, or nullptr in the sandbox.
    const Level* playing() const;
};
