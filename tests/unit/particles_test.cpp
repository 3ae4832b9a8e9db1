// Debris and smoke particles: how many are emitted, where, with which draws of
// the random generator, how they move and when they expire.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

#include "effects/ParticleSystem.h"
#include "effects/SmokeSystem.h"
#include "mechanics/Random.h"

namespace {

const unsigned kSeed = 20240611;

// The value rand() would give next, without disturbing the sequence for the
// caller: used to show that an operation drew nothing.
struct RandCheck {
    explicit RandCheck(unsigned seed) : seed_(seed)
    {
        std::srand(seed_);
        next_ = std::rand();
        std::srand(seed_);
    }
    bool untouched() const { return std::rand() == next_; }

private:
    unsigned seed_;
    int next_;
};

std::vector<Particle> asVector(const ParticleSystem& s)
{
    return std::vector<Particle>(s.particles.begin(), s.particles.end());
}

void expectSameParticle(const Particle& got, const Particle& want, int index)
{
    EXPECT_EQ(got.age, want.age) << "particle " << index;
    EXPECT_EQ(got.lifetime, want.lifetime) << "particle " << index;
    EXPECT_EQ(got.mass, want.mass) << "particle " << index;
    EXPECT_EQ(got.pos, want.pos) << "particle " << index;
    EXPECT_EQ(got.vel, want.vel) << "particle " << index;
    EXPECT_EQ(got.force, want.force) << "particle " << index;
}

Particle particle(double age, double lifetime, Vec2 vel = Vec2(), double mass = 0.01)
{
    Particle p;
    p.age = age;
    p.lifetime = lifetime;
    p.mass = mass;
    p.vel = vel;
    return p;
}

// ---------------------------------------------------------------------------
// Debris.

// Replays the draws of emitting n pieces along a..b (mass, position x and y,
// velocity x and y, lifetime) and records the unjittered centres.
std::vector<Particle> replayDebris(Vec2 a, Vec2 b, int n, std::vector<Vec2>& centres)
{
    std::vector<Particle> out;
    const Vec2 spacing = (b - a) * (1.0 / (n - 1));
    Vec2 cur = a;
    for (int i = 0; i < n; ++i) {
        Particle p;
        centres.push_back(cur);
        p.mass = gaussian(0.01, 0.001);
        p.pos.x = gaussian(cur.x, 0.1);
        p.pos.y = gaussian(cur.y, 0.1);
        p.vel.x = gaussian(0.0, 0.1);
        p.vel.y = gaussian(2.0, 0.1);
        p.lifetime = gaussian(0.5, 0.1);
        out.push_back(p);
        cur = cur + spacing;
    }
    return out;
}

TEST(EmitDebris, TenPiecesPerWholeUnitAlongTheBeamWithTheirDrawsInOrder)
{
    const struct { Vec2 a, b; int pieces; } cases[] = {
        {{0, 0}, {0.9, 0}, 0},     {{0, 0}, {0.999999, 0}, 0}, {{0, 0}, {1.0, 0}, 10},
        {{0, 0}, {1.5, 0}, 10},    {{0, 0}, {0, -2.5}, 20},     {{3, 4}, {0, 0}, 50},
        {{-2, 1}, {-2, 1}, 0},
    };
    for (const auto& c : cases) {
        ParticleSystem debris;
        std::srand(kSeed);
        debris.emitDebris(c.a, c.b);
        const int afterEmit = std::rand();
        ASSERT_EQ(debris.particles.size(), size_t(c.pieces)) << c.b.x << "," << c.b.y;

        std::srand(kSeed);
        std::vector<Vec2> centres;
        const std::vector<Particle> want = replayDebris(c.a, c.b, c.pieces, centres);
        EXPECT_EQ(std::rand(), afterEmit) << "no more draws than the pieces need";
        const std::vector<Particle> got = asVector(debris);
        for (int i = 0; i < c.pieces; ++i)
            expectSameParticle(got[i], want[i], i);
        if (c.pieces > 0) {  // centres run evenly from a to b, both included
            EXPECT_EQ(centres.front(), c.a);
            EXPECT_NEAR(centres.back().x, c.b.x, 1e-12);
            EXPECT_NEAR(centres.back().y, c.b.y, 1e-12);
        }
    }
}

TEST(EmitDebris, CentresOfABeamOneAndAHalfLongAreSixthsOfAUnitApart)
{
    ParticleSystem debris;
    std::srand(kSeed);
    debris.emitDebris(Vec2(0, 0), Vec2(1.5, 0));
    const std::vector<Particle> got = asVector(debris);
    ASSERT_EQ(got.size(), 10u);
    // Each piece lies at its centre plus a jitter. The same draws around a
    // beam of no length give the jitters alone; taking them off leaves the
    // centres emitDebris used.
    std::srand(kSeed);
    std::vector<Vec2> unused;
    const std::vector<Particle> jitters = replayDebris(Vec2(0, 0), Vec2(0, 0), 10, unused);
    for (int i = 0; i < 10; ++i) {
        const Vec2 centre = got[i].pos - jitters[i].pos;
        EXPECT_NEAR(centre.x, i / 6.0, 1e-14) << i;
        EXPECT_EQ(centre.y, 0.0) << i;
    }
}

TEST(EmitDebris, PiecesAreThrownUpwardWhateverTheBeamDirection)
{
    ParticleSystem debris;
    std::srand(kSeed);
    debris.emitDebris(Vec2(5, 5), Vec2(5, -3));
    for (const Particle& p : debris.particles) {
        EXPECT_NEAR(p.vel.y, 2.0, 0.7);
        EXPECT_NEAR(p.vel.x, 0.0, 0.7);
        EXPECT_EQ(p.age, 0.0);
        EXPECT_EQ(p.force, Vec2(0, 0));
    }
}

TEST(EmitDebris, EndsThatAreNotFiniteGiveNoDebrisAndNoDraws)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec2 ends[] = {{inf, 0}, {0, -inf}, {nan, 0}, {0, nan}};
    for (const Vec2& b : ends) {
        ParticleSystem debris;
        RandCheck check(kSeed);
        debris.emitDebris(Vec2(0, 0), b);
        EXPECT_TRUE(debris.particles.empty());
        EXPECT_TRUE(check.untouched());
    }
}

// Only a hand-written file can hold such beams: their debris is bounded, spread
// evenly from end to end.
TEST(EmitDebris, AVeryLongBeamThrowsAtMostAHundredThousandPieces)
{
    const struct { double length; size_t pieces; } cases[] = {
        {10000.5, 100000}, {1e6, 100000}, {1e154, 100000},
    };
    for (const auto& c : cases) {
        ParticleSystem debris;
        srand(kSeed);
        debris.emitDebris(Vec2(0, 0), Vec2(c.length, 0));
        EXPECT_EQ(debris.particles.size(), c.pieces) << c.length;
    }
}

// The live debris stops at a million pieces. A beam whose pieces fit is
// emitted exactly as without the bound (at the bound included); one that
// does not fit emits its first pieces with the draws they would have had,
// and draws nothing for the rest; at the bound a breaking beam draws nothing.
TEST(EmitDebris, LiveDebrisStopsAtAMillionPiecesDrawingNothingPastIt)
{
    const size_t kBound = 1000000;
    const Vec2 a(2, 3);
    const Vec2 b(2, 6.5);  // 30 pieces
    ParticleSystem unbounded;
    std::srand(kSeed);
    unbounded.emitDebris(a, b);
    const std::vector<Particle> all = asVector(unbounded);
    ASSERT_EQ(all.size(), 30u);

    const struct {
        size_t live;     // pieces already flying
        size_t emitted;  // of the beam's 30
    } cases[] = {{kBound - 31, 30}, {kBound - 30, 30}, {kBound - 12, 12}, {kBound - 1, 1}, {kBound, 0}};
    for (const auto& c : cases) {
        ParticleSystem debris;
        debris.particles.resize(c.live);
        std::srand(kSeed);
        debris.emitDebris(a, b);
        const int next = std::rand();
        ASSERT_EQ(debris.particles.size(), c.live + c.emitted) << c.live;
        auto it = debris.particles.begin();
        std::advance(it, c.live);
        for (size_t i = 0; i < c.emitted; ++i, ++it)
            expectSameParticle(*it, all[i], static_cast<int>(i));
        // Each piece draws mass, two position and two velocity components and
        // its lifetime: six normal draws of two rand() calls each.
        std::srand(kSeed);
        for (size_t i = 0; i < 12 * c.emitted; ++i)
            std::rand();
        EXPECT_EQ(next, std::rand()) << "draws past the bound, " << c.live << " live";
    }
}

TEST(StepDebris, ForcesThenMotionThenAgeAsTheStepsSay)
{
    ParticleSystem debris;
    Particle first = particle(0.0, 1.0, Vec2(0.5, 2.0), 0.011);
    first.pos = Vec2(1, 2);
    Particle second = particle(0.2, 1.0, Vec2(-1.0, 0.25), 0.0093);
    second.pos = Vec2(-3, 7);
    debris.particles = {first, second};
    const double dt = 0.003;
    std::srand(kSeed);
    debris.stepDebris(dt);

    std::srand(kSeed);
    std::vector<Particle> want = {first, second};
    for (Particle& p : want)
        p.force = jitter(Vec2(0.0, -0.2), 0.001);
    for (Particle& p : want) {
        const Vec2 acc = (p.force - 0.02 * p.vel) / p.mass;
        p.vel = p.vel + dt * acc;
        p.pos = p.pos + dt * p.vel;
        p.age = p.age + dt;
    }
    const std::vector<Particle> got = asVector(debris);
    ASSERT_EQ(got.size(), 2u);
    for (int i = 0; i < 2; ++i)
        expectSameParticle(got[i], want[i], i);
}

TEST(StepDebris, ZeroStepDrawsTheForcesAndMovesNothing)
{
    ParticleSystem debris;
    Particle p = particle(0.1, 0.5, Vec2(1, 1));
    p.pos = Vec2(2, 3);
    debris.particles = {p};
    std::srand(kSeed);
    debris.stepDebris(0.0);
    const int after = std::rand();
    std::srand(kSeed);
    jitter(Vec2(0.0, -0.2), 0.001);
    EXPECT_EQ(std::rand(), after);
    EXPECT_EQ(debris.particles.front().pos, Vec2(2, 3));
    EXPECT_EQ(debris.particles.front().age, 0.1);
}

// Both effects expire a particle in the first step after which its age exceeds
// its lifetime; until then it stays.
template <typename System, typename Step>
void checkExpiry(System& system, Step step)
{
    system.particles = {particle(0.0, 0.25), particle(0.0, 0.0), particle(0.0, -1.0), particle(0.0, 0.5)};
    std::srand(kSeed);
    step(system, 0.125);
    ASSERT_EQ(system.particles.size(), 2u) << "lifetimes 0 and -1 go in the first step";
    EXPECT_EQ(system.particles.front().lifetime, 0.25);
    step(system, 0.125);
    ASSERT_EQ(system.particles.size(), 2u) << "age equal to the lifetime stays";
    EXPECT_EQ(system.particles.front().age, 0.25);
    step(system, 0.125);
    ASSERT_EQ(system.particles.size(), 1u) << "the next step removes it";
    EXPECT_EQ(system.particles.front().lifetime, 0.5);
}

TEST(StepDebris, ExpiresAfterTheAgePassesTheLifetime)
{
    ParticleSystem debris;
    checkExpiry(debris, [](ParticleSystem& s, double dt) { s.stepDebris(dt); });
}

TEST(ParticleSystemClear, EmptiesAndTheNextStepsDrawNothing)
{
    ParticleSystem debris;
    std::srand(kSeed);
    debris.emitDebris(Vec2(0, 0), Vec2(3, 0));
    debris.clear();
    EXPECT_TRUE(debris.particles.empty());
    RandCheck check(kSeed + 1);
    debris.stepDebris(0.004);
    EXPECT_TRUE(check.untouched());
}

// ---------------------------------------------------------------------------
// Smoke. The SmokeSystem reads data/smoke.bmp: the tests run from the
// repository root.

Particle replayPuff(Vec2 position, Vec2 velocity)
{
    Particle p;
    p.mass = gaussian(0.01, 0.001);
    p.pos = jitter(position, 0.1);
    p.vel = scatter(velocity, 1.0, 0.0, 0.1);
    p.lifetime = gaussian(2.0, 1.0);
    return p;
}

TEST(EmitSmoke, CountZeroOrBelowAppendsNothingAndDrawsNothing)
{
    SmokeSystem smoke;
    for (int count : {0, -1, -100}) {
        RandCheck check(kSeed);
        smoke.emitSmoke(Vec2(1, 2), Vec2(0, 10), count);
        EXPECT_TRUE(smoke.particles.empty()) << count;
        EXPECT_TRUE(check.untouched()) << count;
    }
}

TEST(EmitSmoke, PuffsAreScatteredAroundPositionAndVelocityInDrawOrder)
{
    SmokeSystem smoke;
    const Vec2 position(10, 5), velocity(3, 16);
    std::srand(kSeed);
    smoke.emitSmoke(position, velocity, 3);
    const int after = std::rand();
    std::srand(kSeed);
    std::vector<Particle> want;
    for (int i = 0; i < 3; ++i)
        want.push_back(replayPuff(position, velocity));
    EXPECT_EQ(std::rand(), after);
    const std::vector<Particle> got = asVector(smoke);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i)
        expectSameParticle(got[i], want[i], i);
}

// A zero velocity has no direction: its puffs go up at the size of the drawn
// speed, turned by the drawn angle, with the same draws as any other puff.
TEST(EmitSmoke, ZeroVelocityPuffsGoUpwardsAndStayFinite)
{
    SmokeSystem smoke;
    std::srand(kSeed);
    smoke.emitSmoke(Vec2(1, 1), Vec2(0, 0), 200);
    const int after = std::rand();
    std::srand(kSeed);
    std::vector<Particle> want;
    for (int i = 0; i < 200; ++i) {
        Particle p;
        p.mass = gaussian(0.01, 0.001);
        p.pos = jitter(Vec2(1, 1), 0.1);
        const double speed = std::fabs(gaussian(0.0, 1.0));
        const double turn = gaussian(0.0, 0.1);
        p.vel = rotated(Vec2(0.0, speed), turn);
        p.lifetime = gaussian(2.0, 1.0);
        want.push_back(p);
    }
    EXPECT_EQ(std::rand(), after);
    const std::vector<Particle> got = asVector(smoke);
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        expectSameParticle(got[i], want[i], i);
        EXPECT_TRUE(std::isfinite(got[i].vel.x) && std::isfinite(got[i].vel.y)) << i;
        EXPECT_GE(got[i].vel.y, 0.0) << i;
        EXPECT_LE(std::fabs(got[i].vel.x), std::fabs(got[i].vel.y)) << i;
    }
}

TEST(StepSmoke, LiftScaledByTheAgeBeforeTheStepThenDrag)
{
    SmokeSystem smoke;
    Particle young = particle(0.0, 2.5, Vec2(0.5, 12.0), 0.0104);
    Particle older = particle(1.5, 2.0, Vec2(-0.2, 1.0), 0.0097);
    older.pos = Vec2(4, 9);
    smoke.particles = {young, older};
    const double dt = 0.005;
    std::srand(kSeed);
    smoke.stepSmoke(dt);

    std::srand(kSeed);
    std::vector<Particle> want = {young, older};
    for (Particle& p : want) {
        const Vec2 lift = jitter(Vec2(0.0, 0.15), 0.001);
        p.force = lift * (0.5 - p.age / p.lifetime);
    }
    for (Particle& p : want) {
        const Vec2 acc = (p.force - 0.04 * p.vel) / p.mass;
        p.vel = p.vel + dt * acc;
        p.pos = p.pos + dt * p.vel;
        p.age = p.age + dt;
    }
    const std::vector<Particle> got = asVector(smoke);
    ASSERT_EQ(got.size(), 2u);
    for (int i = 0; i < 2; ++i)
        expectSameParticle(got[i], want[i], i);
    EXPECT_GT(got[0].force.y, 0.0) << "young puffs are pushed up";
    EXPECT_LT(got[1].force.y, 0.0) << "old ones are pulled down";
}

TEST(StepSmoke, AtHalfTheLifetimeTheForceVanishesButIsStillDrawn)
{
    SmokeSystem smoke;
    smoke.particles = {particle(1.0, 2.0)};
    std::srand(kSeed);
    smoke.stepSmoke(0.001);
    const int after = std::rand();
    std::srand(kSeed);
    jitter(Vec2(0.0, 0.15), 0.001);
    EXPECT_EQ(std::rand(), after);
    EXPECT_EQ(smoke.particles.front().force, Vec2(0, 0));
}

TEST(StepSmoke, NewPuffHasTheAgeOfOneStepAfterIt)
{
    SmokeSystem smoke;
    std::srand(kSeed);
    smoke.emitSmoke(Vec2(0, 0), Vec2(0, 15), 1);
    smoke.particles.front().lifetime = 2.0;  // make sure it is not one that expires at once
    smoke.stepSmoke(0.004);
    ASSERT_EQ(smoke.particles.size(), 1u);
    EXPECT_EQ(smoke.particles.front().age, 0.004);
}

TEST(StepSmoke, ExpiresAfterTheAgePassesTheLifetime)
{
    SmokeSystem smoke;
    checkExpiry(smoke, [](SmokeSystem& s, double dt) { s.stepSmoke(dt); });
}

TEST(SmokeSystemClear, KeepsTheImage)
{
    SmokeSystem smoke;
    EXPECT_EQ(smoke.image.width, 64);
    EXPECT_EQ(smoke.image.height, 64);
    std::srand(kSeed);
    smoke.emitSmoke(Vec2(0, 0), Vec2(0, 1), 4);
    smoke.clear();
    EXPECT_TRUE(smoke.particles.empty());
    EXPECT_EQ(smoke.image.rgba.size(), 64u * 64u * 4u);
    RandCheck check(kSeed);
    smoke.stepSmoke(0.004);
    EXPECT_TRUE(check.untouched());
    smoke.emitSmoke(Vec2(0, 0), Vec2(0, 1), 2);
    EXPECT_EQ(smoke.particles.size(), 2u);
}

}  // namespace
