// Train description files: white-space separated tokens, read with formatted
// stream input in the C locale:
//   imageFile maskFile N  (mass length height left top right bottom) x N  smoke [x y]
// The whole file is read into locals first; the Train changes only when every
// token needed was read and is sound.
#include "train/TrainFile.h"

#include "files/RegularFile.h"
#include "train/Train.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const size_t kMaxFileNameLength = sizeof(Train::imageFile) - 1;  // characters, without the terminator

bool readFileName(std::istream& in, std::string& name)
{
    return static_cast<bool>(in >> name) && name.size() <= kMaxFileNameLength;
}

// Mass and length divide and set distances in the run: both must be finite and positive.
bool isPositive(double v) { return std::isfinite(v) && v > 0.0; }

bool readCar(std::istream& in, CarSpec& car)
{
    // The file gives the picture's edges as left, top, right, bottom.
    in >> car.mass >> car.length >> car.height >> car.texLeft >> car.texTop >> car.texRight >>
        car.texBottom;
    return static_cast<bool>(in) && isPositive(car.mass) && isPositive(car.length);
}

bool readDescription(std::istream& in, TrainDescription& d)
{
    if (!readFileName(in, d.imageFile) || !readFileName(in, d.maskFile))
        return false;
    int count = 0;
    if (!(in >> count))
        return false;
    for (int i = 0; i < count; ++i) {
        CarSpec car;
        if (!readCar(in, car))
            return false;
        d.cars.push_back(car);
    }
    if (!(in >> d.smokeFlag) || (d.smokeFlag != 0 && d.smokeFlag != 1))
        return false;
    if (d.smokeFlag == 1 && !(in >> d.smokeOffset.x >> d.smokeOffset.y))
        return false;
    return true;
}

// The text as a stream's source, read where it lies rather than copied.
struct TextBuffer : std::streambuf {
    TextBuffer(const char* text, size_t size)
    {
        char* first = const_cast<char*>(text);  // only ever read
        setg(first, first, first + size);
    }
};

void copyName(char (&target)[255], const std::string& name)
{
    std::memcpy(target, name.c_str(), name.size() + 1);
}

}  // namespace

int parseTrainFile(const char* text, size_t size, TrainDescription& out)
{
    TextBuffer buffer(text, size);
    std::istream in(&buffer);
    in.imbue(std::locale::classic());
    return readDescription(in, out) ? 1 : 0;
}

int readTrainFile(const char* path, TrainDescription& out)
{
    // Read whole, through a checked descriptor: a FIFO, a device or a file
    // beyond the cap is refused like a missing file.
    std::string text;
    if (!readRegularFile(path, kMaxTextFileBytes, text))
        return 0;
    return parseTrainFile(text.data(), text.size(), out);
}

int Train::loadTrain(const char* path, std::string* refusal)
{
    TrainDescription d;
    if (!readTrainFile(path, d))
        return 0;
    const std::string problem = carMassProblem(d.cars);
    if (!problem.empty()) {
        if (refusal)
            *refusal = problem;
        return 0;
    }

    copyName(imageFile, d.imageFile);
    copyName(maskFile, d.maskFile);
    cars = d.cars;
    hasSmoke = d.smokeFlag == 1;
    if (hasSmoke)
        smokeOffset = d.smokeOffset;  // without smoke the earlier offset stays
    image.release();
    loadMaskedImage(image, imageFile, maskFile);
    return 1;
}
