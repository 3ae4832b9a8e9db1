// STUB: to be written.
#include "mechanics/World.h"
int World::findDeckPath() { deckPath.clear(); return 0; }
