// The World: the truss (joints and beams), terrain, roadway, debris and train.
// The operations are grouped by concern in Editing.cpp, Pruning.cpp,
// Simulation.cpp, DeckPath.cpp and files/BridgeFile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effects/ParticleSystem.h"
#include "mechanics/Structure.h"
#include "train/Train.h"

// The threads of the step (World::stepThreads).
const int kMaxStepThreads = 64;        // the most that can be asked for
const int kAutoStepThreads = 8;        // the most chosen without asking
const std::size_t kParallelStepBeams = 100000;  // from this many beams on, the step is parallel
const std::size_t kStepPartBeams = 4096;        // beams in a part, about, at the least when chosen
const std::size_t kMaxStepPartBeams = 32768;    // and at the most
const std::size_t kWeightsInSpringsBeams = 400000;  // see World::stepWeightsInSprings

// How a beam failed: stretched past its tensile limit or squeezed past its
// compressive one.
enum FailureMode : int32_t {
    Stretched = 0,
    Compressed = 1,
};

// The first beam that broke in a run.
struct BeamFailure {
    int32_t beam = -1;     // beam index; -1 while no beam has broken
    int32_t a = -1;        // the beam's first joint
    int32_t b = -1;        // the beam's second joint
    int64_t pass = 0;      // the step in which it broke, counted from 1 at startSimulation
    double time = 0.0;     // simulated seconds up to and including that step
    double strain = 0.0;   // its strain in that step, as the step computed it
    FailureMode mode = Stretched;
};

// A beam that failed in a step made by parts, noted while its force was
// computed and broken after every joint has moved (see Simulation.cpp).
struct FailingBeam {
    std::size_t beam = 0;
    double strain = 0.0;  // its strain in that step
    Vec2 a;               // its ends' positions at the start of that step
    Vec2 b;
};

// What one part of a step made by parts found among its beams.
struct StepPartResult {
    double maxStrain = 0.0;  // over the beams that stay unbroken, as World::stepMaxStrain
    double minStrain = 0.0;
    bool nanStrain = false;
    bool strayEnd = false;   // a beam named a joint the structure does not have
    uint64_t endsHash = 0;   // of the beams' joint indices, see Simulation.cpp
    std::vector<FailingBeam> failing;  // in beam order
};

// How the step walks a big structure (see Simulation.cpp): the joints cut into
// parts of nearby joints, each part's beams (those with an end among its
// joints) as runs of consecutive beam indices. Made once per structure, made
// again when the structure is not the one it was made for.
struct StepPlan {
    std::size_t nodeCount = 0;
    std::size_t beamCount = 0;
    std::size_t partBeams = 0;          // the part size it was made for
    uint64_t endsHash = 0;              // of the beams' joint indices it was made for
    bool made = false;
    std::vector<uint32_t> owner;        // per joint, the part that sums and moves it
    std::vector<uint32_t> firstBeamRun; // per part, its first run in beamRuns; one more at the end
    std::vector<uint32_t> beamRuns;     // first beam, count (| kInnerRun, Simulation.cpp); per part in beam order
    std::vector<uint32_t> firstJointRun;// per part, its first run in jointRuns; one more at the end
    std::vector<uint32_t> jointRuns;    // first joint, count; per part in index order
    std::vector<StepPartResult> parts;  // per part of the step being made
};

struct World {
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    ParticleSystem debris;
    std::vector<int32_t> deckPath;  // roadway beam indices, left to right
    int32_t deckStart = -1;         // node index of the left deck anchor
    int32_t deckEnd = -1;           // node index of the right deck anchor
    std::vector<Node> terrain;      // outline points, only restPos is used
    Train train;

    // What the current run has seen so far, kept from startSimulation on. The
    // step writes these and never reads them back into the simulation. A beam
    // whose two ends are the same joint carries nothing: it is no failure and
    // its peaks stay 0.
    int64_t stepsMade = 0;                // steps since startSimulation
    double simulatedTime = 0.0;           // seconds: the sum of their dt (compensated)
    double simulatedTimeCarry = 0.0;      // seconds the rounded sum lost, given back next step
    BeamFailure firstFailure;             // the first in beam order of the earliest step
    std::vector<double> peakTension;      // per beam: largest strain of the run, 0 or more
    std::vector<double> peakCompression;  // per beam: smallest strain of the run, 0 or less
    // The strains of the beams that were unbroken after the last step (NaN
    // left out), as length / restLength - 1: their largest and smallest, or
    // -infinity and +infinity when there were none.
    double stepMaxStrain = -std::numeric_limits<double>::infinity();
    double stepMinStrain = std::numeric_limits<double>::infinity();
    int stepNaNStrain = 0;  // 1 when one of those beams had a strain that is NaN

    // Threads of the step: 0 chooses (the environment's VARTOK_THREADS when it
    // is a count from 1 to kMaxStepThreads, else one thread below
    // kParallelStepBeams beams and above that as many as the process may run
    // on, at most kAutoStepThreads), 1 is one thread, N is N threads. Every
    // count gives the same bits.
    int stepThreads = 0;
    // Beams in a part of the step: 0 chooses (beam by beam in index order on
    // one thread, by parts of about a 32nd of the beams, kStepPartBeams to
    // kMaxStepPartBeams, on several); N > 0 walks by
    // parts of about N beams, on one thread too; a negative value walks beam
    // by beam on one thread whatever the threads. Every choice gives the same
    // bits.
    int stepPartBeams = 0;
    StepPlan stepPlan;
    // Lanes of the spring loop on one thread: 0 chooses (four where the
    // processor has AVX, else two), 2 keeps to two. Both give the same bits.
    int stepVectorLanes = 0;
    // Where the step on one thread in four lanes gives the joints their
    // weights: 0 chooses (in the spring loop from kWeightsInSpringsBeams beams
    // on, in a pass of their own below), 1 in the spring loop, -1 in a pass.
    // Both give the same bits.
    int stepWeightsInSprings = 0;
    std::vector<uint8_t> stepTouched;  // per joint, for the weights in the spring loop

    // Simulated positions of beam j's first and second end nodes.
    Vec2 beamPosA(int j) const { return nodes[beams[j].a].pos; }
    Vec2 beamPosB(int j) const { return nodes[beams[j].b].pos; }

    // Editing.
    int findNode(const Vec2& point) const;   // nearest within 1 unit, lowest index on ties; -1
    int findBeam(const Vec2& point) const;   // nearest within 1 unit, highest index on ties; -1
    int addNode(Node node);                  // existing equal node, or a new free one
    int addBeam(int a, int b);               // -1 for bad indices; existing equal beam, or a new one
    void removeNode(int index);              // free nodes only; then prunes
    void removeBeam(int index);              // then prunes
    void clearStructure();                   // keeps fixed nodes, anchors and terrain
    int findBeamBetween(int a, int b) const; // a beam joining a and b either way round, lowest index; -1
    // Moves free joint index to the grid point to, keeping its beams: only when
    // no other joint stands there and none of its beams becomes longer than
    // kMaxBeamLength. 1 when it moved.
    int moveNode(int index, const Vec2& to);
    // The end of beam (one of joint index's) away from that joint while the
    // joint stands at to: the other joint's edited position, or to itself for
    // a beam from the joint to itself. moveNode and its drawing measure these.
    Vec2 movedBeamEnd(const Beam& beam, int index, const Vec2& to) const
    {
        const int other = beam.a == index ? beam.b : beam.a;
        return other == index ? to : nodes[other].restPos;
    }

    // Removes free nodes without a beam and, with reachability > 0, everything
    // not connected to a fixed node (one "nn<index>" line per removed beam).
    void prune(int reachability);

    // Simulation.
    void startSimulation();               // also starts the run's record above
    void startRun();                      // startSimulation after its pruning
    // What the s key does: startSimulation, then findDeckPath on what is
    // left. 1 when a roadway was found.
    int startSimulationAndFindDeck();
    void applyGravity(std::vector<Node>& nodeList);
    void applySpringForces(std::vector<Node>& nodeList, std::vector<Beam>& beamList,
                           double stiffness, int breaking);
    void step(double dt);  // dt in seconds; also keeps the run's record
    int stepThreadCount() const;  // the threads the next step runs on

    // Roadway: 1 when a deck path from the left to the right anchor was found.
    int findDeckPath();

    // Bridge files. loadBridge replaces terrain, nodes and beams only when the
    // whole file is valid; saveBridge replaces the target atomically (through
    // a symbolic link, the file it names) and, on failure, can say why.
    bool loadBridge(const char* path);
    // The same; when the file exists but the system would not let it be
    // opened (too many open files, no permission), cannotOpen gets the
    // system's reason, else it is left empty.
    bool loadBridge(const char* path, std::string& cannotOpen);
    bool saveBridge(const char* path) const;
    bool saveBridge(const char* path, std::string& reason) const;
};

// The roadway as far as findDeckPath's walk gets from the left deck anchor on
// the edited structure, without changing the World: path holds the beams it
// took, left to right, and 1 means they join the two deck anchors.
int roadwaySoFar(const World& world, std::vector<int32_t>& path);

