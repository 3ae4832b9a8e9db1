// Paths that name no ordinary file: every reader (bridge, train, colour and
// mask bitmap) refuses a device that never ends, a FIFO and a folder at once,
// without blocking or reading from them, and the text readers stop at their
// size cap. A link to a good file still reads. Each read runs in a child
// process under an alarm, so a reader that blocks fails its case instead of
// hanging the tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "effects/MaskedImage.h"
#include "files/RegularFile.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::bmpBytes;
using model_test::ChildResult;
using model_test::runInChild;
using model_test::TempDir;
using model_test::writeBytes;

const unsigned kAlarmSeconds = 10;  // s; every case here takes milliseconds

// How a reader ended in its child.
const int kAccepted = 0;
const int kRefused = 1;           // also the status of a bitmap that ends the process
const int kRefusedButChanged = 2;

const std::string kBridge = "2\n0 10\n40 10\n2\n10 10 2\n30 10 2\n1\n0 1\n";
const std::string kTrain = "data/sbahn.bmp data/sbahnmask.bmp 1 2000 3 1 0 0 1 1 0\n";

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What kind of path a case makes.
enum PathKind { LinkToZero, LinkToUrandom, Fifo, FifoWithData, Folder, AtTheCap, PastTheCap, LinkToGoodFile };

struct PathCase {
    const char* name;
    PathKind kind;
    bool textAccepted;    // bridge and train reader
    bool bitmapAccepted;  // the bitmap loader (its cap is the picture size, not the file size)
};

const PathCase kCases[] = {
    {"a link to /dev/zero", LinkToZero, false, false},
    {"a link to /dev/urandom", LinkToUrandom, false, false},
    {"a FIFO without a writer", Fifo, false, false},
    {"a FIFO with a writer and the file's bytes waiting", FifoWithData, false, false},
    {"a folder", Folder, false, false},
    {"a sparse file of the good bytes, as long as the cap", AtTheCap, true, true},
    {"a sparse file of the good bytes, one byte past the cap", PastTheCap, false, true},
    {"a link to a good file", LinkToGoodFile, true, true},
};

struct NonRegularFiles : ::testing::Test {
    TempDir dir;
    std::vector<int> heldOpen;  // writers of the FIFOs with data, closed at the end
    int made = 0;

    ~NonRegularFiles() override
    {
        for (int fd : heldOpen)
            close(fd);
    }

    // Makes a path of the given kind whose good form holds good.
    std::string make(PathKind kind, const std::string& good)
    {
        const std::string path = dir.file("case" + std::to_string(++made));
        const std::string goodFile = path + ".good";
        writeBytes(goodFile, std::vector<uint8_t>(good.begin(), good.end()));
        bool ok = true;
        switch (kind) {
        case LinkToZero:
            ok = symlink("/dev/zero", path.c_str()) == 0;
            break;
        case LinkToUrandom:
            ok = symlink("/dev/urandom", path.c_str()) == 0;
            break;
        case Fifo:
            ok = mkfifo(path.c_str(), 0600) == 0;
            break;
        case FifoWithData: {
            ok = mkfifo(path.c_str(), 0600) == 0;
            const int fd = ok ? open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
            ok = fd >= 0 && write(fd, good.data(), good.size()) == static_cast<ssize_t>(good.size());
            if (fd >= 0)
                heldOpen.push_back(fd);
            break;
        }
        case Folder:
            ok = mkdir(path.c_str(), 0700) == 0;
            break;
        case AtTheCap:
        case PastTheCap:
            ok = rename(goodFile.c_str(), path.c_str()) == 0 &&
                 truncate(path.c_str(), static_cast<off_t>(kMaxTextFileBytes) + (kind == PastTheCap)) == 0;
            break;
        case LinkToGoodFile:
            ok = symlink(goodFile.c_str(), path.c_str()) == 0;
            break;
        }
        EXPECT_TRUE(ok) << "cannot make " << path;
        return path;
    }

    // Runs read in a child under the alarm.
    static ChildResult run(const std::function<int()>& read)
    {
        return runInChild([&] {
            alarm(kAlarmSeconds);
            _exit(read());
        });
    }
};

void expectEnd(const ChildResult& r, int status, const std::string& what)
{
    ASSERT_TRUE(r.exited) << what << ": did not end within " << kAlarmSeconds << " s (or crashed)\n" << r.errors;
    EXPECT_EQ(r.status, status) << what << "\n" << r.errors;
}

TEST_F(NonRegularFiles, TheBridgeReaderRefusesThemAndLeavesTheWorld)
{
    for (const PathCase& c : kCases) {
        const std::string path = make(c.kind, kBridge);
        const ChildResult r = run([&] {
            World w;
            w.nodes = {Node(Vec2(1, 2))};
            if (w.loadBridge(path.c_str()))
                return w.beams.size() == 1 ? kAccepted : kRefusedButChanged;
            return w.nodes.size() == 1 && w.beams.empty() && w.terrain.empty() ? kRefused : kRefusedButChanged;
        });
        expectEnd(r, c.textAccepted ? kAccepted : kRefused, c.name);
        EXPECT_EQ(r.errors, "") << c.name;
    }
}

TEST_F(NonRegularFiles, TheTrainReaderRefusesThemAndLeavesTheTrain)
{
    for (const PathCase& c : kCases) {
        const std::string path = make(c.kind, kTrain);
        const ChildResult r = run([&] {
            Train t;
            if (t.loadTrain(path.c_str()))
                return t.cars.size() == 1 ? kAccepted : kRefusedButChanged;
            return t.cars.empty() && t.imageFile[0] == '\0' ? kRefused : kRefusedButChanged;
        });
        expectEnd(r, c.textAccepted ? kAccepted : kRefused, c.name);
        EXPECT_EQ(r.errors, "") << c.name;
    }
}

// A refused bitmap ends the process with the loader's one line.
TEST_F(NonRegularFiles, TheBitmapLoaderRefusesThemForColourAndMask)
{
    const std::vector<uint8_t> pixels(16 * 3, 0x80);
    const std::string colour = asText(bmpBytes(4, 4, 24, pixels));
    const std::string mask = asText(bmpBytes(4, 4, 8, std::vector<uint8_t>(16, 200)));
    const std::string goodColour = dir.file("colour.bmp");
    const std::string goodMask = dir.file("mask.bmp");
    writeBytes(goodColour, bmpBytes(4, 4, 24, pixels));
    writeBytes(goodMask, bmpBytes(4, 4, 8, std::vector<uint8_t>(16, 200)));
    for (const PathCase& c : kCases) {
        for (const bool isMask : {false, true}) {
            const std::string path = make(c.kind, isMask ? mask : colour);
            const ChildResult r = run([&] {
                MaskedImage image;
                loadMaskedImage(image, isMask ? goodColour.c_str() : path.c_str(),
                                isMask ? path.c_str() : goodMask.c_str());
                return image.width == 4 && image.rgba.size() == 64 ? kAccepted : kRefusedButChanged;
            });
            const std::string what = std::string(c.name) + (isMask ? " as the mask" : " as the colour bitmap");
            expectEnd(r, c.bitmapAccepted ? kAccepted : kRefused, what);
            EXPECT_EQ(r.errors, c.bitmapAccepted ? "" : "Error while loading " + path + ": not a regular file\n")
                << what;
        }
    }
}

}  // namespace
