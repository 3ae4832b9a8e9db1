// The files the game and vartok-sim read and write by default, relative to
// the working directory: each name is defined here once.
#pragma once

inline const char* const kDefaultBridge = "data/example.brg";
inline const char* const kDefaultTrain = "data/sbahn.trn";

// The smoke puff's picture and mask, which every World loads when it is made.
inline const char* const kSmokeImage = "data/smoke.bmp";
inline const char* const kSmokeMask = "data/smokemask.bmp";

// Save slots, indexed 0 to 3 for the keys 1 to 4.
inline const char* const kSaveSlots[4] = {
    "data/save1.brg", "data/save2.brg", "data/save3.brg", "data/save4.brg",
};

// The bridge kept when the game ends with changes that no slot holds, beside
// the slots; the next start offers to bring it back.
inline const char* const kRecoveryFile = "data/recovery.brg";
// The folder whose train files (*.trn) the game cycles through.
inline const char* const kTrainFolder = "data";

// The campaign: the levels in the order they are played, and the player's
// progress, which lives in the slots' folder.
inline const char* const kLevelFolder = "data/levels";
inline const char* const kProgressFile = "data/progress.txt";
