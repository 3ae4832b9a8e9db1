// Level files: what parses, what is refused and why; the valley check; the
// star rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "files/LevelFile.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using namespace model_test;

// A good level text with every leniency the parser has to allow: a comment line, a blank line,
// doubled and trailing spaces around a value, a CRLF line end and a tab as separator. The three
// masses have no, one and three decimals.
const char* const kGood =
    "# a comment\n"
    "name  Across the Brook  \n"
    "\n"
    "valley data/levels/01-brook.brg\r\n"
    "train data/sbahn.trn\n"
    "budget 60\n"
    "two-stars 45.5\n"
    "three-stars\t38.125\n";

// The size goes along with the pointer, so a zero byte inside the text reaches the parser instead
// of ending the text early.
bool parse(const std::string& text, Level& level, std::string& reason)
{
    return parseLevel(text.data(), text.size(), level, reason);
}

TEST(LevelFile, ParsesEveryKey)
{
    Level level;
    std::string reason;
    ASSERT_TRUE(parse(kGood, level, reason)) << reason;
    EXPECT_EQ(level.name, "Across the Brook");
    EXPECT_EQ(level.valleyFile, "data/levels/01-brook.brg");
    EXPECT_EQ(level.trainFile, "data/sbahn.trn");
    // The file gives tonnes and the level holds kilograms, so 38.125 becomes 38125 and the third
    // decimal is one kilogram. The way back through formatTonnes drops trailing zeros: 45500 gives
    // "45.5", not "45.500".
    EXPECT_EQ(level.budgetKg, 60000);
    EXPECT_EQ(level.twoStarsKg, 45500);
    EXPECT_EQ(level.threeStarsKg, 38125);
    EXPECT_EQ(formatTonnes(level.budgetKg), "60");
    EXPECT_EQ(formatTonnes(level.twoStarsKg), "45.5");
    EXPECT_EQ(formatTonnes(level.threeStarsKg), "38.125");
}

TEST(LevelFile, RefusesBadTextWithItsReason)
{
    const std::string head = "name N\nvalley v.brg\ntrain t.trn\n";
    // The limits are tried one step beyond: 41 characters for a name, 255 for a file name, four
    // decimals, and 50.001 tonnes, one kilogram above two-stars. The "\x01" literal is split
    // because B is a hex digit and would join the escape. The last text is built with its length
    // of 9, as its zero byte would otherwise cut it to "name A".
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "no 'name' line"},
        {head + "budget 60\ntwo-stars 50\n", "no 'three-stars' line"},
        {head + "budget 60\ntwo-stars 50\nthree-stars 40\ncolour red\n", "line 7: unknown key 'colour'"},
        {head + "name M\n", "line 4: 'name' given twice"},
        {"name\n", "line 1: 'name' has no value"},
        {"name A\x01" "B\n", "line 1: 'name' holds a control character"},
        {"name " + std::string(41, 'x') + "\n", "line 1: the name is longer than 40 characters"},
        {"valley " + std::string(255, 'v') + "\n",
         "line 1: the valley file name is longer than 254 characters"},
        {head + "budget 60 t\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '60 t'"},
        {head + "budget -5\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '-5'"},
        {head + "budget 0\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '0'"},
        {head + "budget 1.2345\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '1.2345'"},
        {head + "budget 1e3\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '1e3'"},
        {head + "budget 5.\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '5.'"},
        {head + "budget 99999999999999999999\n",
         "line 4: 'budget' needs tonnes above 0 with at most three decimals, got '99999999999999999999'"},
        {head + "budget 60\ntwo-stars 61\nthree-stars 40\n",
         "the thresholds must keep three-stars <= two-stars <= budget"},
        {head + "budget 60\ntwo-stars 50\nthree-stars 50.001\n",
         "the thresholds must keep three-stars <= two-stars <= budget"},
        {std::string("name A\0B\n", 9), "line 1: 'name' holds a control character"},
    };
    for (const auto& c : cases) {
        Level level;
        // A marker that a refused text must leave alone: the parser may not hand back a
        // half-filled level.
        level.name = "untouched";
        std::string reason;
        EXPECT_FALSE(parse(c.text, level, reason)) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(level.name, "untouched");
    }
}

TEST(LevelFile, LoadsTheValleyAndRefusesBadFiles)
{
    TempDir dir;
    const std::string valley = dir.file("valley.brg");
    const std::string train = dir.file("train.trn");
    // Three terrain points, then three joints as x, y and kind, then the number of beams. Kind 2
    // is a deck anchor, 1 a fixed support and 0 a free joint.
    writeText(valley, "3\n0 10\n10 0\n20 10\n3\n0 10 2\n10 0 1\n20 10 2\n0\n");
    writeText(train, "a.bmp b.bmp 0 0\n");
    const std::string body = "name N\nbudget 60\ntwo-stars 50\nthree-stars 40\n";
    // Each call overwrites the same level.lvl and returns its path, so only the latest level
    // exists on disk. The valley and train lines come last here, which also shows that the keys
    // may stand in another order.
    auto levelWith = [&](const std::string& v, const std::string& t) {
        const std::string path = dir.file("level.lvl");
        writeText(path, body + "valley " + v + "\ntrain " + t + "\n");
        return path;
    };

    Level level;
    std::string reason;
    ASSERT_TRUE(loadLevel(levelWith(valley, train).c_str(), level, reason)) << reason;
    ASSERT_EQ(level.terrain.size(), 3u);
    ASSERT_EQ(level.joints.size(), 3u);
    EXPECT_EQ(level.joints[1].kind, Fixed);

    // Each case breaks one rule and keeps the rest good, so that its reason is the one reported.
    // The second text stops before its last joint's kind; the last two have a good valley and fail
    // on the train alone, once missing and once a directory.
    const struct {
        std::string valleyText;  // empty: no valley file at all
        std::string trainPath;
        std::string reason;
    } cases[] = {
        {"", train, "the valley '" + dir.file("v.brg") + "' is missing or not a bridge file"},
        {"1\n0 0\n2\n0 0 2\n1 0\n", train,
         "the valley '" + dir.file("v.brg") + "' is missing or not a bridge file"},
        {"1\n0 0\n2\n0 0 2\n5 0 2\n1\n0 1\n", train, "the valley '" + dir.file("v.brg") + "' holds beams"},
        {"1\n0 0\n3\n0 0 2\n3 0 0\n5 0 2\n0\n", train,
         "the valley '" + dir.file("v.brg") + "' holds free joints"},
        {"1\n0 0\n1\n0 0 2\n0\n", train,
         "the valley '" + dir.file("v.brg") + "' needs terrain and two deck anchors"},
        {"0\n2\n0 0 2\n5 0 2\n0\n", train,
         "the valley '" + dir.file("v.brg") + "' needs terrain and two deck anchors"},
        {"1\n0 0\n2\n0 0 2\n5 0 2\n0\n", dir.file("none.trn"),
         "the train '" + dir.file("none.trn") + "' is missing or cannot be read"},
        {"1\n0 0\n2\n0 0 2\n5 0 2\n0\n", dir.path,
         "the train '" + dir.path + "' is missing or cannot be read"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's valley, so that an empty valleyText really means no file.
        std::remove(dir.file("v.brg").c_str());
        if (!c.valleyText.empty())
            writeText(dir.file("v.brg"), c.valleyText);
        // Loading into a copy keeps the good level intact for the cases that follow.
        Level kept = level;
        EXPECT_FALSE(loadLevel(levelWith(dir.file("v.brg"), c.trainPath).c_str(), kept, reason));
        EXPECT_EQ(reason, c.reason) << c.valleyText;
        EXPECT_EQ(kept.name, level.name);
    }

    EXPECT_FALSE(loadLevel(dir.file("missing.lvl").c_str(), level, reason));
    EXPECT_EQ(reason, "it cannot be read");
    // A directory as the level file has a reason of its own, while the same directory as the train
    // is reported as missing or unreadable.
    EXPECT_FALSE(loadLevel(dir.path.c_str(), level, reason));
    EXPECT_EQ(reason, "it is not a regular file");
}

TEST(LevelFile, BridgeFitsOnlyItsOwnValley)
{
    Level level;
    level.terrain = {nodeOfKind(Vec2(0, 10), Fixed), nodeOfKind(Vec2(20, 10), Fixed)};
    level.joints = {nodeOfKind(Vec2(0, 10), DeckAnchor), nodeOfKind(Vec2(10, 0), Fixed),
                    nodeOfKind(Vec2(20, 10), DeckAnchor)};
    std::vector<Node> joints = level.joints;
    // Free joints are the player's own and must not count, even when one stands between the
    // level's joints and shifts their indices: the support is now at 2, the right anchor at 3.
    joints.insert(joints.begin() + 1, nodeOfKind(Vec2(5, 12), Free));
    joints.push_back(nodeOfKind(Vec2(15, 12), Free));
    std::string reason;
    EXPECT_TRUE(bridgeFitsLevel(level, level.terrain, joints, reason));

    std::vector<Node> terrain = level.terrain;
    terrain[1].restPos.y = 11;
    EXPECT_FALSE(bridgeFitsLevel(level, terrain, joints, reason));
    EXPECT_EQ(reason, "its terrain differs from the level's");
    // Dropping the altered point leaves terrain that agrees as far as it goes, so the number of
    // points has to be compared too.
    terrain.pop_back();
    EXPECT_FALSE(bridgeFitsLevel(level, terrain, joints, reason));

    const std::string jointsDiffer = "its supports or deck anchors differ from the level's";
    std::vector<Node> moved = joints;
    moved[2].restPos.x = 11;  // the support
    EXPECT_FALSE(bridgeFitsLevel(level, level.terrain, moved, reason));
    EXPECT_EQ(reason, jointsDiffer);
    std::vector<Node> extra = joints;
    // All the level's joints are still there; one support too many is enough to refuse the bridge.
    extra.push_back(nodeOfKind(Vec2(12, 0), Fixed));
    EXPECT_FALSE(bridgeFitsLevel(level, level.terrain, extra, reason));
    EXPECT_EQ(reason, jointsDiffer);
    std::vector<Node> fewer = joints;
    fewer.erase(fewer.begin() + 2);
    EXPECT_FALSE(bridgeFitsLevel(level, level.terrain, fewer, reason));
    EXPECT_EQ(reason, jointsDiffer);
    std::vector<Node> kind = joints;
    // The anchor keeps its place and changes only its kind.
    kind[0].kind = Fixed;
    EXPECT_FALSE(bridgeFitsLevel(level, level.terrain, kind, reason));
    EXPECT_EQ(reason, jointsDiffer);
}

TEST(LevelFile, StarRule)
{
    Level level;
    level.budgetKg = 60000;
    level.twoStarsKg = 50000;
    level.threeStarsKg = 40000;
    // Each limit belongs to the better side: exactly 50000 kg earns two stars, a billionth of a
    // kilogram more earns one. A double still resolves that step at this size. Being over budget
    // depends on the mass alone, so the last case is over without a crossing.
    const struct {
        bool crossed;
        double massKg;
        int stars;
        bool over;
    } cases[] = {
        {false, 10000.0, 0, false},         // no crossing, however light
        {true, 60000.000000001, 0, true},   // just over the budget
        {true, 1e9, 0, true},
        {true, 60000.0, 1, false},          // at the budget
        {true, 50000.000000001, 1, false},
        {true, 50000.0, 2, false},
        {true, 40000.000000001, 2, false},
        {true, 40000.0, 3, false},
        {true, 0.0, 3, false},
        {false, 70000.0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelStars(level, c.crossed, c.massKg), c.stars) << c.massKg;
        EXPECT_EQ(overBudget(level, c.massKg), c.over) << c.massKg;
    }
    // A mass that is not a number is never within the budget.
    EXPECT_TRUE(overBudget(level, std::nan("")));
    // Every ordering comparison with NaN is false, so a plain "mass > budget" test would let it
    // through and could award stars.
    EXPECT_EQ(levelStars(level, true, std::nan("")), 0);
}

}  // namespace
