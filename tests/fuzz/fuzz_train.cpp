// Fuzz target of the train file parser: any bytes either give a description
// that keeps every promise loadTrain relies on, or are refused. The bitmaps
// it names are not loaded (the loader ends the process on a bad one).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "train/TrainFile.h"

namespace {

const size_t kMaxNameLength = sizeof(Train::imageFile) - 1;  // characters

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_train: %s\n", what);
        std::abort();
    }
}

bool isWord(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    for (char c : name)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TrainDescription d;
    if (!parseTrainFile(reinterpret_cast<const char*>(data), size, d))
        return 0;
    check(isWord(d.imageFile) && isWord(d.maskFile), "file name empty, too long or not one word");
    for (const CarSpec& car : d.cars)
        check(std::isfinite(car.mass) && car.mass > 0.0 && std::isfinite(car.length) && car.length > 0.0,
              "car without a finite positive mass and length");
    check(d.smokeFlag == 0 || d.smokeFlag == 1, "smoke flag other than 0 or 1");
    // A car is 7 tokens: at least 13 characters with the separators between them.
    check(d.cars.size() <= size / 13, "more cars than the text can hold");
    return 0;
}
