// STUB: to be written.
#include "train/Train.h"
int Train::loadTrain(const char*) { return 1; }
