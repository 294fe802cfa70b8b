// Glyph rendering into the cache for every font type and source kind: metrics, levels, edges, both cache kinds.
#include "tests/library/font/FontTestSupport.h"

namespace {

using namespace RaZod;
using FontTestSupport::Alpha;
using FontTestSupport::FontTest;
using FontTestSupport::MemPixel;
using FontTestSupport::TexPixel;

// Counts the cell's pixels (memory bytes, or texture alphas of one half) that satisfy pred.
template <typename Pred>
int CountMem(const FontHandleRecord* r, const GlyphCacheEntry* e, Pred pred) {
    int n = 0;
    for (int y = 0; y < r->Metrics.CellSize; ++y)
        for (int x = 0; x < r->Metrics.CellSize; ++x) n += pred(MemPixel(r, e, x, y)) ? 1 : 0;
    return n;
}
// The fake source's glyph for code in the next slot; in texture mode straight into the cache image (no device
// here, so the cache's own batch would refuse).
GlyphCacheEntry* Render(FontHandleRecord* r, std::uint32_t code) {
    if (!r->TextureCache) return Font_LookupGlyph(r, code, 0, nullptr, nullptr, nullptr, 1);
    GlyphCacheEntry* slot = &r->Slots[r->NextSlot];
    if (FontTestSupport::FakeRender(r, slot, code, 0, 1) < 0) return nullptr;
    r->NextSlot = (r->NextSlot + 1) % r->Capacity;
    return slot;
}
int CountTexAlpha(const FontHandleRecord* r, const GlyphCacheEntry* e, bool edgeHalf) {
    int n = 0;
    for (int y = 0; y < r->Metrics.CellSize; ++y)
        for (int x = 0; x < r->Metrics.CellSize; ++x) n += Alpha(r, TexPixel(r, e, x, y, edgeHalf)) != 0 ? 1 : 0;
    return n;
}

TEST_F(FontTest, SpaceOfAnEdgeFontAdvancesByTheEdge) {
    Start();
    const int h = Make(RU_ZEZEVODA_EDGE, 2);
    GlyphCacheEntry* e = Font_LookupGlyph(Rec(h), ' ', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Advance, 12);
    EXPECT_EQ(e->Width, 0);
    EXPECT_EQ(e->Height, 0);
    EXPECT_EQ(e->Valid, 1);
    // an inked glyph: width, height and advance grow by 2 e as well
    FontTestSupport::g_glyph = 5;
    GlyphCacheEntry* a = Font_LookupGlyph(Rec(h), 'a', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Width, 9);
    EXPECT_EQ(a->Height, 9);
    EXPECT_EQ(a->Advance, 10);
}

TEST_F(FontTest, OversampledMetricsAndPhase) {
    Start();
    const int h = Make(RU_ZEZEVODA_ANTIALIASING_4X4);
    FontHandleRecord* r = Rec(h);
    // 4 source rows of 4 inked pixels, starting 5 source rows above the line top
    const std::uint8_t rows[4] = {0xF0, 0xF0, 0xF0, 0xF0};
    GlyphCacheEntry* e = &r->Slots[0];
    ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 1, rows, 4, 4, 1, -3, -5, 17, 0), 0);
    EXPECT_EQ(e->OffsetY, -2);  // floor(-5 / 4); phase 3
    EXPECT_EQ(e->OffsetX, -1);  // floor((-3 + 1) / 4)
    EXPECT_EQ(e->Advance, 4);   // (17 + 1) / 4
    EXPECT_EQ(e->Width, 1);
    EXPECT_EQ(e->Height, 2);  // (4 + 3 + 3) / 4
    EXPECT_EQ(MemPixel(r, e, 0, 0), 3);   // one source row in the first block: level 4
    EXPECT_EQ(MemPixel(r, e, 0, 1), 11);  // three rows in the second: level 12
}

TEST_F(FontTest, FullyCoveredPixelsOfOversampledFonts) {
    Start();
    struct Case {
        int type;
        bool texture;
        int expected;  // memory byte or texture alpha
    };
    const Case cases[] = {
        {RU_ZEZEVODA_ANTIALIASING_4X4, false, 15},  {RU_ZEZEVODA_ANTIALIASING_8X8, false, 15},
        {RU_ZEZEVODA_ANTIALIASING_16X16, false, 15}, {RU_ZEZEVODA_ANTIALIASING_4X4, true, 255},
        {RU_ZEZEVODA_ANTIALIASING_8X8, true, 255},  {RU_ZEZEVODA_ANTIALIASING_16X16, true, 255},
        {RU_ZEZEVODA_ANTIALIASING, false, 15},      {RU_ZEZEVODA_ANTIALIASING, true, 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type * 10 + k.texture);
        const int h = Make(k.type);
        FontHandleRecord* r = Rec(h);
        if (k.texture) FontTestSupport::PutInTextureMode(r, 32);
        GlyphCacheEntry* e = Render(r, 'a');
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Width, 6);
        EXPECT_EQ(e->OffsetY, 1);
        if (k.texture) {
            EXPECT_EQ(Alpha(r, TexPixel(r, e, 1, 1)), k.expected);  // one pixel in from the cell's corner
            EXPECT_EQ(Alpha(r, TexPixel(r, e, 0, 0)), 0);
            EXPECT_EQ(TexPixel(r, e, 0, 0) & 0xFFFFFF, 0xFFFFFFu);  // white
        } else {
            EXPECT_EQ(MemPixel(r, e, 0, 0), k.expected);
            EXPECT_EQ(MemPixel(r, e, 6, 0), 0);
        }
    }
}

TEST_F(FontTest, OneInkPixelOfAnEdgeFont) {
    Start();
    const std::uint8_t one[1] = {0x80};
    for (bool texture : {false, true}) {
        const int h = Make(RU_ZEZEVODA_EDGE, 1);
        FontHandleRecord* r = Rec(h);
        if (texture) FontTestSupport::PutInTextureMode(r, 32);
        GlyphCacheEntry* e = &r->Slots[0];
        ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 0, one, 1, 1, 4, 0, 0, 2, 0), 0);
        if (texture) {
            EXPECT_EQ(CountTexAlpha(r, e, false), 1);
            EXPECT_EQ(Alpha(r, TexPixel(r, e, 2, 2)), 255);  // body at (1 + e, 1 + e)
            EXPECT_EQ(CountTexAlpha(r, e, true), 8);
            EXPECT_EQ(Alpha(r, TexPixel(r, e, 2, 2, true)), 0);
        } else {
            EXPECT_EQ(CountMem(r, e, [](int v) { return v == 1; }), 1);
            EXPECT_EQ(MemPixel(r, e, 1, 1), 1);
            EXPECT_EQ(CountMem(r, e, [](int v) { return v == 2; }), 4);
            EXPECT_EQ(MemPixel(r, e, 0, 0), 0);  // no diagonal in the memory cache
        }
        EXPECT_EQ(e->Width, 3);
    }
}

TEST_F(FontTest, StampsOfLargerEdges) {
    Start();
    const std::uint8_t one[1] = {0x80};
    struct Case {
        int edge, stamped;
    };
    // the tables' cells less the centre: e = 2: 21 of 5 x 5, 3: 29 of 7 x 7, 4: 69 of 9 x 9; above 4 the disc
    const Case cases[] = {{2, 20}, {3, 28}, {4, 68}};
    for (const Case& k : cases) {
        const int h = Make(RU_ZEZEVODA_EDGE, k.edge);
        FontHandleRecord* r = Rec(h);
        GlyphCacheEntry* e = &r->Slots[0];
        ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 0, one, 1, 1, 4, 0, 0, 2, 0), 0);
        EXPECT_EQ(CountMem(r, e, [](int v) { return v == 2; }), k.stamped) << k.edge;
        EXPECT_EQ(MemPixel(r, e, k.edge, k.edge), 1);
    }
    const int big = Make(RU_ZEZEVODA_EDGE, 6);
    FontHandleRecord* r = Rec(big);
    ASSERT_NE(r->EdgeStamp.pixels, nullptr);
    EXPECT_EQ(r->EdgeStamp.width, 13);
    GlyphCacheEntry* e = &r->Slots[0];
    ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 0, one, 1, 1, 4, 0, 0, 2, 0), 0);
    EXPECT_EQ(MemPixel(r, e, 6, 6), 1);
    EXPECT_EQ(MemPixel(r, e, 0, 6), 2);   // radius 6 reaches the left end of the row
    EXPECT_EQ(MemPixel(r, e, 0, 0), 0);   // not the corner
    EXPECT_EQ(MemPixel(r, e, 12, 6), 2);
}

TEST_F(FontTest, AntialiasedEdgeLevelsInMemory) {
    Start();
    const int h = Make(RU_ZEZEVODA_ANTIALIASING_EDGE, 1);
    FontHandleRecord* r = Rec(h);
    // 17-level image: levels 5 and 12 with an empty pixel between them
    const std::uint8_t levels[4] = {5, 0, 12, 0};
    GlyphCacheEntry* e = &r->Slots[0];
    ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 6, levels, 3, 1, 4, 0, 0, 4, 0), 0);
    EXPECT_EQ(MemPixel(r, e, 1, 1), 4);              // body 5 - 1, no edge over it
    EXPECT_EQ(MemPixel(r, e, 2, 1) >> 4, 11);        // reached by 5 and 12: the higher one
    EXPECT_EQ(MemPixel(r, e, 2, 1) & 15, 0);
    EXPECT_EQ(MemPixel(r, e, 3, 1) & 15, 11);
    EXPECT_EQ(MemPixel(r, e, 1, 0) >> 4, 4);         // only the 5 reaches above it
}

TEST_F(FontTest, AntialiasedEdgeLevelsInATexture) {
    Start();
    const int h = Make(RU_ZEZEVODA_ANTIALIASING_EDGE, 1);
    FontHandleRecord* r = Rec(h);
    FontTestSupport::PutInTextureMode(r, 32);
    const std::uint8_t levels[4] = {64, 63, 0, 0};  // 65-level
    GlyphCacheEntry* e = &r->Slots[0];
    ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 7, levels, 2, 1, 4, 0, 0, 4, 0), 0);
    // the body of (0, 0) lies at (1 + e, 1 + e) = (2, 2)
    EXPECT_EQ(Alpha(r, TexPixel(r, e, 2, 2)), 255);
    EXPECT_EQ(Alpha(r, TexPixel(r, e, 2, 2, true)), 0);    // full body: no edge under it
    EXPECT_EQ(Alpha(r, TexPixel(r, e, 3, 2)), 251);        // 4 x 63 - 1
    EXPECT_EQ(Alpha(r, TexPixel(r, e, 3, 2, true)), 255);  // edge from the 64 next to it
    EXPECT_EQ(Alpha(r, TexPixel(r, e, 4, 2, true)), 251);  // 63 x 64 >> 6 = 63 (first), then raised by 64
}

TEST_F(FontTest, TwoFiftySixLevelTextureAndNibbleSources) {
    Start();
    const int h = Make(RU_ZEZEVODA_ANTIALIASING);
    FontHandleRecord* r = Rec(h);
    // kind 4 (nibbles) into the memory cache: 17-from-16 (0, then i + 1), stored less one
    const std::uint8_t nibbles[1] = {0xB1};
    GlyphCacheEntry* e = &r->Slots[0];
    ASSERT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, 4, nibbles, 2, 1, 1, 0, 0, 2, 0), 0);
    EXPECT_EQ(MemPixel(r, e, 0, 0), 11);
    EXPECT_EQ(MemPixel(r, e, 1, 0), 1);
    // kinds 7 and 8 into the memory cache
    const std::uint8_t k7[2] = {64, 7}, k8[2] = {255, 16};
    ASSERT_EQ(Font_StoreGlyphInCache(r, &r->Slots[1], 'y', 0, 0, 7, k7, 2, 1, 2, 0, 0, 2, 0), 0);
    EXPECT_EQ(MemPixel(r, &r->Slots[1], 0, 0), 15);
    EXPECT_EQ(MemPixel(r, &r->Slots[1], 1, 0), 0);  // 7 / 4 = 1, less one
    ASSERT_EQ(Font_StoreGlyphInCache(r, &r->Slots[2], 'z', 0, 0, 8, k8, 2, 1, 2, 0, 0, 2, 0), 0);
    EXPECT_EQ(MemPixel(r, &r->Slots[2], 0, 0), 15);
    EXPECT_EQ(MemPixel(r, &r->Slots[2], 1, 0), 0);  // 16 x 16 / 255 = 1, less one
    // the same kinds into a 32-bit texture
    FontTestSupport::PutInTextureMode(r, 32);
    ASSERT_EQ(Font_StoreGlyphInCache(r, &r->Slots[0], 'x', 0, 0, 4, nibbles, 2, 1, 1, 0, 0, 2, 0), 0);
    EXPECT_EQ(Alpha(r, TexPixel(r, &r->Slots[0], 1, 1)), 4 * (64 * 11 / 15) - 1);
    ASSERT_EQ(Font_StoreGlyphInCache(r, &r->Slots[1], 'z', 0, 0, 8, k8, 2, 1, 2, 0, 0, 2, 0), 0);
    EXPECT_EQ(Alpha(r, TexPixel(r, &r->Slots[1], 1, 1)), 255);
    EXPECT_EQ(Alpha(r, TexPixel(r, &r->Slots[1], 2, 1)), 16);
}

TEST_F(FontTest, KindsAMemoryCacheCannotTake) {
    Start();
    const std::uint8_t px[4] = {16, 16, 16, 16};
    struct Case {
        int type, kind;
    };
    const Case cases[] = {{RU_ZEZEVODA_NORMAL, 6}, {RU_ZEZEVODA_EDGE, 8}, {RU_ZEZEVODA_ANTIALIASING, 0},
                          {RU_ZEZEVODA_ANTIALIASING_EDGE, 5}, {RU_ZEZEVODA_NORMAL, 9}};
    for (const Case& k : cases) {
        const int h = Make(k.type);
        FontHandleRecord* r = Rec(h);
        ASSERT_NE(Font_LookupGlyph(r, 'q', 0, nullptr, nullptr, nullptr, 1), nullptr);
        GlyphCacheEntry* e = &r->Slots[0];
        EXPECT_EQ(Font_StoreGlyphInCache(r, e, 'x', 0, 0, k.kind, px, 2, 2, 2, 0, 0, 2, 0), -1) << k.type;
        EXPECT_EQ(e->Valid, 0);
        EXPECT_EQ(r->CodeTable['q'].Cached, 0);  // the old glyph was evicted
    }
}

TEST_F(FontTest, GlyphsLargerThanTheirCellStayInIt) {
    Start();
    FontTestSupport::g_cell = 8;
    FontTestSupport::g_height = 8;
    FontTestSupport::g_glyph = 30;  // far larger than the 8-pixel cell
    for (int type : {RU_ZEZEVODA_NORMAL, RU_ZEZEVODA_EDGE, RU_ZEZEVODA_ANTIALIASING_EDGE_8X8}) {
        for (bool texture : {false, true}) {
            SCOPED_TRACE(type * 10 + texture);
            SetFontCacheCharCount(4);
            const int h = Make(type, 1);
            FontHandleRecord* r = Rec(h);
            if (texture) FontTestSupport::PutInTextureMode(r, 32);
            const int c = r->Metrics.CellSize;
            GlyphCacheEntry* a = Render(r, 'a');
            ASSERT_NE(a, nullptr);
            EXPECT_LE(a->Width, c);
            EXPECT_LE(a->Height, c);
            // the next cell is untouched by the first glyph
            const GlyphCacheEntry* next = &r->Slots[1];
            if (texture) {
                EXPECT_EQ(CountTexAlpha(r, next, false), 0);
                if (type & 1) {
                    EXPECT_EQ(CountTexAlpha(r, next, true), 0);
                }
            } else {
                EXPECT_EQ(CountMem(r, next, [](int v) { return v != 0; }), 0);
            }
        }
    }
}

}  // namespace
