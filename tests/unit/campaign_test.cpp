// The campaign: its list in file-name order, the progress that each won run
// adds, a damaged progress file moved aside with one notice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "files/Campaign.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using namespace model_test;

struct CampaignFolder {
    TempDir dir;
    std::string levels;
    std::string progress;

    CampaignFolder()
    {
        levels = dir.file("levels");
        progress = dir.file("progress.txt");
        ::mkdir(levels.c_str(), 0755);
        writeText(dir.file("valley.brg"), "1\n0 0\n2\n0 10 2\n8 10 2\n0\n");
        writeText(dir.file("train.trn"), "a.bmp b.bmp 0 0\n");
        addLevel("02-b.lvl", "B");
        addLevel("01-a.lvl", "A");
        writeText(levels + "/03-broken.lvl", "name Broken\n");
        writeText(levels + "/notes.txt", "not a level\n");
        addLevel("04-d.lvl", "D");
    }
    void addLevel(const std::string& file, const std::string& name)
    {
        writeText(levels + "/" + file, "name " + name + "\nvalley " + dir.file("valley.brg") +
                                           "\ntrain " + dir.file("train.trn") +
                                           "\nbudget 20\ntwo-stars 15\nthree-stars 10\n");
    }
};

TEST(Campaign, ListsTheLevelsInFileNameOrderAndSkipsTheDamagedOnes)
{
    CampaignFolder f;
    Campaign c;
    EXPECT_EQ(c.open(f.levels.c_str(), f.progress.c_str()), "");
    ASSERT_EQ(c.levels.size(), 4u);
    EXPECT_EQ(c.levels[0].level.name, "A");
    EXPECT_EQ(c.levels[1].level.name, "B");
    EXPECT_FALSE(c.levels[2].usable);
    EXPECT_EQ(c.levels[2].reason, "no 'valley' line");
    EXPECT_EQ(c.levels[3].key, "04-d");

    EXPECT_EQ(c.playing(), nullptr);
    EXPECT_EQ(c.nextLevel(), 0);  // from the sandbox: the first
    c.current = 1;
    EXPECT_EQ(c.nextLevel(), 3);  // over the damaged one
    c.current = 3;
    EXPECT_EQ(c.nextLevel(), -1);

    Campaign none;
    EXPECT_EQ(none.open(f.dir.file("nowhere").c_str(), f.progress.c_str()), "");
    EXPECT_TRUE(none.levels.empty());
}

TEST(Campaign, AWonRunIsRecordedAndSaved)
{
    CampaignFolder f;
    Campaign c;
    c.open(f.levels.c_str(), f.progress.c_str());
    std::string error;
    EXPECT_EQ(c.finishRun(true, 1000.0, error), 0);  // in the sandbox: no stars, nothing saved
    EXPECT_EQ(readFile(f.progress), "<missing>");

    c.current = 1;
    EXPECT_EQ(c.finishRun(false, 1000.0, error), 0);
    EXPECT_EQ(c.finishRun(true, 21000.0, error), 0);  // over budget
    EXPECT_EQ(readFile(f.progress), "<missing>");
    EXPECT_EQ(c.finishRun(true, 14000.0, error), 2);
    EXPECT_EQ(error, "");
    EXPECT_EQ(readFile(f.progress), "vartok progress 1\n02-b 2 14000\n");
    EXPECT_EQ(c.finishRun(true, 18000.0, error), 1);  // keeps the two stars and 14 t
    EXPECT_EQ(c.finishRun(true, 9000.0, error), 3);
    EXPECT_EQ(readFile(f.progress), "vartok progress 1\n02-b 3 9000\n");

    // A new start reads it back.
    Campaign again;
    EXPECT_EQ(again.open(f.levels.c_str(), f.progress.c_str()), "");
    ASSERT_NE(again.progress.find("02-b"), nullptr);
    EXPECT_EQ(again.progress.find("02-b")->stars, 3);
}

TEST(Campaign, DamagedProgressIsKeptAsideAndSaidOnce)
{
    CampaignFolder f;
    writeText(f.progress, "vartok progress 1\n02-b 9 1\n");
    Campaign c;
    EXPECT_EQ(c.open(f.levels.c_str(), f.progress.c_str()),
              "The campaign progress in " + f.progress + " was damaged: kept as " + f.progress +
                  ".damaged; starting with no progress");
    EXPECT_TRUE(c.progress.levels.empty());
    EXPECT_EQ(readFile(f.progress + ".damaged"), "vartok progress 1\n02-b 9 1\n");
    EXPECT_EQ(readFile(f.progress), "<missing>");
    // Said once: the next start finds no progress, and nothing to say.
    Campaign again;
    EXPECT_EQ(again.open(f.levels.c_str(), f.progress.c_str()), "");

    // The new progress goes into a new file; the damaged one stays as it was.
    c.current = 0;
    std::string error;
    EXPECT_EQ(c.finishRun(true, 5000.0, error), 3);
    EXPECT_EQ(readFile(f.progress), "vartok progress 1\n01-a 3 5000\n");
    EXPECT_EQ(readFile(f.progress + ".damaged"), "vartok progress 1\n02-b 9 1\n");
}

}  // namespace
