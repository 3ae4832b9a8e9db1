// STUB: to be written.
#include "mechanics/World.h"
int World::findNode(const Vec2&) const { return -1; }
int World::findBeam(const Vec2&) const { return -1; }
int World::addNode(Node) { return -1; }
int World::addBeam(int, int) { return -1; }
void World::removeNode(int) {}
void World::removeBeam(int) {}
void World::clearStructure() {}
