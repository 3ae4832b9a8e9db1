// The run's state written in pieces: the same bytes as the whole text, in
// order, none much larger than a chunk, and nothing more once the reader
// refuses a piece.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "files/StateFile.h"
#include "mechanics/World.h"
#include "tests/support/TrussGenerator.h"

namespace {

struct Pieces {
    std::string text;
    std::vector<std::size_t> sizes;
    std::size_t refuseAt = 0;  // the piece refused, counted from 1; 0 for none
};

bool takePiece(void* context, const char* data, std::size_t size)
{
    Pieces& p = *static_cast<Pieces*>(context);
    p.sizes.push_back(size);
    if (p.sizes.size() == p.refuseAt)
        return false;
    p.text.append(data, size);
    return true;
}

TEST(StateFile, PiecesMakeTheWholeTextAndStopAtARefusal)
{
    World world;
    TrussSpec spec;
    spec.panels = 12000;  // a state of several chunks
    buildTruss(world, spec);
    world.startSimulation();
    for (int i = 0; i < 3; ++i)
        world.step(0.005);
    for (bool train : {false, true}) {
        SCOPED_TRACE(train ? "train placed" : "no train");
        const std::string whole = formatRunState(world, world.stepsMade, train);
        ASSERT_GT(whole.size(), 3 * kStateChunkBytes);

        Pieces all;
        ASSERT_TRUE(writeRunState(world, world.stepsMade, train, takePiece, &all));
        EXPECT_EQ(all.text, whole);
        ASSERT_GE(all.sizes.size(), 3u);
        for (std::size_t size : all.sizes) {
            EXPECT_GT(size, 0u);
            EXPECT_LT(size, kStateChunkBytes + 256);  // a chunk and at most one record more
        }

        Pieces refused;
        refused.refuseAt = 2;
        EXPECT_FALSE(writeRunState(world, world.stepsMade, train, takePiece, &refused));
        EXPECT_EQ(refused.sizes.size(), 2u) << "nothing is handed out after the refusal";
        EXPECT_EQ(refused.text, whole.substr(0, refused.text.size()));
    }
}

// A small state comes in one piece: the same text.
TEST(StateFile, SmallStateIsOnePiece)
{
    World world;
    TrussSpec spec;
    spec.panels = 3;
    buildTruss(world, spec);
    world.startSimulation();
    Pieces all;
    ASSERT_TRUE(writeRunState(world, 0, false, takePiece, &all));
    EXPECT_EQ(all.sizes.size(), 1u);
    EXPECT_EQ(all.text, formatRunState(world, 0, false));
}

}  // namespace
