// The player's campaign progress: per level the most stars earned and the
// lightest bridge that earned one. Kept as a small text file beside the save
// slots and replaced in one step, like them:
//
//   vartok progress 1
//   01-first-steps 3 29640.000000000004
//   02-stepping-stones 1 70312.5
//
// One line a level that earned a star: the level's key (its file name
// without folder and extension), the stars (1 to 3), and the material of the
// lightest bridge that earned a star, in kg, written so that it reads back
// exactly.
#pragma once

#include <string>
#include <vector>

#include "files/DataFiles.h"

struct LevelProgress {
    std::string key;    // the level file's name without folder and ".lvl"
    int stars = 0;      // 1 to 3
    double bestKg = 0;  // the lightest bridge that earned a star
};

struct Progress {
    std::vector<LevelProgress> levels;  // in the order they were first won

    // The record of a level; nullptr when it has earned no star yet.
    const LevelProgress* find(const std::string& key) const;

    // Records a crossing that earned stars (0 changes nothing): the most
    // stars stay, and the lightest such bridge. True when anything changed.
    bool record(const std::string& key, int stars, double massKg);
};

// A level's key from its path: "data/levels/01-first-steps.lvl" gives
// "01-first-steps".
std::string levelKey(const std::string& levelPath);

// What reading the progress file found.
enum ProgressLoad {
    ProgressRead,     // read whole
    ProgressMissing,  // no file yet: no progress
    ProgressDamaged,  // there is a file, but it cannot be read or is not progress
};

// Parses progress text; false on anything that is not the format above (a
// wrong header, a bad key, stars outside 1..3, a material that is not a
// finite number above 0, a key given twice).
bool parseProgress(const std::string& text, Progress& progress);
std::string formatProgress(const Progress& progress);

// Reads the progress file at path into progress (emptied first).
ProgressLoad loadProgress(const char* path, Progress& progress);

// Moves a damaged progress file aside, to path + ".damaged" (or ".damaged-2",
// "-3", ... when that exists already), so that it is never overwritten. False
// with the reason when it could not be moved; keptAs names where it went.
bool keepProgressAside(const char* path, std::string& keptAs, std::string& reason);

// Writes progress to path in one step (the slots' safe writer). False with
// the reason.
bool saveProgress(const char* path, const Progress& progress, std::string& reason);
