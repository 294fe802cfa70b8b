// The glyph cache: cell geometry, capacities, texture sizing, round-robin reuse, the extended list, string batches.
#include "tests/library/font/FontTestSupport.h"

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;

TEST_F(FontTest, CellGeometryRoundsCellAndHeight) {
    Start();
    struct Case {
        int type, edge, cell, height, c, h;
    };
    const Case cases[] = {
        {RU_ZEZEVODA_NORMAL, -1, 21, 17, 24, 18},  // 21 -> 24; height 17 -> 18
        {RU_ZEZEVODA_EDGE, 2, 21, 17, 32, 22},     // 21 + 4 = 25 -> 32; 17 + 4 = 21 -> 22
        {RU_ZEZEVODA_NORMAL, -1, 8, 29, 30, 30},   // the height is larger: the cell takes it
    };
    for (const Case& k : cases) {
        FontTestSupport::g_cell = k.cell;
        FontTestSupport::g_height = k.height;
        const int h = Make(k.type, k.edge);
        ASSERT_GE(h, 0);
        EXPECT_EQ(Rec(h)->Metrics.CellSize, k.c) << k.cell;
        EXPECT_EQ(Rec(h)->Metrics.Height, k.h) << k.cell;
        EXPECT_EQ(IsFontCachedInTexture(h), 0);  // the software renderer: memory cache
    }
}

TEST_F(FontTest, MemoryCacheCapacities) {
    Start();
    struct Case {
        int cell, count, capacity, bits;
        int type;
    };
    const Case cases[] = {
        {40, 0, 204, 1, 0},      // 0x50000 / 1600
        {200, 0, 20, 8, 2},      // the minimum
        {40, 3000, 2024, 8, 1},  // the most slots
        {24, 170, 170, 8, 18},
    };
    for (const Case& k : cases) {
        FontTestSupport::g_cell = k.cell;
        FontTestSupport::g_height = 10;
        SetFontCacheCharCount(k.count);
        const int h = Make(k.type);
        ASSERT_GE(h, 0);
        FontHandleRecord* r = Rec(h);
        EXPECT_EQ(r->Capacity, k.capacity) << k.cell;
        EXPECT_EQ(r->MemBitsPerPixel, k.bits);
        EXPECT_EQ(r->CellsPerColumn, k.capacity);
        EXPECT_EQ(r->MemPitch, (k.bits * r->Metrics.CellSize + 7) / 8);
        EXPECT_EQ(r->Slots[k.capacity - 1].Row, k.capacity - 1);
        EXPECT_EQ(r->Slots[k.capacity].Slot, -1);  // the terminator
    }
}

TEST_F(FontTest, TextureCacheSizing) {
    struct Case {
        int c;
        bool edge;
        int count, largest, w, h, n;
    };
    const Case cases[] = {
        {24, false, 170, 2048, 512, 256, 210},  // 8x8 -> 16x8 -> 16x16 -> 32x16 -> ... until 170 cells fit
        {24, false, 0, 2048, 512, 512, 441},    // automatic: 85 % of 640 x 480 and at least 10 cells
        {24, true, 3000, 2048, 1024, 2048, 2024},  // edge fonts: half the width; capped at 2,024
        {4096, false, 0, 2048, 2048, 2048, 0},  // a cell larger than any texture: no slot
        {100, false, 10, 64, 64, 64, 0},        // the largest texture is too small for a cell
    };
    for (const Case& k : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(Font_ComputeTextureCacheSize(k.c, k.edge, k.count, 640, 480, k.largest, &w, &h), k.n) << k.c;
        EXPECT_EQ(w, k.w) << k.c;
        EXPECT_EQ(h, k.h) << k.c;
    }
}

TEST_F(FontTest, CapacityPlusOneEvictsTheFirstGlyph) {
    Start();
    SetFontCacheCharCount(20);
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    ASSERT_EQ(r->Capacity, 20);
    GlyphCacheEntry* first = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Slot, 0);
    EXPECT_EQ(Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1), first);  // a hit renders nothing
    EXPECT_EQ(r->NextSlot, 1);
    for (int i = 1; i <= 20; ++i) ASSERT_NE(Font_LookupGlyph(r, 'A' + i, 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(r->CodeTable['A'].Cached, 0);
    EXPECT_EQ(r->CodeTable['A'].Entry, nullptr);
    EXPECT_EQ(r->Slots[0].Code, static_cast<std::uint32_t>('A' + 20));
    GlyphCacheEntry* again = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Slot, 1);
    EXPECT_EQ(r->CodeTable['B'].Cached, 0);  // 'B' lived in slot 1
}

TEST_F(FontTest, ClearingEmptiesTheWholeCodeTable) {
    Start();
    SetFontCacheCharCount(20);
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    auto empty = [&] {
        for (int code = 0; code < FontCodeTableSize; ++code)
            if (r->CodeTable[code].Cached != 0 || r->CodeTable[code].Entry != nullptr) return code;
        return -1;
    };
    // Codes across many parts of the table, the first and last codes, one evicted by the round and one looked
    // up twice; a string batch and an extended glyph besides.
    const std::uint32_t codes[] = {1, 'A', 'B', 0xFF, 0x100, 0x3042, 0x4E00, 0x9FFF, 0xE000, 0xFFFC, 0xFFFF};
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t code : codes) Font_LookupGlyph(r, code, 0, nullptr, nullptr, nullptr, 1);
        for (int i = 0; i < 12; ++i) Font_LookupGlyph(r, 0x7000 + 0x111 * i, 0, nullptr, nullptr, nullptr, 1);
        ASSERT_EQ(Font_CacheStringGlyphs(r, u"xyzア", -1, nullptr, nullptr, nullptr), 0);
        ASSERT_NE(Font_LookupGlyph(r, 0x10000, 0, nullptr, nullptr, nullptr, 1), nullptr);
        EXPECT_NE(empty(), -1);
        Font_ClearGlyphCache(r);
        EXPECT_EQ(empty(), -1) << "round " << round;
        EXPECT_EQ(r->ExtendedCount, 0);
        EXPECT_EQ(r->NextSlot, 0);
        // After the clear every glyph renders again into the slots from the first on.
        GlyphCacheEntry* e = Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Slot, 0);
        EXPECT_EQ(r->CodeTable['A'].Entry, e);
    }
}

TEST_F(FontTest, GlyphlessCharactersLeaveTheSlot) {
    Start();
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    ASSERT_NE(Font_LookupGlyph(r, 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(Font_LookupGlyph(r, 0xFFFD, 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(r->NextSlot, 1);
    FontHandleRecord* out = nullptr;
    int sx = 5, sy = 5;
    Font_LookupGlyph(r, 'A', 0, &out, &sx, &sy, 1);
    EXPECT_EQ(out, r);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
}

TEST_F(FontTest, TheExtendedListHoldsAtMost1024Glyphs) {
    Start();
    SetFontCacheCharCount(2024);
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    ASSERT_EQ(r->Capacity, 2024);
    GlyphCacheEntry* first = Font_LookupGlyph(r, 0x10000, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->BackLink, nullptr);
    for (int i = 1; i < 1024; ++i) ASSERT_NE(Font_LookupGlyph(r, 0x10000 + i, 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(r->ExtendedCount, 1024);
    EXPECT_EQ(first->Valid, 1);
    ASSERT_NE(Font_LookupGlyph(r, 0x10000 + 1024, 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(first->Valid, 0);
    EXPECT_EQ(r->ExtendedCount, 1024);
    EXPECT_EQ(r->Extended[0]->Code, 0x10001u);
    EXPECT_EQ(r->Extended[1023]->Code, 0x10400u);
    // found again by its own render, in the next slot
    GlyphCacheEntry* again = Font_LookupGlyph(r, 0x10000, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Slot, 1025);
}

TEST_F(FontTest, StringBatches) {
    Start();
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    std::uint32_t codes[8] = {}, selectors[8] = {};
    int count = 0;
    const int batches = FontTestSupport::g_batches;
    ASSERT_EQ(Font_CacheStringGlyphs(r, u"a\U000E0100ab\U0001F600", -1, codes, selectors, &count), 0);
    EXPECT_EQ(FontTestSupport::g_batches - batches, 1);  // one platform batch for the string
    ASSERT_EQ(count, 4);
    EXPECT_EQ(codes[0], 'a');
    EXPECT_EQ(selectors[0], 0xE0100u);
    EXPECT_EQ(codes[1], 'a');
    EXPECT_EQ(selectors[1], 0u);
    EXPECT_EQ(codes[3], 0x1F600u);
    EXPECT_EQ(r->CodeTable['a'].Cached, 1);
    EXPECT_EQ(r->CodeTable['b'].Cached, 1);
    EXPECT_EQ(r->ExtendedCount, 2);  // 'a' with its selector, and U+1F600
    EXPECT_EQ(r->NextSlot, 4);
    // cached characters are not rendered again
    ASSERT_EQ(Font_CacheStringGlyphs(r, u"ab", -1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(r->NextSlot, 4);
    // the length bounds the walk; a high surrogate cut by it is not read as a pair
    const char16_t cut[] = {u'c', 0xD83D, 0xDE01, 0};
    ASSERT_EQ(Font_CacheStringGlyphs(r, cut, 2, codes, selectors, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(r->NextSlot, 5);
}

TEST_F(FontTest, LongStringsUseAnAllocatedBlock) {
    Start();
    SetFontCacheCharCount(30);
    const int h = Make(0);
    FontHandleRecord* r = Rec(h);
    std::u16string text;
    for (int i = 0; i < 2000; ++i) text += static_cast<char16_t>(0x4E00 + i % 50);
    std::vector<std::uint32_t> codes(2000);
    int count = 0;
    ASSERT_EQ(Font_CacheStringGlyphs(r, text.c_str(), -1, codes.data(), nullptr, &count), 0);
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(codes[1999], 0x4E00u + 1999 % 50);
    // only as many characters as the capacity are rendered
    int cached = 0;
    for (int i = 0; i < 50; ++i) cached += r->CodeTable[0x4E00 + i].Cached;
    EXPECT_EQ(cached, 30);
}

TEST_F(FontTest, ReadWideCharCode) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int format;
        std::uint32_t code;
        int size;
    };
    const Case cases[] = {
        {{0x41, 0x00}, 1200, 0x41, 2},
        {{0x00, 0x41}, 1201, 0x41, 2},
        {{0x00, 0x00}, 1200, 0, 2},
        {{0x3D, 0xD8, 0x00, 0xDE}, 1200, 0x1F600, 4},
        {{0xD8, 0x3D, 0xDE, 0x00}, 1201, 0x1F600, 4},
        {{0x00, 0xDC}, 1200, 0xDC00, 2},  // a lone low surrogate is its own value
    };
    for (const Case& k : cases) {
        int size = 0;
        EXPECT_EQ(Font_ReadWideCharCode(k.bytes.data(), k.format, &size), k.code);
        EXPECT_EQ(size, k.size);
    }
}

TEST_F(FontTest, TextureCellsGatherIntoOneDirtyRectangle) {
    Start();
    FontTestSupport::g_cell = 14;
    FontTestSupport::g_height = 14;
    const int h = Make(RU_ZEZEVODA_ANTIALIASING);
    FontHandleRecord* r = Rec(h);
    FontTestSupport::PutInTextureMode(r, 32);
    const int c = r->Metrics.CellSize;
    ASSERT_EQ(c, 16);
    const std::uint8_t ink[4] = {64, 64, 64, 64};
    Font_StoreGlyphInCache(r, &r->Slots[0], 'a', 0, 0, 7, ink, 2, 2, 2, 0, 0, 3, 1);
    Font_StoreGlyphInCache(r, &r->Slots[5], 'b', 0, 0, 7, ink, 2, 2, 2, 0, 0, 3, 1);
    EXPECT_EQ(r->Dirty, 1);
    const GlyphCacheEntry& s5 = r->Slots[5];
    EXPECT_EQ(r->DirtyLeft, 0);
    EXPECT_EQ(r->DirtyTop, 0);
    EXPECT_EQ(r->DirtyRight, s5.Column * c + c);
    EXPECT_EQ(r->DirtyBottom, std::max(s5.Row, 0) * c + c);
    Font_ApplyCacheUpdateRect(r);  // no texture graph here: the rectangle is just taken
    EXPECT_EQ(r->Dirty, 0);
    Font_StoreGlyphInCache(r, &r->Slots[1], 'c', 0, 0, 7, ink, 2, 2, 2, 0, 0, 3, 0);
    EXPECT_EQ(r->Dirty, 0);  // without the update flag nothing is gathered
}

}  // namespace
