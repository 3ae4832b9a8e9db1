// OpenGL drawing of the running train.
#pragma once

#include "train/Train.h"

// One textured quad per car at z 1; the caller has the train texture bound.
void drawTrain(const Train& train);
