// Tests of the built-in graphs of model drawing on the software renderer: the embedded images' pixels, the
// cached toon graphs and their renewal after a device loss.
#include <gtest/gtest.h>

#include "Library/Main/DxModel.h"
#include "Library/Main/ReVazoz/ReVazoz.h"
#include "tests/library/graphload/GraphLoadSupport.h"

namespace {

using namespace RaZod;
using GraphLoadSupport::Pixel;

// The base set-up runs first, then the software renderer starts, so graph creation works before
// any model graph is requested.
class ModelImages : public GraphLoadSupport::GraphLoad {
protected:
    void SetUp() override {
        GraphLoad::SetUp();
        StartSoftware();
        // Marking all four caches -1 (empty) makes each test's calls create their graphs rather
        // than take whatever handles the caches already held.
        ModelSystem.WhiteTexture = ModelSystem.BlackTexture = -1;
        ModelSystem.ToonTexture4 = ModelSystem.ToonTexture256 = -1;
    }
    void TearDown() override {
        // Deleting a cached graph is expected to reset that cache to -1, so a cache still holding
        // a handle after its delete fails the test.
        for (int* cache : {&ModelSystem.WhiteTexture, &ModelSystem.BlackTexture, &ModelSystem.ToonTexture4,
                           &ModelSystem.ToonTexture256}) {
            if (*cache >= 0) Handle_Delete(*cache, 0, 0);
            EXPECT_EQ(*cache, -1) << "the cache follows its graph";
        }
        GraphLoad::TearDown();
    }

    // Every pixel of the graph against expected(x, y) (0xAARRGGBB; alpha is compared only when checkAlpha).
    template <typename Expected>
    static void ExpectPixels(int graph, int width, int height, bool checkAlpha, Expected expected) {
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphDimensions(graph, &w, &h), 0);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // The low 24 bits hold RGB; without checkAlpha the top byte is masked off on both sides,
        // so 0xFF000000 and 0x00000000 compare equal.
        const std::uint32_t mask = checkAlpha ? 0xFFFFFFFFu : 0xFFFFFFu;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(Pixel(graph, x, y) & mask, expected(x, y) & mask) << x << ", " << y;
    }
};

// Puts level in each of the three colour bytes with opaque alpha, for example Grey(85) is
// 0xFF555555.
std::uint32_t Grey(int level) { return 0xFF000000u | static_cast<std::uint32_t>(level) * 0x010101u; }

TEST_F(ModelImages, TheWhiteAndBlackGraphsAreMadeTogether) {
    EXPECT_GE(MV1_CreateBuiltInTextures(), 0);
    ASSERT_GE(ModelSystem.WhiteTexture, 0);
    ASSERT_GE(ModelSystem.BlackTexture, 0);
    ExpectPixels(ModelSystem.WhiteTexture, 8, 8, true, [](int, int) { return 0xFFFFFFFFu; });
    ExpectPixels(ModelSystem.BlackTexture, 8, 8, false, [](int, int) { return 0u; });
}

TEST_F(ModelImages, TheToonRampsHoldTheirStepsAcrossEveryRow) {
    // Argument 0 names no built-in ramp and answers -1; -1 gives the four-step ramp and -2 the
    // 256-step one.
    EXPECT_EQ(MV1_GetBuiltInToonGraph(0), -1);
    const int four = MV1_GetBuiltInToonGraph(-1);
    ASSERT_GE(four, 0);
    // x / 64 runs 0..3 across the 256 columns, so the steps are 0, 85, 170 and 255 in bands of 64
    // columns, the same on all 8 rows.
    ExpectPixels(four, 256, 8, false, [](int x, int) { return Grey(x / 64 * 85); });
    const int full = MV1_GetBuiltInToonGraph(-2);
    ASSERT_GE(full, 0);
    ExpectPixels(full, 256, 8, false, [](int x, int) { return Grey(x); });
}

TEST_F(ModelImages, AToonGraphIsMadeOnceAndAgainAfterADeviceLoss) {
    const int first = MV1_GetBuiltInToonGraph(-2);
    ASSERT_GE(first, 0);
    // A second request hands back the cached handle instead of making a new graph.
    EXPECT_EQ(MV1_GetBuiltInToonGraph(-2), first);
    const int four = MV1_GetBuiltInToonGraph(-1);
    ASSERT_GE(four, 0);
    EXPECT_NE(four, first);
    // A lost device deletes the built-in graphs instead of restoring them.
    EXPECT_EQ(DeleteGraphsFlaggedDeviceLostDelete(), 0);
    EXPECT_EQ(ModelSystem.ToonTexture256, -1);
    EXPECT_EQ(ModelSystem.ToonTexture4, -1);
    EXPECT_FALSE(IsValidGraphHandle(first));
    const int again = MV1_GetBuiltInToonGraph(-2);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(IsValidGraphHandle(again));
}

}  // namespace
