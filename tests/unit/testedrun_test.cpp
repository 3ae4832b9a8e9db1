// The run the window shows, kept to be repeated: the tested bridge in data/,
// the seed, the vartok-sim command, the replay with r and the end state.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/Application.h"
#include "app/Pacing.h"
#include "app/TestedRun.h"
#include "files/BridgeFile.h"
#include "files/StateFile.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "LoadTestRun.h"

namespace {

const char* const kMarginal = VARTOK_FIXTURE_DIR "/window/marginal-fails.brg";

struct RunFixture : ::testing::Test {
    World world;
    Application app;
    model_test::TempDir stateDir;
    std::string statePath;
    model_test::LinkedDataFolder folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.entered());
        app.world = &world;
        app.view.windowWidth = 800;
        app.view.windowHeight = 600;
        app.campaign.trainFile = kDefaultTrain;
        ASSERT_TRUE(world.loadBridge(kMarginal));
        ASSERT_TRUE(world.train.loadTrain(kDefaultTrain));
        statePath = stateDir.file("state.txt");
        setenv(kStateVariable, statePath.c_str(), 1);
        setenv(kSeedVariable, "99", 1);
        app.mode = Edit;
    }
    void TearDown() override
    {
        unsetenv(kStateVariable);
        unsetenv(kSeedVariable);
    }

    // Passes of 16 ms until steps steps are made (or the mode leaves the run).
    void runSteps(int64_t steps)
    {
        while (world.stepsMade < steps && app.mode >= Simulate)
            app.stepSimulation(std::min<int64_t>(stepsForPass(app.watch, 16), steps - world.stepsMade));
    }
    std::string stateNow() const { return formatRunState(world, world.stepsMade, app.display.runFacts.trainSent); }
    std::string written() const { return model_test::readFile(statePath); }
    // The display's line with the vartok-sim command, or an empty text.
    std::string commandLine() const
    {
        for (const HudLine& line : hudLines(hudFacts(world, app.mode, app.display.runFacts, app.watch)).status)
            if (line.text.rfind("The same run: ", 0) == 0)
                return line.text;
        return std::string();
    }
};

TEST_F(RunFixture, TheTestedBridgeIsKeptAndTheCommandRepeatsTheRun)
{
    app.handleKey(SDLK_t, 0);
    ASSERT_EQ(app.mode, TrainRun);
    EXPECT_EQ(app.testedRun.seed, 99u);
    // The kept file is the structure as tested, byte for byte as a save writes it.
    World saved;
    ASSERT_TRUE(saved.loadBridge(kMarginal));
    EXPECT_EQ(model_test::readFile(kTestedBridge), formatBridge(saved));
    EXPECT_EQ(repeatCommand(app.testedRun), "vartok-sim -b data/tested.brg --train --seed 99");
    EXPECT_EQ(commandLine(), "") << "only the verdict shows it";

    // The train finishes: the state goes to the file, once.
    runSteps(100000);
    ASSERT_EQ(app.mode, Simulate);
    ASSERT_TRUE(app.display.runFacts.trainFinished);
    const std::string atFinish = written();
    ASSERT_EQ(atFinish.rfind("steps 2268\n", 0), 0u) << atFinish.substr(0, 30);
    EXPECT_EQ(commandLine(), "The same run: vartok-sim -b data/tested.brg --train --seed 99");
    app.stepSimulation(10);
    app.handleKey(SDLK_s, 0);
    EXPECT_EQ(written(), atFinish) << "the stop after the finish writes nothing more";

    // What the command does, run where the game ran.
    int status = -1;
    EXPECT_TRUE(load_test_run::stateOf({"-b", kTestedBridge, "--train", "--seed", "99"}, &status) == atFinish);
    EXPECT_EQ(status, 3) << "the bridge fails at 5 ms steps";
}

// r replays from the start, bit for bit, whatever happened since: the same
// structure (even after c), the same seed, the train at the same step, slow
// motion kept.
TEST_F(RunFixture, ReplayIsTheFirstRunAgain)
{
    struct Case { const char* name; bool trainFirst; int64_t trainAt; };
    for (const Case& c : {Case{"train from the editor", true, 0}, Case{"train sent later", false, 300}}) {
        app.mode = Edit;
        app.handleKey(c.trainFirst ? SDLK_t : SDLK_s, 0);
        if (!c.trainFirst) {
            runSteps(c.trainAt);
            app.handleKey(SDLK_t, 0);
            ASSERT_EQ(app.mode, TrainRun) << c.name;
        }
        app.handleKey(SDLK_m, 0);  // slow motion
        const int64_t until = c.trainAt + 1400;  // the first beam breaks 1299 steps after the start
        runSteps(until);                          // of the train: its debris is in flight
        const std::string first = stateNow();
        ASSERT_EQ(first.find("\ndebris 0\n"), std::string::npos) << c.name;
        app.handleKey(SDLK_c, 0);  // the structure goes; the run ends
        EXPECT_TRUE(written() == first) << c.name;

        app.handleKey(SDLK_r, 0);
        EXPECT_TRUE(app.testedRun.replay) << c.name;
        EXPECT_TRUE(app.watch.slowMotion) << c.name;
        EXPECT_TRUE(app.display.runFacts.replay) << c.name;
        EXPECT_EQ(hudLines(hudFacts(world, app.mode, app.display.runFacts, app.watch)).status[0].text.rfind("Replay: ", 0), 0u)
            << c.name;
        EXPECT_EQ(app.mode, c.trainFirst ? TrainRun : Simulate) << c.name;
        runSteps(until);
        EXPECT_EQ(app.mode, TrainRun) << c.name;
        EXPECT_TRUE(stateNow() == first) << c.name << ": the replay differs";
        // A train sent after the first step: vartok-sim cannot repeat that, only r.
        EXPECT_EQ(repeatCommand(app.testedRun).empty(), !c.trainFirst) << c.name;
        // And again from the replay.
        app.handleKey(SDLK_r, 0);
        runSteps(until);
        EXPECT_TRUE(stateNow() == first) << c.name << ": the second replay differs";
        app.handleKey(SDLK_s, 0);
        app.handleKey(SDLK_s, 0);
        ASSERT_EQ(app.mode, Edit);
        app.handleKey(SDLK_s, 0);
        EXPECT_FALSE(app.watch.slowMotion) << "a new simulation starts in real time";
        EXPECT_FALSE(app.testedRun.replay);
        app.handleKey(SDLK_s, 0);
        app.handleKey(SDLK_r, 0);
        EXPECT_EQ(app.mode, Edit) << "r does nothing in the editor";
    }
}

TEST_F(RunFixture, WhatTheFileCannotHoldExactlyIsNotKept)
{
    ASSERT_FALSE(world.nodes.empty());
    world.nodes.back().restPos.x += 0.5;  // a joint off the grid, from a file
    app.handleKey(SDLK_t, 0);
    EXPECT_FALSE(app.testedRun.kept);
    EXPECT_EQ(model_test::readFile(kTestedBridge), "<missing>");
    EXPECT_EQ(repeatCommand(app.testedRun), "");

    // The default seed is the clock; a bad VARTOK_SEED is no seed.
    for (const char* bad : {"", "-1", "4294967296", "12x"}) {
        setenv(kSeedVariable, bad, 1);
        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t seed = chooseSeed();
        EXPECT_GE(seed, before) << bad;
        EXPECT_LE(seed, before + 2) << bad;
    }
    setenv(kSeedVariable, "4294967295", 1);
    EXPECT_EQ(chooseSeed(), 4294967295u);
}

TEST(TestedRun, TheTrainFileInTheCommandIsQuotedWhereAShellNeedsIt)
{
    TestedRun run;
    run.kept = true;
    run.seed = 5;
    EXPECT_EQ(repeatCommand(run), "vartok-sim -b data/tested.brg --seed 5") << "no train";
    run.trainStep = 0;
    const struct { const char* file; const char* word; } cases[] = {
        {"data/sbahn.trn", ""},
        {"data/steam.trn", " -t data/steam.trn"},
        {"my trains/it's.trn", " -t 'my trains/it'\\''s.trn'"},
        {"-odd.trn", " -t '-odd.trn'"},
    };
    for (const auto& c : cases) {
        run.trainFile = c.file;
        EXPECT_EQ(repeatCommand(run), std::string("vartok-sim -b data/tested.brg") + c.word +
                                          " --train --seed 5")
            << c.file;
    }
    run.kept = false;
    EXPECT_EQ(repeatCommand(run), "");
}

TEST(TestedRun, InALevelTheCommandNamesTheLevelForItsTrainBudgetAndStars)
{
    TestedRun run;
    run.kept = true;
    run.seed = 7;
    run.levelFile = "data/levels/04-full-steam.lvl";
    run.trainFile = "data/steam.trn";
    EXPECT_EQ(repeatCommand(run), "vartok-sim -b data/tested.brg --seed 7") << "no train: no level needed";
    run.trainStep = 0;
    EXPECT_EQ(repeatCommand(run), "vartok-sim -b data/tested.brg --level data/levels/04-full-steam.lvl --seed 7");
}

}  // namespace
