// Installs the current build tree into a temporary prefix (cmake --install)
// and checks the installed game the way a player meets it: the launcher on
// PATH, the game and the default data under the prefix, the player's own
// folder under XDG_DATA_HOME, and the game in a real window under Xvfb.
#include <X11/keysym.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mechanics/World.h"
#include "window/GameHarness.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const int kSlotTimeoutMs = 10000;  // a key press until its slot is on disk

// A canonical bridge, exactly as the game writes it: loading and saving it
// gives the same bytes.
const char* const kSmallBridge =
    "3\n0 10\n20 10\n40 10\n"
    "3\n5 10 2\n15 10 0\n25 10 2\n"
    "2\n0 1\n1 2\n";
// What an upgrade puts in place of the default bridge.
const char* const kUpgradedBridge = "2\n0 5\n30 5\n1\n3 5 1\n0\n";

// A folder under the temporary root, removed with everything in it.
struct TempDir {
    fs::path path;

    TempDir() {
        const char* root = getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/vartok-install-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = fs::canonical(name.data());
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const fs::path& path, const std::string& content) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return (bool)out;
}

bool isExecutableFile(const fs::path& path) {
    return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

// Polls until the file exists and its content stays the same over two looks.
bool waitForStableFile(const fs::path& path, int timeoutMs) {
    std::string previous;
    bool seen = false;
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        bool found = fs::exists(path);
        std::string now = found ? readFile(path) : "";
        if (found && seen && now == previous) return true;
        seen = found;
        previous = now;
        harness::sleepMs(100);
    }
    return false;
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program (no shell) with extra environment settings and waits for it.
CommandResult runCommand(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    CommandResult result;
    TempDir scratch;
    fs::path logPath = scratch.path / "output";
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) return result;

    std::vector<std::string> envText;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& setting : env) {
            if (strncmp(*entry, (setting.first + "=").c_str(), setting.first.size() + 1) == 0) replaced = true;
        }
        if (!replaced) envText.push_back(*entry);
    }
    for (const auto& setting : env) envText.push_back(setting.first + "=" + setting.second);
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (std::string& arg : argText) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        dup2(log, 1);
        dup2(log, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(log);
    if (child < 0) return result;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = readFile(logPath);
    return result;
}

CommandResult installInto(const fs::path& prefix,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return runCommand({VARTOK_CMAKE, "--install", VARTOK_BINARY_DIR, "--prefix", prefix.string()}, env);
}

// Where the install puts things, below the prefix.
fs::path launcherIn(const fs::path& prefix) { return prefix / VARTOK_INSTALL_BINDIR / "vartok"; }
fs::path gameIn(const fs::path& prefix) { return prefix / VARTOK_INSTALL_GAMEDIR / "vartok"; }
fs::path simLauncherIn(const fs::path& prefix) { return prefix / VARTOK_INSTALL_BINDIR / "vartok-sim"; }
fs::path simIn(const fs::path& prefix) { return prefix / VARTOK_INSTALL_GAMEDIR / "vartok-sim"; }
fs::path dataIn(const fs::path& prefix) { return prefix / VARTOK_INSTALL_SHAREDIR / "vartok" / "data"; }

// Every regular file below a folder, by path relative to it.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return files;
}

// The files of the repository's data/ that are not part of a release: the
// save slots and the campaign progress a developer played into, and
// temporary files.
bool isPlayerOrScratchFile(const std::string& relative) {
    static const std::set<std::string> slots = {"save1.brg", "save2.brg", "save3.brg", "save4.brg"};
    if (slots.count(relative)) return true;
    if (relative == "progress.txt" || relative.rfind("progress.txt.damaged", 0) == 0) return true;
    return relative.find(".tmp") != std::string::npos;
}

// The bridge as the game would save it after loading this file.
std::string savedForm(const fs::path& bridge, const fs::path& scratch) {
    World world;
    if (!world.loadBridge(bridge.c_str())) return "(cannot load " + bridge.string() + ")";
    fs::path out = scratch / "saved-form.brg";
    if (!world.saveBridge(out.c_str())) return "(cannot save " + out.string() + ")";
    return readFile(out);
}

// The argument stand-in's report: length-prefixed items, the working
// directory first.
std::vector<std::string> decodeReport(const std::string& text) {
    std::vector<std::string> items;
    size_t at = 0;
    while (at < text.size()) {
        size_t colon = text.find(':', at);
        if (colon == std::string::npos) break;
        size_t length = std::stoul(text.substr(at, colon - at));
        items.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return items;
}

// The key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (inGroup && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

uint32_t bigEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | (uint8_t)bytes[at + i];
    return value;
}

// Points the harness at another executable for one test.
struct GameUnderTest {
    std::string saved;
    explicit GameUnderTest(const fs::path& path) : saved(harness::config().gamePath) {
        harness::config().gamePath = path.string();
    }
    ~GameUnderTest() { harness::config().gamePath = saved; }
};

// A start folder for the launcher: the harness's working directory without
// the copy of data/, so only the player's folder can supply the game's files.
bool emptyStartFolder(harness::GameProcess& game) {
    std::error_code error;
    fs::remove_all(fs::path(game.workDir) / "data", error);
    return game.ready() && !error;
}

}  // namespace

TEST(Install, PutsTheGameDataDesktopEntryAndIconsInPlace) {
    TempDir temp;
    fs::path prefix = temp.path / "pre fix";
    CommandResult install = installInto(prefix);
    ASSERT_EQ(install.status, 0) << install.output;

    EXPECT_TRUE(isExecutableFile(launcherIn(prefix)));
    EXPECT_EQ(readFile(launcherIn(prefix)).compare(0, 10, "#!/bin/sh\n"), 0);
    EXPECT_TRUE(isExecutableFile(gameIn(prefix)));
    EXPECT_EQ(readFile(gameIn(prefix)).compare(0, 4, "\x7f" "ELF"), 0);
    // The game itself is not on PATH: it lies in a folder of its own.
    fs::path gameFolder = gameIn(prefix).parent_path();
    EXPECT_EQ(gameFolder.filename(), "vartok");
    EXPECT_TRUE(gameFolder.parent_path().filename() == "libexec" || gameFolder.parent_path().filename() == "lib")
        << gameIn(prefix);

    // The default data: the repository's data/ without save slots and scratch files.
    std::map<std::string, std::string> expected = filesBelow(fs::path(VARTOK_SOURCE_DIR) / "data");
    for (auto it = expected.begin(); it != expected.end();) {
        it = isPlayerOrScratchFile(it->first) ? expected.erase(it) : std::next(it);
    }
    std::map<std::string, std::string> installed = filesBelow(dataIn(prefix));
    for (const auto& file : expected) {
        ASSERT_TRUE(installed.count(file.first)) << file.first << " is not installed";
        EXPECT_TRUE(installed[file.first] == file.second) << file.first << " differs";
    }
    for (const auto& file : installed) EXPECT_TRUE(expected.count(file.first)) << file.first << " should not be installed";
    for (const char* needed : {"example.brg", "sbahn.trn", "smoke.bmp", "smokemask.bmp"}) {
        EXPECT_TRUE(installed.count(needed)) << needed;
    }

    std::map<std::string, std::string> entry =
        desktopEntry(readFile(prefix / VARTOK_INSTALL_SHAREDIR / "applications" / "vartok.desktop"));
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Vartok - Bridge Simulator");
    EXPECT_EQ(entry["Exec"], "vartok");
    EXPECT_EQ(entry["Icon"], "vartok");
    EXPECT_EQ(entry["Terminal"], "false");
    EXPECT_EQ(entry["Categories"], "Game;Simulation;");

    // Each PNG icon is as large as the folder it lies in says.
    fs::path icons = prefix / VARTOK_INSTALL_SHAREDIR / "icons" / "hicolor";
    for (int size : {48, 64, 128}) {
        std::string name = std::to_string(size) + "x" + std::to_string(size);
        std::string png = readFile(icons / name / "apps" / "vartok.png");
        ASSERT_GE(png.size(), 24u) << name;
        EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << name;
        EXPECT_EQ(png.compare(12, 4, "IHDR"), 0) << name;
        EXPECT_EQ(bigEndian(png, 16), (uint32_t)size) << name;
        EXPECT_EQ(bigEndian(png, 20), (uint32_t)size) << name;
    }
    EXPECT_NE(readFile(icons / "scalable" / "apps" / "vartok.svg").find("<svg"), std::string::npos);

    // vartok-sim beside the game, the manual pages in the games' section and
    // the software centres' entry beside the desktop entry, as in the source.
    EXPECT_TRUE(isExecutableFile(simLauncherIn(prefix)));
    EXPECT_EQ(readFile(simLauncherIn(prefix)).compare(0, 10, "#!/bin/sh\n"), 0);
    EXPECT_TRUE(isExecutableFile(simIn(prefix)));
    EXPECT_EQ(readFile(simIn(prefix)).compare(0, 4, "\x7f" "ELF"), 0);
    fs::path packaging = fs::path(VARTOK_SOURCE_DIR) / "packaging";
    for (const char* page : {"vartok.6", "vartok-sim.6"}) {
        fs::path installedPage = prefix / VARTOK_INSTALL_MANDIR / "man6" / page;
        ASSERT_TRUE(fs::is_regular_file(installedPage)) << installedPage;
        EXPECT_TRUE(readFile(installedPage) == readFile(packaging / "man" / page)) << page;
    }
    const char* metainfo = "example.vartok.Vartok.metainfo.xml";
    EXPECT_TRUE(readFile(prefix / VARTOK_INSTALL_SHAREDIR / "metainfo" / metainfo) == readFile(packaging / metainfo));

    // A packager's staged install: everything below DESTDIR, nothing at the
    // prefix. It needs no program from PATH (no version control either).
    fs::path stage = temp.path / "stage";
    fs::path packagePrefix = temp.path / "usr";
    CommandResult staged = installInto(packagePrefix, {{"DESTDIR", stage.string()}, {"PATH", "/nonexistent"}});
    ASSERT_EQ(staged.status, 0) << staged.output;
    fs::path stagedPrefix = stage / fs::relative(packagePrefix, "/");
    EXPECT_TRUE(isExecutableFile(launcherIn(stagedPrefix)));
    EXPECT_TRUE(isExecutableFile(gameIn(stagedPrefix)));
    EXPECT_EQ(filesBelow(dataIn(stagedPrefix)), installed);
    EXPECT_FALSE(fs::exists(packagePrefix));
}

// The launcher runs a stand-in that reports what it received: the prefix is
// moved after the install, and the launcher is started through a link too.
TEST(Install, LauncherRunsTheGameInThePlayersFolderWithItsArgumentsIntact) {
    TempDir temp;
    fs::path installed = temp.path / "first prefix";
    CommandResult install = installInto(installed);
    ASSERT_EQ(install.status, 0) << install.output;
    fs::path prefix = temp.path / "moved prefix";
    fs::rename(installed, prefix);
    fs::copy_file(VARTOK_ARGDUMP, gameIn(prefix), fs::copy_options::overwrite_existing);
    fs::path link = temp.path / "links" / "vartok";
    fs::create_directories(link.parent_path());
    fs::create_symlink(launcherIn(prefix), link);

    fs::path home = temp.path / "home";
    fs::path dataHome = temp.path / "my data";
    std::vector<std::string> args = {"-f", "-b", "-my bridge.brg", "-t", "trains/a train.trn",
                                     "-b", "/abs/x.brg", "-t", "", "*", "$HOME", "a\nb",
                                     "-bx", "y.brg", "-b", "-b", "--", "-t"};
    for (const fs::path& launcher : {launcherIn(prefix), link}) {
        GameUnderTest under(launcher);
        harness::GameProcess game;
        game.useDisplay = false;
        ASSERT_TRUE(emptyStartFolder(game)) << game.error;
        game.setEnv("HOME", home.string());
        game.setEnv("XDG_DATA_HOME", dataHome.string());
        ASSERT_TRUE(game.start(args)) << game.error;
        EXPECT_EQ(game.waitForExit(), 7) << game.report();

        std::string start = fs::canonical(game.workDir).string();
        std::vector<std::string> expected = {(dataHome / "vartok").string(),
                                             "-f", "-b", start + "/-my bridge.brg",
                                             "-t", start + "/trains/a train.trn",
                                             "-b", "/abs/x.brg", "-t", "", "*", "$HOME", "a\nb",
                                             "-bx", "y.brg", "-b", start + "/-b", "--", "-t"};
        EXPECT_EQ(decodeReport(game.out()), expected) << "through " << launcher << "\n" << game.report();
        EXPECT_EQ(game.err(), "");
        EXPECT_TRUE(fs::is_regular_file(dataHome / "vartok" / "data" / "example.brg"));
    }

    // XDG_DATA_HOME counts only when it is absolute.
    struct Case {
        const char* name;
        bool unset;
        std::string value;
        fs::path folder;
    };
    const Case cases[] = {
        {"absolute", false, (temp.path / "xdg").string(), temp.path / "xdg" / "vartok"},
        {"relative", false, "relative/xdg", home / ".local" / "share" / "vartok"},
        {"empty", false, "", home / ".local" / "share" / "vartok"},
        {"unset", true, "", home / ".local" / "share" / "vartok"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove_all(home, ignored);
        GameUnderTest under(launcherIn(prefix));
        harness::GameProcess game;
        game.useDisplay = false;
        ASSERT_TRUE(emptyStartFolder(game)) << game.error;
        game.setEnv("HOME", home.string());
        if (c.unset) {
            game.unsetEnv("XDG_DATA_HOME");
        } else {
            game.setEnv("XDG_DATA_HOME", c.value);
        }
        ASSERT_TRUE(game.start({})) << game.error;
        EXPECT_EQ(game.waitForExit(), 7) << c.name << ": " << game.report();
        std::vector<std::string> report = decodeReport(game.out());
        ASSERT_EQ(report.size(), 1u) << c.name;
        EXPECT_EQ(report[0], c.folder.string()) << c.name;
        EXPECT_EQ(filesBelow(c.folder / "data"), filesBelow(dataIn(prefix))) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(game.workDir) / "relative")) << c.name;
    }
}

// Started from a folder that was deleted, the launcher cannot tell where a
// relative -b or -t points: it says so and starts nothing, rather than take
// the path from /. Absolute paths still go through.
TEST(Install, LauncherRefusesRelativePathsFromADeletedFolder) {
    TempDir temp;
    fs::path prefix = temp.path / "prefix";
    CommandResult install = installInto(prefix);
    ASSERT_EQ(install.status, 0) << install.output;
    fs::copy_file(VARTOK_ARGDUMP, gameIn(prefix), fs::copy_options::overwrite_existing);
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", (temp.path / "home").string()}, {"XDG_DATA_HOME", (temp.path / "xdg").string()}};

    const struct {
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {{"-b", "mine.brg"}, 1, "vartok: the current folder no longer exists: cannot resolve mine.brg\n"},
        {{"-f", "-t", "trains/a.trn"}, 1,
         "vartok: the current folder no longer exists: cannot resolve trains/a.trn\n"},
        {{"-b", "/abs/x.brg"}, 7, ""},
    };
    for (const auto& c : cases) {
        fs::path gone = temp.path / "gone";
        fs::create_directories(gone);
        // The shell enters the folder, removes it and starts the launcher from it.
        std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"",
                                            "sh", gone.string(), launcherIn(prefix).string()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        CommandResult r = runCommand(command, env);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.output;
        if (c.status == 1) {
            // After whatever the shell that started it said about its folder.
            ASSERT_GE(r.output.size(), c.output.size()) << r.output;
            EXPECT_EQ(r.output.substr(r.output.size() - c.output.size()), c.output) << r.output;
            EXPECT_EQ(r.output.find("/bin/vartok"), std::string::npos) << "one line from the launcher";
        } else {
            EXPECT_NE(r.output.find("/abs/x.brg"), std::string::npos) << r.output;
        }
        EXPECT_FALSE(fs::exists(gone));
    }
}

// vartok-sim's launcher, with a stand-in behind it: the relative file names
// after its file options are taken from the start folder, "-" after an
// output option stays standard output, and the rest goes through unchanged.
TEST(Install, SimLauncherResolvesItsFileOptionsAndKeepsStandardOutput) {
    TempDir temp;
    fs::path prefix = temp.path / "prefix";
    CommandResult install = installInto(prefix);
    ASSERT_EQ(install.status, 0) << install.output;
    fs::copy_file(VARTOK_ARGDUMP, simIn(prefix), fs::copy_options::overwrite_existing);
    fs::path start = temp.path / "start here";
    fs::create_directories(start);
    fs::path dataHome = temp.path / "xdg";

    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                        start.string(), simLauncherIn(prefix).string(),
                                        "--state", "-", "--json", "out/run.json", "--svg", "-",
                                        "-b", "-", "-t", "t.trn", "--level", "levels/one.lvl",
                                        "--seconds", "-b", "--svg", "/abs/p.svg", "--train", "--seed", "5"};
    CommandResult r = runCommand(command, {{"HOME", (temp.path / "home").string()}, {"XDG_DATA_HOME", dataHome.string()}});
    EXPECT_EQ(r.status, 7) << r.output;
    std::string from = fs::canonical(start).string();
    std::vector<std::string> expected = {(dataHome / "vartok").string(),
                                         "--state", "-", "--json", from + "/out/run.json", "--svg", "-",
                                         "-b", from + "/-", "-t", from + "/t.trn", "--level", from + "/levels/one.lvl",
                                         "--seconds", "-b", "--svg", "/abs/p.svg", "--train", "--seed", "5"};
    EXPECT_EQ(decodeReport(r.output), expected) << r.output;
    EXPECT_TRUE(fs::is_regular_file(dataHome / "vartok" / "data" / "example.brg"));
}

// The real vartok-sim from the installed launcher: the default bridge from
// the player's folder, then a bridge and a state file named from the start
// folder, and the JSON on standard output.
TEST(Install, InstalledSimRunsInThePlayersFolder) {
    TempDir temp;
    fs::path prefix = temp.path / "pre fix";
    CommandResult install = installInto(prefix);
    ASSERT_EQ(install.status, 0) << install.output;
    fs::path start = temp.path / "my bridges";
    fs::create_directories(start);
    fs::copy_file(fs::path(VARTOK_SOURCE_DIR) / "data" / "examples" / "truss.brg", start / "truss.brg");
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", (temp.path / "home").string()}, {"XDG_DATA_HOME", (temp.path / "xdg").string()}};
    auto runFromStart = [&](std::vector<std::string> args) {
        std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                            start.string(), simLauncherIn(prefix).string()};
        command.insert(command.end(), args.begin(), args.end());
        return runCommand(command, env);
    };

    CommandResult bare = runFromStart({"--seconds", "0.1", "--seed", "1"});
    EXPECT_EQ(bare.status, 0) << bare.output;
    EXPECT_NE(bare.output.find("result: pass"), std::string::npos) << bare.output;
    EXPECT_TRUE(fs::is_regular_file(temp.path / "xdg" / "vartok" / "data" / "example.brg"));

    CommandResult truss = runFromStart({"-b", "truss.brg", "--seconds", "0.2", "--seed", "1",
                                        "--state", "run.state", "--json", "-"});
    EXPECT_EQ(truss.status, 0) << truss.output;
    EXPECT_NE(truss.output.find("\"seed\": 1,"), std::string::npos) << truss.output;
    EXPECT_TRUE(fs::is_regular_file(start / "run.state"));
    EXPECT_FALSE(fs::exists(temp.path / "xdg" / "vartok" / "run.state"));
}

// The real game from the installed launcher, started from a folder of its own:
// the default bridge, a save slot in the player's folder, a relative -b and -t,
// and an upgrade of the default data that keeps what the player has.
TEST(Install, InstalledGamePlaysFromThePlayersFolderAndKeepsItAcrossUpgrades) {
    TempDir temp;
    fs::path prefix = temp.path / "pre fix";
    CommandResult install = installInto(prefix);
    ASSERT_EQ(install.status, 0) << install.output;
    GameUnderTest under(launcherIn(prefix));
    fs::path home = temp.path / "home";
    fs::path player = temp.path / "my data" / "vartok";
    fs::path slot1 = player / "data" / "save1.brg";
    fs::path slot2 = player / "data" / "save2.brg";
    std::string defaultBridge = readFile(dataIn(prefix) / "example.brg");
    std::string defaultSaved = savedForm(dataIn(prefix) / "example.brg", temp.path);

    // First start: the player's folder is made, the default bridge is shown,
    // Ctrl+1 saves it into the player's folder.
    {
        harness::GameProcess game;
        ASSERT_TRUE(emptyStartFolder(game)) << game.error;
        game.setEnv("HOME", home.string());
        game.setEnv("XDG_DATA_HOME", (temp.path / "my data").string());
        ASSERT_TRUE(game.startWindowed({})) << game.report();
        EXPECT_EQ(game.err().find("Unable"), std::string::npos) << game.err();
        EXPECT_EQ(filesBelow(player / "data"), filesBelow(dataIn(prefix)));
        ASSERT_TRUE(game.keyWithCtrl(XK_1)) << game.error;
        ASSERT_TRUE(waitForStableFile(slot1, kSlotTimeoutMs)) << game.report();
        EXPECT_EQ(readFile(slot1), defaultSaved);
        ASSERT_TRUE(game.key(XK_Escape)) << game.error;
        EXPECT_EQ(game.waitForExit(), 0) << game.report();
    }
    std::string savedSlot = readFile(slot1);

    // An upgrade changes a default file and brings a new one.
    ASSERT_TRUE(writeFile(dataIn(prefix) / "example.brg", kUpgradedBridge));
    ASSERT_TRUE(writeFile(dataIn(prefix) / "examples" / "added in upgrade.brg", kSmallBridge));

    // Second start, from another folder, with a bridge and a train given by
    // relative paths that start with a dash and hold blanks.
    {
        harness::GameProcess game;
        ASSERT_TRUE(emptyStartFolder(game)) << game.error;
        ASSERT_TRUE(game.writeFile("-my bridge.brg", kSmallBridge)) << game.error;
        fs::create_directories(fs::path(game.workDir) / "my trains");
        ASSERT_TRUE(game.writeFile("my trains/-train.trn",
                                   readFile(fs::path(VARTOK_SOURCE_DIR) / "data" / "sbahn.trn")))
            << game.error;
        game.setEnv("HOME", home.string());
        game.setEnv("XDG_DATA_HOME", (temp.path / "my data").string());
        ASSERT_TRUE(game.startWindowed({"-b", "-my bridge.brg", "-t", "my trains/-train.trn"}))
            << game.report();
        EXPECT_EQ(game.err().find("Unable"), std::string::npos) << game.err();
        EXPECT_EQ(readFile(slot1), savedSlot);
        EXPECT_EQ(readFile(player / "data" / "example.brg"), defaultBridge);
        EXPECT_EQ(readFile(player / "data" / "examples" / "added in upgrade.brg"), kSmallBridge);
        ASSERT_TRUE(game.keyWithCtrl(XK_2)) << game.error;
        ASSERT_TRUE(waitForStableFile(slot2, kSlotTimeoutMs)) << game.report();
        EXPECT_EQ(readFile(slot2), kSmallBridge);
        ASSERT_TRUE(game.key(XK_Escape)) << game.error;
        EXPECT_EQ(game.waitForExit(), 0) << game.report();
    }
    EXPECT_EQ(readFile(slot1), savedSlot);
}
