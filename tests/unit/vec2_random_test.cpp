// Vec2 helpers and the random helpers: exact comparisons, the line tests the
// train relies on, and the order in which the random helpers draw from rand().
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mechanics/Random.h"
#include "mechanics/Vec2.h"

namespace {

TEST(Vec2, EqualityIsExact)
{
    // In double arithmetic 0.1 + 0.2 gives 0.30000000000000004, one step above the double nearest
    // to 0.3, so an equality with a small tolerance would fail here.
    EXPECT_NE(Vec2(0.1 + 0.2, 0), Vec2(0.3, 0));
    EXPECT_EQ(Vec2(0.3, 0), Vec2(0.3, 0));
    // The two zeros differ in their sign bit yet compare equal, so a comparison of raw bytes would
    // fail here.
    EXPECT_EQ(Vec2(-0.0, 1), Vec2(0.0, 1));
    EXPECT_NE(Vec2(1, 2), Vec2(2, 1));
}

TEST(Vec2, HelpersOnSmallCases)
{
    EXPECT_GT(cross(Vec2(1, 0), Vec2(0, 1)), 0.0);  // counter-clockwise is positive
    // Each component is squared but keeps its sign: -3 becomes -9, not 9.
    EXPECT_EQ(signedSquare(Vec2(-3, 0.5)), Vec2(-9, 0.25));
    EXPECT_EQ(unitNormal(Vec2(0, 2)), Vec2(-1, 0));
    const Vec2 r = rotated(Vec2(1, 0), M_PI / 2);
    // M_PI / 2 is a rounded quarter turn whose cosine is about 6e-17, so x needs a tolerance,
    // while the sine rounds to exactly 1.
    EXPECT_NEAR(r.x, 0.0, 1e-15);
    EXPECT_EQ(r.y, 1.0);
}

TEST(Vec2, NormalizedZeroIsNaN)
{
    // Both divide 0 by a length of 0. NaN is unequal to itself, so the results are tested with
    // isnan and not EXPECT_EQ.
    for (const Vec2 v : {normalized(Vec2(0, 0)), unitNormal(Vec2(0, 0))}) {
        EXPECT_TRUE(std::isnan(v.x));
        EXPECT_TRUE(std::isnan(v.y));
    }
}

TEST(Vec2, ProjectOntoLine)
{
    const Vec2 p(5, 3);
    EXPECT_EQ(projectOntoLine(p, Vec2(1, 1), Vec2(1, 1)), p);               // a == b: p, not a
    EXPECT_EQ(projectOntoLine(p, Vec2(0, 0), Vec2(2, 0)), Vec2(5, 0));      // past b, on the extension
    EXPECT_EQ(projectOntoLine(p, Vec2(0, 0), Vec2(0, -2)), Vec2(0, 3));     // behind a
    const Vec2 q = projectOntoLine(Vec2(4, 2), Vec2(0, 0), Vec2(1, 1));
    EXPECT_DOUBLE_EQ(q.x, 3.0);
    EXPECT_DOUBLE_EQ(q.y, 3.0);
}

TEST(Vec2, IsJustBelow)
{
    // A 1 is expected for a point below the line by more than 0 and at most 1. A vertical line has
    // no below, so there the direction from a to b picks the side.
    const struct { Vec2 p, a, b; int expected; const char* what; } cases[] = {
        {{2, 0}, {0, 0}, {4, 0}, 0, "on the line"},
        {{2, -1}, {0, 0}, {4, 0}, 1, "exactly 1 below"},
        {{2, -0.25}, {0, 0}, {4, 0}, 1, "a little below"},
        {{2, -1.0000001}, {0, 0}, {4, 0}, 0, "1.0000001 below"},
        {{2, 0.5}, {0, 0}, {4, 0}, 0, "above"},
        {{9, -0.5}, {0, 0}, {4, 0}, 1, "beyond b: the line, not the segment"},
        {{3, 3}, {0, 0}, {4, 4}, 0, "on a sloped line"},
        {{3, 2.5}, {0, 0}, {4, 4}, 1, "below a sloped line"},
        {{3, 3.5}, {0, 0}, {4, 4}, 0, "above a sloped line"},
        {{3, 1}, {0, 0}, {4, 4}, 0, "far below a sloped line"},
        {{1, 1}, {1, 1}, {1, 1}, 0, "a == b, p on it"},
        {{1, 0.5}, {1, 1}, {1, 1}, 0, "a == b, p below it"},
        {{-0.5, 2}, {0, 0}, {0, 4}, 1, "vertical upwards: left side"},
        {{0.5, 2}, {0, 0}, {0, 4}, 0, "vertical upwards: right side"},
        {{0.5, 2}, {0, 4}, {0, 0}, 1, "vertical downwards: right side"},
        {{-0.5, 2}, {0, 4}, {0, 0}, 0, "vertical downwards: left side"},
        {{0, 2}, {0, 4}, {0, 0}, 0, "vertical: on the line"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isJustBelow(c.p, c.a, c.b), c.expected) << c.what;
        const bool vertical = c.a.x == c.b.x;
        if (!vertical) {
            // Swapping the ends must not change the answer. Lines with equal x are left out, since
            // turning a vertical one round moves the accepted side.
            EXPECT_EQ(isJustBelow(c.p, c.b, c.a), c.expected) << c.what << ", a and b swapped";
        }
    }
}

// The documented Box-Muller draw, computed from two given rand() values.
double gaussianFrom(int r1, int r2, double mean, double sigma)
{
    // Adding 1 keeps u1 above 0 and its logarithm finite: r1 = 0 gives 1/2147483647 and a radius
    // of about 6.56.
    double u1 = (static_cast<double>(r1) + 1.0) / 2147483647.0;
    // The largest r1, 2147483647, gives slightly more than 1, whose positive logarithm would put a
    // negative number under the root.
    if (u1 > 1.0)
        u1 = 1.0;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = static_cast<double>(r2) * 6.2831854 / 2147483647.0;
    return mean + sigma * radius * std::sin(angle);
}

// The next count values of rand() after srand(seed).
std::vector<int> drawsAfter(unsigned seed, int count)
{
    std::srand(seed);
    std::vector<int> r;
    for (int i = 0; i < count; ++i)
        r.push_back(std::rand());
    return r;
}

TEST(Random, GaussianDrawsRadiusThenAngle)
{
    for (unsigned seed : {1u, 42u, 2024u}) {
        const std::vector<int> r = drawsAfter(seed, 3);
        std::srand(seed);
        EXPECT_EQ(gaussian(3.5, 2.0), gaussianFrom(r[0], r[1], 3.5, 2.0)) << seed;
        EXPECT_EQ(std::rand(), r[2]) << "exactly two draws, seed " << seed;
    }
}

TEST(Random, GaussianWithoutSpreadIsTheMean)
{
    std::srand(7);
    for (double m : {0.0, -12.25, 1e-300, 6.02e23}) {
        EXPECT_EQ(gaussian(m, 0.0), m);
    }
    // Four calls at two draws each use up r[0] to r[7], so the next value is r[8].
    const std::vector<int> r = drawsAfter(7, 9);
    std::srand(7);
    for (int i = 0; i < 4; ++i)
        gaussian(1.0, 0.0);
    EXPECT_EQ(std::rand(), r[8]) << "still two draws each";
}

TEST(Random, JitterDrawsXFirst)
{
    const std::vector<int> r = drawsAfter(99, 4);
    std::srand(99);
    const Vec2 v = jitter(Vec2(10, -20), 0.5);
    EXPECT_EQ(v.x, gaussianFrom(r[0], r[1], 10, 0.5));
    EXPECT_EQ(v.y, gaussianFrom(r[2], r[3], -20, 0.5));
}

TEST(Random, ScatterDrawsLengthBeforeAngle)
{
    const std::vector<int> r = drawsAfter(5, 4);
    const Vec2 v(3, 4);
    // 5 is the length of (3, 4), the mean that the drawn length spreads around.
    const double len = gaussianFrom(r[0], r[1], 5.0, 1.0);
    const double turn = gaussianFrom(r[2], r[3], 0.0, 0.1);
    const Vec2 expected = rotated(len * normalized(v), turn);
    std::srand(5);
    EXPECT_EQ(scatter(v, 1.0, 0.0, 0.1), expected);
}

}  // namespace
