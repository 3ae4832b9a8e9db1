// STUB: to be written.
#include "mechanics/World.h"
bool World::loadBridge(const char*) { return false; }
bool World::saveBridge(const char*) const { return false; }
