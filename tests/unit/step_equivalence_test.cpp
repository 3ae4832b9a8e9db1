// The simulation step against the literal algorithm, written out here beam by
// beam and joint by joint: on random trusses that break under moving loads,
// and under the real train, every field of every joint, beam and debris piece
// must come out with the same bits after every step, and so must the run's
// record (first failure, peak strains, the step's strain range), on one
// thread and on up to eight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/DataFiles.h"
#include "mechanics/Limits.h"
#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TrussGenerator.h"

namespace {

using model_test::brokenBeams;
using model_test::sameBits;

// The step's constants, as the algorithm states them.
const double kGravityY = -9.81;                 // m/s^2
const double kLengthFloor = 0.01;               // world units
const double kStructureStiffness = 10000000.0;  // N per world unit
const double kCouplingStiffness = 2e7;          // N per world unit, as the train uses it
const double kLinearDamping = 4000.0;           // N per (world unit per second)
const double kQuadraticDamping = 3000.0;        // N per (world unit per second)^2

void referenceGravity(std::vector<Node>& nodes)
{
    for (Node& node : nodes) {
        node.force = Vec2(0.0, kGravityY * node.mass);
        if (node.load != 0.0)
            node.force.y = node.force.y - node.load;
    }
}

// With record, the World's own beams in its step: the peaks and the first
// failure are kept as well. A beam from a joint to itself has neither.
void referenceSprings(World& w, std::vector<Node>& nodes, std::vector<Beam>& beams,
                      double stiffness, int breaking, bool record = false)
{
    for (std::size_t j = 0; j < beams.size(); ++j) {
        Beam& beam = beams[j];
        if (beam.broken)
            continue;
        Node& A = nodes[beam.a];
        Node& B = nodes[beam.b];
        const Vec2 d = B.pos - A.pos;
        double len = length(d);
        if (len == 0.0)
            len = kLengthFloor;
        const Vec2 f = (stiffness * (len - beam.restLength)) * d / len;
        beam.length = len;
        if (breaking) {
            const double strain = beam.length / beam.restLength - 1.0;
            const bool counts = record && beam.a != beam.b;
            if (counts && strain > w.peakTension[j])
                w.peakTension[j] = strain;
            if (counts && strain < w.peakCompression[j])
                w.peakCompression[j] = strain;
            if (strain > kFailureStrainTension || strain < kFailureStrainCompression) {
                beam.broken = 1;
                w.debris.emitDebris(A.pos, B.pos);
                if (counts && w.firstFailure.beam == -1) {
                    BeamFailure& f = w.firstFailure;
                    f.beam = static_cast<int32_t>(j);
                    f.a = beam.a;
                    f.b = beam.b;
                    f.pass = w.stepsMade;
                    f.time = w.simulatedTime;
                    f.strain = strain;
                    f.mode = strain > kFailureStrainTension ? Stretched : Compressed;
                }
            }
        }
        A.force += f;
        B.force -= f;
    }
}

void referenceStep(World& w, double dt)
{
    w.stepsMade += 1;
    const double term = dt - w.simulatedTimeCarry;  // Kahan's compensated sum
    const double sum = w.simulatedTime + term;
    w.simulatedTimeCarry = (sum - w.simulatedTime) - term;
    w.simulatedTime = sum;
    referenceGravity(w.nodes);
    referenceSprings(w, w.nodes, w.beams, kStructureStiffness, 1, true);
    for (Node& node : w.nodes) {
        if (node.kind > Free || node.mass == 0.0)
            continue;
        const Vec2 damped = node.force - kLinearDamping * node.vel
                          - kQuadraticDamping * signedSquare(node.vel);
        const Vec2 acceleration = damped / node.mass;
        node.vel += dt * acceleration;
        node.pos += dt * node.vel;
    }
    w.debris.stepDebris(dt);
}

// Empty when the two node lists agree in every field, else the first difference.
std::string nodeDifference(const std::vector<Node>& got, const std::vector<Node>& want)
{
    if (got.size() != want.size())
        return "node count " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        const Node& p = got[k];
        const Node& q = want[k];
        if (p.kind != q.kind || !sameBits(p.mass, q.mass) || !sameBits(p.restPos, q.restPos) ||
            !sameBits(p.pos, q.pos) || !sameBits(p.vel, q.vel) || !sameBits(p.force, q.force) ||
            !sameBits(p.load, q.load)) {
            std::ostringstream out;
            out.precision(17);
            out << "node " << k << ": pos (" << p.pos.x << ", " << p.pos.y << ") want (" << q.pos.x
                << ", " << q.pos.y << "), force (" << p.force.x << ", " << p.force.y << ") want ("
                << q.force.x << ", " << q.force.y << ")";
            return out.str();
        }
    }
    return "";
}

std::string beamDifference(const std::vector<Beam>& got, const std::vector<Beam>& want)
{
    if (got.size() != want.size())
        return "beam count " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (std::size_t j = 0; j < got.size(); ++j) {
        const Beam& p = got[j];
        const Beam& q = want[j];
        if (p.a != q.a || p.b != q.b || !sameBits(p.restLength, q.restLength) ||
            !sameBits(p.length, q.length) || p.broken != q.broken) {
            std::ostringstream out;
            out.precision(17);
            out << "beam " << j << ": length " << p.length << " want " << q.length << ", broken "
                << p.broken << " want " << q.broken;
            return out.str();
        }
    }
    return "";
}

std::string debrisDifference(const ParticleSystem& got, const ParticleSystem& want)
{
    if (got.particles.size() != want.particles.size())
        return "debris count " + std::to_string(got.particles.size()) + " != " +
               std::to_string(want.particles.size());
    auto q = want.particles.begin();
    int i = 0;
    for (const Particle& p : got.particles) {
        if (!sameBits(p.age, q->age) || !sameBits(p.lifetime, q->lifetime) ||
            !sameBits(p.mass, q->mass) || !sameBits(p.pos, q->pos) || !sameBits(p.vel, q->vel) ||
            !sameBits(p.force, q->force))
            return "debris piece " + std::to_string(i);
        ++q;
        ++i;
    }
    return "";
}

std::string recordDifference(const World& got, const World& want)
{
    const BeamFailure& p = got.firstFailure;
    const BeamFailure& q = want.firstFailure;
    if (got.stepsMade != want.stepsMade || !sameBits(got.simulatedTime, want.simulatedTime))
        return "step count or simulated time";
    if (p.beam != q.beam || p.a != q.a || p.b != q.b || p.pass != q.pass ||
        !sameBits(p.time, q.time) || !sameBits(p.strain, q.strain) || p.mode != q.mode)
        return "first failure: beam " + std::to_string(p.beam) + " want " + std::to_string(q.beam);
    if (got.peakTension.size() != want.peakTension.size() ||
        got.peakCompression.size() != want.peakCompression.size())
        return "peak count";
    for (std::size_t j = 0; j < got.peakTension.size(); ++j)
        if (!sameBits(got.peakTension[j], want.peakTension[j]) ||
            !sameBits(got.peakCompression[j], want.peakCompression[j]))
            return "peaks of beam " + std::to_string(j);
    return "";
}

// The strain range the step keeps, against the literal world's beams that
// are unbroken after the step.
std::string strainRangeDifference(const World& got, const World& want)
{
    double max = -std::numeric_limits<double>::infinity();
    double min = std::numeric_limits<double>::infinity();
    int nan = 0;
    for (const Beam& beam : want.beams) {
        if (beam.broken)
            continue;
        const double strain = beam.length / beam.restLength - 1.0;
        max = strain > max ? strain : max;
        min = strain < min ? strain : min;
        nan |= std::isnan(strain) ? 1 : 0;
    }
    if (!sameBits(got.stepMaxStrain, max) || !sameBits(got.stepMinStrain, min) ||
        got.stepNaNStrain != nan)
        return "strain range";
    return "";
}

std::string worldDifference(const World& got, const World& want)
{
    std::string d = nodeDifference(got.nodes, want.nodes);
    if (d.empty())
        d = beamDifference(got.beams, want.beams);
    if (d.empty())
        d = debrisDifference(got.debris, want.debris);
    if (d.empty())
        d = recordDifference(got, want);
    if (d.empty() && got.stepsMade > 0)
        d = strainRangeDifference(got, want);
    return d;
}

// What a run went through, to show that it exercised breaking.
struct RunStats {
    int brokenBeams = 0;
    std::size_t mostDebris = 0;
    bool failed = false;  // a first failure was recorded
};

// A generated truss with random proportions, extra beams between nearby
// joints, beams whose ends coincide (a joint to itself; a joint to a free
// twin on the same spot, which leaves the twin without mass) and the beams
// in random order, so that unbroken and broken neighbours mix.
void buildRandomTruss(World& w, std::minstd_rand& random)
{
    TrussSpec spec;
    spec.panels = 8 + static_cast<int>(random() % 40);
    spec.height = 1 + static_cast<int>(random() % 3);
    spec.panelsPerSpan = 3 + static_cast<int>(random() % 30);
    buildTruss(w, spec);

    const int nodeCount = static_cast<int>(w.nodes.size());
    const int extra = static_cast<int>(random() % (spec.panels + 1));
    for (int i = 0; i < extra; ++i) {
        const int a = static_cast<int>(random() % nodeCount);
        const int b = static_cast<int>(random() % nodeCount);
        const Vec2 d = w.nodes[b].restPos - w.nodes[a].restPos;
        if (a != b && length(d) <= 3.0)
            w.beams.push_back(Beam(a, b));
    }
    const int self = static_cast<int>(random() % nodeCount);
    w.beams.push_back(Beam(self, self));
    Node twin(w.nodes[0].restPos);  // node 0 is the left deck anchor
    w.nodes.push_back(twin);
    w.beams.push_back(Beam(0, static_cast<int32_t>(w.nodes.size() - 1)));

    for (std::size_t j = w.beams.size() - 1; j > 0; --j)
        std::swap(w.beams[j], w.beams[random() % (j + 1)]);
}

// Loads that roll along the bottom chord, heavy enough to break most spans;
// the same at the same step whoever asks.
void placeRollingLoads(World& w, int stepIndex, double weight)
{
    const int bottomJoints = static_cast<int>((w.nodes.size() - 1) / 2);
    for (Node& node : w.nodes)
        node.load = 0.0;
    const int at = (stepIndex / 20) % bottomJoints;
    w.nodes[2 * at].load = weight;
    w.nodes[2 * ((at + bottomJoints / 2) % bottomJoints)].load = 0.5 * weight;
}

// Readies the world the literal step runs in beside fast: the same joints
// and beams, as startSimulation left them, and the run's peaks at 0.
void setUpLiteral(World& literal, const World& fast)
{
    literal.nodes = fast.nodes;
    literal.beams = fast.beams;
    literal.peakTension.assign(fast.beams.size(), 0.0);
    literal.peakCompression.assign(fast.beams.size(), 0.0);
}

// Steps both worlds alike, the first with World::step, the second with the
// literal algorithm, re-seeding rand() before each so that their debris draws
// the same numbers; stops at the first difference.
RunStats runSideBySide(World& fast, World& literal, int steps, uint32_t seed, double weight,
                       bool withTrain)
{
    RunStats stats;
    std::minstd_rand frameClock(seed);
    for (int i = 0; i < steps; ++i) {
        const double dt = static_cast<double>(1 + frameClock() % 5) / 1000.0;
        if (weight > 0.0) {
            placeRollingLoads(fast, i, weight);
            placeRollingLoads(literal, i, weight);
        }
        std::srand(seed + static_cast<unsigned>(i));
        fast.step(dt);
        if (withTrain)
            fast.train.stepTrain(dt);
        std::srand(seed + static_cast<unsigned>(i));
        referenceStep(literal, dt);
        if (withTrain)
            literal.train.stepTrain(dt);

        const std::string d = worldDifference(fast, literal);
        if (!d.empty()) {
            ADD_FAILURE() << "step " << i << ": " << d;
            return stats;
        }
        if (withTrain) {
            const std::string t = nodeDifference(fast.train.nodes, literal.train.nodes);
            if (!t.empty()) {
                ADD_FAILURE() << "step " << i << ", train: " << t;
                return stats;
            }
        }
        if (fast.debris.particles.size() > stats.mostDebris)
            stats.mostDebris = fast.debris.particles.size();
    }
    stats.brokenBeams = brokenBeams(fast);
    stats.failed = fast.firstFailure.beam >= 0;
    return stats;
}

// The forms of the step on one thread: the spring loop in the lanes the
// processor offers (four with AVX) with the weights in a pass of their own, or
// set where each joint's first beam meets it; and in two lanes.
struct SerialForm {
    int lanes;
    int weightsInSprings;
};
const SerialForm kSerialForms[] = {{0, -1}, {0, 1}, {2, 0}};

void setForm(World& world, const SerialForm& form)
{
    world.stepVectorLanes = form.lanes;
    world.stepWeightsInSprings = form.weightsInSprings;
}

std::string formName(const SerialForm& form)
{
    return "lanes " + std::to_string(form.lanes) + ", weights in springs " +
           std::to_string(form.weightsInSprings);
}

// On one thread, in each of its forms.
TEST(StepEquivalence, RandomTrussesUnderRollingLoadsMatchTheLiteralStep)
{
    for (const SerialForm& form : kSerialForms) {
        int runsWithBreaks = 0;
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(formName(form) + ", seed " + std::to_string(seed));
            std::minstd_rand random(seed);
            World fast;
            buildRandomTruss(fast, random);
            setForm(fast, form);
            fast.startSimulation();
            World literal;
            setUpLiteral(literal, fast);

            const double weight = 2e5 * static_cast<double>(1 + random() % 20);  // N
            const RunStats stats = runSideBySide(fast, literal, 1500, seed, weight, false);
            if (HasFailure())
                return;
            if (stats.brokenBeams > 1 && stats.mostDebris > 0 && stats.failed)
                ++runsWithBreaks;
        }
        // Most of these trusses fail somewhere, so breaking and debris were compared too.
        EXPECT_GE(runsWithBreaks, 8) << formName(form);
    }
}

// The step on 1 to 8 threads (and as chosen), beam by beam and by parts of
// every size from one beam up to the whole truss: the same bits as the
// literal step, breaks, debris and record included. Every other truss has its
// joints numbered in random order, so that most beams join joints far apart
// in index and each joint's beams come from all over the beam list (and from
// many parts).
TEST(StepEquivalence, EveryThreadCountMatchesTheLiteralStep)
{
    const int partSizes[] = {0, 1, 7, 40};
    for (int threads = 0; threads <= 8; ++threads) {
        int runsWithBreaks = 0;
        for (uint32_t seed = 21; seed <= 24; ++seed) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", seed " + std::to_string(seed));
            std::minstd_rand random(seed);
            World fast;
            buildRandomTruss(fast, random);
            if (seed % 2 == 0) {
                std::vector<int32_t> order(fast.nodes.size());
                for (std::size_t k = 0; k < order.size(); ++k)
                    order[k] = static_cast<int32_t>(k);
                for (std::size_t k = order.size() - 1; k > 0; --k)
                    std::swap(order[k], order[random() % (k + 1)]);
                std::vector<Node> shuffled(fast.nodes.size());
                for (std::size_t k = 0; k < order.size(); ++k)
                    shuffled[static_cast<std::size_t>(order[k])] = fast.nodes[k];
                fast.nodes = shuffled;
                for (Beam& beam : fast.beams) {
                    beam.a = order[static_cast<std::size_t>(beam.a)];
                    beam.b = order[static_cast<std::size_t>(beam.b)];
                }
            }
            fast.stepThreads = threads;
            fast.stepPartBeams = partSizes[(seed + static_cast<uint32_t>(threads)) % 4];
            SCOPED_TRACE("parts of " + std::to_string(fast.stepPartBeams) + " beams");
            fast.startSimulation();
            World literal;
            setUpLiteral(literal, fast);

            const double weight = 2e5 * static_cast<double>(1 + random() % 20);  // N
            const RunStats stats = runSideBySide(fast, literal, 600, seed, weight, false);
            if (HasFailure())
                return;
            if (stats.brokenBeams > 1 && stats.mostDebris > 0 && stats.failed)
                ++runsWithBreaks;
        }
        EXPECT_GE(runsWithBreaks, 2) << "threads " << threads;
    }
}

// A structure changed between steps, its counts kept (a beam given other
// joints) or not (a beam added), on one thread and on several, with a beam's
// new joint in another part: the step follows it.
TEST(StepEquivalence, ThreadsFollowAStructureChangedBetweenSteps)
{
    for (int partBeams : {0, 6}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", parts of " + std::to_string(partBeams));
            World fast;
            TrussSpec spec;
            spec.panels = 30;
            buildTruss(fast, spec);
            fast.stepThreads = threads;
            fast.stepPartBeams = partBeams;
            fast.startSimulation();
            World literal;
            setUpLiteral(literal, fast);
            runSideBySide(fast, literal, 50, 5, 0.0, false);
            for (World* w : {&fast, &literal}) {
                std::swap(w->beams[7].a, w->beams[7].b);
                w->beams[11].b = 40;
            }
            runSideBySide(fast, literal, 50, 6, 0.0, false);
            for (World* w : {&fast, &literal}) {
                w->beams.push_back(Beam(3, 50));
                w->beams.back().restLength = length(w->nodes[50].restPos - w->nodes[3].restPos);
                w->peakTension.push_back(0.0);
                w->peakCompression.push_back(0.0);
            }
            runSideBySide(fast, literal, 50, 7, 0.0, false);
        }
    }
}

// Beams whose two joints were in one part when the parts were cut, each in
// turn given a joint of another part between steps, on several threads: the
// step follows (and under ThreadSanitizer no part writes a joint it does not
// own while the others sum theirs).
TEST(StepEquivalence, ThreadsFollowABeamMovedOutOfItsPart)
{
    World fast;
    TrussSpec spec;
    spec.panels = 120;
    buildTruss(fast, spec);
    fast.stepThreads = 4;
    fast.stepPartBeams = 40;
    fast.startSimulation();
    World literal;
    setUpLiteral(literal, fast);
    runSideBySide(fast, literal, 3, 5, 0.0, false);
    int moved = 0;
    for (std::size_t j = 0; j < fast.beams.size() && moved < 24; j += 7) {
        const std::vector<uint32_t>& owner = fast.stepPlan.owner;
        ASSERT_EQ(owner.size(), fast.nodes.size());
        const Beam& beam = fast.beams[j];
        if (owner[static_cast<std::size_t>(beam.a)] != owner[static_cast<std::size_t>(beam.b)])
            continue;
        // A joint far along the truss, in another part.
        const int32_t other =
            static_cast<int32_t>((static_cast<std::size_t>(beam.b) + fast.nodes.size() / 2) %
                                 fast.nodes.size());
        if (owner[static_cast<std::size_t>(other)] == owner[static_cast<std::size_t>(beam.a)])
            continue;
        SCOPED_TRACE("beam " + std::to_string(j));
        for (World* w : {&fast, &literal})
            w->beams[j].b = other;
        runSideBySide(fast, literal, 2, 9 + static_cast<uint32_t>(j), 0.0, false);
        if (HasFailure())
            return;
        ++moved;
    }
    EXPECT_EQ(moved, 24);
}

// The same on one thread in each of its forms, and with a joint added (and a
// beam to it) and then one taken away.
TEST(StepEquivalence, EachSerialFormFollowsAStructureChangedBetweenSteps)
{
    for (const SerialForm& form : kSerialForms) {
        SCOPED_TRACE(formName(form));
        World fast;
        TrussSpec spec;
        spec.panels = 30;
        buildTruss(fast, spec);
        fast.stepThreads = 1;
        setForm(fast, form);
        fast.startSimulation();
        World literal;
        setUpLiteral(literal, fast);
        runSideBySide(fast, literal, 50, 5, 0.0, false);
        for (World* w : {&fast, &literal}) {
            std::swap(w->beams[7].a, w->beams[7].b);
            w->beams[11].b = 40;
        }
        runSideBySide(fast, literal, 50, 6, 0.0, false);
        for (World* w : {&fast, &literal}) {
            Node extra(w->nodes[50].pos + Vec2(0.5, 0.5));
            extra.pos = extra.restPos;
            extra.mass = 3.0;
            w->nodes.push_back(extra);
            const int32_t k = static_cast<int32_t>(w->nodes.size() - 1);
            w->beams.push_back(Beam(k, 50));
            w->beams.back().restLength = length(w->nodes[50].restPos - extra.restPos);
            w->peakTension.push_back(0.0);
            w->peakCompression.push_back(0.0);
        }
        runSideBySide(fast, literal, 50, 7, 0.0, false);
        for (World* w : {&fast, &literal}) {
            w->beams.pop_back();
            w->peakTension.pop_back();
            w->peakCompression.pop_back();
            w->nodes.pop_back();
        }
        runSideBySide(fast, literal, 50, 8, 0.0, false);
        if (HasFailure())
            return;
    }
}

TEST(StepEquivalence, TheDefaultTrainOnAGeneratedTrussMatchesTheLiteralStep)
{
    // On one thread with the weights in a pass and in the spring loop.
    const int cases[][2] = {{1, -1}, {1, 1}, {4, 0}};  // threads, weights in springs
    for (const auto& c : cases) {
        const int threads = c[0];
        const int weightsInSprings = c[1];
        SCOPED_TRACE("threads " + std::to_string(threads) + ", weights in springs " +
                     std::to_string(weightsInSprings));
        World fast;
        World literal;
        fast.stepThreads = threads;
        fast.stepPartBeams = threads > 1 ? 9 : 0;  // parts of nine beams on several threads
        fast.stepWeightsInSprings = weightsInSprings;
        for (World* w : {&fast, &literal}) {
            TrussSpec spec;
            spec.panels = 25;
            buildTruss(*w, spec);
            ASSERT_EQ(w->train.loadTrain(kDefaultTrain), 1);
            w->startSimulationAndFindDeck();
            ASSERT_EQ(w->train.startTrain(*w), 1);
        }
        const RunStats stats = runSideBySide(fast, literal, 4000, 77, 0.0, true);
        // The default train is too heavy for this thin truss: it breaks it.
        EXPECT_GT(stats.brokenBeams, 0);
        EXPECT_GT(stats.mostDebris, 0u);
    }
}

// The force routine on its own, as the train uses it (breaking off, its own
// stiffness) and as the structure does, over beam lists of every length up to
// a dozen with broken beams among them.
TEST(StepEquivalence, SpringForcesOnOddAndEvenListsWithBrokenBeamsMatch)
{
    std::minstd_rand random(99);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    World fast;     // holds the debris of applySpringForces
    World literal;  // holds the reference's
    for (int breaking = 0; breaking <= 1; ++breaking) {
        for (int count = 0; count <= 12; ++count) {
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE("breaking " + std::to_string(breaking) + ", beams " +
                             std::to_string(count) + ", trial " + std::to_string(trial));
                std::vector<Node> nodes(6);
                for (Node& node : nodes) {
                    node.pos = Vec2(coordinate(random), coordinate(random));
                    node.force = Vec2(coordinate(random), coordinate(random));
                }
                nodes[5].pos = nodes[4].pos;  // a beam 4-5 has coincident ends
                std::vector<Beam> beams;
                for (int j = 0; j < count; ++j) {
                    Beam beam(static_cast<int32_t>(random() % 6), static_cast<int32_t>(random() % 6));
                    // Rest lengths near the current one, on both sides of the limits.
                    const double current = length(nodes[beam.b].pos - nodes[beam.a].pos);
                    beam.restLength = current * (0.92 + 0.16 * (random() % 1000) / 1000.0);
                    beam.broken = random() % 4 == 0 ? 1 : 0;
                    beams.push_back(beam);
                }
                const double stiffness = breaking ? kStructureStiffness : kCouplingStiffness;

                fast.debris.clear();
                literal.debris.clear();
                std::vector<Node> fastNodes = nodes;
                std::vector<Beam> fastBeams = beams;
                std::srand(5);
                fast.applySpringForces(fastNodes, fastBeams, stiffness, breaking);
                std::srand(5);
                referenceSprings(literal, nodes, beams, stiffness, breaking);

                ASSERT_EQ(nodeDifference(fastNodes, nodes), "");
                ASSERT_EQ(beamDifference(fastBeams, beams), "");
                ASSERT_EQ(debrisDifference(fast.debris, literal.debris), "");
            }
        }
    }
}

}  // namespace
