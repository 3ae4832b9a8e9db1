// Fuzz target of the train file parser: any bytes either give a description
// that keeps every promise loadTrain relies on, or are refused. The bitmaps
// it names are not loaded (the loader ends the process on a bad one). The
// bytes are also put on disk in a form the last byte chooses (a file, a link,
// a FIFO, a folder, a file past the size cap) and read from there as
// loadTrain reads them: a regular file gives exactly the parsed description,
// anything else is refused.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzFiles.h"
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

bool sameCar(const CarSpec& a, const CarSpec& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// readTrainFile on the bytes in the given form against what the parser made of them.
void checkReadFromDisk(const uint8_t* data, size_t size, fuzz_files::Form form, bool parsed,
                       const TrainDescription& d)
{
    const std::string path = fuzz_files::place(data, size, form);
    TrainDescription fromDisk;
    const bool read = readTrainFile(path.c_str(), fromDisk) == 1;
    check(read == (parsed && fuzz_files::readable(form)), "reading from disk disagrees with the parser");
    if (!read)
        return;
    check(fromDisk.imageFile == d.imageFile && fromDisk.maskFile == d.maskFile &&
              fromDisk.cars.size() == d.cars.size() && fromDisk.smokeFlag == d.smokeFlag &&
              std::memcmp(&fromDisk.smokeOffset, &d.smokeOffset, sizeof d.smokeOffset) == 0,
          "read from disk differs from the parsed");
    for (size_t i = 0; i < d.cars.size(); ++i)
        check(sameCar(fromDisk.cars[i], d.cars[i]), "car read from disk differs from the parsed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TrainDescription d;
    const bool parsed = parseTrainFile(reinterpret_cast<const char*>(data), size, d) == 1;
    const fuzz_files::Form form =
        static_cast<fuzz_files::Form>(size > 0 ? data[size - 1] % fuzz_files::kForms : 0);
    checkReadFromDisk(data, size, form, parsed, d);
    if (!parsed)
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
