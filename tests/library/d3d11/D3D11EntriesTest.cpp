// The Direct3D 11 back end's front-end entries on a started device: graph textures and their release, fills,
// pixel reads, locks through staging textures, copies into graphs, render-target slots, the depth choice, the
// block-format check and shader-handle objects; and its shut-down: after a failed start, twice in a row, the
// live-count dump, and the first draw after a new start.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Entries.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/library/d3d11/D3D11DrawFixture.h"
#include "tests/library/d3d11/D3D11LibraryFixture.h"
#include "tests/library/memory/LogCapture.h"

namespace {

using namespace D3D11DrawTesting;
using MemoryTestSupport::LogCapture;
using D3D11TestSupport::D3D11Library;

// True when text occurs anywhere in log; the tests use it to look for one message in the captured
// log output.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

constexpr int kCodeAlpha32 = 9;           // R8G8B8A8, not drawable
constexpr int kCodeDrawableAlpha32 = 37;  // R8G8B8A8, drawable

// A one-tile graph image whose textures the back end makes.
struct DeviceGraph {
    GraphImage Image{};
    GraphTile Tile{};
    D3D11GraphTileObjects Objects{};
    GraphRecord Record{};
};

// Runs the back end's entries on the started device of D3D11DrawDevice. Every graph made through
// MakeDeviceGraph stays owned by m_deviceGraphs until TearDown, including graphs whose creation
// failed.
class D3D11Entries : public D3D11DrawDevice {
protected:
    // Gives back every graph's textures, then drops any lock still open, and only then lets the
    // base class tear down. Graphs a test already released go through the release again here.
    void TearDown() override {
        for (auto& g : m_deviceGraphs) Graphics_D3D11_ReleaseGraphTextures(&g->Image);
        m_deviceGraphs.clear();
        // A test stopped by a failed assertion between a lock and its unlock would otherwise leave
        // the lock and its staging texture open into the base tear-down.
        Graphics_D3D11_UnlockDrawTarget();
        D3D11DrawDevice::TearDown();
    }

    // Fills in a one-tile, one-mip graph image with the hardware and alpha flags set and the
    // draw-target and depth flags from the arguments. It then asks the back end to make its
    // textures. The record points back at the image with the same size, because the fill, lock and
    // copy entries take the record. When result is given, it receives the create call's return: 0
    // on success, -1 on an unknown format code.
    DeviceGraph* MakeDeviceGraph(int width, int height, int code, bool drawable, bool depth = false,
                                 int* result = nullptr) {
        auto g = std::make_unique<DeviceGraph>();
        g->Image.FormatCode = code;
        g->Image.Format.Hardware = 1;
        g->Image.Format.Alpha = 1;
        g->Image.Format.DrawTarget = drawable ? 1 : 0;
        g->Image.DepthBuffer = depth ? 1 : 0;
        g->Image.DepthFormat = 1;
        g->Image.Width = width, g->Image.Height = height;
        g->Image.MipLevels = 1;
        g->Image.TileCount = 1;
        // The tile's object pointer aims at this graph's own Objects, so the textures and views
        // the back end makes land where the tests read them. The tile spans the whole image.
        g->Tile = GraphTile{&g->Objects, 0, 0, width, height, width, height};
        g->Image.Tiles = &g->Tile;
        g->Record.Image = &g->Image;
        g->Record.Width = width, g->Record.Height = height;
        const int made = Graphics_D3D11_CreateGraphTextures(&g->Image, 0);
        if (result != nullptr) *result = made;
        // Kept even when creation failed, so TearDown still passes the image to the release entry.
        m_deviceGraphs.push_back(std::move(g));
        return m_deviceGraphs.back().get();
    }

    // The pixels of the graph's texture, 0xAABBGGRR as R8G8B8A8 stores them.
    static std::vector<std::uint32_t> ReadGraph(DeviceGraph* g) {
        BASEIMAGE image{};
        // A null rectangle locks the whole graph through its record; ReadGraph needs the lock to
        // succeed.
        EXPECT_EQ(Graphics_D3D11_LockDrawTarget(nullptr, &image, 0, &g->Record, 0, 0, 1, 0), 0);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t p;
                // Rows are stepped by the lock's pitch, not by width * 4, because the pitch may be
                // wider than the rectangle (see the lock test). For example, pixel x 2, y 1 starts
                // at pitch + 8.
                std::memcpy(&p, static_cast<const std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
                pixels.push_back(p);
            }
        // Unlocked before returning, so the next lock or ReadGraph call starts with no lock held.
        Graphics_D3D11_UnlockDrawTarget();
        return pixels;
    }

    // The pointers are unique_ptr because each image, tile and record points into its own
    // DeviceGraph. Heap objects keep their addresses when the vector grows; elements stored by
    // value would move.
    std::vector<std::unique_ptr<DeviceGraph>> m_deviceGraphs;
};

TEST_F(D3D11Entries, GraphTexturesMakeTheirViewsAndGiveEveryObjectBack) {
    // A snapshot of the live-object counters; every check below works on differences from it, so
    // objects the fixture already holds do not matter.
    const D3D11LiveCounts before = D3D11ObjectCounts;
    // A non-drawable graph gets only a texture and a shader view: no render-target views and no
    // depth texture.
    DeviceGraph* plain = MakeDeviceGraph(16, 8, kCodeAlpha32, false);
    EXPECT_NE(plain->Objects.Texture, nullptr);
    EXPECT_NE(plain->Objects.ShaderView, nullptr);
    EXPECT_EQ(plain->Objects.RenderTargetViews, nullptr);
    EXPECT_EQ(plain->Objects.DepthTexture, nullptr);
    DeviceGraph* target = MakeDeviceGraph(16, 8, kCodeDrawableAlpha32, true, true);
    ASSERT_NE(target->Objects.RenderTargetViews, nullptr);
    EXPECT_NE(target->Objects.RenderTargetViews[0], nullptr);
    ASSERT_NE(target->Objects.DepthStencilViews, nullptr);
    EXPECT_NE(target->Objects.DepthStencilViews[0], nullptr);
    EXPECT_NE(target->Objects.DepthShaderView, nullptr) << "a 24-bit depth texture is readable";
    // The tally is plain texture 1 + target colour texture 1 + depth texture 1 = 3 textures.
    // Shader views are 1 + 1 + the depth shader view = 3. There is one render-target view and one
    // depth-stencil view.
    EXPECT_EQ(D3D11ObjectCounts.Texture2D - before.Texture2D, 3);
    EXPECT_EQ(D3D11ObjectCounts.ShaderResourceView - before.ShaderResourceView, 3);
    EXPECT_EQ(D3D11ObjectCounts.RenderTargetView - before.RenderTargetView, 1);
    EXPECT_EQ(D3D11ObjectCounts.DepthStencilView - before.DepthStencilView, 1);
    // A new draw target starts cleared to transparent black.
    for (std::uint32_t p : ReadGraph(target)) ASSERT_EQ(p, 0u);

    // After both releases, memcmp compares the whole counter struct, so every kind of object must
    // be back at its old count, not just the four checked above.
    Graphics_D3D11_ReleaseGraphTextures(&plain->Image);
    Graphics_D3D11_ReleaseGraphTextures(&target->Image);
    EXPECT_EQ(std::memcmp(&D3D11ObjectCounts, &before, sizeof before), 0);
    EXPECT_EQ(target->Objects.RenderTargetViews, nullptr);
    EXPECT_EQ(target->Objects.DepthStencilViews, nullptr);

    // The capture starts here so that only the failing creation's message is in the text.
    LogCapture capture;
    int result = 0;
    MakeDeviceGraph(8, 8, 20, false, false, &result);  // a code this device has no format for
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Has(capture.Text(), "指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"))
        << capture.Text();
}

// Fill returns 2 on a graph that cannot be a draw target and leaves its pixels as they were. On a
// draw target it returns 0 and fills every pixel.
TEST_F(D3D11Entries, FillingANonDrawableGraphGivesTwoAndChangesNothing) {
    DeviceGraph* plain = MakeDeviceGraph(4, 4, kCodeAlpha32, false);
    const std::vector<std::uint32_t> before = ReadGraph(plain);
    EXPECT_EQ(Graphics_D3D11_FillGraphColor(&plain->Record, 255, 0, 0, 255), 2);
    EXPECT_EQ(ReadGraph(plain), before);
    DeviceGraph* target = MakeDeviceGraph(4, 4, kCodeDrawableAlpha32, true);
    EXPECT_EQ(Graphics_D3D11_FillGraphColor(&target->Record, 255, 128, 0, 64), 0);
    // The colour (255, 128, 0, 64) is stored as R8G8B8A8 and read as 0xAABBGGRR: alpha 0x40, blue
    // 0x00, green 0x80, red 0xFF, which gives 0x400080FF.
    for (std::uint32_t p : ReadGraph(target)) ASSERT_EQ(p, 0x400080FFu);
}

// The pixel read returns 0xAARRGGBB and forces alpha to 0xFF. It returns -1 both for a pixel
// outside the target and when no target is bound, so a white pixel cannot be told from a failure.
TEST_F(D3D11Entries, PixelReadsAnswerTheColourAndAWhitePixelLooksLikeAFailure) {
    struct Case {
        const char* Name;
        std::uint32_t Texel;  // B8G8R8A8 as 0xAARRGGBB
        int X, Y;
        std::uint32_t Expected;
    };
    // The grey case shows the forced alpha: texel 0x00808080 reads as 0xFF808080. x = 4 is one
    // past the right edge of the 4-wide target, and the read comes back as -1 cast to 0xFFFFFFFF.
    const Case cases[] = {
        {"red", 0xFFFF0000u, 1, 1, 0xFFFF0000u},
        {"a grey without alpha", 0x00808080u, 2, 3, 0xFF808080u},
        {"white", 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu},
        {"outside the target", 0xFF00FF00u, 4, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> texels(16, c.Texel);
        Target t(4, 4, texels.data());
        ASSERT_EQ(Graphics_D3D11_ApplyRenderTarget(t.Texture, t.RenderView, 0), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(Graphics_D3D11_GetDrawTargetPixel(c.X, c.Y)), c.Expected) << c.Name;
        // Unbinds slot 0 after each case, so the next case starts clean and the final read finds
        // no draw target.
        Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, 0);
    }
    EXPECT_EQ(Graphics_D3D11_GetDrawTargetPixel(0, 0), -1) << "no draw target";
}

TEST_F(D3D11Entries, FloatTargetsReadClampedAndTruncated) {
    // A 2x2 target with one mip level and one array slice, 32-bit float RGBA, a single sample, and
    // bound as both render target and shader resource.
    const D3D11_TEXTURE2D_DESC d{2, 2, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(D3D11Dev_CreateTexture2D(&d, nullptr, &texture), 0);
    ASSERT_EQ(D3D11Dev_CreateRenderTargetView(texture, nullptr, &view), 0);
    const float colour[4] = {0.5f, 2.0f, -1.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetView(view, colour);
    ASSERT_EQ(Graphics_D3D11_ApplyRenderTarget(texture, view, 0), 0);
    // Each channel is clamped to 0..1 and then scaled by 255 and truncated. Red 0.5 gives 127.5,
    // which becomes 0x7F. Green 2.0 clamps to 0xFF, blue -1.0 clamps to 0x00 and alpha is 0xFF, so
    // the result is 0xFF7FFF00.
    EXPECT_EQ(static_cast<std::uint32_t>(Graphics_D3D11_GetDrawTargetPixel(1, 1)), 0xFF7FFF00u);
    Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, 0);
    // The test made the view and texture itself, so it releases them itself; the view goes before
    // the texture it was made on.
    D3D11Obj_ReleaseRenderTargetView(view);
    D3D11Obj_ReleaseTexture2D(texture);
}

TEST_F(D3D11Entries, ALockDescribesItsRectangleAndTheUnlockGivesTheStagingTextureBack) {
    DeviceGraph* target = MakeDeviceGraph(8, 4, kCodeDrawableAlpha32, true);
    Graphics_D3D11_FillGraphColor(&target->Record, 10, 20, 30, 255);
    // Texture count before the lock; a lock adds one staging texture and the unlock removes it.
    const int textures = D3D11ObjectCounts.Texture2D;
    const RECT rect{2, 1, 5, 3};
    BASEIMAGE image{};
    // The rectangle {2, 1, 5, 3} is right-exclusive: it locks 3 x 2 pixels starting at x 2, y 1 of
    // the 8 x 4 graph.
    ASSERT_EQ(Graphics_D3D11_LockDrawTarget(&rect, &image, 0, &target->Record, 0, 0, 1, 0), 0);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_GE(image.pitch, 8 * 4);
    EXPECT_EQ(image.format.bytesPerPixel, 4);
    std::uint32_t p;
    // The offset pitch + 8 is row 1, column 2 of the locked image. Every pixel holds (10, 20, 30,
    // 255), read as 0xAABBGGRR, which gives 0xFF1E140A. Only the addressing is checked here, not
    // which source pixel it maps to.
    std::memcpy(&p, static_cast<const std::uint8_t*>(image.pixels) + image.pitch + 8, 4);
    EXPECT_EQ(p, 0xFF1E140Au);
    EXPECT_EQ(D3D11ObjectCounts.Texture2D, textures + 1);
    EXPECT_EQ(Graphics_D3D11_UnlockDrawTarget(), 0);
    EXPECT_EQ(D3D11ObjectCounts.Texture2D, textures);

    LogCapture capture;
    // The right edge 9 is past the graph's width of 8. The lock fails with -1, logs the message,
    // and leaves no staging texture behind.
    const RECT outside{6, 0, 9, 2};
    EXPECT_EQ(Graphics_D3D11_LockDrawTarget(&outside, &image, 0, &target->Record, 0, 0, 1, 0), -1);
    EXPECT_TRUE(Has(capture.Text(), "描画対象バッファのロックに失敗しました")) << capture.Text();
    EXPECT_EQ(D3D11ObjectCounts.Texture2D, textures);
}

TEST_F(D3D11Entries, ACopyFromTheDrawTargetLandsAtTheGraphsPlace) {
    DeviceGraph* source = MakeDeviceGraph(8, 8, kCodeDrawableAlpha32, true);
    Graphics_D3D11_FillGraphColor(&source->Record, 200, 100, 50, 255);
    DeviceGraph* dest = MakeDeviceGraph(8, 8, kCodeDrawableAlpha32, true);
    const RECT rect{0, 0, 2, 3};
    // Copies the rectangle {0, 0, 2, 3} of the source. Going by the check below, the last two
    // arguments place it at x 4, y 1 in the destination.
    ASSERT_EQ(Graphics_D3D11_CopyDrawTargetToGraph(&dest->Record, &source->Record, 0, 0, 0, 8, 8, &rect, 4, 1), 0);
    const std::vector<std::uint32_t> pixels = ReadGraph(dest);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The copied area spans x 4..5 and y 1..3. Those pixels read (200, 100, 50, 255) as
            // 0xFF3264C8. Every other pixel keeps the transparent black a new draw target starts
            // with.
            const bool inside = x >= 4 && x < 6 && y >= 1 && y < 4;
            ASSERT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)], inside ? 0xFF3264C8u : 0u) << x << ", " << y;
        }
}

TEST_F(D3D11Entries, AnInvalidGraphInSlotTwoClearsTheSlotAndUnbindsIt) {
    // With built-in shaders marked available, an invalid handle in slot 2 is accepted and clears
    // the slot; with them unavailable, the same call fails with -1.
    GraphicsSys.ShadersAvailable = 1;
    Target extra(Width, Height, nullptr);
    // Binds a real texture into cache slot 2 first, so the test can see the call unbind it.
    ASSERT_EQ(Graphics_D3D11_ApplyRenderTarget(extra.Texture, extra.RenderView, 2), 0);
    // A handle that names no graph, with a non-zero surface and mip, so that each of the three
    // front-end fields shows whether it was reset to 0.
    DrawSettings.RenderTargets[2] = 0x12345;
    DrawSettings.RenderTargetSurfaces[2] = 3;
    DrawSettings.RenderTargetMips[2] = 1;
    EXPECT_EQ(Graphics_D3D11_HwSetRenderTargetGraph(2, 0x12345, 0), 0);
    EXPECT_EQ(DrawSettings.RenderTargets[2], 0);
    EXPECT_EQ(DrawSettings.RenderTargetSurfaces[2], 0);
    EXPECT_EQ(DrawSettings.RenderTargetMips[2], 0);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[2], nullptr);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetTextures[2], nullptr);
    // Reset to 0 here, which is also the state later calls in this test expect.
    GraphicsSys.ShadersAvailable = 0;
    EXPECT_EQ(Graphics_D3D11_HwSetRenderTargetGraph(2, 0x12345, 0), -1) << "without built-in shaders";
}

TEST_F(D3D11Entries, DrawingIntoAGraphBindsItsViewAndItsOwnDepthBuffer) {
    DeviceGraph* target = MakeDeviceGraph(16, 16, kCodeDrawableAlpha32, true, true);
    // The first argument is the old target and the second the new one: here the graph replaces
    // nothing.
    ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, &target->Record, nullptr, nullptr), 0);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[0], target->Objects.RenderTargetViews[0]);
    EXPECT_EQ(D3D11RenderStateCache.DepthView, D3D11ScreenDepth.View) << "the front end's slot 0 holds no graph yet";
    // An explicit depth view is bound with its own texture.
    ID3D11DepthStencilView* depthView = target->Objects.DepthStencilViews[0];
    // An explicit depth view replaces the screen depth, and the cache records the view's own depth
    // texture alongside it.
    ASSERT_EQ(Graphics_D3D11_SelectDepthBufferForTarget(depthView), 0);
    EXPECT_EQ(D3D11RenderStateCache.DepthView, depthView);
    EXPECT_EQ(D3D11RenderStateCache.DepthTexture, target->Objects.DepthTexture);
}

// The first pixel of a texture's top level read through a staging copy (multisampled textures resolved).
std::uint32_t FirstTexel(ID3D11Texture2D* texture) {
    BASEIMAGE image{};
    ID3D11Texture2D* staging = nullptr;
    const RECT one{0, 0, 1, 1};
    // When the map fails, the function returns a fixed value without touching image.pixels.
    if (Graphics_D3D11_MapDrawTargetTexture(texture, 0, 0, &one, &image, &staging) < 0) return 0xDEADBEEFu;
    std::uint32_t p;
    std::memcpy(&p, image.pixels, 4);
    // Unmaps before releasing. The staging texture belongs to the caller of the map entry, so this
    // function gives it back.
    D3D11Ctx_Unmap_OnMainThread(staging, 0, 0);
    D3D11Obj_ReleaseTexture2D(staging);
    return p;
}

// Builds the graph by hand rather than through MakeDeviceGraph because it needs a sample count of
// 4. It is handed to m_deviceGraphs only after creation succeeds.
TEST_F(D3D11Entries, LeavingAMultisampledTargetResolvesItIntoTheGraphsTexture) {
    auto made = std::make_unique<DeviceGraph>();
    DeviceGraph* g = made.get();
    g->Image.FormatCode = kCodeDrawableAlpha32;
    g->Image.Format.Hardware = g->Image.Format.Alpha = g->Image.Format.DrawTarget = 1;
    g->Image.Format.MultiSampleCount = 4;
    g->Image.Width = g->Image.Height = 8;
    g->Image.MipLevels = 1;
    g->Image.TileCount = 1;
    g->Tile = GraphTile{&g->Objects, 0, 0, 8, 8, 8, 8};
    g->Image.Tiles = &g->Tile;
    g->Record.Image = &g->Image;
    g->Record.Width = g->Record.Height = 8;
    ASSERT_EQ(Graphics_D3D11_CreateGraphTextures(&g->Image, 0), 0);
    m_deviceGraphs.push_back(std::move(made));
    ASSERT_NE(g->Objects.MultisampleTexture, nullptr);
    ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(nullptr, &g->Record, nullptr, nullptr), 0);
    // While the graph is the target, slot 0 holds its multisample texture rather than the
    // single-sample texture that shaders read.
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetTextures[0], g->Objects.MultisampleTexture);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetView(D3D11RenderStateCache.RenderTargetViews[0], colour);
    EXPECT_NE(FirstTexel(g->Objects.Texture), 0xFF00FF00u) << "drawn into the samples only";
    // Leaving the graph (the graph as the old target, nothing as the new one) is the step that
    // resolves the samples into Objects.Texture.
    ASSERT_EQ(Graphics_D3D11_SetDrawTargetCore(&g->Record, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(FirstTexel(g->Objects.Texture), 0xFF00FF00u) << "resolved when the target changed";
}

TEST_F(D3D11Entries, ALockOfTheMultisampledSubBackBufferReadsTheResolvedPixels) {
    // The sample type is raised only while the sub back buffer is released and made again, and is
    // restored straight away. After that only the buffer itself is multisampled.
    GraphicsSys.MultiSampleType = 4;
    Graphics_D3D11_ReleaseSubBackBuffer();
    ASSERT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
    GraphicsSys.MultiSampleType = 0;
    ASSERT_NE(D3D11SubBackBuffer.MultisampleTexture, nullptr);
    const float colour[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    D3D11Ctx_ClearRenderTargetView(D3D11SubBackBuffer.RenderTargetView, colour);
    const RECT rect{10, 10, 12, 12};
    BASEIMAGE image{};
    // A -2 target with no record locks the sub back buffer, going by this test's name and result.
    ASSERT_EQ(Graphics_D3D11_LockDrawTarget(&rect, &image, -2, nullptr, 0, 0, 1, 0), 0);
    std::uint32_t p;
    // The offset pitch + 4 is row 1, column 1 of the rectangle, which is pixel (11, 11). Magenta
    // reads 0xFFFF00FF in either byte order.
    std::memcpy(&p, static_cast<const std::uint8_t*>(image.pixels) + image.pitch + 4, 4);
    EXPECT_EQ(p, 0xFFFF00FFu);
    Graphics_D3D11_UnlockDrawTarget();
    // Released so the multisampled sub back buffer does not carry into later tests.
    Graphics_D3D11_ReleaseSubBackBuffer();
}

TEST_F(D3D11Entries, ReleasingAViewBoundForDrawingLeavesNoBindingToIt) {
    DeviceGraph* graph = MakeDeviceGraph(8, 8, kCodeAlpha32, false);
    ID3D11ShaderResourceView* view = graph->Objects.ShaderView;
    ASSERT_EQ(Graphics_D3D11_SelectDrawTexture(view), 0);
    ID3D11ShaderResourceView* views[2] = {view, view};
    // Binds the same view into shader-resource slots 3 and 4 (first slot 3, count 2), so the
    // release must clear more than one slot.
    ASSERT_EQ(Graphics_D3D11_ApplyShaderResources(3, 2, views), 0);
    Graphics_D3D11_ReleaseGraphTextures(&graph->Image);
    EXPECT_EQ(D3D11RenderStateCache.DrawTexture, nullptr);
    for (ID3D11ShaderResourceView* bound : D3D11RenderStateCache.ShaderResources) ASSERT_NE(bound, view);
    // The release also sets the change flag, so the next draw sends its texture bindings again.
    EXPECT_EQ(D3D11RenderStateCache.TextureChanged, 1);
}

TEST_F(D3D11Entries, BlockFormatMismatchesFollowTheImagesTextureFormat) {
    // The DXT kinds checked against an image on a BC1 device format, and against an image with no
    // device textures (Hardware 0).
    GraphImage bc1{};
    bc1.Format.Hardware = 1;
    bc1.FormatCode = 12;  // DXT1 where the device has BC1
    ASSERT_EQ(D3D11DeviceInfo.TextureFormats.Formats[12], DXGI_FORMAT_BC1_UNORM);
    GraphImage soft{};
    struct Case {
        const char* Name;
        const GraphImage* Image;
        int Kind, AlphaKind;
        int Colour, Alpha;
    };
    // Going by the rows: on the BC1 texture, kind 1 fits and kind 5 is flagged in the colour
    // output only. Kind 2 is flagged in both outputs, and kind 0 is never flagged. Without device
    // textures, a non-zero colour kind and alpha kind 7 are both flagged.
    const Case cases[] = {
        {"DXT1 on a BC1 texture", &bc1, 1, -1, 0, 0},
        {"DXT5 on a BC1 texture", &bc1, 5, 1, 1, 0},
        {"DXT2 never fits", &bc1, 2, 4, 1, 1},
        {"a plain image", &bc1, 0, 0, 0, 0},
        {"no device textures", &soft, 1, 7, 1, 1},
        {"no device textures, plain", &soft, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at -5, so each row shows that the call writes both of them, including
        // with an alpha kind of -1.
        int colour = -5, alpha = -5;
        EXPECT_EQ(Graphics_D3D11_CheckDxtFormatMismatch(c.Image, c.Kind, &colour, c.AlphaKind, &alpha), 0);
        EXPECT_EQ(colour, c.Colour) << c.Name;
        EXPECT_EQ(alpha, c.Alpha) << c.Name;
    }
    // Null output pointers are accepted, and the call still returns 0.
    EXPECT_EQ(Graphics_D3D11_CheckDxtFormatMismatch(&bc1, 1, nullptr, 1, nullptr), 0);
}

TEST_F(D3D11Entries, ShaderHandlesKeepTheirCodeAndRefusedCodeIsLogged) {
    const D3D11ShaderCodeSlot& vertex = D3D11ShaderCode.StandardVertex[0];
    ASSERT_NE(vertex.Code, nullptr);
    D3D11ShaderObject shader{};
    const int shaders = D3D11ObjectCounts.VertexShader;
    // Kind 0 makes a vertex shader from the standard vertex code. The object ends up holding the
    // same bytes and size.
    ASSERT_EQ(Graphics_D3D11_CreateShaderHandleObject(&shader, 0, vertex.Code, vertex.Size, 0, 0), 0);
    EXPECT_NE(shader.VertexShader, nullptr);
    EXPECT_EQ(shader.Size, vertex.Size);
    EXPECT_EQ(std::memcmp(shader.Code, vertex.Code, static_cast<std::size_t>(vertex.Size)), 0);
    EXPECT_EQ(D3D11ObjectCounts.VertexShader, shaders + 1);
    // The release brings the vertex-shader count back and clears the held code pointer.
    EXPECT_EQ(Graphics_D3D11_ReleaseShaderHandleObject(&shader), 0);
    EXPECT_EQ(D3D11ObjectCounts.VertexShader, shaders);
    EXPECT_EQ(shader.Code, nullptr);

    LogCapture capture;
    // Sixteen bytes, the first three non-zero and the rest zero, which the device refuses as
    // pixel-shader code under kind 1.
    const std::uint8_t junk[16] = {1, 2, 3};
    EXPECT_EQ(Graphics_D3D11_CreateShaderHandleObject(&shader, 1, junk, sizeof junk, 0, 0), -1);
    EXPECT_TRUE(Has(capture.Text(), "ピクセルシェーダーの作成に失敗しました")) << capture.Text();
    // After the failure, neither a shader nor code is left in the object.
    EXPECT_EQ(shader.PixelShader, nullptr);
    EXPECT_EQ(shader.Code, nullptr);
}

TEST_F(D3D11Entries, BufferWritesCoverTheElementsGiven) {
    const D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    // Going by the results, the two 8s give an 8-byte element and 8 elements, which matches the
    // 64-byte buffer.
    D3D11BufferObject buffer{nullptr, 8, 8};
    ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer.Buffer), 0);
    const std::uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Element 2, count 2: bytes 16 to 31, that is 2 * 8 up to 16 + 2 * 8.
    EXPECT_EQ(Graphics_D3D11_WriteBufferHandleData(&buffer, 2, data, 2), 0);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(D3D11Test_ReadBufferStore(buffer.Buffer, &bytes));
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data() + 16, data, 16), 0);
    // Bytes 15 and 32 are the neighbours on each side of the write and stay zero.
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[32], 0);
    // Elements 7 and 8 would end at byte 72, beyond the 64-byte buffer, so the write is refused
    // with -1.
    EXPECT_EQ(Graphics_D3D11_WriteBufferHandleData(&buffer, 7, data, 2), -1) << "past the end";
    EXPECT_EQ(Graphics_D3D11_ReleaseBufferHandleObject(&buffer), 0);
    EXPECT_EQ(buffer.Buffer, nullptr);
}

// ---- shut-down ----

class D3D11ShutDown : public ::testing::Test {
protected:
    // Each shut-down test starts from a reset back end with no device; the tests start one
    // themselves where needed.
    void SetUp() override { D3D11TestSupport::ResetBackEnd(); }
    // Shuts down even when a test stopped early, then drops the shader packs and resets again, so
    // the next test starts from nothing.
    void TearDown() override {
        Graphics_D3D11_ShutDownDevice();
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        D3D11TestSupport::ResetBackEnd();
    }
};

TEST_F(D3D11ShutDown, AFailedStartReleasesWhatWasMadeAndASecondShutDownFindsNothing) {
    // The refusal is switched off again straight after the start, before anything else runs.
    Win32::D3D11Test_RefuseCreation(true);  // the device is refused: nothing after the factory exists
    LogCapture failed;
    EXPECT_EQ(Graphics_D3D11_StartUpEntry(), -1);
    Win32::D3D11Test_RefuseCreation(false);
    const std::string log = failed.Text();
    // A failed start still writes the live-count dump, and its total is zero.
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト数を出力")) << log;
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト合計数 : 0")) << log;
    EXPECT_EQ(D3D11DeviceInfo.D3D11Library, nullptr);
    EXPECT_EQ(D3D11DeviceInfo.Factory, nullptr);

    LogCapture second;
    // A second shut-down with nothing started returns 0 and dumps a zero total again.
    EXPECT_EQ(Graphics_D3D11_ShutDownDevice(), 0);
    EXPECT_TRUE(Has(second.Text(), "Direct3D11 のオブジェクト合計数 : 0")) << second.Text();
    EXPECT_FALSE(Has(second.Text(), "の解放")) << "no library is unloaded twice";
}

TEST_F(D3D11ShutDown, ACleanShutDownDumpsOnlyTheHeaderAndATotalOfZero) {
    ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
    ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
    // Sets up the common texture buffer, so the shut-down must also free it (checked below).
    Graphics_D3D11_Texture_SetupCommonBuffer(4096);
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_ShutDownDevice(), 0);
    const std::string log = capture.Text();
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト数を出力")) << log;
    EXPECT_TRUE(Has(log, "Direct3D11 のオブジェクト合計数 : 0")) << log;
    // No line names an interface type, so the dump lists no surviving object.
    EXPECT_FALSE(Has(log, "ID3D11")) << log;
    EXPECT_EQ(Graphics_D3D11_Texture_CommonBuffer(), nullptr);
    EXPECT_EQ(D3D11RenderStateCache.CurrentBlend, nullptr);
    EXPECT_EQ(D3D11Batch.Mapped, nullptr);
}

TEST_F(D3D11ShutDown, AfterAShutDownAndANewStartTheFirstDrawSendsEveryState) {
    // The helper changes GraphicsSys and DrawSettings; they are saved here and restored at the
    // end. The test uses only EXPECT checks, so the restore always runs.
    GraphicsSystemState savedSys = GraphicsSys;
    DrawSettingsState savedSettings = DrawSettings;
    auto startAndDraw = [](bool watch) {
        EXPECT_EQ(Graphics_D3D11_StartUpEntry(), 0);
        // Everything the new context is given from here on: a cache left from the old device would hold back
        // the values it thinks are bound already.
        if (watch) D3D11TestSupport::Watch();
        // Recording starts before this call, so everything the finish step and the draw send is
        // captured.
        EXPECT_EQ(Graphics_D3D11_FinishStartUp(), 0);
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
        DrawSettings.BlendGraph = -1;
        DrawSettings.Bright = 0xFFFFFF;
        DrawSettings.BlendParam = 255;
        // Initialized after the draw settings above, so the device state is built from a white,
        // full-strength, non-blended setting.
        Graphics_D3D11_InitializeDeviceState();
        Target target(16, 16, nullptr);
        Graphics_D3D11_ApplyRenderTarget(target.Texture, target.RenderView, 0);
        DrawSettings.Clip = RECT{0, 0, 16, 16};
        // One white 8x8 box inside the 16x16 clip; the flush sends it to the device.
        EXPECT_EQ(Graphics_D3D11_DrawFilledBox(2, 2, 10, 10, 0xFFFFFFFF), 0);
        EXPECT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
        D3D11TestSupport::LastBound last{};
        if (watch) last = D3D11TestSupport::StopWatching();
        Graphics_D3D11_ApplyRenderTarget(nullptr, nullptr, 0);
        return last;
    };
    // The first run, without recording, fills the caches on the old device; the shut-down between
    // the runs must leave none of those values behind.
    startAndDraw(false);
    Graphics_D3D11_ShutDownDevice();
    const D3D11TestSupport::LastBound last = startAndDraw(true);
    // One draw. Each binding below must be non-null, or the topology non-zero, in what the new
    // context received.
    EXPECT_EQ(last.Draws, 1);
    EXPECT_NE(last.VertexShader, nullptr);
    EXPECT_NE(last.PixelShader, nullptr);
    EXPECT_NE(last.InputLayout, nullptr);
    EXPECT_NE(last.VertexBuffer, nullptr);
    EXPECT_NE(last.Blend, nullptr);
    EXPECT_NE(last.DepthStencil, nullptr);
    EXPECT_NE(last.Rasterizer, nullptr);
    EXPECT_NE(last.Topology, 0u);
    GraphicsSys = savedSys;
    DrawSettings = savedSettings;
}

// ---- the library on Direct3D 11 ----

TEST_F(D3D11Library, StartsOnDirect3D11AndARebuildKeepsTheGraphsAndTheScreen) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);
    EXPECT_EQ(TestSupport::CountInLog(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします"), 1);
    EXPECT_EQ(TestSupport::CountInLog(u"Graphics Device:"), 1);
    BASEIMAGE red{};
    ASSERT_EQ(AllocBaseImageWithFormat(8, 8, GetPresetColorFormat(4), &red), 0);
    // All 64 pixels of the 8x8 image get the same colour; the reads below mask off alpha and
    // compare the low 24 bits, 0xC01020.
    for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(red.pixels)[i] = 0xFFC01020;
    const int kept = CreatePlainGraph(8, 8, 0);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &red, nullptr, 0, 0, kept), 0);
    ReleaseBaseImage(&red);
    const int dropped = CreateDrawableGraph(8, 8, 0);
    ASSERT_GE(dropped, 0);
    // Marks the drawable graph to be deleted when the device is lost; after the rebuild its handle
    // is expected to be invalid.
    ASSERT_EQ(SetGraphDeviceLostDelete(dropped, 1), 0);
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, kept, 0), 0);
    // The graph was drawn at (10, 10) with size 8, so (13, 13) lies inside it.
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(13, 13)) & 0xFFFFFF, 0xC01020u) << "before";

    Win32::ID3D11Device* before = D3D11DeviceInfo.Device;
    // The rebuild is asked for 320x240. The screen size, the screen depth width and the clip all
    // follow it.
    ASSERT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, 320, 240, 32, 60), 0);
    EXPECT_NE(D3D11DeviceInfo.Device, nullptr);
    (void)before;
    EXPECT_EQ(GraphicsSys.ScreenWidth, 320);
    EXPECT_EQ(GraphicsSys.ScreenHeight, 240);
    EXPECT_EQ(D3D11ScreenDepth.Width, 320);
    EXPECT_EQ(DrawSettings.Clip.right, 320);
    EXPECT_EQ(DrawSettings.Clip.bottom, 240);
    EXPECT_FALSE(IsValidGraphHandle(dropped));
    ASSERT_TRUE(IsValidGraphHandle(kept));
    // The graph's pixels are back on the new device, and drawing reaches the screen.
    ClearWholeDrawTarget();
    ASSERT_EQ(DrawGraphAt(20, 20, kept, 0), 0);
    // Drawn again at (20, 20) after a clear. Pixel (23, 23) shows the kept graph's colour; pixel
    // (5, 5) lies outside every draw and stays cleared.
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(23, 23)) & 0xFFFFFF, 0xC01020u) << "after the rebuild";
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(5, 5)) & 0xFFFFFF, 0u);
}

TEST_F(D3D11Library, ARebuildWhoseSetUpFailsSaysSo) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    // Makes one start-up step fail. It is set back to 0 right after the failed rebuild so that the
    // next rebuild can succeed.
    D3D11_FailingStartUpStep = 7;
    EXPECT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, 320, 240, 32, 60), -1);
    D3D11_FailingStartUpStep = 0;
    EXPECT_EQ(TestSupport::CountInLog(u"デバイスの再作成に失敗しました"), 1);
    // A failed rebuild leaves no device; the following rebuild creates one again.
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 0);
    // The next rebuild makes the device again.
    EXPECT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, 320, 240, 32, 60), 0);
    EXPECT_EQ(Graphics_D3D11_IsDeviceCreated(), 1);
}

}  // namespace
