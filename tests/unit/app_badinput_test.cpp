// Bad input met through the Application: a train without cars and the t key.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "app/Application.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using model_test::TempDir;
using model_test::writeText;

// A train file may announce 0 or fewer cars: it loads, and t then finds no
// train to place, so the game stays in Simulate without a run.
TEST(BadInput, TrainWithoutCarsIsNotStartedByTheTKey)
{
    TempDir dir;
    const std::string trainFile = dir.file("empty.trn");
    World w;
    ASSERT_TRUE(w.loadBridge("data/examples/truss.brg")) << "run from the repository root";
    Application app;
    app.world = &w;
    model_test::LinkedDataFolder folder;  // t keeps the tested bridge in data/
    for (const char* count : {"0", "-2"}) {
        writeText(trainFile, std::string("data/sbahn.bmp data/sbahnmask.bmp ") + count + " 0\n");
        ASSERT_EQ(w.train.loadTrain(trainFile.c_str()), 1) << count;
        ASSERT_TRUE(w.train.cars.empty()) << count;
        app.mode = Edit;
        EXPECT_EQ(app.handleKey(SDLK_t, 0), 0) << count;
        EXPECT_EQ(app.mode, Simulate) << count;
        EXPECT_FALSE(w.deckPath.empty()) << count << ": the truss has a roadway";
        EXPECT_TRUE(w.train.nodes.empty()) << count << ": no train was placed";
        EXPECT_EQ(w.train.stepTrain(0.005), 0) << count;
        w.step(0.005);
        EXPECT_EQ(app.handleKey(SDLK_s, 0), 0);
        EXPECT_EQ(app.mode, Edit);
    }
}

}  // namespace
