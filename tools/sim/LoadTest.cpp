#include "tools/sim/LoadTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files/DataFiles.h"
#include "files/PrintableText.h"
#include "files/StateFile.h"
#include "mechanics/World.h"

namespace {

const double kMaxPasses = 9007199254740992.0;  // 2^53: every count below is exact in a double
const int64_t kProgressCheckEvery = 64;      // passes between looks at the clock
const int64_t kDivergenceCheckEvery = 16;    // passes between looks at every joint's state
const double kProgressDelay = 1.0;           // wall-clock seconds before the line appears
const double kProgressInterval = 0.25;       // wall-clock seconds between updates

// The whole argument must be a decimal (or hexadecimal) floating-point number:
// no leading blank, nothing after it.
bool parseDouble(const char* text, double& value)
{
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Decimal digits only, at most 4294967295.
bool parseSeed(const char* text, uint32_t& value)
{
    if (*text == '\0')
        return false;
    uint64_t v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// A name or value from the command line in quotes, control characters escaped.
std::string quoted(const char* text) { return "'" + printableName(text) + "'"; }

double secondsBetween(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::string formatText(const char* pattern, ...)
{
    // Most texts fit the buffer and are formatted once; a longer one again
    // into a string of its length.
    char buffer[256];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    std::string text;
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
        text.assign(buffer, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n));
        va_start(args, pattern);
        std::vsnprintf(&text[0], text.size() + 1, pattern, args);
        va_end(args);
    }
    return text;
}

void printLoadTestUsage(FILE* stream)
{
    static const char* const kLines[] = {
        "Usage: vartok-sim [-b <bridgeFile>] [-t <trainFile>] [--train] [--seconds S] [--dt D]"
        " [--seed N] [--threads N] [--state FILE] [--json FILE] [--svg FILE] [--level FILE]",
        "Simulates a bridge without a window, as the game does on s (and on t with --train),",
        "and reports what held and what broke.",
        "Options:",
        "  -b <bridgeFile>  bridge to test (default %s)",
        "  -t <trainFile>   train to send with --train (default %s)",
        "  --train          send the train across the bridge",
        "  --seconds S      simulated seconds, S >= 0 (default 30): floor(S / D + 0.5) passes",
        "  --dt D           seconds per pass, 0.001 to 0.005 (default 0.005)",
        "  --seed N         seed of the random effects, 0 to 4294967295 (default: the clock)",
        "  --threads N      threads of the step, 1 to 64 (default: chosen by the bridge's size);",
        "                   every count gives the same results",
        "  --state FILE     write the final state to FILE",
        "  --json FILE      write the facts of the run to FILE as JSON (- for standard output)",
        "  --svg FILE       draw the tested bridge to FILE as an SVG picture (- for standard output)",
        "  --level FILE     test the bridge (default: the level's bare valley) in this campaign",
        "                   level: its train, its budget and its stars (implies --train)",
        "Exit status: 0 when no beam broke and the train (with --train) finished, 3 when not,",
        "1 on a bad command line or a file that cannot be read or written.",
        "With --level, 3 also when the crossing earned no star; 1 when the bridge was not built",
        "in the level's valley.",
    };
    // Lines with a %s name the default files, in the order they come.
    const char* const defaults[] = {kDefaultBridge, kDefaultTrain};
    size_t nextDefault = 0;
    for (const char* line : kLines) {
        if (std::strstr(line, "%s"))
            std::fprintf(stream, line, defaults[nextDefault++]);
        else
            std::fputs(line, stream);
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

bool loadTestPassCount(double seconds, double dt, int64_t& passes)
{
    const double count = std::floor(seconds / dt + 0.5);
    if (!(count >= 0.0 && count < kMaxPasses))
        return false;
    passes = static_cast<int64_t>(count);
    return true;
}

namespace {

const char* const kValueOptions[] = {"-b",     "-t",    "--seconds", "--dt",
                                     "--seed", "--threads", "--state", "--json",
                                     "--svg",  "--level"};

bool takesValue(const char* option)
{
    for (const char* known : kValueOptions)
        if (std::strcmp(option, known) == 0)
            return true;
    return false;
}

// Sets what option (one of kValueOptions) says to value; false with the
// reason in error when the value does not fit the option.
bool setOption(LoadTest& test, const char* option, const char* value, std::string& error)
{
    if (std::strcmp(option, "-b") == 0) {
        test.bridgeFile = value;
        test.bridgeGiven = true;
    } else if (std::strcmp(option, "-t") == 0) {
        test.trainFile = value;
        test.trainGiven = true;
    } else if (std::strcmp(option, "--level") == 0) {
        test.levelFile = value;
        test.runTrain = true;
    } else if (std::strcmp(option, "--state") == 0) {
        test.stateFile = value;
    } else if (std::strcmp(option, "--json") == 0) {
        test.jsonFile = value;
    } else if (std::strcmp(option, "--svg") == 0) {
        test.svgFile = value;
    } else if (std::strcmp(option, "--seed") == 0) {
        if (!parseSeed(value, test.seed)) {
            error = "--seed needs an unsigned 32-bit integer, got " + quoted(value);
            return false;
        }
        test.hasSeed = true;
    } else if (std::strcmp(option, "--threads") == 0) {
        uint32_t count = 0;
        if (!parseSeed(value, count) || count < 1 || count > static_cast<uint32_t>(kMaxStepThreads)) {
            error = "--threads needs a whole number from 1 to 64, got " + quoted(value);
            return false;
        }
        test.threads = static_cast<int>(count);
    } else {
        double number = 0.0;
        if (!parseDouble(value, number)) {
            error = std::string(option) + " needs a number, got " + quoted(value);
            return false;
        }
        if (std::strcmp(option, "--dt") == 0) {
            if (!(number >= kMinStepSeconds && number <= kMaxStepSeconds)) {
                error = "--dt must lie between 0.001 and 0.005 seconds, got " + quoted(value);
                return false;
            }
            test.dt = number;
        } else {
            if (!(std::isfinite(number) && number >= 0.0)) {
                error = "--seconds must be a finite duration of 0 or more, got " + quoted(value);
                return false;
            }
            test.seconds = number;
        }
    }
    return true;
}

}  // namespace

bool LoadTest::parseArguments(int argc, char** argv, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--train") == 0) {
            runTrain = true;
            continue;
        }
        if (!takesValue(option)) {
            error = "unknown option " + quoted(option);
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string("option ") + option + " needs a value";
            return false;
        }
        // The value is taken whatever it is, even when it begins with '-'.
        if (!setOption(*this, option, argv[++i], error))
            return false;
    }
    if (levelFile && trainGiven) {
        error = "-t cannot be given with --level: the level names its train";
        return false;
    }
    if (!loadTestPassCount(seconds, dt, passesPlanned)) {
        error = "--seconds is too long: the run would make more than 2^53 passes";
        return false;
    }
    return true;
}

void LoadTest::seedRandom()
{
    // Without a seed, the game's own seeding: the calendar time in seconds.
    if (!hasSeed)
        seed = static_cast<uint32_t>(std::time(nullptr));
    std::srand(seed);
}

bool LoadTest::prepare(World& world, std::string& error)
{
    if (levelFile) {
        std::string reason;
        if (!loadLevel(levelFile, level, reason)) {
            error = "cannot read level file " + quoted(levelFile) + ": " + reason;
            return false;
        }
        trainFile = level.trainFile.c_str();
        if (!bridgeGiven)
            bridgeFile = level.valleyFile.c_str();
    }
    if (!world.loadBridge(bridgeFile)) {
        error = "cannot read bridge file " + quoted(bridgeFile) +
                " (missing, unreadable or malformed)";
        return false;
    }
    std::string refusal;
    if (runTrain && !world.train.loadTrain(trainFile, &refusal)) {
        if (refusal.empty())
            error = "cannot read train file " + quoted(trainFile) +
                    " (missing, unreadable or malformed)";
        else
            error = "cannot use train file " + quoted(trainFile) + ": " + refusal;
        return false;
    }

    std::string misfit;
    if (levelFile && !bridgeFitsLevel(level, world.terrain, world.nodes, misfit)) {
        error = "bridge file " + quoted(bridgeFile) + " was not built in level " + quoted(levelFile) +
                ": " + misfit;
        return false;
    }

    // As the s key (and the t key) does: prune, reset, find the roadway.
    world.stepThreads = threads;
    world.startSimulationAndFindDeck();
    beamCount = static_cast<int>(world.beams.size());

    if (runTrain) {
        train = world.train.startTrain(world) ? TrainRunning : TrainNotPlaced;
        roadwayFound = !world.deckPath.empty();
    }
    return true;
}

bool LoadTest::measureStrain(const World& world)
{
    // The step keeps the largest and smallest strain of the beams that held,
    // and whether one of them had a strain that is not a number.
    if (world.stepMaxStrain >= world.stepMinStrain) {
        if (!strainSeen) {
            maxStrain = world.stepMaxStrain;
            minStrain = world.stepMinStrain;
            strainSeen = true;
        } else {
            if (world.stepMaxStrain > maxStrain)
                maxStrain = world.stepMaxStrain;
            if (world.stepMinStrain < minStrain)
                minStrain = world.stepMinStrain;
        }
    }
    return world.stepNaNStrain != 0;
}

namespace {

bool isFinite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Whether the exponent bits of v are all set: infinite or NaN.
uint64_t nonFiniteBit(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
}

}  // namespace

Divergence findDivergence(const World& world, bool trainRuns)
{
    Divergence d;
    // A quick pass without branches over every joint first: the usual answer
    // is that all are finite.
    uint64_t any = 0;
    for (const Node& n : world.nodes)
        any |= nonFiniteBit(n.pos.x) | nonFiniteBit(n.pos.y) | nonFiniteBit(n.vel.x) |
               nonFiniteBit(n.vel.y);
    for (std::size_t i = 0; any != 0 && i < world.nodes.size(); ++i) {
        const Node& n = world.nodes[i];
        if (!isFinite(n.pos) || !isFinite(n.vel)) {
            d.joint = static_cast<int>(i);
            return d;
        }
    }
    if (trainRuns) {
        for (std::size_t i = 0; i < world.train.nodes.size(); ++i) {
            const Node& n = world.train.nodes[i];
            if (!isFinite(n.pos) || !isFinite(n.vel)) {
                d.trainNode = static_cast<int>(i);
                return d;
            }
        }
    }
    return d;
}

void LoadTest::run(World& world, ProgressLine& progress)
{
    passesMade = 0;
    diverged = Divergence();
    while (passesMade < passesPlanned) {
        // One pass of the game's main loop: the structure first, then the train.
        world.step(dt);
        const bool finished = train == TrainRunning && world.train.stepTrain(dt);
        ++passesMade;
        const bool oddStrain = measureStrain(world);
        // A state that is no longer finite says nothing about the bridge any
        // more (NaN strains never break a beam): the run fails there. A joint
        // that went astray mostly shows at once in its beams' strain; one
        // without an unbroken beam is found by the look at every joint every
        // kDivergenceCheckEvery passes and after the last one (every pass
        // would cost a tenth of the run on a large bridge).
        Divergence d;
        if (oddStrain || passesMade % kDivergenceCheckEvery == 0 || passesMade == passesPlanned ||
            finished)
            d = findDivergence(world, train == TrainRunning);
        if (d.joint >= 0 || d.trainNode >= 0) {
            d.pass = passesMade;
            diverged = d;
            break;
        }
        if (finished) {
            train = TrainFinished;  // the run ends with the finishing pass
            break;
        }
        if (passesMade % kProgressCheckEvery == 0)
            progress.update(passesMade, passesPlanned, dt);
    }
    progress.clear();

    braked = (train == TrainRunning || train == TrainFinished) ? world.train.braking : 0;
    facts = summariseRun(world);
    if (levelFile)
        stars = levelStars(level, crossed(), facts.massKg);
}

bool LoadTest::crossed() const { return facts.broken == 0 && train == TrainFinished; }

int LoadTest::exitStatus() const
{
    if (facts.broken > 0 || diverged.pass >= 0)
        return 3;
    if (runTrain && train != TrainFinished)
        return 3;
    if (levelFile && stars == 0)
        return 3;
    return 0;
}

void LoadTest::printReport(FILE* stream) const
{
    const double simulated = static_cast<double>(passesMade) * dt;
    std::fprintf(stream, "seed: %u\n", static_cast<unsigned>(seed));
    std::fprintf(stream, "passes: %lld (%.6g s simulated at dt %.6g s)\n",
                 static_cast<long long>(passesMade), simulated, dt);
    std::fprintf(stream, "beams broken: %d of %d\n", facts.broken, beamCount);
    if (strainSeen)
        std::fprintf(stream, "strain: max %.6g, min %.6g\n", maxStrain, minStrain);
    else
        std::fprintf(stream, "strain: none measured\n");

    const char* brake = braked ? "braked" : "did not brake";
    switch (train) {
    case TrainNotAsked:
        std::fprintf(stream, "train: not asked\n");
        break;
    case TrainNotPlaced:
        std::fprintf(stream, "train: not placed (%s)\n",
                     roadwayFound ? "it has no car" : "no roadway between the deck anchors");
        break;
    case TrainFinished:
        std::fprintf(stream, "train: finished after %.6g s, %s\n", simulated, brake);
        break;
    case TrainRunning:
        std::fprintf(stream, "train: still running after %.6g s, %s\n", simulated, brake);
        break;
    }
    std::fprintf(stream, "result: %s\n", exitStatus() == 0 ? "pass" : "fail");
    if (diverged.pass >= 0)
        std::fprintf(stream, "%s\n", divergedLine().c_str());
    std::fprintf(stream, "%s\n", firstFailureLine().c_str());
    std::fprintf(stream, "%s\n", mostStrainedLine().c_str());
    std::fprintf(stream, "%s\n", materialLine().c_str());
    if (levelFile) {
        std::fprintf(stream, "%s\n", levelLine().c_str());
        std::fprintf(stream, "%s\n", budgetLine().c_str());
        std::fprintf(stream, "%s\n", starsLine().c_str());
    }
    std::fflush(stream);
}

bool LoadTest::writeState(const World& world,
                          bool (*sink)(void* context, const char* data, size_t size),
                          void* context) const
{
    return writeRunState(world, passesMade, train == TrainRunning || train == TrainFinished, sink,
                         context);
}

namespace {

// Whether path names the very file standard output writes to (/dev/stdout,
// say, with the output redirected to a file).
bool isStandardOutput(const char* path)
{
    struct stat named;
    struct stat out;
    return ::stat(path, &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

}  // namespace

bool namesStandardOutput(const char* path)
{
    return std::strcmp(path, "-") == 0 || isStandardOutput(path);
}

void ProgressLine::begin(bool onTerminal)
{
    enabled = onTerminal;
    shown = false;
    width = 0;
    start = std::chrono::steady_clock::now();
    lastUpdate = start;
}

void ProgressLine::update(int64_t passesMade, int64_t passesPlanned, double dt)
{
    if (!enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (secondsBetween(start, now) < kProgressDelay)
        return;
    if (shown && secondsBetween(lastUpdate, now) < kProgressInterval)
        return;

    char line[128];
    const double percent = passesPlanned > 0 ? 100.0 * passesMade / passesPlanned : 100.0;
    int n = std::snprintf(line, sizeof line, "vartok-sim: %.6g of %.6g s simulated (%.0f%%)",
                          passesMade * dt, passesPlanned * dt, percent);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // Pad over a longer earlier line.
    std::fputc('\r', stderr);
    std::fputs(line, stderr);
    for (size_t i = len; i < width; ++i)
        std::fputc(' ', stderr);
    std::fflush(stderr);
    if (len > width)
        width = len;
    shown = true;
    lastUpdate = now;
}

void ProgressLine::clear()
{
    if (!shown)
        return;
    std::fputc('\r', stderr);
    for (size_t i = 0; i < width; ++i)
        std::fputc(' ', stderr);
    std::fputc('\r', stderr);
    std::fflush(stderr);
    shown = false;
    width = 0;
}
