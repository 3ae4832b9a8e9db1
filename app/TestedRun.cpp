// Keeping, repeating and replaying the window's run.
#include "app/TestedRun.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/Application.h"
#include "files/BridgeFile.h"
#include "files/DataFiles.h"
#include "files/SafeWrite.h"
#include "files/StateFile.h"
#include "mechanics/World.h"

namespace {

// Whether two joint lists agree in what the bridge file holds.
bool sameJoints(const std::vector<Node>& p, const std::vector<Node>& q)
{
    if (p.size() != q.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (!(p[i].restPos == q[i].restPos) || p[i].kind != q[i].kind)
            return false;
    return true;
}

bool sameBeams(const std::vector<Beam>& p, const std::vector<Beam>& q)
{
    if (p.size() != q.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].a != q[i].a || p[i].b != q[i].b)
            return false;
    return true;
}

// A joint with only what the bridge file gives it: kind and rest position.
Node restJoint(const Node& n)
{
    Node joint(n.restPos);
    joint.kind = n.kind;
    return joint;
}

// A file name as a shell reads it: quoted unless it is plain.
std::string shellWord(const std::string& text)
{
    bool plain = !text.empty();
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-' || c == '/' || c == '+';
        plain = plain && ok;
    }
    if (plain && text[0] != '-')
        return text;
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

uint32_t chooseSeed()
{
    const char* text = std::getenv(kSeedVariable);
    if (text && *text) {
        uint64_t v = 0;
        bool ok = true;
        for (const char* c = text; *c && ok; ++c) {
            ok = *c >= '0' && *c <= '9';
            v = v * 10 + static_cast<uint64_t>(*c - '0');
            ok = ok && v <= 0xFFFFFFFFull;
        }
        if (ok)
            return static_cast<uint32_t>(v);
    }
    return static_cast<uint32_t>(std::time(nullptr));
}

void keepTestedStructure(TestedRun& run, const World& world)
{
    const bool unchanged = run.kept && sameJoints(run.nodes, world.nodes) &&
                           sameBeams(run.beams, world.beams) && sameJoints(run.terrain, world.terrain);
    run.terrain.clear();
    run.nodes.clear();
    run.beams.clear();
    for (const Node& n : world.terrain)
        run.terrain.push_back(restJoint(n));
    for (const Node& n : world.nodes)
        run.nodes.push_back(restJoint(n));
    for (const Beam& b : world.beams)
        run.beams.push_back(Beam(b.a, b.b));
    if (unchanged)
        return;

    // The file keeps whole coordinates only: keep it only when it reads back
    // as exactly this structure.
    run.kept = false;
    const std::string text = formatBridge(world);
    std::vector<Node> terrain;
    std::vector<Node> nodes;
    std::vector<Beam> beams;
    if (!parseBridge(text.data(), text.size(), terrain, nodes, beams) ||
        !sameJoints(terrain, world.terrain) || !sameJoints(nodes, world.nodes) ||
        !sameBeams(beams, world.beams))
        return;
    // A data folder that cannot take it costs only the command line.
    std::string reason;
    run.kept = replaceFile(kTestedBridge, text, RefuseNonRegular, reason);
}

void restoreTestedStructure(const TestedRun& run, World& world)
{
    world.terrain = run.terrain;
    world.nodes = run.nodes;
    world.beams = run.beams;
}

std::string repeatCommand(const TestedRun& run)
{
    if (!run.kept || run.trainStep > 0)
        return std::string();
    std::string command = std::string("vartok-sim -b ") + kTestedBridge;
    if (run.trainStep == 0 && !run.levelFile.empty()) {
        command += " --level " + shellWord(run.levelFile);  // the level's train, budget and stars
    } else if (run.trainStep == 0) {
        if (!run.trainFile.empty() && run.trainFile != kDefaultTrain)
            command += " -t " + shellWord(run.trainFile);
        command += " --train";
    }
    return command + " --seed " + std::to_string(run.seed);
}

void writeEndState(const World& world, bool trainPlaced)
{
    const char* path = std::getenv(kStateVariable);
    if (!path || !*path)
        return;
    std::string reason;
    if (!replaceFile(path, formatRunState(world, world.stepsMade, trainPlaced), WriteNonRegularInPlace,
                     reason)) {
        std::fprintf(stderr, "Unable to write state file %s: %s\n", path, reason.c_str());
        std::fflush(stderr);
    }
}

void Application::startRun(bool replay)
{
    endRun();  // a run still going ends here
    World& w = *world;
    if (!replay) {
        testedRun.trainFile = campaign.trainFile;  // the train loaded now (a level may have its own)
        const Campaign& c = campaign.campaign;
        testedRun.levelFile = c.playing() ? c.levels[c.current].path : std::string();
        keepTestedStructure(testedRun, w);
        testedRun.seed = chooseSeed();
        testedRun.trainStep = -1;
        testedRun.started = true;
    }
    testedRun.replay = replay;
    // What a run starts from is what vartok-sim starts from: no debris, no
    // smoke and no wheel loads left from a run before, and the same seed.
    w.debris.clear();
    w.train.smoke.clear();
    std::srand(testedRun.seed);
    const size_t beamsBefore = w.beams.size();
    editor.changeStructure(w, "loose parts dropped", [this, replay](World& world) {
        if (replay)
            restoreTestedStructure(testedRun, world);
        for (Node& node : world.nodes)
            node.load = 0.0;
        world.startSimulationAndFindDeck();
    });
    const size_t pruned = beamsBefore - w.beams.size();
    if (!replay && pruned > 0)
        notify(prunedNotice(static_cast<int>(pruned)));
    editor.moveNode = -1;  // buttons do nothing outside the editor: the move's release is lost
    mode = Simulate;
    display.startRun();
    display.runFacts.seed = testedRun.seed;
    display.runFacts.replay = replay;
    display.runFacts.repeatCommand = repeatCommand(testedRun);
    if (replay)
        restartWatch(watch);
    else
        resetWatch(watch);
    testedRun.active = true;
    previousTicks = SDL_GetTicks();  // the run's time starts now
    if (replay && testedRun.trainStep == 0)
        sendTrain();
}

void Application::endRun()
{
    if (!testedRun.active)
        return;
    testedRun.active = false;
    writeEndState(*world, display.runFacts.trainSent);
}

void Application::replayRun()
{
    if (mode < Simulate || !testedRun.started)
        return;
    startRun(true);
}

void Application::sendTrain()
{
    if (world->train.startTrain(*world)) {
        mode = TrainRun;
        display.runFacts.trainSent = true;
        display.runFacts.trainFinished = false;
        if (testedRun.trainStep < 0) {
            testedRun.trainStep = world->stepsMade;
            display.runFacts.repeatCommand = repeatCommand(testedRun);
        }
    } else {
        notify(kNoRoadwayNotice, true);
    }
}
