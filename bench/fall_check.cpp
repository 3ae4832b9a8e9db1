// What a train does when the bridge under it fails: random bridges on the
// default terrain that break under a train (bare decks, some with props down to
// the supports, and weak trusses with beams left out), each train, steps of 1
// to 5 ms. Fails when, after the first roadway beam broke, a train node rose
// more than 1 unit above the bank's height (the deck start joint) or above the
// train's highest point before the failure, whichever is higher (a deck that
// held the train above the bank carried it there before it failed), or when a
// run ends with a train node that is not finite or lies below the terrain.
// Runs whose bridge held are drawn again; only failing runs count.
// Then a table of grounds (tests/support/WreckGrounds.h: vertical and
// overhanging walls, ledges, terrain that ends, steep walls, banks above and
// below the deck) x both trains and a light one x steps of 1 to 5 ms, each a
// bare deck that breaks (or is broken under the light train): fails as above,
// and when a train node ends inside the ground or moved further in one step
// than its speed allows. Both parts report the largest one-step lift.
//
// Usage: vartok_fall_check [failing runs]    (default 300)
// Runs from the repository root, where data/ resolves. The pruning of each run
// prints its nn lines, as in the game.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mechanics/World.h"
#include "tests/support/WreckGrounds.h"

namespace {

const int kDefaultRuns = 300;
const double kRunSeconds = 20.0;   // simulated, per run
const double kRiseLimit = 1.0;     // units above the bank's height
const double kGroundSlack = 1e-9;  // units a node may lie below the terrain's line
const double kStepSlack = 0.05;    // units a node may move in one step beyond dt x its speed
const uint32_t kSeed = 20261224;   // mt19937 seed for the bridges and the steps
const int kMaxDraws = 20;          // bridges drawn per run until one fails
const double kDeckY = 20.0;        // the default bridge's anchors: (16, 20) and (56, 20)
const double kDeckLeft = 16.0;
const double kDeckRight = 56.0;

const char* const kTrains[] = {"data/sbahn.trn", "data/steam.trn"};

enum Kind { BareDeck, ProppedDeck, WeakTruss, KindCount };
const char* const kKindNames[] = {"bare deck", "propped deck", "weak truss"};

// Joint at p: an existing one, else a new free joint.
int jointAt(World& w, const Vec2& p)
{
    for (int i = 0; i < static_cast<int>(w.nodes.size()); ++i)
        if (w.nodes[i].restPos == p)
            return i;
    w.nodes.push_back(Node(p));
    return static_cast<int>(w.nodes.size()) - 1;
}

// A beam from p to q when the editor would allow it (at most 9 units) and the
// coin falls below keep.
void addBeam(World& w, std::mt19937& random, const Vec2& p, const Vec2& q, double keep)
{
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random) >= keep)
        return;
    if (length(q - p) > 9.0 || p == q)
        return;
    w.addBeam(jointAt(w, p), jointAt(w, q));
}

// A random bridge of the given kind over the default terrain: a roadway of
// equal pieces from anchor to anchor, and what holds it up.
void buildBridge(World& w, Kind kind, std::mt19937& random)
{
    const int pieces[] = {4, 5, 8};
    const int piece = pieces[std::uniform_int_distribution<int>(0, 2)(random)];
    for (double x = kDeckLeft; x < kDeckRight; x += piece)
        addBeam(w, random, Vec2(x, kDeckY), Vec2(x + piece, kDeckY), 1.0);
    if (kind == ProppedDeck) {
        const double keep = std::uniform_real_distribution<double>(0.2, 0.7)(random);
        const Vec2 supports[] = {Vec2(21, 12), Vec2(30, 5), Vec2(42, 5), Vec2(51, 12)};
        for (double x = kDeckLeft + piece; x < kDeckRight; x += piece)
            for (const Vec2& s : supports)
                addBeam(w, random, Vec2(x, kDeckY), s, keep);
    } else if (kind == WeakTruss) {
        const double height = std::uniform_int_distribution<int>(2, 4)(random);
        const double keep = std::uniform_real_distribution<double>(0.5, 0.9)(random);
        for (double x = kDeckLeft; x < kDeckRight; x += piece) {
            const Vec2 low(x, kDeckY), high(x, kDeckY + height);
            const Vec2 nextLow(x + piece, kDeckY), nextHigh(x + piece, kDeckY + height);
            addBeam(w, random, high, nextHigh, keep);
            addBeam(w, random, low, high, keep);
            addBeam(w, random, low, nextHigh, keep);
            addBeam(w, random, high, nextLow, keep);
        }
        addBeam(w, random, Vec2(kDeckRight, kDeckY), Vec2(kDeckRight, kDeckY + height), 0.9);
    }
}

// The height of the terrain's line at x (the highest segment holding it);
// false outside the terrain.
bool terrainAt(const World& w, double x, double& y)
{
    bool found = false;
    for (size_t k = 0; k + 1 < w.terrain.size(); ++k) {
        const Vec2 a = w.terrain[k].restPos;
        const Vec2 b = w.terrain[k + 1].restPos;
        if (a.x == b.x || x < std::min(a.x, b.x) || x > std::max(a.x, b.x))
            continue;
        const double h = a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
        if (!found || h > y)
            y = h;
        found = true;
    }
    return found;
}

bool roadwayBroken(const World& w)
{
    for (int32_t j : w.deckPath)
        if (w.beams[j].broken)
            return true;
    return false;
}

struct Outcome {
    bool failed = false;      // a roadway beam broke
    double highest = -1e300;  // of any train node above the bank after the failure
    double before = 0.0;      // of any train node above the bank before it (>= 0)
    double deepest = 0.0;     // of any train node below the terrain at the end (>= 0)
    bool finite = true;       // every train node at the end
    bool onTerrain = true;    // every train node at the end over the terrain and not below it
    double fastest = 0.0;     // speed of the fastest train node at the end
    double lowestY = 1e300;   // of the train nodes at the end
    double largestLift = 0.0; // largest rise of a train node in one step
};

// One run as the game makes it: t in the editor, then step and stepTrain.
Outcome runOnce(World& w, std::mt19937& random, bool mixedSteps, double fixedDt)
{
    Outcome o;
    w.startSimulationAndFindDeck();
    Train& train = w.train;
    if (train.startTrain(w) != 1)
        return o;
    const double bank = w.nodes[w.deckStart].pos.y;
    std::uniform_int_distribution<int> stepMs(1, 5);
    bool running = true;
    std::vector<Node> previous = train.nodes;
    for (double t = 0.0; t < kRunSeconds && running;) {
        const double dt = mixedSteps ? stepMs(random) / 1000.0 : fixedDt;
        w.step(dt);
        running = train.stepTrain(dt) == 0;
        t += dt;
        if (running)
            for (size_t i = 0; i < train.nodes.size(); ++i)
                o.largestLift = std::max(o.largestLift, train.nodes[i].pos.y - previous[i].pos.y);
        previous = train.nodes;
        if (!o.failed && running)
            for (const Node& n : train.nodes)
                o.before = std::max(o.before, n.pos.y - bank);
        if (!o.failed && running && roadwayBroken(w))
            o.failed = true;
        if (o.failed && running)
            for (const Node& n : train.nodes)
                o.highest = std::max(o.highest, n.pos.y - bank);
    }
    if (!running)
        return o;  // left the bridge: stopTrain has cleared the run's effects
    train.stopTrain();
    w.train.smoke.clear();
    for (const Node& n : train.nodes) {
        o.finite = o.finite && std::isfinite(n.pos.x) && std::isfinite(n.pos.y);
        double ground = 0.0;
        if (!terrainAt(w, n.pos.x, ground)) {
            // Beyond the terrain's ends only the banks' track at the deck
            // start's height carries a train (a long train waits there).
            if (n.pos.y < bank)
                o.onTerrain = false;
            continue;
        }
        o.deepest = std::max(o.deepest, ground - n.pos.y);
        if (n.pos.y < ground - kGroundSlack)
            o.onTerrain = false;
        o.fastest = std::max(o.fastest, length(n.vel));
        o.lowestY = std::min(o.lowestY, n.pos.y);
    }
    return o;
}

// Every ground of the table with each train at each fixed step; returns the
// number of runs that fail.
int checkGrounds(World& w)
{
    int runs = 0, bad = 0, aboveBank = 0, forced = 0;
    double highest = -1e300, largestLift = 0.0, largestExcess = 0.0;
    wreck::forEachRun(w, kRunSeconds, [&](const wreck::Ground& ground, const wreck::TrainCars& cars, int ms,
                                          const wreck::Watch& o) {
        ++runs;
        forced += o.forced;
        highest = std::max(highest, o.highest);
        largestLift = std::max(largestLift, o.largestLift);
        largestExcess = std::max(largestExcess, o.largestExcess);
        aboveBank += o.highest > kRiseLimit;
        const bool tooHigh = o.highest > std::max(kRiseLimit, o.before + kRiseLimit);
        const bool inside = o.insideAtEnd > 0 || !o.finite;
        const bool overstep = o.largestExcess > kStepSlack;
        if (!o.failed || tooHigh || inside || overstep) {
            ++bad;
            std::printf("ground %s, %s train, %d ms: %s, rose %.3g above the bank, largest lift "
                        "%.3g, %d nodes end inside the ground, moved %.3g beyond its speed\n",
                        ground.name, cars.name, ms, o.failed ? "wrecked" : "did not wreck", o.highest,
                        o.largestLift, o.insideAtEnd, o.largestExcess);
        }
    });
    std::printf("grounds: %d runs (%d with the roadway broken by the check), %d more than %g above "
                "the bank after the failure, highest %.3g; largest one-step lift %.3g, largest move "
                "beyond a node's speed %.3g; failing runs: %d\n",
                runs, forced, aboveBank, kRiseLimit, highest, largestLift, largestExcess, bad);
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: vartok_fall_check [failing runs]\n");
        return 1;
    }
    // One World per train, its bridge reloaded for every run.
    static World worlds[2];
    for (int t = 0; t < 2; ++t) {
        if (!worlds[t].loadBridge("data/example.brg") || worlds[t].train.loadTrain(kTrains[t]) != 1) {
            std::fprintf(stderr, "cannot read data/example.brg or %s (run from the repository root)\n",
                         kTrains[t]);
            return 1;
        }
    }
    std::mt19937 random(kSeed);
    int made = 0, draws = 0, bad = 0, rose = 0, off = 0, aboveBank = 0;
    int byKind[KindCount] = {};
    double highest = -1e300, deepest = 0.0, fastest = 0.0, lowest = 1e300, largestLift = 0.0;
    for (int i = 0; made < runs; ++i) {
        const Kind kind = static_cast<Kind>(i % KindCount);
        const int trainIndex = (i / KindCount) % 2;
        const char* trainFile = kTrains[trainIndex];
        const bool mixed = i % 6 == 0;
        const double dt = std::uniform_int_distribution<int>(1, 5)(random) / 1000.0;
        Outcome o;
        for (int d = 0; d < kMaxDraws && !o.failed; ++d) {
            World& w = worlds[trainIndex];
            w.loadBridge("data/example.brg");
            buildBridge(w, kind, random);
            std::srand(static_cast<unsigned>(random()));
            o = runOnce(w, random, mixed, dt);
            ++draws;
        }
        if (!o.failed)
            continue;
        ++made;
        ++byKind[kind];
        highest = std::max(highest, o.highest);
        deepest = std::max(deepest, o.deepest);
        fastest = std::max(fastest, o.fastest);
        lowest = std::min(lowest, o.lowestY);
        largestLift = std::max(largestLift, o.largestLift);
        const bool tooHigh = o.highest > std::max(kRiseLimit, o.before + kRiseLimit);
        aboveBank += o.highest > kRiseLimit;
        const bool notOnGround = !o.finite || !o.onTerrain;
        rose += tooHigh;
        off += notOnGround;
        if (tooHigh || notOnGround) {
            ++bad;
            std::printf("run %d (%s, %s, %s): rose %.3g above the bank, %s\n", made,
                        kKindNames[kind], trainFile, mixed ? "1..5 ms" : "fixed step",
                        o.highest, notOnGround ? "ends off the terrain" : "ends on it");
        } else if (o.highest > kRiseLimit) {
            std::printf("run %d (%s, %s, %s): %.3g above the bank after the failure, %.3g "
                        "before it\n",
                        made, kKindNames[kind], trainFile, mixed ? "1..5 ms" : "fixed step",
                        o.highest, o.before);
        }
    }
    std::printf("failing runs: %d (%d bare decks, %d propped decks, %d weak trusses; %d bridges "
                "drawn)\n",
                made, byKind[BareDeck], byKind[ProppedDeck], byKind[WeakTruss], draws);
    std::printf("highest train node after the failure: %.6g above the bank (limit %g)\n",
                highest, kRiseLimit);
    std::printf("at the end: lowest train node at y %.6g, deepest below the terrain %.3g, "
                "fastest %.3g units/s\n",
                lowest, deepest, fastest);
    std::printf("runs more than %g above the bank after the failure: %d; of them more than %g "
                "above the train's height before the failure too: %d; runs that end off the "
                "terrain: %d\n",
                kRiseLimit, aboveBank, kRiseLimit, rose, off);
    std::printf("largest one-step lift of a train node: %.3g\n", largestLift);
    bad += checkGrounds(worlds[0]);
    std::printf("result: %s\n", bad == 0 ? "pass" : "fail");
    return bad == 0 ? 0 : 1;
}
