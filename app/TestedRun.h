// The run the window shows, kept so that it can be repeated: the structure as
// it was tested, the seed of the random effects, and when the train was sent.
// vartok-sim repeats it from the bridge file the game keeps for it; r replays
// it in the window. A variable names a file that receives the end state in
// vartok-sim's --state format, as a debugging aid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mechanics/Structure.h"

struct World;

// Where every simulation's structure is kept as tested, before pruning.
const char* const kTestedBridge = "data/tested.brg";
// Environment: a seed for every simulation (else the clock), and the file
// that receives the state at the end of each run.
const char* const kSeedVariable = "VARTOK_SEED";
const char* const kStateVariable = "VARTOK_STATE_FILE";

struct TestedRun {
    bool started = false;      // a simulation was started: there is a run to replay
    bool active = false;       // a simulation runs whose end state is not written yet
    uint32_t seed = 0;         // rand() is seeded with this as the run starts
    bool replay = false;       // this run repeats the one before it
    // The structure as tested, before pruning: what the replay starts from.
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    bool kept = false;         // kTestedBridge holds exactly this structure
    std::string trainFile;     // the train file the game loaded
    std::string levelFile;     // the level played, empty in the sandbox
    int64_t trainStep = -1;    // steps made when the run's first train was sent; -1: none
};

// The seed for a new simulation: kSeedVariable when it holds a decimal number
// up to 4294967295, else the calendar time in seconds, as vartok-sim does.
uint32_t chooseSeed();

// Takes world's structure as the one tested (joints, beams and terrain as
// they stand before pruning) and keeps it in kTestedBridge, unless the file
// already holds it from the run before. A structure the bridge file cannot
// hold exactly (a coordinate that is not a whole number) is not kept, nor
// one the data folder cannot take (kept stays false: no command line).
void keepTestedStructure(TestedRun& run, const World& world);

// Puts the tested structure back into world (its joints at rest).
void restoreTestedStructure(const TestedRun& run, World& world);

// The vartok-sim command line that repeats this run to the last bit, or an
// empty text when none does (the bridge was not kept, or the train was sent
// after the first step).
std::string repeatCommand(const TestedRun& run);

// Writes the state at the end of the run to the file kStateVariable names,
// when it names one; a failed write says why on standard error.
void writeEndState(const World& world, bool trainPlaced);
