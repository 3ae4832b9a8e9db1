// The heads-up display without a window: its lines for each mode and run,
// the notices, the new keys, and what slow motion makes of real time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Application.h"
#include "app/Hud.h"
#include "app/KeyHelp.h"
#include "mechanics/Limits.h"
#include "mechanics/RunSummary.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

std::vector<std::string> texts(const std::vector<HudLine>& lines)
{
    std::vector<std::string> out;
    for (const HudLine& l : lines)
        out.push_back(l.text);
    return out;
}

HudFacts factsIn(Mode mode)
{
    HudFacts f;
    f.mode = mode;
    return f;
}

struct LinesCase {
    const char* name;
    HudFacts facts;
    std::vector<std::string> status;
    std::vector<std::string> keys;
    std::vector<std::string> verdict;
    bool ring;
};

std::vector<LinesCase> linesCases()
{
    std::vector<LinesCase> cases;
    const std::vector<std::string> editKeys = {
        "left drag: add a beam   right click: delete",
        "middle drag: move a joint   c: clear",
        "Ctrl+Z: undo   Ctrl+Y: redo",
        "s: simulate   t: send the train",
        "Ctrl+1-4: save   1-4: load a slot",
        "v: stress view   w: next train",
        "k: one line of keys   h: hide this",
        "Esc: quit",
        "l: campaign levels",
    };
    const std::string goal = "Join the two deck anchors with a roadway, then test it with t";
    const std::string level = "The roadway runs level at the left deck anchor's height";

    HudFacts f = factsIn(Idle);
    cases.push_back({"fresh bridge", f, {goal, level, "Beams 0   Joints 8   Material 0.0 units, 0.0 t"}, editKeys, {}, false});
    cases.back().facts.joints = 8;

    f = factsIn(Edit);
    f.beams = 40;
    f.joints = 23;
    f.materialUnits = 304.25;  // 365.1 t at 1,200 kg a unit
    // Facts of a simulation left behind do not show in the editor.
    f.failureBeam = 3;
    f.trainFinished = true;
    cases.push_back({"truss in the editor", f, {goal, level, "Beams 40   Joints 23   Material 304.2 units, 365.1 t"},
                     editKeys, {}, false});

    // The editor's own facts: the roadway so far, a drag, the stress view, a
    // kept bridge, the train, and the key list on one line.
    const std::string figures = "Beams 40   Joints 23   Material 304.2 units, 365.1 t";
    f.anchors = true;
    f.roadwayBeams = 2;
    f.dragLength = 9.5;
    f.stressHeld = f.stressShown = true;
    f.recoveryOffered = true;
    f.trainName = "steam.trn";
    f.keysShort = true;
    cases.push_back({"editor with everything", f,
                     {goal, level, figures, "Roadway: 2 beams from the left deck anchor, not yet to the right one",
                      "Drag: 9.5 units of at most 9",
                      "Stress: each beam in the colour of its peak in the last test (v hides it)",
                      "A bridge was kept when the game last ended: b brings it back", "Train: steam.trn   w: next train"},
                     {"k: show the keys   h: hide this"}, {}, true});
    f.roadwayBeams = 1;
    f.dragLength = -1.0;
    f.stressShown = f.recoveryOffered = f.keysShort = false;
    f.trainName.clear();
    cases.push_back({"one roadway beam", f, {goal, level, figures,
                     "Roadway: 1 beam from the left deck anchor, not yet to the right one"}, editKeys, {}, false});
    f.roadwayBeams = 0;
    cases.push_back({"no roadway", f, {goal, level, figures, "Roadway: none yet from the left deck anchor"},
                     editKeys, {}, false});
    f.roadwayJoined = true;
    f.roadwayBeams = 3;
    cases.push_back({"roadway joined", f, {goal, level, figures, "Roadway: joins the deck anchors"}, editKeys, {},
                     false});

    const std::vector<std::string> simKeys = {"space: pause   m: slow motion",
                                              "s: editor   t: send the train   r: replay   h: hide"};
    f = factsIn(Simulate);
    f.simulatedSeconds = 12.34;
    f.nearestBeam = 7;
    f.nearestOfLimit = 0.6499;
    cases.push_back({"simulating", f,
                     {"Simulating   12.3 s   seed 0", "Nearest to breaking: 64 % of its limit (beam 7)", "Broken beams: 0"},
                     simKeys, {}, false});

    // Just below the limit still reads 99 %, never 100.
    f.nearestOfLimit = 0.99999;
    f.brokenBeams = 2;
    f.failureBeam = 5;
    f.failureSeconds = 0.215;
    f.failureStretched = false;
    f.paused = true;
    cases.push_back({"paused after a failure", f,
                     {"Simulating   12.3 s   seed 0", "Paused", "Nearest to breaking: 99 % of its limit (beam 7)",
                      "Broken beams: 2", "First failure: beam 5 at 0.21 s, compressed"},
                     {"space: resume   .: one step   m: slow motion", simKeys[1]}, {}, true});

    f = factsIn(TrainRun);
    f.simulatedSeconds = 3.0;
    f.nearestBeam = 1;
    f.nearestOfLimit = 0.25;
    f.trainSent = true;
    f.slowMotion = true;
    const std::vector<std::string> trainKeys = {"space: pause   m: real time", "s or t: stop the train   r: replay   h: hide"};
    cases.push_back({"train in slow motion", f,
                     {"Train running   3.0 s   seed 0", "Slow motion: a quarter of real time",
                      "Nearest to breaking: 25 % of its limit (beam 1)", "Broken beams: 0"},
                     trainKeys, {}, false});

    // A failure under the train: braking, the verdict, the ring.
    f.slowMotion = false;
    f.paused = true;
    f.trainBraking = true;
    f.brokenBeams = 4;
    f.failureBeam = 12;
    f.failureSeconds = 2.4149;
    f.nearestBeam = -1;
    cases.push_back({"bridge failed under the train", f,
                     {"Train braking   3.0 s   seed 0", "Paused, slow motion", "Nearest to breaking: no beam left",
                      "Broken beams: 4"},
                     {"space: resume   .: one step   m: real time", trainKeys[1]},
                     {"The bridge failed", "First failure: beam 12 at 2.41 s, stretched (ringed)",
                      "Press s to stop the train, s again to return to the editor, r to replay"},
                     true});
    cases.back().facts.slowMotion = true;

    // Back in Simulate after the failed run: the verdict stays, s now leads
    // to the editor.
    f.mode = Simulate;
    f.paused = false;
    f.trainBraking = false;
    cases.push_back({"failed run, train stopped", f,
                     {"Simulating   3.0 s   seed 0", "Nearest to breaking: no beam left", "Broken beams: 4"},
                     simKeys,
                     {"The bridge failed", "First failure: beam 12 at 2.41 s, stretched (ringed)",
                      "Press s to return to the editor, r to replay"},
                     true});

    f = factsIn(Simulate);
    f.simulatedSeconds = 11.32;
    f.beams = 40;
    f.materialUnits = 304.25;
    f.nearestBeam = 2;
    f.nearestOfLimit = 0.1;
    f.trainSent = true;
    f.trainFinished = true;
    f.peakBeam = 17;
    f.peakOfLimit = 0.4242;
    cases.push_back({"train crossed", f,
                     {"Simulating   11.3 s   seed 0", "Nearest to breaking: 10 % of its limit (beam 2)", "Broken beams: 0"},
                     simKeys,
                     {"The train crossed!", "Peak strain: 42 % of the limit (beam 17)",
                      "Material: 40 beams, 304.2 units, 365.1 t",
                      "Press s to return to the editor, t to send the train again, r to replay"},
                     false});

    // A failure before the train was ever sent gives no verdict, only the
    // facts and the ring.
    f = factsIn(Simulate);
    f.failureBeam = 0;
    f.brokenBeams = 1;
    f.nearestBeam = 1;
    cases.push_back({"failure without a train", f,
                     {"Simulating   0.0 s   seed 0", "Nearest to breaking: 0 % of its limit (beam 1)", "Broken beams: 1",
                      "First failure: beam 0 at 0.00 s, stretched"},
                     simKeys, {}, true});

    // A replay of a crossing: the display says so, shows the seed, and gives
    // the vartok-sim command that repeats the run.
    f = factsIn(Simulate);
    f.simulatedSeconds = 11.32;
    f.beams = 40;
    f.materialUnits = 304.25;
    f.nearestBeam = 2;
    f.nearestOfLimit = 0.1;
    f.trainSent = true;
    f.trainFinished = true;
    f.peakBeam = 17;
    f.peakOfLimit = 0.4242;
    f.seed = 4294967295u;
    f.replay = true;
    f.repeatCommand = "vartok-sim -b data/tested.brg --train --seed 4294967295";
    cases.push_back({"replay crossed", f,
                     {"Replay: Simulating   11.3 s   seed 4294967295",
                      "Nearest to breaking: 10 % of its limit (beam 2)", "Broken beams: 0",
                      "The same run: vartok-sim -b data/tested.brg --train --seed 4294967295"},
                     simKeys,
                     {"The train crossed!", "Peak strain: 42 % of the limit (beam 17)",
                      "Material: 40 beams, 304.2 units, 365.1 t",
                      "Press s to return to the editor, t to send the train again, r to replay"},
                     false});
    // The command shows only with a verdict.
    f.trainFinished = false;
    f.replay = false;
    f.seed = 7;
    cases.push_back({"command before a verdict", f,
                     {"Simulating   11.3 s   seed 7", "Nearest to breaking: 10 % of its limit (beam 2)",
                      "Broken beams: 0"},
                     simKeys, {}, false});
    return cases;
}

TEST(HudLines, ArePureFunctionsOfModeAndFacts)
{
    for (const LinesCase& c : linesCases()) {
        const HudLines lines = hudLines(c.facts);
        EXPECT_EQ(texts(lines.status), c.status) << c.name;
        EXPECT_EQ(texts(lines.keys), c.keys) << c.name;
        EXPECT_EQ(texts(lines.verdict), c.verdict) << c.name;
        EXPECT_EQ(lines.failureRing, c.ring) << c.name;
        EXPECT_EQ(lines.anchorLabels, c.facts.mode <= Edit) << c.name;
        if (!lines.verdict.empty()) {
            EXPECT_EQ(lines.verdict[0].tone, c.facts.failureBeam >= 0 ? HudBad : HudGood) << c.name;
        }
        // The same facts give the same lines.
        EXPECT_EQ(texts(hudLines(c.facts).status), texts(lines.status)) << c.name;
    }
}

TEST(Notice, ShowsForOneAndAHalfSecondsThenFadesOverHalfASecond)
{
    const struct { uint32_t age; float alpha; } cases[] = {
        {0, 1.0f}, {1500, 1.0f}, {1750, 0.5f}, {2000, 0.0f}, {60000, 0.0f}, {4294967295u, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(noticeAlpha(c.age), c.alpha) << c.age;
}

struct HudAppFixture : ::testing::Test {
    World world;
    Application app;
    model_test::WorkingFolder folder;

    void SetUp() override
    {
        app.world = &world;
        app.view.windowWidth = 800;
        app.view.windowHeight = 600;
        model_test::buildRoadway(world);
        ASSERT_TRUE(folder.entered);
    }
};

TEST_F(HudAppFixture, NewKeysActOnlyWhereTheyMean)
{
    for (Mode m : {Idle, Edit, Simulate, TrainRun}) {
        app.mode = m;
        app.watch = Watch();
        app.display.on = true;
        app.handleKey(SDLK_h, 0);
        EXPECT_FALSE(app.display.on) << m;
        app.handleKey(SDLK_h, 0);
        EXPECT_TRUE(app.display.on) << m;
        // The time controls belong to the simulation family.
        const bool sim = m >= Simulate;
        app.handleKey(SDLK_PERIOD, 0);
        EXPECT_FALSE(app.watch.stepRequested) << m << ": '.' without a pause";
        app.handleKey(SDLK_SPACE, 0);
        EXPECT_EQ(app.watch.paused, sim) << m;
        app.handleKey(SDLK_PERIOD, 0);
        EXPECT_EQ(app.watch.stepRequested, sim) << m;
        app.handleKey(SDLK_m, 0);
        EXPECT_EQ(app.watch.slowMotion, sim) << m;
        EXPECT_EQ(app.mode, m);
    }
    // A new simulation starts in real time, not paused, with no facts left.
    app.mode = Simulate;
    app.watch.paused = true;
    app.watch.slowMotion = true;
    app.handleKey(SDLK_s, 0);
    app.handleKey(SDLK_s, 0);
    EXPECT_EQ(app.mode, Simulate);
    EXPECT_FALSE(app.watch.paused);
    EXPECT_FALSE(app.watch.slowMotion);
}

// With every file descriptor taken (prlimit --nofile), a good slot cannot be
// opened: the notice gives the system's reason rather than call it damaged.
TEST_F(HudAppFixture, ASlotTheSystemWillNotOpenSaysWhy)
{
    app.mode = Edit;
    app.handleKey(SDLK_2, 0x40);
    ASSERT_EQ(app.display.notice.text, "Saved to slot 2");
    const model_test::ChildResult r = model_test::runInChild([&] {
        // The next descriptor is the last one the limit allows: take it.
        const int next = dup(0);
        const rlimit limit = {static_cast<rlim_t>(next + 1), static_cast<rlim_t>(next + 1)};
        if (next < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(2);
        app.handleKey(SDLK_2, 0);
        const bool saysWhy = app.display.notice.text == "Load from slot 2 failed: Too many open files";
        close(next);
        app.handleKey(SDLK_2, 0);
        const bool loadsAgain = app.display.notice.text == "Loaded slot 2";
        if (!saysWhy || !loadsAgain)
            fprintf(stderr, "notice: %s\n", app.display.notice.text.c_str());
        _exit(saysWhy && loadsAgain ? 0 : 1);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.errors;
}

// A key press as SDL delivers it, through the game's own event handling.
SDL_Event keyPress(SDLKey key, unsigned mod)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = static_cast<SDLMod>(mod);
    return event;
}

// A slot load too large for the undo history says so, and Ctrl+Z then says
// that it cannot be undone instead of doing nothing in silence; the actions
// before it stay in the history.
TEST_F(HudAppFixture, AChangeTooLargeToUndoSaysSoAndCtrlZSaysWhy)
{
    app.mode = Edit;
    ASSERT_EQ(app.handleEvent(keyPress(SDLK_c, 0)), 0);  // one action to keep
    ASSERT_EQ(app.editor.history.undoList.size(), 1u);
    // A bridge of 2,000 joints in slot 3, larger than the whole history allows.
    std::string text = "0\n2000\n";
    for (int k = 0; k < 2000; ++k)
        text += std::to_string(k) + " 30 0\n";
    text += "0\n";
    {
        std::ofstream slot("data/save3.brg");
        slot << text;
    }
    app.editor.history.maxBytes = 10000;
    app.handleEvent(keyPress(SDLK_3, 0));
    EXPECT_EQ(world.nodes.size(), 2000u);
    EXPECT_EQ(app.display.notice.text, "Loaded slot 3: it cannot be undone, too large to keep");
    EXPECT_TRUE(app.display.notice.error) << "bad news, shown as an error";
    EXPECT_EQ(app.editor.history.undoList.size(), 2u) << "the older action stays";
    app.handleEvent(keyPress(SDLK_z, 0x40));
    EXPECT_EQ(app.display.notice.text, "The last change cannot be undone");
    EXPECT_EQ(world.nodes.size(), 2000u);
    // A change without a notice of its own says it alone.
    app.editor.history.maxBytes = 1;
    app.handleEvent(keyPress(SDLK_c, 0));
    EXPECT_EQ(app.display.notice.text, "This change cannot be undone: too large to keep");
}

TEST_F(HudAppFixture, SlotKeysLeaveANotice)
{
    app.mode = Edit;
    app.handleKey(SDLK_2, 0x40);
    EXPECT_EQ(app.display.notice.text, "Saved to slot 2");
    app.handleKey(SDLK_2, 0);
    EXPECT_EQ(app.display.notice.text, "Loaded slot 2");
    app.handleKey(SDLK_3, 0);
    EXPECT_EQ(app.display.notice.text, "Slot 3 is empty");
    ASSERT_EQ(system("printf 'not a bridge' > data/save4.brg"), 0);
    app.handleKey(SDLK_4, 0);
    EXPECT_EQ(app.display.notice.text, "Slot 4 is damaged: nothing loaded");
    // A folder where the slot should be: the save fails and says so.
    ASSERT_EQ(system("mkdir data/save1.brg"), 0);
    app.handleKey(SDLK_1, 0x80);
    EXPECT_EQ(app.display.notice.text.rfind("Save to slot 1 failed: ", 0), 0u) << app.display.notice.text;
    EXPECT_EQ(world.nodes.size(), 4u);
}

TEST_F(HudAppFixture, TrainWithoutARoadwaySaysSo)
{
    app.mode = Edit;
    world.beams.pop_back();  // the roadway no longer reaches the right anchor
    app.handleKey(SDLK_t, 0);
    EXPECT_EQ(app.mode, Edit) << "nothing starts";
    EXPECT_EQ(app.display.notice.text, kNoRoadwayNotice);
    EXPECT_TRUE(app.display.notice.error);
    app.handleKey(SDLK_s, 0);  // s still starts the simulation
    EXPECT_EQ(app.mode, Simulate);
}

TEST_F(HudAppFixture, BeamsCountAsTheLoadTestCountsThem)
{
    // A beam from a joint to itself is no failure; one between two joints on
    // the same spot (only a file makes it) is, as in vartok-sim's report.
    world.nodes.push_back(Node(Vec2(4, 5)));
    world.beams.push_back(Beam(1, 1));
    world.beams.push_back(Beam(1, 4));
    app.handleKey(SDLK_s, 0);
    ASSERT_EQ(app.mode, Simulate);
    app.stepSimulation(1);
    ASSERT_TRUE(world.beams[3].broken && world.beams[4].broken);
    const HudFacts f = hudFacts(*app.world, app.mode, app.display.runFacts, app.watch);
    EXPECT_EQ(f.brokenBeams, 1);
    EXPECT_EQ(f.failureBeam, 4);
    EXPECT_TRUE(f.peakOfLimit >= 0.0 && f.peakOfLimit < 1.0) << f.peakOfLimit;
    EXPECT_EQ(f.beams, 4) << "the self-beam is no member, as in vartok-sim's material line";
}

TEST_F(HudAppFixture, AWreckAtRestAndATrainPastTheDeckReachTheDisplay)
{
    // What the run noted about the train is what the display's lines read.
    RunFacts run;
    run.trainSent = true;
    run.trainAtRest = true;
    run.trainPastDeck = true;
    HudFacts f = hudFacts(*app.world, TrainRun, run, app.watch);
    EXPECT_TRUE(f.trainAtRest);
    EXPECT_TRUE(f.trainPastDeck);
    EXPECT_EQ(hudLines(f).status[0].text.rfind("Train wrecked", 0), 0u) << hudLines(f).status[0].text;
    run.trainAtRest = false;
    run.trainPastDeck = false;
    f = hudFacts(*app.world, TrainRun, run, app.watch);
    EXPECT_FALSE(f.trainAtRest);
    EXPECT_FALSE(f.trainPastDeck);
}

TEST_F(HudAppFixture, AMoveInterruptedBySimulationEndsThere)
{
    app.mode = Edit;
    world.nodes.push_back(Node(Vec2(6, 8)));
    world.beams.push_back(Beam(1, 4));
    app.pointAt(75, 500);  // world (6, 8)
    app.handleButton(SDL_BUTTON_MIDDLE, 1, 75, 500);
    ASSERT_EQ(app.editor.moveNode, 4);
    app.handleKey(SDLK_s, 0);
    EXPECT_EQ(app.editor.moveNode, -1) << "the release comes outside the editor, where it does nothing";
}

TEST_F(HudAppFixture, TheRingStaysWhereTheFirstBeamBroke)
{
    app.handleKey(SDLK_s, 0);
    ASSERT_EQ(app.mode, Simulate);
    app.stepSimulation(1);
    app.display.noteRun(*app.world);
    EXPECT_FALSE(app.display.runFacts.failureSeen);
    // The World's record of the run names the first broken beam.
    world.beams[1].broken = 1;
    world.firstFailure.beam = 1;
    world.firstFailure.time = 0.25;
    world.firstFailure.mode = Compressed;
    app.display.noteRun(*app.world);
    ASSERT_TRUE(app.display.runFacts.failureSeen);
    const Vec2 at = (world.nodes[1].pos + world.nodes[2].pos) * 0.5;
    EXPECT_EQ(app.display.runFacts.failurePos, at);
    // Later passes do not move it.
    world.nodes[1].pos = Vec2(100, 100);
    app.display.noteRun(*app.world);
    EXPECT_EQ(app.display.runFacts.failurePos, at);
    const HudFacts f = hudFacts(*app.world, app.mode, app.display.runFacts, app.watch);
    EXPECT_EQ(f.brokenBeams, 1);
    EXPECT_EQ(f.failureBeam, 1);
    EXPECT_EQ(f.failureSeconds, 0.25);
    EXPECT_FALSE(f.failureStretched);
    EXPECT_EQ(f.simulatedSeconds, 0.005);
    EXPECT_EQ(f.beams, 3);
    EXPECT_EQ(f.materialUnits, 12.0);
    // A new simulation forgets it.
    app.handleKey(SDLK_s, 0);
    app.handleKey(SDLK_s, 0);
    EXPECT_FALSE(app.display.runFacts.failureSeen);
}

// The display samples a run's facts with what it keeps between samplings (the
// members, the joints joined to a support); they are the facts summariseRun and
// nearestStanding give, after every step of a truss that breaks bit by bit
// (with a self-beam and a loose piece that falls away), and after the
// structure is changed in place with the same counts.
TEST(HudFacts, SampledWithTheCacheTheyAreTheFactsOfTheRun)
{
    World w;
    TrussSpec spec;
    spec.panels = 40;
    spec.panelsPerSpan = 40;  // supports at the ends only: the middle gives way
    buildTruss(w, spec);
    w.startSimulation();
    // After the start, which would drop it: a piece joined to nothing fixed
    // (with no peaks kept for its beam), and a self-beam.
    for (double x : {3.0, 5.0}) {
        Node n(Vec2(x, 9));
        n.pos = n.restPos;
        n.mass = 1200.0;
        w.nodes.push_back(n);
    }
    const int32_t loose = static_cast<int32_t>(w.nodes.size()) - 2;
    Beam piece(loose, loose + 1);
    piece.restLength = piece.length = 2.0;
    w.beams.push_back(piece);
    w.beams.push_back(Beam(3, 3));
    for (Node& n : w.nodes) {
        if (n.kind == Free && n.restPos.y == 0.0)
            n.load = 4e6;  // enough to break the deck over the run
    }
    DisplayState display;
    display.startRun();
    const Watch watch;
    auto same = [&](const char* when) {
        const HudFacts a = hudFacts(w, Simulate, display.runFacts, watch, LevelHud(), display.standing,
                                    display.runNumber);
        const HudFacts b = hudFacts(w, Simulate, display.runFacts, watch);
        EXPECT_EQ(a.beams, b.beams) << when;
        EXPECT_EQ(a.joints, b.joints) << when;
        EXPECT_EQ(std::memcmp(&a.materialUnits, &b.materialUnits, sizeof(double)), 0) << when;
        EXPECT_EQ(a.brokenBeams, b.brokenBeams) << when;
        EXPECT_EQ(a.peakBeam, b.peakBeam) << when;
        EXPECT_EQ(std::memcmp(&a.peakOfLimit, &b.peakOfLimit, sizeof(double)), 0) << when;
        EXPECT_EQ(a.nearestBeam, b.nearestBeam) << when;
        EXPECT_EQ(std::memcmp(&a.nearestOfLimit, &b.nearestOfLimit, sizeof(double)), 0) << when;
        EXPECT_EQ(a.failureBeam, b.failureBeam) << when;
        return b.brokenBeams;
    };
    int broken = 0;
    int changes = 0;
    for (int step = 0; step < 400; ++step) {
        w.step(0.005);
        const int now = same(("step " + std::to_string(step)).c_str());
        changes += now != broken;
        broken = now;
    }
    EXPECT_GT(changes, 2) << "the deck broke in several steps";
    // The same counts, other ends: the loose piece's beam joined in place to
    // the left anchor and stretched past every other beam, so it is nearest.
    Beam& joined = w.beams[w.beams.size() - 2];
    ASSERT_FALSE(joined.broken);
    joined.b = 0;
    joined.length = joined.restLength * (1.0 + 2.0 * kFailureStrainTension);
    same("ends changed in place");
    display.startRun();
    same("a new run");
}

// A big truss is sampled in slices on several threads: the facts are still
// those of one walk, the first of equal bests winning across the slices too.
TEST(HudFacts, SampledOnThreadsTheyAreTheFactsOfTheRun)
{
    World w;
    TrussSpec spec;
    spec.panels = trussPanelsForBeams(100000);
    spec.panelsPerSpan = spec.panels;  // supports at the ends only: the deck gives way
    buildTruss(w, spec);
    w.stepThreads = 4;
    w.startSimulation();
    for (Node& n : w.nodes) {
        if (n.kind == Free && n.restPos.y == 0.0)
            n.load = 4e7;
    }
    DisplayState display;
    display.startRun();
    const Watch watch;
    auto same = [&](const std::string& when) {
        const HudFacts a = hudFacts(w, Simulate, display.runFacts, watch, LevelHud(), display.standing,
                                    display.runNumber);
        const HudFacts b = hudFacts(w, Simulate, display.runFacts, watch);
        EXPECT_EQ(a.beams, b.beams) << when;
        EXPECT_EQ(std::memcmp(&a.materialUnits, &b.materialUnits, sizeof(double)), 0) << when;
        EXPECT_EQ(a.brokenBeams, b.brokenBeams) << when;
        EXPECT_EQ(a.peakBeam, b.peakBeam) << when;
        EXPECT_EQ(std::memcmp(&a.peakOfLimit, &b.peakOfLimit, sizeof(double)), 0) << when;
        EXPECT_EQ(a.nearestBeam, b.nearestBeam) << when;
        EXPECT_EQ(std::memcmp(&a.nearestOfLimit, &b.nearestOfLimit, sizeof(double)), 0) << when;
        return b.brokenBeams;
    };
    int broken = 0;
    for (int step = 0; step < 60; ++step) {
        w.step(0.005);
        broken = same("step " + std::to_string(step));
    }
    EXPECT_GT(broken, 0) << "the deck broke";
    // Equal bests in two slices, and in one slice after a better one: the first wins.
    ASSERT_GT(w.beams.size(), 70000u);
    auto standingFrom = [&w](size_t j) {
        while (w.beams[j].broken || isSelfBeam(w.beams[j]))
            ++j;
        return j;
    };
    const size_t first = standingFrom(40000);
    const size_t second = standingFrom(70000);
    for (size_t j : {first, second, standingFrom(second + 1)}) {
        w.peakTension[j] = 1e6;  // above every peak of the run
        w.beams[j].length = w.beams[j].restLength * (1.0 + 0.9 * kFailureStrainTension);
    }
    const HudFacts tied = hudFacts(w, Simulate, display.runFacts, watch, LevelHud(), display.standing,
                                   display.runNumber);
    EXPECT_EQ(tied.peakBeam, static_cast<int>(first));
    same("equal bests");
}

// The key help is defined once: every key the editor's display names has a
// row of its own in README's key table.
TEST(KeyHelp, EveryKeyTheDisplayNamesHasItsRowInTheReadme)
{
    const std::string readme = model_test::readFile(std::string(VARTOK_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    for (size_t i = 0; i < kEditorKeyCount; ++i)
        EXPECT_NE(readme.find(std::string("\n| ") + kEditorKeys[i].readme + " | "), std::string::npos)
            << kEditorKeys[i].keys;
    for (size_t i = 0; i < kSandboxCampaignKeyCount; ++i)
        EXPECT_NE(readme.find(std::string("\n| ") + kSandboxCampaignKeys[i].readme + " | "),
                  std::string::npos)
            << kSandboxCampaignKeys[i].keys;
    for (size_t i = 0; i < kLevelKeyCount; ++i)
        EXPECT_NE(readme.find(std::string("\n| ") + kLevelKeys[i].readme + " | "), std::string::npos)
            << kLevelKeys[i].keys;
}

}  // namespace

// In a level the display names it, sets the material against the budget (in
// the warning tone when over), and the verdict of a crossing gives the stars.
TEST(HudLines, LevelNameBudgetAndStars)
{
    HudFacts f;
    f.mode = Edit;
    f.level.inLevel = true;
    f.level.number = 3;
    f.level.name = "The Brook";
    f.level.budgetKg = 83400;
    f.level.twoStarsKg = 68500;
    f.level.threeStarsKg = 59600;
    f.materialUnits = 50.0;  // 60 t
    HudLines lines = hudLines(f);
    ASSERT_GE(lines.status.size(), 2u);
    EXPECT_EQ(lines.status[0].text, "Level 3: The Brook");
    EXPECT_EQ(lines.status[1].text, "Budget 83.4 t   Material 60.0 t");
    EXPECT_EQ(lines.status[1].tone, HudPlain);
    EXPECT_EQ(lines.keys.back().text, "l: levels   n: next level   x: sandbox");
    f.materialUnits = 70.0;  // 84 t
    lines = hudLines(f);
    EXPECT_EQ(lines.status[1].text, "Budget 83.4 t   Material 84.0 t   over budget");
    EXPECT_EQ(lines.status[1].tone, HudBad);

    // The list, when open, takes the centred panel.
    f.level.listOpen = true;
    f.level.list = {{"Campaign levels", HudGood}, {"> 1  First Steps", HudKey}};
    EXPECT_EQ(texts(hudLines(f).verdict), (std::vector<std::string>{"Campaign levels", "> 1  First Steps"}));
    EXPECT_FALSE(hudLines(f).anchorLabels);

    f = HudFacts();
    f.mode = Simulate;
    f.trainSent = f.trainFinished = true;
    f.level.inLevel = true;
    f.level.number = 3;
    f.level.name = "The Brook";
    f.level.budgetKg = 83400;
    f.level.twoStarsKg = 68500;
    f.level.threeStarsKg = 59600;
    const struct {
        int stars;
        bool crossed;
        const char* line;
        HudTone tone;
    } cases[] = {
        {3, true, "Stars: ***  (3 of 3; two at 68.5 t, three at 59.6 t)", HudGood},
        {1, true, "Stars: *--  (1 of 3; two at 68.5 t, three at 59.6 t)", HudGood},
        {0, true, "Over budget: no star (budget 83.4 t)", HudBad},
        {0, false, "No star: a beam broke", HudBad},
    };
    for (const auto& c : cases) {
        f.level.stars = c.stars;
        f.level.crossed = c.crossed;
        lines = hudLines(f);
        ASSERT_GE(lines.verdict.size(), 3u);
        EXPECT_EQ(lines.verdict[0].text, "The train crossed!");
        EXPECT_EQ(lines.verdict[1].text, c.line);
        EXPECT_EQ(lines.verdict[1].tone, c.tone);
        EXPECT_EQ(lines.verdict.back().text, "n: next level   l: levels");
    }
    // Before a crossing in the level, no stars line.
    f.level.stars = -1;
    EXPECT_EQ(hudLines(f).verdict[1].text.rfind("Peak strain", 0), 0u);
}
