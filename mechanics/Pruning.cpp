// STUB: to be written.
#include "mechanics/World.h"
void World::prune(int) {}
