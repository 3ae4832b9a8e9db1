// The report lines on the first failure, the most strained beams and the
// material, from facts set by hand: the number formats and the ranking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mechanics/World.h"
#include "tests/support/ModelTestSupport.h"
#include "tools/sim/LoadTest.h"

namespace {

using model_test::failure;

TEST(RunReport, FirstFailureLines)
{
    const struct {
        BeamFailure failure;
        const char* line;
    } cases[] = {
        {BeamFailure(), "first failure: none"},
        // Time as the passes line writes it (6 significant digits), strain in
        // percent with two decimals, compression without its sign.
        {failure(4, 11, 6, 551, 2.7550000000000012, 0.038000417),
         "first failure: beam 4 (joints 11-6) at pass 551 (2.755 s), stretched 3.80 %"},
        {failure(0, 2, 0, 1, 0.005, -0.0500001),
         "first failure: beam 0 (joints 2-0) at pass 1 (0.005 s), compressed 5.00 %"},
        {failure(12, 3, 9, 123457, 617.285, 0.1234567),
         "first failure: beam 12 (joints 3-9) at pass 123457 (617.285 s), stretched 12.35 %"},
        {failure(7, 1, 2, 2000000, 1e4, -0.75),
         "first failure: beam 7 (joints 1-2) at pass 2000000 (10000 s), compressed 75.00 %"},
    };
    for (const auto& c : cases) {
        LoadTest test;
        test.facts.firstFailure = c.failure;
        EXPECT_EQ(test.firstFailureLine(), c.line);
    }
}

TEST(RunReport, MostStrainedAndMaterialLines)
{
    LoadTest test;
    EXPECT_EQ(test.mostStrainedLine(), "most strained: none");
    EXPECT_EQ(test.materialLine(), "material: 0 beams, 0.0 units, 0.0 t");

    test.facts.mostStrained = {{3, 0.0456, 1.2}, {0, -0.05, 1.0}, {8, 0.0019, 0.05}};
    EXPECT_EQ(test.mostStrainedLine(), "most strained: beam 3 120.0 % of its limit, "
                                       "beam 0 100.0 % of its limit, beam 8 5.0 % of its limit");
    // Length with one decimal; the mass at 1,200 kg a unit in tonnes, one decimal.
    test.facts.members = 40;
    test.facts.length = 304.25702509123266;
    test.facts.massKg = 365108.4301094792;
    EXPECT_EQ(test.materialLine(), "material: 40 beams, 304.3 units, 365.1 t");
}

// A text longer than any fixed buffer comes out whole (an SVG line of a
// long terrain, say), and a short one as printf writes it.
TEST(RunReport, FormattedTextIsNeverCut)
{
    const std::string longText(1000, 'x');
    EXPECT_EQ(formatText("%s|%d", longText.c_str(), 7), longText + "|7");
    EXPECT_EQ(formatText("%.1f %%", 42.44), "42.4 %");
    EXPECT_EQ(formatText("%s", ""), "");
}

}  // namespace
