// Start-up of the real game binary: command line, start-up messages and exit
// statuses, banner, window, quitting, save slots and the first frame.
#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "window/GameHarness.h"
#include "window/WindowTestSupport.h"

using harness::GameProcess;
using wintest::kBanner;
using wintest::quitWithEscape;
using harness::ProcessResult;
using harness::Rgb;

namespace {

const char* const kUsage =
    "Usage: Vartok.macosx [-b <bridgeFile>] [-t <trainFile>] [-f]\n"
    "Options:\n"
    "  -b <bridgeFile> use bridge described in <bridgeFile> instead of default bridge\n"
    "  -t <trainFile>  use train described in <trainFile> instead of default train\n"
    "  -f              start in full screen mode\n";

// Two small valid bridges in the form the game writes, so that a bridge the
// game loaded and saved again must come back byte for byte.
const char* const kGapBridge =
    "6\n0 20\n20 20\n24 8\n40 8\n44 20\n64 20\n"
    "4\n20 20 2\n44 20 2\n28 20 0\n36 20 0\n"
    "3\n0 2\n2 3\n3 1\n";
const char* const kFlatBridge =
    "2\n0 10\n64 10\n"
    "3\n10 10 2\n18 10 0\n26 10 2\n"
    "2\n0 1\n1 2\n";

// True when text holds line as a whole line.
bool hasLine(const std::string& text, const std::string& line) {
    size_t at = 0;
    while ((at = text.find(line + "\n", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') return true;
        ++at;
    }
    return false;
}

// Escape, then the game must end normally.
// Ctrl+1 and the slot file once it is complete.
std::string saveSlotOne(GameProcess& game) {
    if (!game.keyWithCtrl(XK_1) || !game.waitForFile("data/save1.brg")) return "<not saved>";
    return game.readFile("data/save1.brg");
}

// ------------------------------------------------------------- command line

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool usage;                 // usage text and status 1, or a running game
    const char* bridgeUsed;     // running game: the bridge it must have loaded
    const char* stderrLine;     // running game: a line expected on stderr, or null
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, UsageOrGame) {
    const CommandLineCase& c = GetParam();
    if (c.usage) {
        ProcessResult result = harness::runToExit(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, kUsage);
        EXPECT_EQ(result.out, "");
        return;
    }
    GameProcess game;
    ASSERT_TRUE(game.writeFile("first.brg", kFlatBridge));
    ASSERT_TRUE(game.writeFile("second.brg", kGapBridge));
    ASSERT_TRUE(game.startWindowed(c.args)) << game.report();
    std::string expected = game.readFile(c.bridgeUsed);
    ASSERT_FALSE(expected.empty()) << c.bridgeUsed;
    EXPECT_EQ(saveSlotOne(game), expected) << game.report();
    if (c.stderrLine) {
        EXPECT_TRUE(hasLine(game.err(), c.stderrLine)) << game.report();
    }
    EXPECT_EQ(game.out(), kBanner);
    quitWithEscape(game);
}

const CommandLineCase kCommandLineCases[] = {
    // A bad command line: the usage text, exit status 1.
    {"BridgeOptionAlone", {"-b"}, true, nullptr, nullptr},
    {"TrainOptionAlone", {"-t"}, true, nullptr, nullptr},
    {"TrainOptionLast", {"-b", "second.brg", "-t"}, true, nullptr, nullptr},
    // -t is taken as the bridge file; "file" is then a bare argument.
    {"BridgeFileNamedLikeAnOption", {"-b", "-t", "file"}, true, nullptr, nullptr},
    {"OptionWithSuffix", {"-bfoo"}, true, nullptr, nullptr},
    {"ShortHelp", {"-h"}, true, nullptr, nullptr},
    {"LongHelp", {"--help"}, true, nullptr, nullptr},
    {"BareFileName", {"second.brg"}, true, nullptr, nullptr},
    {"UnknownOption", {"-x"}, true, nullptr, nullptr},
    {"UnknownAfterGoodOptions", {"-f", "-b", "second.brg", "-x"}, true, nullptr, nullptr},
    {"EmptyArgument", {""}, true, nullptr, nullptr},
    // A good command line: the game starts.
    {"NoArguments", {}, false, "data/example.brg", nullptr},
    {"FullScreen", {"-f"}, false, "data/example.brg", nullptr},
    {"FullScreenTwice", {"-f", "-f"}, false, "data/example.brg", nullptr},
    {"LaterBridgeWins", {"-b", "first.brg", "-b", "second.brg"}, false, "second.brg", nullptr},
    {"BridgeAndFullScreen", {"-f", "-b", "second.brg"}, false, "second.brg", nullptr},
    // -t as the value of -b: a bridge file of that name, missing, so the default.
    {"BridgeFileDashT", {"-b", "-t"}, false, "data/example.brg",
     "Unable to open bridge file: -t, using default bridge instead"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kCommandLineCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------- start-up messages

struct StartupCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<const char*> removed;     // files taken out of the working directory
    const char* videoDriver;              // SDL_VIDEODRIVER, or null for X11
    // In this order; <SDL_Init reason> and <SDL_SetVideoMode reason> stand
    // for what the SDL in use says with that video driver.
    std::vector<const char*> stderrLines;
    int status;                           // 0: the game runs and quits normally
    std::vector<std::pair<const char*, const char*>> written = {};  // files put in first: path, text
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupMessages : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupMessages, MessageAndStatus) {
    const StartupCase& c = GetParam();
    GameProcess game;
    for (const char* file : c.removed) ASSERT_TRUE(game.removeFile(file)) << game.error;
    for (const auto& [file, text] : c.written) ASSERT_TRUE(game.writeFile(file, text)) << game.error;
    if (c.videoDriver) game.setEnv("SDL_VIDEODRIVER", c.videoDriver);
    std::vector<std::string> lines;
    for (const char* line : c.stderrLines) {
        std::string text = line;
        for (const auto& [token, openScreen] : {std::pair{"<SDL_Init reason>", false},
                                                std::pair{"<SDL_SetVideoMode reason>", true}}) {
            const size_t at = text.find(token);
            if (at == std::string::npos) continue;
            const std::string reason = wintest::sdlStartupReason(c.videoDriver, openScreen);
            ASSERT_FALSE(reason.empty()) << token;
            text.replace(at, std::string(token).size(), reason);
        }
        lines.push_back(text);
    }
    std::string expectedErr;
    for (const std::string& line : lines) expectedErr += line + "\n";

    if (c.status != 0) {
        // Start-up failures end the process before any window or banner.
        game.useDisplay = false;
        ASSERT_TRUE(game.start(c.args)) << game.report();
        EXPECT_EQ(game.waitForExit(), c.status) << game.report();
        EXPECT_EQ(game.err(), expectedErr);
        EXPECT_EQ(game.out(), "");
        return;
    }
    ASSERT_TRUE(game.startWindowed(c.args)) << game.report();
    EXPECT_NE(game.err().find(expectedErr), std::string::npos) << game.report();
    for (const std::string& line : lines) EXPECT_TRUE(hasLine(game.err(), line)) << line;
    EXPECT_EQ(game.out(), kBanner);
    quitWithEscape(game);
}

const char* const kLightTrain =
    "data/sbahn.bmp data/sbahnmask.bmp 3 100 10 4 0 0 1 1 100 10 4 0 0 1 1 100 10 4 0 0 1 1 0\n";
const char* const kOverflowingTrain =
    "data/sbahn.bmp data/sbahnmask.bmp 3 9000 10 4 0 0 1 1 9000 10 4 0 0 1 1 1e308 10 4 0 0 1 1 0\n";

const StartupCase kStartupCases[] = {
    {"MissingBridgeFallsBack", {"-b", "missing.brg"}, {}, nullptr,
     {"Unable to open bridge file: missing.brg, using default bridge instead"}, 0},
    {"MissingTrainFallsBack", {"-t", "missing.trn"}, {}, nullptr,
     {"Unable to open train file: missing.trn, using default train instead"}, 0},
    {"MissingBridgeAndTrainFallBack", {"-t", "missing.trn", "-b", "missing.brg"}, {}, nullptr,
     {"Unable to open bridge file: missing.brg, using default bridge instead",
      "Unable to open train file: missing.trn, using default train instead"}, 0},
    {"NoDefaultBridge", {}, {"data/example.brg"}, nullptr,
     {"Unable to open default bridge data/example.brg"}, 1},
    {"MissingBridgeAndNoDefault", {"-b", "missing.brg"}, {"data/example.brg"}, nullptr,
     {"Unable to open bridge file: missing.brg, using default bridge instead",
      "Unable to open default bridge data/example.brg"}, 1},
    // The bridge is read before the train: only its message appears.
    {"NoDefaultBridgeNorTrain", {}, {"data/example.brg", "data/sbahn.trn"}, nullptr,
     {"Unable to open default bridge data/example.brg"}, 1},
    {"NoDefaultTrain", {}, {"data/sbahn.trn"}, nullptr,
     {"Unable to open default train data/sbahn.trn"}, 1},
    {"MissingTrainAndNoDefault", {"-t", "missing.trn"}, {"data/sbahn.trn"}, nullptr,
     {"Unable to open train file: missing.trn, using default train instead",
      "Unable to open default train data/sbahn.trn"}, 1},
    // Cars too light for the couplings' stability at 5 ms steps: a train that
    // would fly off the bridge and count as crossing.
    {"TooLightTrainFallsBack", {"-t", "light.trn"}, {}, nullptr,
     {"Unable to use train file: light.trn: car 1 of 100 kg is lighter than the 520 kg its couplings "
      "carry stably, using default train instead"}, 0, {{"light.trn", kLightTrain}}},
    {"TooHeavyDefaultTrain", {}, {}, nullptr,
     {"Unable to use default train data/sbahn.trn: car 3 of 1e+308 kg is heavier than the 1e+300 kg "
      "the run can simulate"}, 1, {{"data/sbahn.trn", kOverflowingTrain}}},
    // A line feed in a name is written as an escape, not as a second line.
    {"ControlCharactersInTheName", {"-b", "two\nlines\x01.brg", "-t", "tab\t.trn"}, {}, nullptr,
     {"Unable to open bridge file: two\\nlines\\x01.brg, using default bridge instead",
      "Unable to open train file: tab\\t.trn, using default train instead"}, 0},
    {"NoVideoDriver", {}, {}, "nonexistent", {"Unable to initialize SDL: <SDL_Init reason>"}, 1},
    // SDL starts, but its dummy driver has no OpenGL: a start-up failure, status 1.
    {"NoOpenGLWindow", {}, {}, "dummy", {"Unable to create OpenGL screen: <SDL_SetVideoMode reason>"}, 2},
    // The files are read before SDL starts.
    {"MissingBridgeThenNoVideo", {"-b", "missing.brg"}, {}, "nonexistent",
     {"Unable to open bridge file: missing.brg, using default bridge instead",
      "Unable to initialize SDL: <SDL_Init reason>"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartupMessages, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------- no display

// Without a display the SDL over SDL2 falls back to a driver that draws into
// memory, and the game ran on with no window and not a word. Unless
// SDL_VIDEODRIVER asks for such a driver, the start fails as when no display
// opens: no display named, one that does not open, or no file descriptor
// left to reach the one there is (prlimit --nofile=4).
TEST(Startup, WithoutADisplayTheGameEndsWithTheMessage) {
    const struct {
        const char* what;
        bool useDisplay;
        std::vector<harness::EnvSetting> env;
        std::vector<harness::ResourceLimit> limits;
    } cases[] = {
        {"DISPLAY unset", false, {}, {}},
        {"DISPLAY=:999", false, {{"DISPLAY", ":999", false}}, {}},
        {"four file descriptors", true, {}, {{RLIMIT_NOFILE, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameProcess game;
        game.useDisplay = c.useDisplay;
        game.environment = c.env;
        game.limits = c.limits;
        ASSERT_TRUE(game.start({})) << game.report();
        EXPECT_EQ(game.waitForExit(), 1) << game.report();
        // SDL2's own probe for a Wayland display may say a line of its own
        // first. With four descriptors the classic SDL 1.2 fails in SDL_Init
        // itself, with its own reason after the same words.
        const std::string err = game.err();
        const std::size_t at = err.find("Unable");
        ASSERT_NE(at, std::string::npos) << err;
        const std::string line = err.substr(at);
        if (c.limits.empty())
            EXPECT_EQ(line, "Unable to initialize SDL: No available video device\n");
        else
            EXPECT_EQ(line.rfind("Unable to initialize SDL: ", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message line, the last: " << err;
        // No banner: the game never started. The classic SDL 1.2's text-mode
        // driver may have set the terminal's title on standard output.
        EXPECT_EQ(game.out().find("Vartok"), std::string::npos) << game.out();
    }

    // Asked for by name, the memory-only driver is the player's choice: the
    // game runs there (where the SDL in use has one) until told to end.
    if (!wintest::sdlStartupReason("offscreen", false).empty()) return;
    GameProcess game;
    game.useDisplay = false;
    game.setEnv("SDL_VIDEODRIVER", "offscreen");
    ASSERT_TRUE(game.start({})) << game.report();
    ASSERT_TRUE(game.waitForStdout(kBanner)) << game.report();
    EXPECT_TRUE(game.running());
    game.kill();
    EXPECT_EQ(game.exitStatus, 0) << game.report();
}

// ------------------------------------------------------------- window and quitting

TEST(Startup, BannerCaptionAndWindowSize) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({})) << game.report();
    int width = 0, height = 0;
    ASSERT_TRUE(game.windowSize(&width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(game.out(), kBanner);
    EXPECT_EQ(game.err().find("Unable"), std::string::npos) << game.err();
    // Escape before any pointer motion, still in Idle.
    quitWithEscape(game);
    // Nothing more on stdout after the banner when nothing was edited.
    EXPECT_EQ(game.out(), kBanner);
}

TEST(Startup, CloseRequestQuits) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({})) << game.report();
    ASSERT_TRUE(game.movePointer(400, 300));
    ASSERT_TRUE(game.closeWindow()) << game.report();
    EXPECT_EQ(game.waitForExit(), 0) << game.report();
}

// Start-up asks SDL for vertical sync before it sets the video mode, unless
// the player's environment set the SDL 1.2 layer's own switch, which then
// decides. The game runs with an observer preloaded that passes every call on
// to the real SDL and records it. (Whether the interval reaches the driver is
// read back in the unit tests, where the library can read it.)
TEST(Startup, AsksForVerticalSyncUnlessTheEnvironmentSaysOtherwise) {
    const std::string askForSync = "set " + std::to_string(SDL_GL_SWAP_CONTROL) + " 1 0\n";
    const struct { const char* setting; std::string calls; } cases[] = {
        {nullptr, askForSync + "video mode ok\n"},
        {"0", "video mode ok\n"},
        {"1", "video mode ok\n"},
    };
    for (const auto& c : cases) {
        const std::string label = c.setting ? c.setting : "unset";
        GameProcess game;
        game.setEnv("LD_PRELOAD", VARTOK_GL_OBSERVER);
        game.setEnv("VARTOK_GL_OBSERVER_LOG", game.path("gl-calls.log"));
        if (c.setting)
            game.setEnv("SDL12COMPAT_SYNC_TO_VBLANK", c.setting);
        else
            game.unsetEnv("SDL12COMPAT_SYNC_TO_VBLANK");
        ASSERT_TRUE(game.startWindowed({})) << label << ": " << game.report();
        quitWithEscape(game);
        EXPECT_EQ(game.readFile("gl-calls.log"), c.calls) << label;
    }
}

// ------------------------------------------------------------- save slots

TEST(SaveSlots, SaveLoadAndSaveAgain) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({})) << game.report();
    ASSERT_TRUE(game.movePointer(400, 300));
    ASSERT_FALSE(game.fileExists("data/save1.brg"));

    // The default bridge saved unchanged.
    EXPECT_EQ(saveSlotOne(game), game.readFile("data/example.brg")) << game.report();

    // Another bridge put into slot 1 behind the game's back: 1 loads it, and
    // Ctrl+2 must then write exactly that bridge.
    ASSERT_TRUE(game.writeFile("data/save1.brg", kGapBridge));
    ASSERT_TRUE(game.key(XK_1));
    ASSERT_TRUE(game.keyWithCtrl(XK_2));
    ASSERT_TRUE(game.waitForFile("data/save2.brg")) << game.report();
    EXPECT_EQ(game.readFile("data/save2.brg"), kGapBridge);
    EXPECT_FALSE(game.fileExists("data/save3.brg"));
    quitWithEscape(game);
}

TEST(SaveSlots, MissingSlotLeavesBridgeAsItWas) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({"-b", "data/example.brg"})) << game.report();
    ASSERT_FALSE(game.fileExists("data/save4.brg"));
    ASSERT_TRUE(game.key(XK_4));  // no such slot: nothing happens, nothing is reported
    ASSERT_TRUE(game.keyWithCtrl(XK_3));
    ASSERT_TRUE(game.waitForFile("data/save3.brg")) << game.report();
    EXPECT_EQ(game.readFile("data/save3.brg"), game.readFile("data/example.brg"));
    EXPECT_FALSE(game.fileExists("data/save4.brg"));
    EXPECT_EQ(game.err().find("Unable"), std::string::npos) << game.err();
    quitWithEscape(game);
}

// ------------------------------------------------------------- the first frame

// Saves the window next to the temporary files when a pixel check fails.
void keepScreenshot(GameProcess& game, const std::string& name) {
    const char* dir = getenv("TMPDIR");
    std::string file = std::string(dir && *dir ? dir : "/tmp") + "/vartok-" + name + ".png";
    if (game.saveScreenshot(file)) ADD_FAILURE() << "screenshot kept in " << file;
}

TEST(Drawing, TerrainIsDrawnInFrontOfTheGrid) {
    GameProcess game;
    ASSERT_TRUE(game.startWindowed({})) << game.report();
    // World (5, 10) lies inside the default bridge's ground and on a vertical
    // and a horizontal grid line: the terrain (z 1) must hide the grid (z 0).
    const Rgb kTerrain = {102, 102, 102};
    Rgb seen;
    bool terrain = game.waitForPixel(62, 475, kTerrain, 2, harness::kPixelTimeoutMs, &seen);
    EXPECT_TRUE(terrain) << "terrain pixel is " << harness::describe(seen);
    // High in the sky between grid lines: the black clear colour.
    Rgb sky = game.pixel(68, 6);
    EXPECT_TRUE(harness::nearColour(sky, {0, 0, 0}, 2)) << "sky pixel is " << harness::describe(sky);
    if (HasFailure()) keepScreenshot(game, "terrain");
    quitWithEscape(game);
}

}  // namespace
