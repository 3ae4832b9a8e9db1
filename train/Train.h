// The train: its description (cars, image, smoke) read from a train file, and
// the state of a run over the bridge's roadway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/MaskedImage.h"
#include "effects/SmokeSystem.h"
#include "mechanics/Structure.h"
#include "mechanics/Vec2.h"

struct World;

struct CarSpec {
    double mass = 0.0;     // kg, half to each of the car's two train nodes
    double length = 0.0;   // distance between its train nodes, world units
    double height = 0.0;   // drawn body height above the line through its nodes
    float texLeft = 0.0f;  // texture s at the rear end
    float texRight = 0.0f; // texture s at the front end
    float texTop = 0.0f;   // texture t along the upper edge
    float texBottom = 0.0f;// texture t along the edge through the nodes
};

// The car masses a run can carry, in kg (derived in TrainRun.cpp): lighter
// cars make the stiff couplings unstable at the longest step of 5 ms, and the
// forces formed from a heavier car's mass come near the double's overflow.
extern const double kMinCarMass;  // 520 kg
extern const double kMaxCarMass;  // 1e300 kg

// Why a train of these cars cannot be run ("car 2 of 100 kg is lighter than
// the 520 kg its couplings carry stably"), or empty when it can.
std::string carMassProblem(const std::vector<CarSpec>& cars);

struct Train {
    char imageFile[255] = {};  // colour bitmap, zero-terminated
    char maskFile[255] = {};   // mask bitmap, zero-terminated
    MaskedImage image;         // the train picture: surfaces, size and RGBA pixels
    int braking = 0;           // set once the train meets a broken roadway beam
    int wrecked = 0;           // set once any roadway beam has broken; stays set for the run
    World* world = nullptr;    // not owned; set by startTrain
    std::vector<CarSpec> cars; // file order; cars[0] is the locomotive, at the front
    double totalLength = 0.0;  // sum of the car lengths
    std::vector<Node> nodes;   // train nodes, one more than there are cars; 0 is the front
    std::vector<Beam> couplings; // coupling i joins train node i to i + 1
    std::vector<int32_t> carried; // per train node: 1 when the roadway or the bank's
                                  // track carried it at the end of its last step
    bool hasSmoke = false;
    SmokeSystem smoke;
    // The roadway as one step of the run sees it (the bridge does not move
    // while the train steps), read only as far along deckPath as the nodes'
    // search goes: each deck beam's x range in deckPath order and the bounds
    // of each chunk's ranges, gathered a chunk at a time; the first broken
    // deck beam's place (-1 while none is known) among the first
    // brokenScanned places looked at.
    struct Range {
        double low, high;
    };
    std::vector<Range> deckRanges;
    std::vector<Range> chunkRanges;
    std::vector<int32_t> deckEnds;  // the joints of each deck beam looked at for breaks, a then b
    std::size_t gatheredChunks = 0;
    std::ptrdiff_t firstBrokenDeck = -1;
    std::size_t brokenScanned = 0;
    // The joints the last wheel load was put on; every other roadway joint's
    // load is 0 since the whole roadway was cleared once (after startTrain,
    // or when deckPath changed: loadedDeck holds its size and data then).
    int32_t loadedA = -1, loadedB = -1;
    bool roadwayCleared = false;
    const int32_t* loadedDeck = nullptr;
    std::size_t loadedDeckSize = 0;
    Vec2 smokeOffset;          // chimney: x behind the front node, y across

    // Reads a train file and loads its image. Returns 1 when the file was
    // opened and read, 0 when it cannot be opened or is malformed, or when its
    // cars cannot be run (carMassProblem; the reason then goes to refusal when
    // given). On 0 the Train is untouched. Ends the process when the image or
    // mask cannot be loaded.
    int loadTrain(const char* path, std::string* refusal = nullptr);

    // Places the train 10 units left of the roadway; 1 on success, 0 when there
    // is no roadway or no car.
    int startTrain(World& w);

    // Advances the run by dt seconds; 1 exactly when the train has left the
    // bridge in this step and has been stopped.
    int stepTrain(double dt);

    // Ends the run's effects on the world: deck path, smoke, debris, loads.
    void stopTrain();
};
