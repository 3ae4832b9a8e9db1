// The structure step as it was before it kept a record of the run: the
// benchmark's baseline. It moves the World exactly as World::step does.
#pragma once

#include "mechanics/World.h"

void baselineStep(World& world, double dt);  // dt in seconds
