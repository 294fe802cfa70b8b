// Fonts created on the loading threads and used from the main thread.
#include "tests/library/font/FontTestSupport.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;

// Twelve platform fonts and twelve data fonts are created with queuing on, then used at once; each
// first use has to finish its creation, so the sizes, edge settings and glyphs must already be
// right.
TEST_F(FontTest, AsynchronousCreationIsFinishedByItsFirstUse) {
    Start();
    StartThreads();
    FontWriter::FntfSpec spec;
    spec.glyphs = {FontTestSupport::Glyph('A', 4, 5, 1, true)};
    const FontWriter::Bytes data = FontWriter::WriteFntf(spec);  // read when the load runs: kept until the end
    ASyncLoad_SetUseFlag(1);
    std::vector<int> platform, fromData;
    for (int i = 0; i < 12; ++i) {
        // Odd i take the edge type, so both kinds are created on the loading threads.
        platform.push_back(CreateFontHandle(nullptr, 10 + i, -1, i % 2 ? RU_ZEZEVODA_EDGE : RU_ZEZEVODA_NORMAL, 0, 1,
                                            0, -1));
        FontCreateParams params;
        Font_InitCreateParams(&params);
        fromData.push_back(
            CreateFontHandleFromData(&params, data.data(), static_cast<int>(data.size()), i % 3, -1, 1));
    }
    ASyncLoad_SetUseFlag(0);
    for (int i = 0; i < 12; ++i) {
        ASSERT_GE(platform[i], 0);
        ASSERT_GE(fromData[i], 0);
        EXPECT_EQ(GetFontSizeOfHandle(platform[i]), 10 + i);
        int edge = -1;
        GetFontStateOfHandle(nullptr, nullptr, nullptr, fromData[i], nullptr, nullptr, &edge, nullptr);
        EXPECT_EQ(edge, i % 3);
        GlyphCacheEntry* e = Font_LookupGlyph(Font_GetRecord(fromData[i]), 'A', 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(e, nullptr);
        // The 'A' glyph is 4 wide, plus an edge of i % 3 on each side, so i = 2 gives 4 + 4 = 8.
        EXPECT_EQ(e->Width, 4 + 2 * (i % 3));
        EXPECT_NE(Font_LookupGlyph(Font_GetRecord(platform[i]), 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);
    }
    // a creation that fails on the loading thread leaves an invalid handle
    FontTestSupport::g_platformFails = 1;
    FontCreateParams params;
    Font_InitCreateParams(&params);
    // A creation bound to fail on the loading thread still returns a handle at once; only its
    // validity shows the failure.
    const int failed = CreateFontHandleWithParams(&params, u"X", 16, 6, 0, 0, -1, 0, -1, 1);
    ASSERT_GE(failed, 0);
    EXPECT_EQ(IsFontHandleValid(failed), 0);
    // Ten zero bytes are not FNTF data, so the queued data creation also ends invalid.
    const FontWriter::Bytes bad(10, 0);
    const int badData = CreateFontHandleFromData(&params, bad.data(), static_cast<int>(bad.size()), 0, -1, 1);
    EXPECT_EQ(IsFontHandleValid(badData), 0);
    // Waits for every queued creation before the test ends.
    EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
}

}  // namespace
