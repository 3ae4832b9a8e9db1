// The World: the truss (joints and beams), terrain, roadway, debris and train.
// The operations are grouped by concern in Editing.cpp, Pruning.cpp,
// Simulation.cpp, DeckPath.cpp and files/BridgeFile.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/ParticleSystem.h"
#include "mechanics/Structure.h"
#include "train/Train.h"

struct World {
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    ParticleSystem debris;
    std::vector<int32_t> deckPath;  // roadway beam indices, left to right
    int32_t deckStart = -1;         // node index of the left deck anchor
    int32_t deckEnd = -1;           // node index of the right deck anchor
    std::vector<Node> terrain;      // outline points, only restPos is used
    Train train;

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

    // Removes free nodes without a beam and, with reachability > 0, everything
    // not connected to a fixed node (one "nn<index>" line per removed beam).
    void prune(int reachability);

    // Simulation.
    void startSimulation();
    // What the s key does: startSimulation, then findDeckPath on what is
    // left. 1 when a roadway was found.
    int startSimulationAndFindDeck();
    void applyGravity(std::vector<Node>& nodeList);
    void applySpringForces(std::vector<Node>& nodeList, std::vector<Beam>& beamList,
                           double stiffness, int breaking);
    void step(double dt);  // dt in seconds

    // Roadway: 1 when a deck path from the left to the right anchor was found.
    int findDeckPath();

    // Bridge files. loadBridge replaces terrain, nodes and beams only when the
    // whole file is valid; saveBridge replaces the target atomically (through
    // a symbolic link, the file it names) and, on failure, can say why.
    bool loadBridge(const char* path);
    bool saveBridge(const char* path) const;
    bool saveBridge(const char* path, std::string& reason) const;
};
