// The campaign progress file: written and read back exactly, damaged files
// refused, moved aside and never overwritten.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "files/Progress.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using namespace model_test;

// The calls build on one another, so their order matters. record returns true only when something
// was improved, and stars and weight are judged separately: the final entry pairs 3 stars from the
// 60000 run with the 40000 of a one-star run.
TEST(Progress, RecordKeepsTheMostStarsAndTheLightestBridge)
{
    Progress p;
    EXPECT_FALSE(p.record("01-a", 0, 1000.0));  // no star: nothing to keep
    EXPECT_EQ(p.find("01-a"), nullptr);
    EXPECT_TRUE(p.record("01-a", 1, 50000.0));
    EXPECT_TRUE(p.record("01-a", 3, 60000.0));   // more stars, heavier bridge
    EXPECT_FALSE(p.record("01-a", 2, 55000.0));  // neither
    // Fewer stars than the 3 on record, yet still true, because 40000 beats the 50000 kept from
    // the first run.
    EXPECT_TRUE(p.record("01-a", 1, 40000.0));   // lighter
    ASSERT_NE(p.find("01-a"), nullptr);
    EXPECT_EQ(p.find("01-a")->stars, 3);
    EXPECT_EQ(p.find("01-a")->bestKg, 40000.0);
    EXPECT_FALSE(p.record("bad key", 3, 1.0));
    EXPECT_FALSE(p.record("01-b", 4, 1.0));
    // NaN compares false with every number, so a range check has to be written so that it fails
    // for it.
    EXPECT_FALSE(p.record("01-b", 1, std::nan("")));
    // The key is the file name without its folder or ending. The folder has to go, since a key
    // with a slash is refused on loading.
    EXPECT_EQ(levelKey("data/levels/01-first-steps.lvl"), "01-first-steps");
    EXPECT_EQ(levelKey("mine.lvl"), "mine");
}

TEST(Progress, WrittenAndReadBackExactly)
{
    TempDir dir;
    const std::string path = dir.file("progress.txt");
    Progress p;
    // Both weights need 17 significant digits to come back as the same double; fewer digits would
    // turn this one into 29640 and the next into 0.3.
    p.record("01-first-steps", 3, 29640.000000000004);
    p.record("02-stepping-stones", 1, 0.1 + 0.2);
    std::string reason;
    ASSERT_TRUE(saveProgress(path.c_str(), p, reason)) << reason;
    EXPECT_EQ(readFile(path),
              "vartok progress 1\n01-first-steps 3 29640.000000000004\n"
              "02-stepping-stones 1 0.30000000000000004\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"progress.txt"});  // no temporary left

    Progress back;
    ASSERT_EQ(loadProgress(path.c_str(), back), ProgressRead);
    ASSERT_EQ(back.levels.size(), 2u);
    EXPECT_EQ(back.levels[1].key, "02-stepping-stones");
    EXPECT_EQ(back.levels[1].stars, 1);
    EXPECT_TRUE(sameBits(back.levels[1].bestKg, 0.1 + 0.2));
    EXPECT_TRUE(sameBits(back.levels[0].bestKg, 29640.000000000004));

    // Missing is no progress, not damage.
    EXPECT_EQ(loadProgress(dir.file("none.txt").c_str(), back), ProgressMissing);
    // back still held the two levels of the load before, so this shows that loading clears it even
    // when there is no file.
    EXPECT_TRUE(back.levels.empty());
}

TEST(Progress, DamagedFilesAreRefusedAndKeptAside)
{
    // Past the header cases, the entries break the line rules: stars run from 1 to 3, the weight
    // is a finite number, not negative and with nothing after it, a key appears once, and the last
    // line ends in a newline.
    const char* const damaged[] = {
        "",
        "vartok progress 2\n",
        "vartok progress 1\n01-a 3\n",
        "vartok progress 1\n01-a 4 100\n",
        "vartok progress 1\n01-a 0 100\n",
        "vartok progress 1\n01-a 3 -5\n",
        "vartok progress 1\n01-a 3 nan\n",
        "vartok progress 1\n01-a 3 inf\n",
        "vartok progress 1\n01-a 3 100x\n",
        "vartok progress 1\n01-a 3 100\n01-a 2 90\n",
        "vartok progress 1\n01/a 3 100\n",
        "vartok progress 1\n01-a 3 100",  // cut short
        "\x89PNG\r\n",
    };
    TempDir dir;
    const std::string path = dir.file("progress.txt");
    for (const char* text : damaged) {
        writeText(path, text);
        Progress p;
        // An entry put in beforehand, so that the empty check below proves that a refused load
        // also drops what was there.
        p.record("kept", 1, 1.0);
        EXPECT_EQ(loadProgress(path.c_str(), p), ProgressDamaged) << text;
        EXPECT_TRUE(p.levels.empty()) << text;
    }
    // A folder in its place is damage too.
    ASSERT_EQ(::mkdir(dir.file("folder.txt").c_str(), 0755), 0);
    Progress p;
    EXPECT_EQ(loadProgress(dir.file("folder.txt").c_str(), p), ProgressDamaged);

    // Each damaged file goes aside under a name of its own.
    std::string keptAs;
    std::string reason;
    writeText(path, "first damaged\n");
    ASSERT_TRUE(keepProgressAside(path.c_str(), keptAs, reason)) << reason;
    EXPECT_EQ(keptAs, path + ".damaged");
    // The first call moved the file away, so this makes a new one at the same path. With .damaged
    // taken, the next name is .damaged-2, and the first copy survives.
    writeText(path, "second damaged\n");
    ASSERT_TRUE(keepProgressAside(path.c_str(), keptAs, reason)) << reason;
    EXPECT_EQ(keptAs, path + ".damaged-2");
    EXPECT_EQ(readFile(path + ".damaged"), "first damaged\n");
    EXPECT_EQ(readFile(path + ".damaged-2"), "second damaged\n");
    EXPECT_EQ(readFile(path), "<missing>");
    EXPECT_FALSE(keepProgressAside(dir.file("none.txt").c_str(), keptAs, reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
