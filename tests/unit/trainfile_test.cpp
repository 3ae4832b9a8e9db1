// Train description files: token order, precision, the smoke offset, what is
// rejected (leaving the Train as it was), and the two trains the game ships.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ModelTestSupport.h"
#include "train/Train.h"

namespace {

using model_test::ChildResult;
using model_test::runInChild;
using model_test::TempDir;
using model_test::writeText;

// The two names every train file opens with. The trailing space lets a test append the car count
// directly; the names are relative, so the tests must run where data/ can be found.
const std::string kImages = "data/sbahn.bmp data/sbahnmask.bmp ";

struct TrainFileTest : ::testing::Test {
    // Holds the files a test writes; a second load under the same name overwrites the first.
    TempDir dir;
    // Shared by all load calls of one test, so a later load shows what is replaced and what stays.
    Train train;

    // Writes text as a train file and loads it.
    int load(const std::string& text, const std::string& name = "train.trn")
    {
        // The result is loadTrain's own: 1 for a train taken over, 0 for a refused file.
        const std::string path = dir.file(name);
        writeText(path, text);
        return train.loadTrain(path.c_str());
    }
};

// The numbers within a car all differ, so two swapped tokens cannot go unnoticed. The second edge
// in the file is the top one, not the right one.
TEST_F(TrainFileTest, CarTokensAreMassLengthHeightThenLeftTopRightBottom)
{
    ASSERT_EQ(load(kImages + "2\n 31000 9.5 3.25 0.1 0.2 0.3 0.4\n 22000 11 3.75 0.9 0.6 0.55 0.7\n 0\n"), 1);
    EXPECT_STREQ(train.imageFile, "data/sbahn.bmp");
    EXPECT_STREQ(train.maskFile, "data/sbahnmask.bmp");
    ASSERT_EQ(train.cars.size(), 2u);
    const CarSpec& a = train.cars[0];
    EXPECT_EQ(a.mass, 31000.0);
    EXPECT_EQ(a.length, 9.5);
    EXPECT_EQ(a.height, 3.25);
    // The edges are floats, so they are compared with float literals: 0.1f widened to double is
    // not equal to 0.1.
    EXPECT_EQ(a.texLeft, 0.1f);
    EXPECT_EQ(a.texTop, 0.2f);
    EXPECT_EQ(a.texRight, 0.3f);
    EXPECT_EQ(a.texBottom, 0.4f);
    const CarSpec& b = train.cars[1];
    EXPECT_EQ(b.mass, 22000.0);
    EXPECT_EQ(b.length, 11.0);
    EXPECT_EQ(b.texLeft, 0.9f);  // left above right: a mirrored picture is allowed
    EXPECT_EQ(b.texTop, 0.6f);
    EXPECT_EQ(b.texRight, 0.55f);
    EXPECT_EQ(b.texBottom, 0.7f);
    EXPECT_FALSE(train.hasSmoke);
    EXPECT_EQ(train.image.width, 512);
    EXPECT_EQ(train.image.height, 256);
    // Four bytes a pixel; alphaAt below relies on this layout and takes the fourth as the opacity.
    EXPECT_EQ(train.image.rgba.size(), 512u * 256u * 4u);
}

// The texture numbers are read as floats directly: the nearest float to the
// decimal text, not the float nearest to its nearest double.
TEST_F(TrainFileTest, TextureCoordinatesAreTheNearestFloats)
{
    // Just above the midpoint between 1 and the next float; its nearest double
    // is the midpoint itself, which would round to 1.
    const std::string above = "1.0000000596046447753906251";
    // The long number stands in the second edge's place, so it must arrive in texTop.
    ASSERT_EQ(load(kImages + "1 1000 8 3 0.1 " + above + " 0.7 1e-3 0"), 1);
    EXPECT_EQ(train.cars[0].texLeft, 0.1f);
    // Going through a double would end on the tie, which rounds to even and gives exactly 1.
    EXPECT_EQ(train.cars[0].texTop, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(train.cars[0].texRight, 0.7f);
    EXPECT_EQ(train.cars[0].texBottom, 0.001f);
}

TEST_F(TrainFileTest, SmokeOffsetIsReadOnlyWithTheSmokeFlag)
{
    // A value that no file here contains, so the check below proves that the offset came from the
    // file.
    train.smokeOffset = Vec2(7, 8);
    ASSERT_EQ(load(kImages + "1 1000 8 3 0 0 1 1 1 -2.5 0.75"), 1);
    EXPECT_TRUE(train.hasSmoke);
    EXPECT_EQ(train.smokeOffset, Vec2(-2.5, 0.75));

    // With flag 0 reading ends at the flag: the two 99s are neither stored nor a reason to refuse
    // the file.
    ASSERT_EQ(load(kImages + "1 1000 8 3 0 0 1 1 0 99 99"), 1);
    EXPECT_FALSE(train.hasSmoke);
    EXPECT_EQ(train.smokeOffset, Vec2(-2.5, 0.75)) << "flag 0 keeps the earlier offset";
}

TEST_F(TrainFileTest, LineBreaksCarryNoMeaning)
{
    // The same 20 tokens three times: on one line, one to a line, and mixed with tabs, blank
    // lines, CR LF and no final line break.
    const std::string layouts[] = {
        "data/steam.bmp data/steammask.bmp 2 40000 12 4 0 0.1 0.5 0.4 25000 8 3.5 0.5 0.1 1 0.4 1 1.5 2",
        "data/steam.bmp\ndata/steammask.bmp\n2\n40000\n12\n4\n0\n0.1\n0.5\n0.4\n25000\n8\n3.5\n0.5\n0.1\n1\n"
        "0.4\n1\n1.5\n2\n",
        "  data/steam.bmp \t data/steammask.bmp\r\n\r\n2 40000 12\n4 0 0.1 0.5\t0.4 25000 8 3.5 0.5 0.1 1\n0.4\n"
        "1 1.5\n\n2",
    };
    std::vector<std::vector<double>> seen;
    for (const std::string& text : layouts) {
        // A new Train for each layout, so that a value left from the one before cannot hide a
        // token that was not read.
        Train t;
        const std::string path = dir.file("layout.trn");
        writeText(path, text);
        ASSERT_EQ(t.loadTrain(path.c_str()), 1) << text;
        // All numbers go into one flat list, so that a single comparison covers the cars, the flag
        // and the offset.
        std::vector<double> v = {double(t.cars.size()), double(t.hasSmoke), t.smokeOffset.x, t.smokeOffset.y};
        for (const CarSpec& c : t.cars)
            v.insert(v.end(), {c.mass, c.length, c.height, c.texLeft, c.texTop, c.texRight, c.texBottom});
        EXPECT_STREQ(t.imageFile, "data/steam.bmp");
        EXPECT_STREQ(t.maskFile, "data/steammask.bmp");
        seen.push_back(v);
    }
    // Four general values and seven for each of two cars. Checking the size first keeps two
    // equally short lists from passing as equal.
    EXPECT_EQ(seen[0].size(), 4u + 14u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
}

// A negative count is taken as zero, not refused. The smoke flag then follows the count directly.
TEST_F(TrainFileTest, NoCarsGivesAnEmptyListAndStillLoadsTheImage)
{
    for (const char* count : {"0", "-3"}) {
        Train t;
        const std::string path = dir.file("nocars.trn");
        writeText(path, "data/steam.bmp data/steammask.bmp " + std::string(count) + " 0");
        ASSERT_EQ(t.loadTrain(path.c_str()), 1) << count;
        EXPECT_TRUE(t.cars.empty()) << count;
        EXPECT_EQ(t.image.width, 512) << count;
        EXPECT_NE(t.image.colour, nullptr) << count;
    }
}

TEST_F(TrainFileTest, ALaterTrainReplacesCarsAndImage)
{
    ASSERT_EQ(load(kImages + "2 1000 8 3 0 0 1 1 1000 8 3 0 0 1 1 0"), 1);
    ASSERT_EQ(load("data/smoke.bmp data/smokemask.bmp 1 700 5 2 0 0 1 1 0"), 1);
    // One car, not three: the new list replaces the old one and is not appended to it.
    EXPECT_EQ(train.cars.size(), 1u);
    EXPECT_EQ(train.image.width, 64);
    EXPECT_EQ(train.image.rgba.size(), 64u * 64u * 4u);
    EXPECT_STREQ(train.imageFile, "data/smoke.bmp");
}

// The state a rejected or missing file must leave exactly as it was.
struct Snapshot {
    // Copies of the texts, so that a later change in the Train cannot change the snapshot too.
    std::string imageFile, maskFile;
    size_t cars;
    double firstMass;
    bool hasSmoke;
    Vec2 smokeOffset;
    // Kept for its address only and never read through: another surface in its place makes the
    // snapshots differ.
    const void* colour;
    int width;

    // The number of cars and the first car's mass stand for the whole list; an empty list counts
    // as mass 0.
    explicit Snapshot(const Train& t)
        : imageFile(t.imageFile), maskFile(t.maskFile), cars(t.cars.size()),
          firstMass(t.cars.empty() ? 0.0 : t.cars[0].mass), hasSmoke(t.hasSmoke), smokeOffset(t.smokeOffset),
          colour(t.image.colour), width(t.image.width)
    {
    }
    // Exact comparison of the doubles is right here, because a kept value is not calculated again.
    bool operator==(const Snapshot& o) const
    {
        return imageFile == o.imageFile && maskFile == o.maskFile && cars == o.cars && firstMass == o.firstMass &&
               hasSmoke == o.hasSmoke && smokeOffset == o.smokeOffset && colour == o.colour && width == o.width;
    }
};

TEST_F(TrainFileTest, AMissingFileChangesNothing)
{
    // A complete train with smoke and an offset comes first, so that a reset to empty values would
    // show as well as a partial load.
    ASSERT_EQ(load("data/steam.bmp data/steammask.bmp 1 40000 12 4 0 0 1 1 1 1.5 2"), 1);
    const Snapshot before(train);
    EXPECT_EQ(train.loadTrain(dir.file("absent.trn").c_str()), 0);
    EXPECT_TRUE(Snapshot(train) == before);
}

// A well-formed file whose cars the run cannot carry (lighter than the
// couplings' stability bound, or so heavy that its forces would overflow) is
// refused with the reason, before its pictures load; the train stays.
TEST_F(TrainFileTest, CarsTheRunCannotCarryAreRefusedWithTheReason)
{
    // Both limits are themselves allowed: 520 and 1e300 load, 519.999 and 1.0000001e300 do not.
    // The last prints as 1e+300 because the message shortens the number. Cars are counted from 1,
    // so the light one in 9000 300 9000 is car 2.
    const struct {
        std::string masses;  // the cars' masses in file order
        std::string refusal; // empty: loaded
    } cases[] = {
        {"100 100 100", "car 1 of 100 kg is lighter than the 520 kg its couplings carry stably"},
        {"0.001", "car 1 of 0.001 kg is lighter than the 520 kg its couplings carry stably"},
        {"1e-300", "car 1 of 1e-300 kg is lighter than the 520 kg its couplings carry stably"},
        {"519.999", "car 1 of 519.999 kg is lighter than the 520 kg its couplings carry stably"},
        {"9000 300 9000", "car 2 of 300 kg is lighter than the 520 kg its couplings carry stably"},
        {"9000 1e308", "car 2 of 1e+308 kg is heavier than the 1e+300 kg the run can simulate"},
        {"1.0000001e300", "car 1 of 1e+300 kg is heavier than the 1e+300 kg the run can simulate"},
        {"520", ""},
        {"520 520 520", ""},
        {"1e300", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.masses);
        // Loaded again for each case, since an accepted case replaces the train that the next
        // snapshot is taken from.
        ASSERT_EQ(load("data/steam.bmp data/steammask.bmp 1 40000 12 4 0 0 1 1 1 1.5 2"), 1);
        const Snapshot before(train);
        std::istringstream masses(c.masses);
        std::string text, mass;
        int count = 0;
        // Each mass becomes a full car, 10 long and 4 high with the whole picture, so only the
        // mass can be the reason for a refusal. The count must stand before the cars in the file,
        // so the text is joined after the loop.
        while (masses >> mass) {
            text += " " + mass + " 10 4 0 0 1 1";
            ++count;
        }
        const std::string path = dir.file("cars.trn");
        writeText(path, kImages + std::to_string(count) + text + " 0");
        // A marker text: an accepted train must leave the caller's string alone, not empty it.
        std::string refusal = "untouched";
        const int loaded = train.loadTrain(path.c_str(), &refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(loaded, 1);
            EXPECT_EQ(refusal, "untouched");
            EXPECT_EQ(train.cars.size(), static_cast<size_t>(count));
        } else {
            EXPECT_EQ(loaded, 0);
            EXPECT_EQ(refusal, c.refusal);
            EXPECT_TRUE(Snapshot(train) == before);
        }
    }
    // The shipped trains pass.
    for (const char* shipped : {"data/sbahn.trn", "data/steam.trn"})
        EXPECT_EQ(train.loadTrain(shipped), 1) << shipped;
}

TEST_F(TrainFileTest, MalformedFilesAreRejectedAndChangeNothing)
{
    // At 1000 kg the car is above the 520 kg bound, so a case fails for its stated reason and not
    // for its mass. The spaces at both ends keep it apart from the tokens around it.
    const std::string car = " 1000 8 3 0 0 1 1 ";
    // One character more than the longest name accepted in the test after this one.
    const std::string name255(255, 'a');
    // Each text has one defect. The ranges differ by type: 99999999999 is too large for a 32-bit
    // count and 1e999 for a double, while 1e39 would fit a double but not the float of a texture
    // edge.
    const struct { const char* why; std::string text; } cases[] = {
        {"empty file", ""},
        {"only the image name", "data/sbahn.bmp"},
        {"no car count", kImages},
        {"count is not a number", kImages + "three" + car + "0"},
        {"count out of range", kImages + "99999999999" + car + "0"},
        {"fewer cars than counted", kImages + "2" + car + "0"},
        {"car cut short", kImages + "1 1000 8 3 0 0 1"},
        {"mass not a number", kImages + "1 heavy 8 3 0 0 1 1 0"},
        {"height not a number", kImages + "1 1000 8 tall 0 0 1 1 0"},
        {"texture edge not a number", kImages + "1 1000 8 3 0 top 1 1 0"},
        {"mass out of range", kImages + "1 1e999 8 3 0 0 1 1 0"},
        {"texture edge beyond float range", kImages + "1 1000 8 3 0 0 1e39 1 0"},
        {"mass zero", kImages + "1 0 8 3 0 0 1 1 0"},
        {"mass negative", kImages + "1 -1000 8 3 0 0 1 1 0"},
        {"length zero", kImages + "1 1000 0 3 0 0 1 1 0"},
        {"length negative", kImages + "1 1000 -8 3 0 0 1 1 0"},
        {"no smoke flag", kImages + "1" + car},
        {"smoke flag 2", kImages + "1" + car + "2 1 1"},
        {"smoke flag -1", kImages + "1" + car + "-1"},
        {"smoke flag not a number", kImages + "1" + car + "yes"},
        {"no offset", kImages + "1" + car + "1"},
        {"offset without y", kImages + "1" + car + "1 1.5"},
        {"offset not a number", kImages + "1" + car + "1 behind 2"},
        {"image name of 255 characters", name255 + " data/sbahnmask.bmp 1" + car + "0"},
        {"mask name of 255 characters", "data/sbahn.bmp " + name255 + " 1" + car + "0"},
    };
    ASSERT_EQ(load("data/steam.bmp data/steammask.bmp 1 40000 12 4 0 0 1 1 1 1.5 2"), 1);
    // One snapshot serves all cases, because none of them may change the train.
    const Snapshot before(train);
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.text, "bad.trn"), 0) << c.why;
        EXPECT_TRUE(Snapshot(train) == before) << c.why;
    }
}

TEST_F(TrainFileTest, FileNamesOf254CharactersAreKept)
{
    // Copies of the real bitmaps under names of exactly 254 characters.
    std::string colour = dir.path + "/";
    // Fills the path up to the exact length: a directory of 20 characters and its slash make 21,
    // then 229 letters and the 4 of the ending give 254. The subtraction is unsigned, so the
    // directory's path must be shorter than 250 characters.
    colour += std::string(254 - colour.size() - 4, 'c') + ".bmp";
    std::string mask = dir.path + "/";
    // Another letter than in the first name, so that the two names cannot be mistaken for each
    // other.
    mask += std::string(254 - mask.size() - 4, 'm') + ".bmp";
    ASSERT_EQ(colour.size(), 254u);
    // Real copies are needed because loading a train also loads its pictures. The result 0 means
    // that both copies were made.
    ASSERT_EQ(std::system(("cp data/sbahn.bmp '" + colour + "' && cp data/sbahnmask.bmp '" + mask + "'").c_str()),
              0);
    ASSERT_EQ(load(colour + " " + mask + " 1 1000 8 3 0 0 1 1 0"), 1);
    EXPECT_EQ(std::string(train.imageFile), colour);
    EXPECT_EQ(std::string(train.maskFile), mask);
    EXPECT_EQ(train.image.width, 512);
}

TEST_F(TrainFileTest, AMissingMaskBitmapEndsTheProcessNamingTheMask)
{
    const std::string mask = dir.file("nomask.bmp");
    const std::string path = dir.file("nomask.trn");
    writeText(path, "data/sbahn.bmp " + mask + " 1 1000 8 3 0 0 1 1 0");
    // The load ends its process, so it runs in a child to keep the test program alive. The colour
    // picture exists, which leaves the mask as the one that fails.
    const ChildResult r = runInChild([&] { train.loadTrain(path.c_str()); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    // Only the start is compared; the reason after the colon is left open.
    const std::string prefix = "Error while loading " + mask + ": ";
    EXPECT_EQ(r.errors.substr(0, prefix.size()), prefix) << r.errors;
}

// ---------------------------------------------------------------------------
// The shipped trains.

// The opacity of the train picture at a point of a car, in world units from
// the car's rear end (along) and from the line through its nodes (up).
int alphaAt(const Train& t, const CarSpec& car, double along, double up)
{
    // Runs from texLeft at the rear end (along 0) to texRight at the front (along equal to the
    // length).
    const double s = car.texLeft + (car.texRight - car.texLeft) * (along / car.length);
    // Up 0 is the bottom edge and the full height the top edge. With edges 0.5 and 0.125 and a
    // height of 3, a point 1 up lies at 0.375.
    const double v = car.texBottom + (car.texTop - car.texBottom) * (up / car.height);
    // Cutting off the fraction picks the pixel that holds the point. Both coordinates must be at
    // least 0 and below 1, or the index leaves the picture; the callers therefore stay a little
    // inside the car's edges.
    const int x = int(s * t.image.width), y = int(v * t.image.height);
    // In a picture 512 wide, pixel 10 of row 2 has its opacity at (2 * 512 + 10) * 4 + 3 = 4139.
    return t.image.rgba[(size_t(y) * t.image.width + x) * 4 + 3];
}

void expectSoundCars(const Train& t, size_t minCars)
{
    // ASSERT needs a function that returns void, and a failure here leaves this function only.
    ASSERT_GE(t.cars.size(), minCars);
    for (size_t i = 0; i < t.cars.size(); ++i) {
        const CarSpec& c = t.cars[i];
        EXPECT_GT(c.mass, 0.0) << i;
        EXPECT_GE(c.length, 8.0) << i;
        EXPECT_LE(c.length, 12.0) << i;
        EXPECT_GE(c.height, 3.0) << i;
        EXPECT_LE(c.height, 4.0) << i;
        // Edges within 0 to 1 also keep the samples below inside the picture.
        for (float v : {c.texLeft, c.texRight, c.texTop, c.texBottom}) {
            EXPECT_GE(v, 0.0f) << i;
            EXPECT_LE(v, 1.0f) << i;
        }
        // Stricter than the file format, which accepts a mirrored picture.
        EXPECT_LT(c.texLeft, c.texRight) << i << ": the picture faces the direction of travel";
        EXPECT_LT(c.texTop, c.texBottom) << i << ": the top row of the picture is its upper edge";
        // The wheels stand on the line through the nodes; above the car is clear.
        int wheels = 0;
        // Samples the car from rear to front just above the rail line and counts the fully opaque
        // points. At least five are wanted, not all, since there is open space between the wheels.
        for (double along = 0.0; along < c.length; along += 0.05)
            wheels += alphaAt(t, c, along, 0.03) == 255;
        EXPECT_GT(wheels, 4) << i << ": wheels on the rail line";
        // Clear corners show that the mask cuts the car out of its rectangle; the 0.02 keeps the
        // sample within this car's part of the picture.
        EXPECT_EQ(alphaAt(t, c, 0.02, c.height - 0.02), 0) << i << " top rear corner";
        EXPECT_EQ(alphaAt(t, c, c.length - 0.02, c.height - 0.02), 0) << i << " top front corner";
    }
}

TEST(ShippedTrains, TheCommuterTrainLoadsWithoutSmoke)
{
    Train t;
    ASSERT_EQ(t.loadTrain("data/sbahn.trn"), 1);
    EXPECT_STREQ(t.imageFile, "data/sbahn.bmp");
    EXPECT_STREQ(t.maskFile, "data/sbahnmask.bmp");
    EXPECT_FALSE(t.hasSmoke);
    expectSoundCars(t, 3);
}

TEST(ShippedTrains, TheSteamTrainSmokesFromTheTopOfItsChimney)
{
    Train t;
    ASSERT_EQ(t.loadTrain("data/steam.trn"), 1);
    EXPECT_STREQ(t.imageFile, "data/steam.bmp");
    EXPECT_TRUE(t.hasSmoke);
    expectSoundCars(t, 2);
    // The run puts the chimney offset.x behind the front node and offset.y
    // squared above it: that point must be the chimney's top.
    const CarSpec& loco = t.cars[0];
    // The offset counts back from the front and alphaAt counts from the rear: a car 12 long with
    // the offset 1.5 2 gives along 10.5 and up 4.
    const double along = loco.length - t.smokeOffset.x;
    const double up = t.smokeOffset.y * t.smokeOffset.y;
    EXPECT_GT(t.smokeOffset.x, 0.0);
    // The two samples enclose the chimney's top from both sides, so it must lie within 0.18 units
    // around the puff's starting point.
    EXPECT_EQ(alphaAt(t, loco, along, up - 0.1), 255) << "chimney just below the puff";
    EXPECT_EQ(alphaAt(t, loco, along, up + 0.08), 0) << "open air just above";
}

}  // namespace
