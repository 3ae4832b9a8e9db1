// STUB: to be written.
#include "mechanics/World.h"
void World::startSimulation() {}
void World::applyGravity(std::vector<Node>&) {}
void World::applySpringForces(std::vector<Node>&, std::vector<Beam>&, double, int) {}
void World::step(double) {}
