// The train file's content as read, before it goes into a Train: the reader
// and the parser that Train::loadTrain uses. Exposed for the fuzz target.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mechanics/Vec2.h"
#include "train/Train.h"

struct TrainDescription {
    std::string imageFile;
    std::string maskFile;
    std::vector<CarSpec> cars;
    int smokeFlag = 0;
    Vec2 smokeOffset;
};

// Reads size bytes of train file text (not zero-terminated) into out. 1 when
// every token needed was read and is sound (the checks of loadTrain: file
// names of at most 254 characters, cars with a finite mass and length above
// 0, a smoke flag of 0 or 1 with its offset), 0 otherwise.
int parseTrainFile(const char* text, size_t size, TrainDescription& out);

// Reads the train file at path and parses it as parseTrainFile does. 0 also
// when the path cannot be opened, is not a regular file (a link to one is
// followed) or holds more than kMaxTextFileBytes.
int readTrainFile(const char* path, TrainDescription& out);
