// Campaign levels: a valley to span, a train to send across it and a budget
// of material, with the rule that turns a crossing into stars.
//
// A level file is plain text, one "key value" a line (the value is the rest
// of the line, without the blanks around it); blank lines and lines that
// begin with '#' are left out:
//
//   name Across the Brook
//   valley data/levels/01-brook.brg
//   train data/sbahn.trn
//   budget 60
//   two-stars 45
//   three-stars 38.5
//
// Every key comes exactly once. The valley is a bridge file with no beams and
// no free joints (terrain, supports and two deck anchors); the paths are used
// as written, relative to the working directory, like a train file's
// pictures. budget, two-stars and three-stars are tonnes of beam (1,200 kg a
// unit), with at most three decimals, and 0 < three-stars <= two-stars <=
// budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mechanics/Structure.h"

// The longest level name, in bytes: it must fit a line of the display.
const size_t kMaxLevelNameBytes = 40;
// A level file is a few lines; anything larger is refused unread.
const size_t kMaxLevelFileBytes = 64u * 1024u;  // bytes

struct Level {
    std::string name;
    std::string valleyFile;
    std::string trainFile;
    int64_t budgetKg = 0;      // the most material that still earns a star
    int64_t twoStarsKg = 0;    // at most this much earns two stars
    int64_t threeStarsKg = 0;  // at most this much earns three
    // The valley as read from valleyFile by loadLevel.
    std::vector<Node> terrain;
    std::vector<Node> joints;
};

// Parses size bytes of level text into level (name, files and thresholds;
// the valley is not read). False with a one-line reason naming the line.
bool parseLevel(const char* text, size_t size, Level& level, std::string& reason);

// Reads the level file at path, then its valley (which must be a bridge file
// with no beams, no free joints and exactly two deck anchors) and checks that
// its train file is a regular file that can be read. False with a one-line
// reason; level is then left as it was.
bool loadLevel(const char* path, Level& level, std::string& reason);

// Whether a bridge was built in the level's valley: the same terrain, and the
// same supports and deck anchors in the same order once the free joints are
// set aside. False with the first difference as the reason.
bool bridgeFitsLevel(const Level& level, const std::vector<Node>& terrain,
                     const std::vector<Node>& joints, std::string& reason);

// The star rule: no star unless the train crossed with no beam broken; none
// either over the budget; else 3 at or below three-stars, 2 at or below
// two-stars, 1 within the budget. massKg is the bridge's material in kg.
int levelStars(const Level& level, bool crossed, double massKg);

// Whether massKg lies over the level's budget.
bool overBudget(const Level& level, double massKg);

// Tonnes as the level file writes them: "60", "38.5", "38.125".
std::string formatTonnes(int64_t kg);
