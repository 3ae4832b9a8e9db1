// The headless load test: loads a bridge (and a train), starts the simulation
// the way the game does on s or t, runs a fixed number of steps, and reports
// what held and what broke. The World and Train code is the game's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/DataFiles.h"
#include "files/LevelFile.h"
#include "mechanics/Limits.h"
#include "mechanics/RunSummary.h"
#include "mechanics/World.h"

// What happened to the train in a run.
enum TrainOutcome : int {
    TrainNotAsked = 0,   // no --train
    TrainNotPlaced = 1,  // startTrain found no roadway (or no car)
    TrainFinished = 2,   // stepTrain reported that it left the bridge
    TrainRunning = 3,    // still on its way when the passes ran out
};

// Where a run's state first stopped being finite: the pass, and the joint
// (or train node) whose position or velocity became infinite or NaN.
struct Divergence {
    int64_t pass = -1;   // -1: the state stayed finite
    int joint = -1;      // index in world.nodes, or -1
    int trainNode = -1;  // index in world.train.nodes, or -1
};

// The first joint, then the first train node of a running train, whose
// position or velocity is not finite; pass stays -1 when there is none.
Divergence findDivergence(const World& world, bool trainRuns);

// The progress line on standard error; shown only when enabled, and only once
// a run has lasted longer than a second of wall-clock time.
struct ProgressLine {
    bool enabled = false;
    bool shown = false;
    size_t width = 0;  // characters of the last line written, for clearing
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastUpdate;

    void begin(bool onTerminal);
    void update(int64_t passesMade, int64_t passesPlanned, double dt);
    void clear();
};

struct LoadTest {
    // Options, with their defaults.
    const char* bridgeFile = kDefaultBridge;
    const char* trainFile = kDefaultTrain;
    bool runTrain = false;
    double seconds = 30.0;  // simulated duration
    double dt = kMaxStepSeconds;  // seconds per pass
    bool hasSeed = false;
    uint32_t seed = 0;      // the seed actually used, once seeded
    int threads = 0;        // --threads; 0: the step chooses (World::stepThreads)
    const char* stateFile = nullptr;  // "-" for standard output
    const char* jsonFile = nullptr;   // "-" for standard output
    const char* svgFile = nullptr;    // "-" for standard output
    const char* levelFile = nullptr;  // --level: the level's train, budget and valley check
    bool bridgeGiven = false;         // -b was given
    bool trainGiven = false;          // -t was given

    // Derived from the options and filled in by the run.
    int64_t passesPlanned = 0;
    int64_t passesMade = 0;
    TrainOutcome train = TrainNotAsked;
    int braked = 0;
    bool strainSeen = false;     // false until an unbroken beam was measured
    double maxStrain = 0.0;
    double minStrain = 0.0;
    int beamCount = 0;
    bool roadwayFound = false;   // whether startTrain found a deck path
    Divergence diverged;         // set when the state stopped being finite; the run ends there
    RunSummary facts;            // gathered at the end of run
    Level level;                 // read by prepare with --level
    int stars = 0;               // with --level: the stars the run earned

    // Reads the command line (without fall-backs). On a bad one returns false
    // with a one-line reason in error.
    bool parseArguments(int argc, char** argv, std::string& error);

    // Seeds rand(): with the given seed, else from the clock as the game does.
    void seedRandom();

    // Loads the files and starts the simulation and the train the way the game
    // does on s and t. Returns false, with the reason in error, when a file
    // cannot be read.
    bool prepare(World& world, std::string& error);

    // Makes the passes: world.step and, while the train runs, stepTrain.
    void run(World& world, ProgressLine& progress);

    // The short report on the run.
    void printReport(FILE* stream) const;

    // The report's lines on the first failure, the most strained beams and the
    // material (each without its line end).
    std::string firstFailureLine() const;
    std::string mostStrainedLine() const;
    std::string materialLine() const;
    // "diverged: ..." for a run whose state stopped being finite, else empty.
    std::string divergedLine() const;
    // With --level: the level, budget and stars lines.
    std::string levelLine() const;
    std::string budgetLine() const;
    std::string starsLine() const;
    // Whether the run crossed: no beam broke and the train finished.
    bool crossed() const;

    // The facts of the run as one JSON object (with a final line end), and the
    // tested bridge as an SVG picture.
    std::string jsonText() const;
    std::string svgText(const World& world) const;

    // 0 when no beam broke and (with --train) the train finished, and with
    // --level when the crossing earned a star; else 3.
    int exitStatus() const;

    // The final state, one record a line (the --state format), in pieces to
    // sink (see writeRunState); false when sink failed.
    bool writeState(const World& world, bool (*sink)(void* context, const char* data, size_t size),
                    void* context) const;

    // Folds the strain of every beam unbroken after the last step into
    // maxStrain and minStrain. True when one of them was not a finite number
    // (a joint's place may have stopped being finite).
    bool measureStrain(const World& world);
};

// Whether path is "-" or names the very file standard output writes to
// (/dev/stdout, say, with the output redirected to a file).
bool namesStandardOutput(const char* path);

// printf's formatting into a string, of any length.
std::string formatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Writes the usage text to stream.
void printLoadTestUsage(FILE* stream);

// floor(seconds / dt + 0.5) as a count; false when it is not a finite number
// of passes that an int64 loop can make.
bool loadTestPassCount(double seconds, double dt, int64_t& passes);
