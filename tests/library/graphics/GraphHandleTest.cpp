// Tests of graph handles: texture sizes and formats, set-up on both paths, draw information, derived graphs,
// deletion with the keep-test and lost flags, and the queries.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

using namespace RaZod;
using namespace GraphicsTestSupport;

namespace {

// Helpers for starting the graphics system on one path and for creating graph handles. An ASSERT
// failure inside a helper returns only from that helper, not from the calling test.
class GraphHandles : public GraphicsTest {
protected:
    // Setting g_d3d11Starts makes the Direct3D 11 stub succeed. Start-up must then report hardware
    // rendering, or the helper stops.
    void StartHardware() {
        g_d3d11Starts = true;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 1);
    }
    // The depth chosen here decides the software format codes checked later: 32 gives
    // GraphFormat_Soft32Alpha for a graph with alpha, and 16 gives GraphFormat_Soft16.
    void StartSoftware(int depth) {
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = depth;
        ASSERT_EQ(StartGraphicsSystem(), 0);
    }
    // Builds default create params with the given alpha choice, adds an empty graph handle and
    // sets it up at the given size. It returns -1 if either step fails, so callers can ASSERT_GE
    // on the result; a handle whose setup failed stays registered.
    int MakeGraph(int width, int height, int alpha = 0) {
        GraphCreateParams p;
        InitGraphCreateParamsDefault(&p, 0, 0, alpha);
        const int handle = Handle_Add(HandleType_Graph, 0, -1);
        if (handle < 0 || SetupGraphHandle(&p, handle, width, height, alpha, 0, 0, 0, -1, 0) < 0) return -1;
        return handle;
    }
};

// One row for ListTextureTileSizes: the extent to cover, the device caps (maximum texture size and
// power-of-two requirement), the four option arguments and the expected tile sizes in order.
struct SizeCase {
    int extent, maxSize, powerOfTwo, allowOne, forceSplit, largest, blocks;
    std::vector<int> sizes;
};

TEST_F(GraphHandles, ListTextureTileSizes) {
    // The screen width matters for the 768 row with allowOne 0. Because 768 is wider than 640, it
    // comes back as 512 and 256.
    GraphicsSys.ScreenWidth = 640;
    // Worked rows: with power-of-two sizes, 300 becomes 512 and 200 becomes 256, while without
    // them the extent is kept. Against a 2048 maximum, 5000 gives 2048, 2048 and a 1024 for the
    // remaining 904. Against a 256 maximum, 600 gives 256, 256, then 64, 16 and 8 for the last 88
    // pixels. With blocks set, 301 becomes 304 and 3 becomes 4. With a largest size of 128, 192
    // gives 128 and 64.
    const SizeCase cases[] = {
        {300, 2048, 1, 1, 0, 0, 0, {512}},
        {200, 2048, 1, 1, 0, 0, 0, {256}},
        {300, 2048, 0, 1, 0, 0, 0, {300}},
        {200, 2048, 0, 1, 0, 0, 0, {200}},
        {5000, 2048, 1, 1, 0, 0, 0, {2048, 2048, 1024}},
        {5000, 2048, 0, 1, 0, 0, 0, {2048, 2048, 1024}},
        {301, 2048, 0, 1, 0, 0, 1, {304}},
        {3, 2048, 1, 1, 0, 0, 1, {4}},
        {1, 2048, 1, 1, 0, 0, 0, {1}},
        {2048, 2048, 1, 1, 0, 0, 0, {2048}},
        {768, 2048, 1, 0, 0, 0, 0, {512, 256}},  // wider than the screen, one texture not allowed
        {1000, 256, 1, 1, 0, 0, 0, {256, 256, 256, 256}},
        {600, 256, 1, 1, 0, 0, 0, {256, 256, 64, 16, 8}},
        {192, 2048, 1, 0, 0, 128, 0, {128, 64}},  // a largest size given: split
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "extent " << c.extent << " max " << c.maxSize << " pow2 " << c.powerOfTwo);
        // Caps are set again for every row, so no row depends on the device limits left by the one
        // before.
        SetCaps(c.maxSize, c.powerOfTwo, 0);
        // Sixteen slots hold the longest expected list, which has five entries. Slots past the
        // returned count are cut off by the resize before comparing.
        std::vector<int> out(16, -1);
        const int n = ListTextureTileSizes(c.extent, out.data(), c.allowOne, c.forceSplit, c.largest, c.blocks);
        // A null output buffer must return the same count, which is the size-only query a caller
        // can make before allocating.
        EXPECT_EQ(n, ListTextureTileSizes(c.extent, nullptr, c.allowOne, c.forceSplit, c.largest, c.blocks));
        out.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(out, c.sizes);
    }
}

// A descriptor's fields and the code ComputeTextureFormatCode must return for them.
struct FormatCase {
    const char* name;
    int compression, channels, bits, isFloat, depth, alpha, alphaTest, drawTarget;
    int code;
};

TEST_F(GraphHandles, FormatCodes) {
    // The rows show how the fields combine. A compression kind wins over depth and alpha: dxt1
    // with alpha at 32 bits is 12, not 9. A zero channel bit count falls back to the colour depth,
    // so 1 channel at depth 8 gives 27, the same as 8 channel bits. Depths 4 and 8 with no
    // channels give the palette codes 0, 2 and 5. Setting drawTarget moves plain 32-bit from 7 to
    // 36.
    const FormatCase cases[] = {
        {"dxt1", 1, 0, 0, 0, 32, 1, 0, 0, 12},
        {"bc7", 7, 0, 0, 0, 32, 0, 0, 0, 18},
        {"1ch 8", 0, 1, 8, 0, 32, 0, 0, 0, 27},
        {"1ch 16", 0, 1, 16, 0, 32, 0, 0, 0, 28},
        {"1ch f16", 0, 1, 16, 1, 32, 0, 0, 0, 29},
        {"1ch f32", 0, 1, 32, 1, 32, 0, 0, 0, 30},
        {"1ch target f32", 0, 1, 32, 1, 32, 0, 0, 1, 44},
        {"1ch by depth 8", 0, 1, 0, 0, 8, 0, 0, 0, 27},
        {"2ch by depth 32", 0, 2, 0, 0, 32, 0, 0, 0, 32},
        {"2ch float by depth 32", 0, 2, 0, 1, 32, 0, 0, 0, 33},
        {"2ch target 8", 0, 2, 8, 0, 32, 0, 0, 1, 45},
        {"pal4", 0, 0, 0, 0, 4, 0, 0, 0, 0},
        {"pal4 alpha", 0, 0, 0, 0, 4, 1, 0, 0, 2},
        {"pal8 alpha-test", 0, 0, 0, 0, 8, 0, 1, 0, 5},
        {"target float 16", 0, 4, 16, 1, 64, 0, 0, 1, 39},
        {"target float by depth 128", 0, 4, 0, 1, 128, 0, 0, 1, 40},
        {"target 16-bit channels", 0, 4, 16, 0, 64, 0, 0, 1, 38},
        {"target alpha", 0, 0, 0, 0, 32, 1, 0, 1, 37},
        {"target 16", 0, 0, 0, 0, 16, 0, 0, 1, 35},
        {"target 32", 0, 0, 0, 0, 32, 0, 0, 1, 36},
        {"float 32", 0, 4, 32, 1, 128, 0, 0, 0, 26},
        {"16-bit channels", 0, 4, 16, 0, 64, 0, 0, 0, 24},
        {"16", 0, 0, 0, 0, 16, 0, 0, 0, 6},
        {"16 alpha", 0, 0, 0, 0, 16, 1, 0, 0, 8},
        {"16 alpha-test", 0, 0, 0, 0, 16, 0, 1, 0, 10},
        {"32", 0, 0, 0, 0, 32, 0, 0, 0, 7},
        {"32 alpha", 0, 0, 0, 0, 32, 1, 0, 0, 9},
        {"32 alpha-test", 0, 0, 0, 0, 32, 0, 1, 0, 11},
    };
    for (const FormatCase& c : cases) {
        // Value-initialised, so fields a row does not set, such as MipLevels or Hardware, cannot
        // change the code.
        GraphFormatDescriptor d{};
        d.CompressionKind = static_cast<std::uint8_t>(c.compression);
        d.ChannelCount = static_cast<std::uint8_t>(c.channels);
        d.ChannelBits = static_cast<std::uint8_t>(c.bits);
        d.Float = static_cast<std::uint8_t>(c.isFloat);
        d.ColorDepth = static_cast<std::uint8_t>(c.depth);
        d.Alpha = static_cast<std::uint8_t>(c.alpha);
        d.AlphaTest = static_cast<std::uint8_t>(c.alphaTest);
        d.DrawTarget = static_cast<std::uint8_t>(c.drawTarget);
        EXPECT_EQ(ComputeTextureFormatCode(&d), c.code) << c.name;
    }
    // Lookup by code: 9 (32 with alpha) has its alpha in the top byte, 12 (dxt1) is 4 bits per
    // pixel, and 49 lies past the table and gives null.
    EXPECT_EQ(FindTextureColorFormat(9)->alphaMask, 0xFF000000u);
    EXPECT_EQ(FindTextureColorFormat(12)->bitsPerPixel, 4);
    EXPECT_EQ(FindTextureColorFormat(30)->channelBits, 32);
    EXPECT_EQ(FindTextureColorFormat(49), nullptr);
    // LookupTextureColorFormat returns pointers into the same table, so the entries are compared
    // by address.
    EXPECT_EQ(LookupTextureColorFormat(1, 0, 0, 0), FindTextureColorFormat(8));
    EXPECT_EQ(LookupTextureColorFormat(0, 0, 1, 1), FindTextureColorFormat(36));
}

// DeriveGraphTextureFormat fills a descriptor from the create params, the size and the source
// arguments. It also reads HardwareFlag and ColorBitDepth from GraphicsSys, so both are set first.
TEST_F(GraphHandles, DerivedDescriptors) {
    GraphCreateParams p;
    InitGraphCreateParamsDefault(&p, 0, 0, 0);
    GraphicsSys.HardwareFlag = 1;
    GraphicsSys.ColorBitDepth = 16;
    GraphFormatDescriptor d;
    // With MipLevels -1, the level count comes from the size. The next call, with 2 as its last
    // argument, gets 2 levels instead.
    p.MipLevels = -1;
    DeriveGraphTextureFormat(&d, &p, 5, 3, 0, 0, 0, 0, -1);
    EXPECT_EQ(d.MipLevels, 3);  // 5x3, 2x1, 1x1
    EXPECT_EQ(d.ColorDepth, 16);
    DeriveGraphTextureFormat(&d, &p, 5, 3, 1, 0, 0, 0, 2);
    EXPECT_EQ(d.MipLevels, 2);
    EXPECT_EQ(d.ColorDepth, 32);  // a source with alpha
    p.MipLevels = 1;
    // A 4-bit source gives a 4-bit descriptor whose code is the first palette code, 0.
    DeriveGraphTextureFormat(&d, &p, 8, 8, 0, 1, 4, 0, -1);
    EXPECT_EQ(d.ColorDepth, 4);
    EXPECT_EQ(ComputeTextureFormatCode(&d), 0);
    // BlendGraph forces code 9 (32 with alpha), even though the screen depth is 16 and the source
    // has no alpha.
    p.BlendGraph = 1;
    DeriveGraphTextureFormat(&d, &p, 8, 8, 0, 0, 0, 0, -1);
    EXPECT_EQ(ComputeTextureFormatCode(&d), 9);
    // With hardware off, the descriptor describes a software image: Hardware is 0, there are no
    // mip levels, DrawTarget and Reserved4 are set, and the source's alpha is kept.
    GraphicsSys.HardwareFlag = 0;
    p.BlendGraph = 0;
    DeriveGraphTextureFormat(&d, &p, 8, 8, 1, 0, 0, 0, -1);
    EXPECT_EQ(d.Hardware, 0);
    EXPECT_EQ(d.Reserved4, 1);
    EXPECT_EQ(d.DrawTarget, 1);
    EXPECT_EQ(d.Alpha, 1);
    EXPECT_EQ(d.MipLevels, 0);
}

// Each level halves the size: 300x200 at level 2 is 75x50. For 5x3 at level 3, the halving reaches
// 1x1 and stays there instead of dropping to zero.
TEST_F(GraphHandles, MipLevelSize) {
    int w = 0, h = 0;
    ComputeMipLevelSize(5, 3, 3, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    ComputeMipLevelSize(300, 200, 2, &w, &h);
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 50);
}

// Against a 256 power-of-two maximum, the 1000 columns split as 256, 256, 256, 256 and the 600
// rows as 256, 256, 64, 16, 8. That gives 4 x 5 = 20 tiles; the last column starts at 768 and the
// last row at 256+256+64+16 = 592.
TEST_F(GraphHandles, HardwareGraphOverManyTilesEnlargesItsRecord) {
    StartHardware();
    SetCaps(256, 1, 0);
    const int handle = MakeGraph(1000, 600);
    ASSERT_GE(handle, 0);
    GraphRecord* r = GetGraphRecord(handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g_texturesMade, 1);
    EXPECT_EQ(r->Image->TileCount, 20);  // 4 across, 5 down
    EXPECT_EQ(r->Image->FormatCode, 6);  // the screen depth, 16 by default
    ASSERT_EQ(r->Draw.Hard.Count, 20);
    // The draw entries are reached through GraphDrawEntries past the record itself, so the record
    // size grows with the tile count.
    EXPECT_GT(r->Header.RecordSize, static_cast<int>(sizeof(GraphRecord) + 15 * sizeof(GraphDrawEntry)));
    const GraphDrawEntry& last = GraphDrawEntries(r)[19];
    EXPECT_EQ(last.DestX, 768);
    EXPECT_EQ(last.DestY, 592);
    EXPECT_EQ(last.Width, 232);  // the last column holds 232 of its 256 pixels
    EXPECT_EQ(last.Height, 8);
    // U is the used width over the texture width, 232/256. V is 1 because the last row's 8 pixels
    // fill an 8-pixel texture.
    EXPECT_FLOAT_EQ(last.Corners[3].U, 232.0f / 256.0f);
    EXPECT_FLOAT_EQ(last.Corners[3].V, 1.0f);
    EXPECT_EQ(last.Tile, &r->Image->Tiles[19]);
    EXPECT_EQ(GraphDrawEntries(r)[0].AboveDiagonal[0], 1);  // top-left of the graph
    EXPECT_EQ(last.AboveDiagonal[3], 0);                    // bottom-right
    int tw = 0, th = 0;
    EXPECT_EQ(GetGraphTextureDimensions(handle, &tw, &th), 0);
    EXPECT_EQ(tw, 256);
    EXPECT_EQ(th, 256);
    // One release matches the one texture the stub counted as made.
    EXPECT_EQ(ReleaseGraphHandle(handle), 0);
    EXPECT_EQ(g_texturesReleased, 1);
}

// The third caps argument here asks for square textures. The 300x200 graph first rounds to 512x256
// and is then cut into two 256 squares; the second starts at x 256 and uses 300-256 = 44 columns.
TEST_F(GraphHandles, SquareTexturesAndDrawTargets) {
    StartHardware();
    SetCaps(2048, 1, 1);
    const int handle = MakeGraph(300, 200);
    ASSERT_GE(handle, 0);
    GraphImage* image = GetGraphRecord(handle)->Image;
    ASSERT_EQ(image->TileCount, 2);  // 512 x 256 cut into two squares
    EXPECT_EQ(image->Tiles[0].TextureWidth, 256);
    EXPECT_EQ(image->Tiles[1].X, 256);
    EXPECT_EQ(image->Tiles[1].UsedWidth, 44);
    EXPECT_EQ(GetGraphRecord(handle)->Draw.Hard.Count, 2);

    // Under a 256 maximum, setting up this 300x100 draw target fails with -1, and the handle is
    // left with no image.
    SetCaps(256, 1, 0);
    GraphCreateParams p;
    InitGraphCreateParamsForTarget(&p, 32, 0, 0);
    const int target = Handle_Add(HandleType_Graph, 0, -1);
    EXPECT_EQ(SetupGraphHandle(&p, target, 300, 100, 0, 0, 0, 0, -1, 0), -1);
    EXPECT_EQ(GetGraphRecord(target)->Image, nullptr);
}

// A derived graph shares its source's image through RefCount, so releasing the source must not
// free pixels the derived graph still uses.
TEST_F(GraphHandles, SoftwareGraphAndDerivedGraphKeepTheImage) {
    StartSoftware(32);
    // The allocation count taken here is compared after both releases, so any block left over by
    // either handle shows up.
    const int before = Memory_GetAllocCount();
    const int first = MakeGraph(16, 8, 1);
    ASSERT_GE(first, 0);
    GraphRecord* a = GetGraphRecord(first);
    EXPECT_EQ(a->Image->FormatCode, GraphFormat_Soft32Alpha);
    EXPECT_EQ(a->Image->MemImg.base->hasAlpha, 1);
    EXPECT_EQ(a->Draw.SoftImage.width, 16);

    const int second = Handle_Add(HandleType_Graph, 0, -1);
    GraphRecord* b = GetGraphRecord(second);
    // Sharing is set up by hand, which is what a derived graph needs before BuildTextureDrawInfo:
    // point at the same image and add one reference.
    b->Image = a->Image;
    ++b->Image->RefCount;
    b->UseX = 4;
    b->UseY = 2;
    b->Width = 8;
    b->Height = 4;
    ASSERT_EQ(BuildTextureDrawInfo(second, 0, 0), 0);
    // At 32 bits, UseX 4 and UseY 2 give an offset of 4 pixels x 4 bytes plus 2 rows of the
    // image's pitch.
    EXPECT_EQ(b->Draw.SoftImage.pixels, a->Image->MemImg.pixels + 4 * 4 + 2 * a->Image->MemImg.base->pitch);

    EXPECT_EQ(ReleaseGraphHandle(first), 0);
    b = GetGraphRecord(second);
    ASSERT_NE(b->Image, nullptr);
    EXPECT_EQ(b->Image->RefCount, 1);
    // Writes the derived graph's first row, 8 pixels of 4 bytes, after the source was released, so
    // the shared pixels must still be owned.
    std::memset(b->Draw.SoftImage.pixels, 0x7F, 8 * 4);
    EXPECT_EQ(ReleaseGraphHandle(second), 0);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

TEST_F(GraphHandles, SoftwareFormatCodesAndTransparentValue) {
    StartSoftware(16);
    EXPECT_EQ(SetTransparentColorRGB(0x1FF, 0, 0x1FF), 0);  // the low 8 bits of each
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(GetTransparentColor(&r, &g, &b), 0);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(b, 0xFF);
    GraphCreateParams p;
    InitGraphCreateParams(&p);
    const int handle = Handle_Add(HandleType_Graph, 0, -1);
    ASSERT_EQ(SetupGraphHandle(&p, handle, 4, 4, 0, 0, 0, 0, -1, 0), 0);
    const GraphImage* image = GetGraphRecord(handle)->Image;
    EXPECT_EQ(image->FormatCode, GraphFormat_Soft16);
    // Magenta (0xFF, 0, 0xFF) packed as 5-6-5 is 0xF800 | 0x001F = 0xF81F.
    EXPECT_EQ(image->MemImg.base->transColor, 0xF81Fu);

    // At 8-bit depth, setting still returns 0 but stores 0xFF00FF rather than 1, 2, 3, and reading
    // the colour back fails with -1.
    GraphicsSys.ColorBitDepth = 8;
    EXPECT_EQ(SetTransparentColorRGB(1, 2, 3), 0);
    EXPECT_EQ(GraphicsSys.CreateTransColor, 0xFF00FF);
    EXPECT_EQ(GetTransparentColor(&r, &g, &b), -1);
}

// Both Protected and FontProtected keep a graph through DeleteAllGraphsAndShadowMaps, and each
// deletion writes 1 through the graph's lost-notify pointer.
TEST_F(GraphHandles, DeleteAllKeepsProtectedGraphsAndShutdownDeletesThem) {
    StartSoftware(32);
    const int plain = MakeGraph(4, 4);
    const int kept = MakeGraph(4, 4);
    const int font = MakeGraph(4, 4);
    GetGraphRecord(kept)->Protected = 1;
    GetGraphRecord(font)->FontProtected = 1;
    // The -5 sentinel shows that registering a notify pointer writes 0 into it at once.
    int lost[3] = {-5, -5, -5};
    const int handles[3] = {plain, kept, font};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(SetGraphLostNotify(handles[i], &lost[i]), 0);
    EXPECT_EQ(lost[0], 0);

    EXPECT_EQ(DeleteAllGraphsAndShadowMaps(), 0);
    EXPECT_EQ(IsValidGraphHandle(plain), 0);
    EXPECT_EQ(IsValidGraphHandle(kept), 1);
    EXPECT_EQ(IsValidGraphHandle(font), 1);
    EXPECT_EQ(lost[0], 1);
    EXPECT_EQ(lost[1], 0);

    // While ShuttingDownFlag is set, FontProtected no longer keeps a graph but Protected still
    // does. The flag is cleared again so the real shutdown below runs from a normal state.
    GraphicsSys.ShuttingDownFlag = 1;
    EXPECT_EQ(IsGraphKeptOnDeleteAll(&GetGraphRecord(font)->Header), 0);
    EXPECT_EQ(IsGraphKeptOnDeleteAll(&GetGraphRecord(kept)->Header), 1);
    GraphicsSys.ShuttingDownFlag = 0;

    // Shutdown deletes the two remaining graphs, including the Protected one, and writes both of
    // their lost flags.
    EXPECT_EQ(ShutDownGraphicsSystem(), 0);
    EXPECT_EQ(lost[1], 1);
    EXPECT_EQ(lost[2], 1);
}

TEST_F(GraphHandles, CreationSettings) {
    EXPECT_EQ(GetNewGraphsDeletedWithAll(), 1);
    SetNewGraphsDeletedWithAll(0);
    EXPECT_EQ(GetNewGraphsDeletedWithAll(), 0);
    SetGraphCreateOption24(0);
    SetGraphCreateOption25(nullptr);
    GraphCreateParams p;
    InitGraphCreateParams(&p);
    // After deletion with all is turned off, new create params come out FontProtected.
    EXPECT_EQ(p.FontProtected, 1);
    EXPECT_EQ(p.NoSeparateAlpha, 1);
    EXPECT_EQ(p.NoPaletteGraphs, 1);
    EXPECT_EQ(p.Option9, 1);
    EXPECT_EQ(p.DrawTargetDepthBuffer, 1);
    SetTransferTransColorOption(nullptr);
    GraphLoadParams load;
    InitGraphLoadParams(&load);
    EXPECT_EQ(load.TransferTransColor, 1);
    EXPECT_EQ(load.Create.FontProtected, 1);
}

// Collects debug output passed to the hook; the mutex guards the appends if the hook is called
// from more than one thread.
std::mutex g_logLock;
std::u16string g_log;
void CatchLog(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}

TEST_F(GraphHandles, QueriesAndDump) {
    StartSoftware(32);
    int w = 0, h = 0;
    // The special handles -2 and -4 report the 640x480 screen, and -4 accepts a null width
    // pointer. Handle -3 and a handle never issued both fail with -1.
    EXPECT_EQ(GetGraphDimensions(-2, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(GetGraphDimensions(-4, nullptr, &h), 0);
    EXPECT_EQ(GetGraphDimensions(-3, &w, &h), -1);
    EXPECT_EQ(GetGraphDimensions(0x12345, &w, &h), -1);
    const int handle = MakeGraph(7, 5);
    EXPECT_EQ(GetGraphDimensions(handle, &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(CountGraphHandles(), 1);
    EXPECT_EQ(IsGraphMultiSampled(handle), 0);
    // Any nonzero value is stored as 1, so 5 becomes 1; an invalid handle gives -1.
    EXPECT_EQ(SetGraphDeviceLostDelete(handle, 5), 0);
    EXPECT_EQ(GetGraphRecord(handle)->DeviceLostDelete, 1);
    EXPECT_EQ(SetGraphDeviceLostDelete(-1, 1), -1);

    Win32::Stub_SetDebugOutputHook(CatchLog);
    DumpGraphHandle(&GetGraphRecord(handle)->Header);
    Win32::Stub_SetDebugOutputHook(nullptr);
    // The ASCII text is widened character by character, terminator included. find stops at that
    // terminator, so only the formatted line is searched for.
    char16_t expected[96];
    char text[96];
    std::snprintf(text, sizeof text, "Handle:0x%08x Size:7x5 UsePos:0,0 File:None", handle);
    for (int i = 0; i < 96; ++i) expected[i] = static_cast<char16_t>(text[i]);
    EXPECT_NE(g_log.find(expected), std::u16string::npos);

    // The graph flagged above is deleted, leaving no graph handles.
    EXPECT_EQ(DeleteGraphsFlaggedDeviceLostDelete(), 0);
    EXPECT_EQ(IsValidGraphHandle(handle), 0);
    EXPECT_EQ(CountGraphHandles(), 0);
}

}  // namespace
