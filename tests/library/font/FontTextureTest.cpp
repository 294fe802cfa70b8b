// Texture glyph caches on a fake hardware back end: creation, uploads of the dirty rectangle, and the fall-back
// to the memory cache.
#include "tests/library/font/FontTestSupport.h"

#include <vector>

namespace {

using namespace RaZod;
using FontTestSupport::FontTest;

// Checks glyph caching in textures on a fake hardware back end. StartHardware fills back-end slot
// 2 with stubs; StartFake reports hardware with a power-of-two texture limit of g_maxTexture, and
// Upload records each rectangle it is handed in g_uploads, so a test sees exactly what would be
// sent. One test caches three glyphs for an antialiased and an edge type and checks the uploads;
// the other shows a cell wider than the texture limit ends up in the memory cache.
std::vector<Win32::RECT> g_uploads;
// Read by StartFake while StartGraphicsSystem runs, so StartHardware must set it before starting.
int g_maxTexture = 2048;

int StartFake() {
    GraphicsSystemState& g = GraphicsSys;
    g.HardwareFlag = 1;
    g.MaxTextureWidth = g.MaxTextureHeight = g.MaxTextureSize = g_maxTexture;
    g.PowerOfTwoRequired = 1;
    return 0;
}
int Yes() { return 1; }
int Zero() { return 0; }
int Textures(GraphImage*, int) { return 0; }
int Release(GraphImage*) { return 0; }
// A call without a rectangle is not recorded, so g_uploads counts only rectangle uploads.
int Upload(GraphImage*, const Win32::RECT* rect, int, int, const BASEIMAGE*, const BASEIMAGE*, int) {
    if (rect != nullptr) g_uploads.push_back(*rect);
    return 0;
}

class FontTextureTest : public FontTest {
protected:
    void StartHardware(int maxTexture = 2048) {
        g_uploads.clear();
        g_maxTexture = maxTexture;
        FontTestSupport::InstallFakePlatform();
        GraphicsBackEnd& b = GraphicsBackEnds[2];
        b.StartUp = StartFake;
        b.FinishStartUp = Zero;
        b.IsDeviceCreated = Yes;
        b.CreateGraphTextures = Textures;
        b.ReleaseGraphTextures = Release;
        b.TransferImageToTextures = Upload;
        b.TextureBlockSize = 24;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        // StartFake is the only code here that sets HardwareFlag, so this proves the fake back end
        // was the one started.
        ASSERT_EQ(GraphicsSys.HardwareFlag, 1);
    }
};

TEST_F(FontTextureTest, GlyphsGoToTheTextureInOneUploadPerBatch) {
    StartHardware();
    for (int type : {RU_ZEZEVODA_ANTIALIASING, RU_ZEZEVODA_EDGE}) {
        SCOPED_TRACE(type);
        g_uploads.clear();
        const int h = Make(type, 1);
        ASSERT_GE(h, 0);
        FontHandleRecord* r = Rec(h);
        EXPECT_EQ(IsFontCachedInTexture(h), 1);
        ASSERT_GE(r->TextureGraph, 0);
        // As these checks expect, bit 0 of the type asks for an edge half and bit 1 for a 32-bit
        // texture.
        EXPECT_EQ(r->EdgeHalfGraph >= 0, (type & 1) != 0);
        EXPECT_EQ(r->TextureColorDepth, type & 2 ? 32 : 16);
        EXPECT_GT(r->TextureWidth, 0);
        EXPECT_EQ(r->CacheImage.width, (type & 1 ? 2 : 1) * r->CellWidth);
        int count = 0;
        ASSERT_EQ(Font_CacheStringGlyphs(r, u"abc", -1, nullptr, nullptr, &count), 0);
        EXPECT_EQ(count, 3);
        const int c = r->Metrics.CellSize;
        ASSERT_EQ(g_uploads.size(), type & 1 ? 2u : 1u);  // the edge half is uploaded beside the bodies
        EXPECT_EQ(g_uploads[0].left, 0);
        EXPECT_EQ(g_uploads[0].top, 0);
        // Cells fill a column first: three glyphs of cell size c span rows 0 to 3c of column 0.
        EXPECT_EQ(g_uploads[0].bottom, 3 * c);  // three cells down the first column
        EXPECT_EQ(g_uploads[0].right, c);
        if (type & 1) {
            EXPECT_EQ(g_uploads[1].left, r->CellWidth);
        }
        EXPECT_EQ(r->Dirty, 0);
        // a lost texture is made again, empty, at the next use
        r->DrawResourceLost = 1;
        // With DrawResourceLost set, the texture is made again and the cache emptied, so 'a' is no
        // longer cached.
        EXPECT_EQ(Font_CreateCacheTexture(r, 0), 0);
        EXPECT_EQ(r->CodeTable['a'].Cached, 0);
        EXPECT_GE(r->TextureGraph, 0);
    }
}

TEST_F(FontTextureTest, ACellLargerThanAnyTextureTakesTheMemoryCache) {
    StartHardware(256);
    // A 300-pixel cell cannot fit the 256-pixel limit set just above.
    FontTestSupport::g_cell = 300;
    FontTestSupport::g_height = 20;
    const int h = Make(RU_ZEZEVODA_NORMAL);
    ASSERT_GE(h, 0);
    EXPECT_EQ(IsFontCachedInTexture(h), 0);
    FontHandleRecord* r = Rec(h);
    EXPECT_EQ(r->Capacity, 20);
    EXPECT_NE(Font_LookupGlyph(r, 'a', 0, nullptr, nullptr, nullptr, 1), nullptr);
    // and one that fits takes a texture
    FontTestSupport::g_cell = 21;
    // Only the cell size changed, so the texture limit is what decided the earlier fall-back.
    const int small = Make(RU_ZEZEVODA_NORMAL);
    EXPECT_EQ(IsFontCachedInTexture(small), 1);
}

}  // namespace
