// Tests of the Direct3D 11 back end's output side on the offscreen stand-in: output windows and swap chains, the
// multisample choice, resize and re-creation, the full-screen state, the tile transfers, the screen depth buffer,
// the brightness volume, and the present with its rectangles.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Output.h"
#include "Library/Main/Windows/DxGraphicsColor.h"
#include "Platform/Win32/gl/GlCore.h"
#include "tests/library/d3d11/D3D11TestSupport.h"
#include "tests/common/PopupWindow.h"
#include "tests/library/async/LoaderFixture.h"
#include "tests/library/memory/LogCapture.h"

namespace {

using namespace RaZod;
using namespace Win32;
using D3D11TestSupport::Target;
using MemoryTestSupport::LogCapture;

// True when text occurs anywhere in log; used to look for lines in captured log output.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// A started back end presenting into a 640 x 480 window of its own.
class D3D11Output : public ::testing::Test {
protected:
    // The graphics and window state are saved first and restored in TearDown, so any field a test
    // changes does not leak into the next test.
    void SetUp() override {
        // Every test depends on the offscreen GL mode, so any other mode stops each test at once.
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        m_savedSys = GraphicsSys;
        m_savedWindow = WindowData;
        BaseImage_Initialize();
        D3D11TestSupport::ResetBackEnd();
        m_window = TestSupport::MakePopupWindow(u"output", 0, 0, 640, 480);
        ASSERT_NE(m_window, nullptr);
        // The window state must describe the 640 x 480 client before Start, because the tests
        // expect the first back buffer to be 640 wide.
        WindowData.MainWindow = m_window;
        WindowData.ClientRect = RECT{0, 0, 640, 480};
        WindowData.ActiveFlag = 1;
        // A magnification of 1.0 makes the present rectangles map the screen one to one unless a
        // test changes it.
        WindowData.MagnificationX = WindowData.MagnificationY = 1.0;
        GraphicsSys.GraphicsApiType = GraphicsApi_D3D11;
        // With this set, presents use sync interval 0 and do not wait for the blank, as the
        // vertical sync test shows; tests that want the wait clear it.
        GraphicsSys.NoVSyncFlag = 1;
        Start();
    }
    void TearDown() override {
        // The display area and user screen are cleared before shutdown; the user screen may still
        // point into a vector that the finished test has already freed.
        D3D11ScreenDisplayArea = D3D11DisplayArea{};
        D3D11UserScreen = D3D11UserScreenImage{};
        Graphics_D3D11_ShutDownDevice();
        Graphics_D3D11_ShaderCode_UsePacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        D3D11TestSupport::ResetBackEnd();
        // The device and its swap chains are shut down first, then the window they presented into
        // is destroyed.
        if (m_window != nullptr) DestroyWindow(m_window);
        GraphicsSys = m_savedSys;
        WindowData = m_savedWindow;
    }
    // DXGITest_Reset zeroes the counters after start-up, so each test counts only its own resizes,
    // presents and full-screen changes; the resize test expects exactly 1.
    void Start() {
        ASSERT_EQ(Graphics_D3D11_StartUpEntry(), 0);
        ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
        DXGITest_Reset();
    }
    void Restart() {
        Graphics_D3D11_ShutDownDevice();
        Start();
    }
    // Slot 0 is the output of the main window made in SetUp.
    D3D11OutputWindow& Main() { return D3D11OutputWindows.Windows[0]; }

    // What the window shows, 0xRRGGBB, rows top-down.
    std::vector<std::uint32_t> Shown(int* width, int* height) {
        std::vector<std::uint32_t> pixels;
        // ReadPresented fills in the width and height of the last presented frame; rows are
        // top-down.
        EXPECT_TRUE(Gl::ReadPresented(m_window, width, height, &pixels));
        // The top byte is masked off, so callers compare only 0xRRGGBB.
        for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }

    HWND m_window = nullptr;
    GraphicsSystemState m_savedSys{};
    MainWindowState m_savedWindow{};
};

// ---- output windows ----

TEST_F(D3D11Output, TheSameWindowKeepsOneSlotAndAnotherWindowGetsItsClientSize) {
    // After start-up, the main window alone fills slot 0.
    ASSERT_EQ(D3D11OutputWindows.Count, 1);
    IDXGISwapChain* chain = Main().SwapChain;
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(Main().BackBufferDesc.Width, 640u);
    // Adding a window that is already listed returns its slot (0) and reuses its swap chain.
    EXPECT_EQ(Graphics_D3D11_AddOutputWindow(m_window, 1), 0);
    EXPECT_EQ(D3D11OutputWindows.Count, 1);
    EXPECT_EQ(Main().SwapChain, chain) << "no second swap chain";

    HWND other = TestSupport::MakePopupWindow(u"other", 10, 10, 200, 100);
    ASSERT_NE(other, nullptr);
    LogCapture capture;
    // A second window gets slot 1 with a swap chain sized from its own 200 x 100 client, and the
    // log notes it is not the main target.
    const int slot = Graphics_D3D11_AddOutputWindow(other, 0);
    ASSERT_EQ(slot, 1);
    EXPECT_TRUE(Has(capture.Text(), "Not Main Target")) << capture.Text();
    EXPECT_EQ(D3D11OutputWindows.Windows[1].SwapChainDesc.BufferDesc.Width, 200u);
    EXPECT_EQ(D3D11OutputWindows.Windows[1].SwapChainDesc.BufferDesc.Height, 100u);
    EXPECT_EQ(D3D11OutputWindows.Count, 2);
    // A destroyed window gives its slot back when the next window is added (made while the other still lives, so
    // that it cannot take over the other's handle).
    HWND third = TestSupport::MakePopupWindow(u"third", 10, 10, 60, 40);
    DestroyWindow(other);
    // The destroyed window's slot 1 is given to the new window, so the count stays at 2 instead of
    // rising to 3.
    EXPECT_EQ(Graphics_D3D11_AddOutputWindow(third, 0), 1);
    EXPECT_EQ(D3D11OutputWindows.Count, 2);
    // The old handle is not found any more, because slot 1 now holds the third window.
    EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(other, 0), -1) << "no longer listed";
    EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(third, 0), 0);
    EXPECT_EQ(D3D11OutputWindows.Count, 1);
    EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(nullptr, 1), -1) << "an unused slot";
    DestroyWindow(third);
}

TEST_F(D3D11Output, TheOldFactoryPathMakesTheSwapChainThroughCreateSwapChain) {
    // The device from SetUp is shut down first, so that Start goes through the factory lookup
    // again with both newer creators hidden.
    Graphics_D3D11_ShutDownDevice();
    Stub_HideFunction("dxgi.dll", "CreateDXGIFactory2", true);
    Stub_HideFunction("dxgi.dll", "CreateDXGIFactory1", true);
    LogCapture capture;
    Start();
    const std::string log = capture.Text();
    // Without the newer creators, no second-generation factory is kept. The log must show a swap
    // chain made through the factory's CreateSwapChain, returning 0, for a 640 x 480 window.
    EXPECT_EQ(D3D11DeviceInfo.Factory2, nullptr);
    EXPECT_TRUE(Has(log, "IDXGISwapChain を作成します.... 成功")) << log;
    EXPECT_TRUE(Has(log, "IDXGIFactory->CreateSwapChain の戻り値：0x00000000")) << log;
    EXPECT_TRUE(Has(log, "[ウインドウモード 640x480")) << log;
    EXPECT_NE(Main().Output, nullptr);
    EXPECT_NE(Main().BackBufferRTV, nullptr);
}

TEST_F(D3D11Output, TheSampleCountIsCorrectedAndWrittenBack) {
    // Colour targets are limited to 4 samples and the 16-bit depth format to 2. The count chosen
    // is limited by both: a request for 8 gives 2.
    D3D11Test_LimitSampleCount(DXGI_FORMAT_R8G8B8A8_UNORM, 4);
    D3D11Test_LimitSampleCount(DXGI_FORMAT_D16_UNORM, 2);
    const struct {
        int Requested, Quality, Level;
        UINT Count, Expected;
    } cases[] = {
        {1, 3, 0xB000, 1, 0},  // one sample: quality 0 whatever was asked
        {4, 2, 0x9300, 1, 0},  // below level 10_0: one sample
        {8, 0, 0xB000, 2, 0},  // colour offers 4, the 16-bit depth format 2
        {2, 5, 0xB000, 2, 0},  // one quality level offered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Requested << " at " << std::hex << c.Level);
        GraphicsSys.MultiSampleType = c.Requested;
        GraphicsSys.MultiSampleQuality = c.Quality;
        // The feature level is written over directly, so the recreation uses the given level
        // without a new device.
        D3D11DeviceInfo.FeatureLevel = c.Level;
        ASSERT_EQ(Graphics_D3D11_RecreateOutputWindow(0), 0);
        EXPECT_EQ(Main().SwapChainDesc.SampleDesc.Count, c.Count);
        EXPECT_EQ(Main().SwapChainDesc.SampleDesc.Quality, c.Expected);
        // The write-back is checked only where multisampling applies: feature level 0xA000 or
        // higher and at least 2 samples asked for. For example, asking for 8 samples writes back 2
        // with quality 0.
        if (c.Level >= 0xA000 && c.Requested >= 2) {
            EXPECT_EQ(GraphicsSys.MultiSampleType, static_cast<int>(c.Count)) << "written back";
            EXPECT_EQ(GraphicsSys.MultiSampleQuality, static_cast<int>(c.Expected));
        }
    }
}

TEST_F(D3D11Output, AResizeToZeroIsRefusedAndABoundBackBufferIsBoundAgainAfterAResize) {
    // The back buffer is bound as render target 0 first, so the resize below has something it must
    // rebind.
    ASSERT_EQ(Graphics_D3D11_ApplyRenderTarget(Main().BackBuffer, Main().BackBufferRTV, 0), 0);
    ID3D11Texture2D* before = Main().BackBuffer;
    // A zero width or a zero height each returns -1 and leaves both the buffers and the binding as
    // they were.
    for (const auto& size : {std::pair{0, 200}, std::pair{320, 0}}) {
        EXPECT_EQ(Graphics_D3D11_ResizeOutputBuffers(0, size.first, size.second), -1);
        EXPECT_EQ(Main().BackBuffer, before) << "the buffers stay";
        EXPECT_EQ(D3D11RenderStateCache.RenderTargetTextures[0], before);
    }
    ASSERT_EQ(Graphics_D3D11_ResizeOutputBuffers(0, 320, 200), 0);
    EXPECT_EQ(Main().BackBufferDesc.Width, 320u);
    EXPECT_EQ(Main().BackBufferDesc.Height, 200u);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetTextures[0], Main().BackBuffer) << "the new buffer is bound again";
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[0], Main().BackBufferRTV);
    // A count of 1 shows that the two refused sizes never reached the swap chain's resize.
    EXPECT_EQ(DXGITest_Counts().Resizes, 1);
    // 256 names no listed window slot, so the call fails.
    EXPECT_EQ(Graphics_D3D11_ResizeOutputBuffers(256, 320, 200), -1);
}

TEST_F(D3D11Output, TheFullScreenStateIsLeftBeforeARecreationAndSetOnlyWhenItDiffers) {
    // The chain starts windowed, so asking for windowed again changes nothing on the swap chain.
    EXPECT_EQ(Graphics_D3D11_SetFullscreenState(0), 0);
    EXPECT_EQ(DXGITest_Counts().FullscreenChanges, 0) << "already windowed";
    EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
    // A repeated request for full screen is not passed on again, so the change count stays at 1.
    EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
    EXPECT_EQ(DXGITest_Counts().FullscreenChanges, 1);
    EXPECT_EQ(D3D11OutputWindows.FullScreenState, 1);
    BOOL fullscreen = FALSE;
    Main().SwapChain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_TRUE(fullscreen);

    // A chain made full screen is put back to windowed before it is released.
    Main().FullScreen = 1;
    ASSERT_EQ(Graphics_D3D11_RecreateOutputWindow(0), 0);
    EXPECT_EQ(DXGITest_Counts().ReleasedWhileFullscreen, 0);
    EXPECT_EQ(DXGITest_Counts().FullscreenChanges, 2);
}

// ---- the tile transfers ----

class D3D11Transfer : public D3D11Output {
protected:
    // An ARGB8 image (faces one after another) of a pattern that differs per face.
    BASEIMAGE Image(int width, int height, int faces) {
        // Faces are stored one after another in m_pixels, each with the pitch of one face. The
        // returned image points into m_pixels, so it is valid only until the next Image call or
        // the end of the fixture.
        BASEIMAGE image{};
        SetPixelFormatARGB8(&image.format);
        image.width = width;
        image.height = height;
        image.pitch = width * 4;
        m_pixels.assign(static_cast<std::size_t>(width) * height * faces, 0);
        // Each pixel's value is mixed from its index, so neighbouring pixels and faces differ;
        // alpha is always 0xFF.
        for (std::size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8 & 0xFFFFFF);
        image.pixels = m_pixels.data();
        // The cube flag is set only for six faces.
        image.cubeFlag = faces == 6 ? 1 : 0;
        return image;
    }
    std::uint32_t SourcePixel(int width, int x, int y) const {
        // Reads face 0 only: row y, column x of the first face.
        return m_pixels[static_cast<std::size_t>(y) * width + x];
    }
    static ID3D11Texture2D* MipTexture(int width, int height, int levels) {
        // A default-usage BGRA8 texture with the given mip levels, one array slice and one sample,
        // readable by shaders; callers release it.
        D3D11_TEXTURE2D_DESC d{static_cast<UINT>(width), static_cast<UINT>(height), static_cast<UINT>(levels), 1,
                               DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                               0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(D3D11Dev_CreateTexture2D(&d, nullptr, &texture), 0);
        return texture;
    }
    // The BGRA8 format description that every transfer here is given as the destination format.
    const PixelFormat* Format() { return Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_B8G8R8A8_UNORM); }

    std::vector<std::uint32_t> m_pixels;
};

TEST_F(D3D11Transfer, AMipMappedPartStagesInPowersOfTwoAndUploadsEachLevelWithTheShiftedBox) {
    GraphImage image{};
    image.MipLevels = 3;
    BASEIMAGE source = Image(100, 60, 1);
    ID3D11Texture2D* texture = MipTexture(128, 64, 3);
    // The shared buffer is released first, so its size afterwards comes from this transfer alone:
    // 128 x 64 x 4 x 2 = 65536 bytes.
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    const RECT from{0, 0, 100, 60}, into{4, 2, 104, 62};
    D3D11TestSupport::Watch();
    EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &from, &into, texture, 128, 64, &source,
                                                                  nullptr, Format(), 0, 0, 0),
              0);
    const auto updates = D3D11TestSupport::StopWatching().Updates;
    EXPECT_EQ(Graphics_D3D11_Texture_CommonBufferSize(), 128u * 64 * 4 * 2) << "two halves of 128 x 64";
    ASSERT_EQ(updates.size(), 3u);
    const struct {
        UINT Left, Top, Right, Bottom;
    } boxes[3] = {{4, 2, 104, 62}, {2, 1, 52, 31}, {1, 0, 26, 15}};
    for (UINT level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(updates[level].Subresource, level);
        EXPECT_EQ(updates[level].Box.left, boxes[level].Left);
        EXPECT_EQ(updates[level].Box.top, boxes[level].Top);
        EXPECT_EQ(updates[level].Box.right, boxes[level].Right);
        EXPECT_EQ(updates[level].Box.bottom, boxes[level].Bottom);
        // Every level is uploaded with the 512-byte row pitch of the 128-wide level 0 staging.
        EXPECT_EQ(updates[level].RowPitch, 128u * 4);
    }
    D3D11Obj_ReleaseTexture2D(texture);
}

TEST_F(D3D11Transfer, ACubeWithThreeLevelsPutsFaceFLevelIInSubresourceThreeFPlusI) {
    GraphImage image{};
    image.MipLevels = 3;
    image.Format.CubeMap = 1;
    BASEIMAGE source = Image(16, 16, 6);
    ID3D11Texture2D* texture = MipTexture(16, 16, 3);
    const RECT from{0, 0, 8, 8}, into{0, 0, 8, 8};
    D3D11TestSupport::Watch();
    EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &from, &into, texture, 16, 16, &source,
                                                                  nullptr, Format(), 0, 0, 0),
              0);
    const auto updates = D3D11TestSupport::StopWatching().Updates;
    // Six faces times three levels gives 18 uploads, face by face. For example, face 2 level 1
    // lands in subresource 2 x 3 + 1 = 7.
    ASSERT_EQ(updates.size(), 18u);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < 3; ++level) EXPECT_EQ(updates[face * 3 + level].Subresource, face * 3 + level);
    D3D11Obj_ReleaseTexture2D(texture);
}

TEST_F(D3D11Transfer, ABlockCompressedImageOntoPartOfATileIsRefusedAndTheTileKeepsItsContent) {
    // The tile starts out filled with one colour, so any write to it would show when it is read
    // back.
    std::vector<std::uint32_t> old(64, 0xFF336699u);
    Target tile(8, 8, old.data());
    // 32 bytes of blocks for an 8 x 8 image at 4 bits per pixel.
    std::vector<std::uint8_t> blocks(4 * 8, 0xAB);
    BASEIMAGE dxt{};
    dxt.format.compression = 1;
    dxt.format.bitsPerPixel = 4;
    dxt.width = dxt.height = 8;
    dxt.pixels = blocks.data();
    GraphImage image{};
    const RECT from{0, 0, 4, 4}, into{4, 4, 8, 8};
    for (int levels : {1, 2}) {
        SCOPED_TRACE(levels);
        image.MipLevels = levels;
        LogCapture capture;
        // One level goes through the path without mips and two levels through the mip path; both
        // must refuse.
        const int result =
            levels == 1 ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image, &from, &into, tile.Texture, 8, 8,
                                                                              8, 8, &dxt, nullptr, Format(), 0, 0, 0)
                        : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(&image, &from, &into, tile.Texture, 8, 8,
                                                                            &dxt, nullptr, Format(), 0, 0, 0);
        EXPECT_EQ(result, -1) << "nothing was copied";
        // The log must hold the message that refuses the transfer.
        EXPECT_TRUE(Has(capture.Text(), "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
        EXPECT_EQ(tile.Read(), old);
    }
}

TEST_F(D3D11Transfer, AnImageEndingInsideTheTileRepeatsItsLastColumnAndRow) {
    Target tile(32, 32, std::vector<std::uint32_t>(32 * 32, 0).data());
    BASEIMAGE source = Image(30, 30, 1);
    GraphImage image{};
    image.MipLevels = 1;
    const RECT from{0, 0, 30, 30}, into{0, 0, 30, 30};
    D3D11TestSupport::Watch();
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image, &from, &into, tile.Texture, 32, 32, 30, 30,
                                                                    &source, nullptr, Format(), 0, 0, 0),
              0);
    const auto updates = D3D11TestSupport::StopWatching().Updates;
    ASSERT_EQ(updates.size(), 1u);
    // A 30 x 30 image ending inside the 32 x 32 tile is uploaded as 31 x 31, so column 30 and row
    // 30 repeat the image's last column and row.
    EXPECT_EQ(updates[0].Box.right, 31u) << "one column wider";
    EXPECT_EQ(updates[0].Box.bottom, 31u) << "one row taller";
    const std::vector<std::uint32_t> texels = tile.Read();
    auto at = [&](int x, int y) { return texels[static_cast<std::size_t>(y) * 32 + x]; };
    EXPECT_EQ(at(0, 0), SourcePixel(30, 0, 0));
    // Samples rows and columns 0, 7, 14, 21 and 28 of the repeated edges.
    for (int i = 0; i < 30; i += 7) {
        EXPECT_EQ(at(30, i), SourcePixel(30, 29, i));
        EXPECT_EQ(at(i, 30), SourcePixel(30, i, 29));
    }
    EXPECT_EQ(at(30, 30), SourcePixel(30, 29, 29)) << "the corner from diagonally above-left";
    EXPECT_EQ(at(31, 31), 0u) << "beyond the copied edge untouched";
}

// A loading thread's transfer stages in memory of its own and has its uploads made on the main thread.
class D3D11TransferLoader : public loadertest::WithLoadingThreads<D3D11Transfer> {};

// Shared between the test and the loading thread through s_loaderTransfer. Result starts at 1, so
// a callback that never ran cannot pass for success (0). Both counters are atomic because the
// loading thread writes them while the main thread reads them.
struct LoaderTransfer {
    const BASEIMAGE* Source;
    ID3D11Texture2D* Texture;
    const PixelFormat* Format;
    std::atomic<int> Result{1};
    std::atomic<int> Done{0};
};
LoaderTransfer* s_loaderTransfer = nullptr;

// Runs on a loading thread. It makes the same 30 x 30 transfer as the test above, but passes 1 as
// the last argument where the main-thread calls pass 0.
void TransferFromLoader(ASyncLoadData*) {
    LoaderTransfer& t = *s_loaderTransfer;
    GraphImage image{};
    image.MipLevels = 1;
    const RECT from{0, 0, 30, 30}, into{0, 0, 30, 30};
    t.Result = Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&image, &from, &into, t.Texture, 32, 32, 30, 30,
                                                                    t.Source, nullptr, t.Format, 0, 0, 1);
    ++t.Done;
}

TEST_F(D3D11TransferLoader, ATransferFromALoadingThreadUploadsThroughTheMainThreadWithItsOwnStaging) {
    Target tile(32, 32, std::vector<std::uint32_t>(32 * 32, 0).data());
    BASEIMAGE source = Image(30, 30, 1);
    // The shared buffer is released first, so a size of 0 afterwards shows the loading thread
    // staged without it.
    Graphics_D3D11_Texture_ReleaseCommonBuffer();
    LoaderTransfer transfer;
    transfer.Source = &source;
    transfer.Texture = tile.Texture;
    transfer.Format = Format();
    s_loaderTransfer = &transfer;
    ASSERT_EQ(loadertest::QueueLoad(TransferFromLoader, -1, 0), 0);
    // The main thread keeps pumping while it waits, because the transfer's uploads are made there;
    // a plain blocking wait would never see Done reach 1.
    ASSERT_TRUE(loadertest::PumpUntil([] { return s_loaderTransfer->Done.load() == 1; }, 120000));
    // Cleared before transfer goes out of scope, so no stale pointer stays behind.
    s_loaderTransfer = nullptr;
    EXPECT_EQ(transfer.Result.load(), 0);
    EXPECT_EQ(Graphics_D3D11_Texture_CommonBufferSize(), 0u) << "the shared buffer is the main thread's";
    const std::vector<std::uint32_t> texels = tile.Read();
    EXPECT_EQ(texels[5 * 32 + 7], SourcePixel(30, 7, 5));
    // Texel (30, 30) holds the repeated corner, as in the main-thread transfer.
    EXPECT_EQ(texels[30 * 32 + 30], SourcePixel(30, 29, 29));
}

// ---- the screen depth buffer and the volume ----

TEST_F(D3D11Output, TheScreenDepthBufferTakesTheMultisampleViewWithSeveralSamples) {
    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        GraphicsSys.MultiSampleType = samples;
        GraphicsSys.MultiSampleQuality = 0;
        // For both 1 and 4 samples, the screen depth buffer is 16-bit and 640 wide with the
        // requested sample count, and it is bound as the depth view.
        ASSERT_EQ(Graphics_D3D11_MakeScreenDepthBuffer(), 0);
        D3D11_DEPTH_STENCIL_VIEW_DESC view{};
        D3D11ScreenDepth.View->GetDesc(&view);
        EXPECT_EQ(view.ViewDimension,
                  samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D);
        EXPECT_EQ(view.Format, DXGI_FORMAT_D16_UNORM);
        D3D11_TEXTURE2D_DESC texture{};
        D3D11ScreenDepth.Texture->GetDesc(&texture);
        EXPECT_EQ(texture.SampleDesc.Count, static_cast<UINT>(samples));
        EXPECT_EQ(texture.Width, 640u);
        EXPECT_EQ(D3D11RenderStateCache.DepthView, D3D11ScreenDepth.View);
    }
}

TEST_F(D3D11Output, TheBrightnessVolumeHoldsEachColourAtFullBrightness) {
    ASSERT_NE(D3D11MaxBrightnessVolume.Texture, nullptr);
    ASSERT_NE(D3D11MaxBrightnessVolume.View, nullptr);
    // A staging copy of the 128-cubed RGBA8 volume, so it can be mapped for reading.
    D3D11_TEXTURE3D_DESC desc{128, 128, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0,
                              D3D11_CPU_ACCESS_READ, 0};
    ID3D11Texture3D* staging = nullptr;
    ASSERT_EQ(D3D11Dev_CreateTexture3D_OnMainThread(&desc, nullptr, &staging, 0), 0);
    D3D11Ctx_CopyResource(staging, D3D11MaxBrightnessVolume.Texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), 0);
    // 128 texels x 4 bytes = 512 bytes per row, and 512 x 128 rows = 65536 bytes per slice.
    EXPECT_EQ(mapped.RowPitch, 512u);
    EXPECT_EQ(mapped.DepthPitch, 65536u);
    auto texel = [&](int x, int y, int z) {
        const auto* p = static_cast<const std::uint8_t*>(mapped.pData) + z * 65536 + y * 512 + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(texel(3, 5, 7), (std::vector<int>{255, 255, 255, 255})) << "near black: white";
    const struct {
        int X, Y, Z;
    } samples[] = {{100, 20, 0}, {8, 8, 8}, {0, 64, 127}};
    for (const auto& s : samples) {
        std::uint8_t r = 0, g = 0, b = 0;
        // Each texel stands for colour values twice its coordinates. For example, texel (100, 20,
        // 0) holds the full-brightness form of 200, 40, 0, compared in b, g, r order against its
        // first three bytes.
        Graphics_D3D11_ColorToMaxBrightness(s.X * 2, s.Y * 2, s.Z * 2, &r, &g, &b);
        EXPECT_EQ(texel(s.X, s.Y, s.Z), (std::vector<int>{b, g, r, 255})) << s.X << " " << s.Y << " " << s.Z;
    }
    // Unmapped before release.
    D3D11Ctx_Unmap_OnMainThread(staging, 0, 0);
    D3D11Obj_ReleaseTexture3D(staging);
}

// ---- the present ----

TEST_F(D3D11Output, APresentFollowsTheClientSizeButNeverResizesToZero) {
    // With a client width of 0, the present still succeeds and is counted, but it keeps the old
    // back buffer and makes no resize.
    WindowData.ClientRect = RECT{0, 0, 0, 300};
    ID3D11Texture2D* before = Main().BackBuffer;
    ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
    EXPECT_EQ(DXGITest_Counts().Resizes, 0);
    EXPECT_EQ(Main().BackBuffer, before);
    EXPECT_EQ(DXGITest_Counts().Presents, 1);
    // A real change to 320 x 200 makes exactly one resize on the next present.
    WindowData.ClientRect = RECT{0, 0, 320, 200};
    ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
    EXPECT_EQ(DXGITest_Counts().Resizes, 1);
    EXPECT_EQ(Main().BackBufferDesc.Width, 320u);
    EXPECT_EQ(Main().BackBufferDesc.Height, 200u);
    EXPECT_NE(D3D11SubBackBuffer.Texture, nullptr) << "a windowed present draws through the sub back buffer";
}

TEST_F(D3D11Output, ADisplayAreaOutsideTheScreenFailsThePresent) {
    // The area lies wholly to the right of and below the 640 x 480 screen, so the present fails
    // before anything is shown.
    D3D11ScreenDisplayArea = D3D11DisplayArea{1, RECT{700, 500, 800, 600}};
    EXPECT_EQ(Graphics_D3D11_PresentFrame(), -1);
    EXPECT_EQ(DXGITest_Counts().Presents, 0);
    RECT source{}, dest{};
    // Partly outside the screen: the left edge -10 is clipped to 0 and the bottom 900 to 480,
    // while top 100 and right 200 stay.
    D3D11ScreenDisplayArea = D3D11DisplayArea{1, RECT{-10, 100, 200, 900}};
    ASSERT_EQ(Graphics_D3D11_ComputePresentRects(0, 640, 480, &source, &dest), 0);
    EXPECT_EQ(source.left, 0);
    EXPECT_EQ(source.top, 100);
    EXPECT_EQ(source.right, 200);
    EXPECT_EQ(source.bottom, 480) << "clipped into the screen";
}

TEST_F(D3D11Output, AWiderDestinationCutsTheSourceInProportion) {
    // Magnification 2 makes the screen 1280 x 960 in the window. Only 1000 columns fit, so 280 are
    // cut, costing the source 280 x 640 / 1280 = 140 columns (right = 500). All 960 rows fit, so
    // the bottom stays 480.
    WindowData.MagnificationX = WindowData.MagnificationY = 2.0;
    RECT source{}, dest{};
    ASSERT_EQ(Graphics_D3D11_ComputePresentRects(0, 1000, 960, &source, &dest), 0);
    EXPECT_EQ(dest.right, 1000);
    EXPECT_EQ(dest.bottom, 960);
    EXPECT_EQ(source.right, 640 - 280 * 640 / 1280) << "the 280 pixels cut off the 1280 take their share";
    EXPECT_EQ(source.bottom, 480);
}

TEST_F(D3D11Output, ThreeTwentyByTwoFortyEmulationShowsTheTopLeftQuarterDoubled) {
    // The sub back buffer must exist before its texture is filled directly.
    ASSERT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
    // Left half of the top-left quarter red, its right half green, everything else blue (R8G8B8A8 bytes).
    std::vector<std::uint32_t> screen(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            screen[static_cast<std::size_t>(y) * 640 + x] = x < 320 && y < 240 ? (x < 160 ? 0xFF0000FFu : 0xFF00FF00u)
                                                                              : 0xFFFF0000u;
    const D3D11_BOX box{0, 0, 0, 640, 480, 1};
    D3D11Ctx_UpdateSubresource(D3D11SubBackBuffer.Texture, 0, &box, screen.data(), 640 * 4, 0);
    GraphicsSys.ScalingFilterMode = 1;  // nearest: no blending across the halves
    for (int emulation : {0, 1}) {
        SCOPED_TRACE(emulation);
        GraphicsSys.Emulation320x240 = emulation;
        ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
        int width = 0, height = 0;
        const std::vector<std::uint32_t> shown = Shown(&width, &height);
        ASSERT_EQ(width, 640);
        auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y) * width + x]; };
        EXPECT_EQ(at(10, 10), 0xFF0000u);
        // Emulation doubles the 320 x 240 quarter to 640 x 480. Window x 300 reads source x 150
        // (red), (330, 470) reads (165, 235) (green), and x 630 reads 315 (green).
        if (emulation) {
            EXPECT_EQ(at(300, 400), 0xFF0000u) << "red reaches x 319 of the window";
            EXPECT_EQ(at(330, 470), 0x00FF00u);
            EXPECT_EQ(at(630, 10), 0x00FF00u);
        } else {
            EXPECT_EQ(at(200, 10), 0x00FF00u);
            EXPECT_EQ(at(400, 100), 0x0000FFu);
            EXPECT_EQ(at(10, 300), 0x0000FFu);
        }
    }
}

TEST_F(D3D11Output, AUserScreenImageGoesUpInAMatchingFormatOrConverted) {
    // A red screen in each pixel type, with whether the sub back buffer converts it.
    const struct {
        int Type;
        std::uint32_t Red;
        bool Converted;
    } cases[] = {{0, 0xF800, false}, {1, 0xF800, true}, {2, 0x7C00, false}, {3, 0x000000FF, false},
                 {4, 0x00FF0000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        // The sub back buffer is released before each case, so its upload memory reflects that
        // case's type alone.
        Graphics_D3D11_ReleaseSubBackBuffer();
        // Types 0 to 2 are 2 bytes per pixel, the others 4.
        const std::size_t bytes = c.Type <= 2 ? 2 : 4;
        std::vector<std::uint8_t> pixels(640 * 480 * bytes);
        // Copies the low bytes of Red, which hold the 2-byte value on a little-endian machine.
        for (std::size_t i = 0; i < 640 * 480; ++i) std::memcpy(pixels.data() + i * bytes, &c.Red, bytes);
        D3D11UserScreen = D3D11UserScreenImage{pixels.data(), c.Type};
        ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
        // Only type 1 makes the sub back buffer convert through upload memory; the other types go
        // up as they are.
        EXPECT_EQ(D3D11SubBackBuffer.UploadMemory != nullptr, c.Converted);
        EXPECT_EQ(D3D11SubBackBuffer.RenderTargetView, nullptr) << "nothing draws into a user image";
        int width = 0, height = 0;
        const std::vector<std::uint32_t> shown = Shown(&width, &height);
        ASSERT_EQ(width, 640);
        EXPECT_EQ(shown[100 * 640 + 100], 0xFF0000u);
        EXPECT_EQ(shown[479 * 640 + 639], 0xFF0000u);
    }
}

TEST_F(D3D11Output, AFailedSubBackBufferLeavesNothingBehindAndIsMadeOnTheNextCall) {
    // 20000 is wider than the largest texture, so making the sub back buffer must fail.
    GraphicsSys.ScreenWidth = 20000;  // past the largest texture
    LogCapture capture;
    EXPECT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), -1);
    // The failure is logged with the format and the requested size.
    EXPECT_TRUE(Has(capture.Text(), "サブバックバッファ用テクスチャの作成に失敗しました  Format:28  SizeX:20000  SizeY:480"))
        << capture.Text();
    // The failed attempt leaves no texture behind, so the next call tries again instead of finding
    // one.
    EXPECT_EQ(D3D11SubBackBuffer.Texture, nullptr);
    EXPECT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), -1) << "still failing, not taken for made";
    GraphicsSys.ScreenWidth = 640;
    // Once the width fits, the buffer is made with both views, and its target view becomes draw
    // target 0.
    ASSERT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
    EXPECT_NE(D3D11SubBackBuffer.ShaderView, nullptr);
    EXPECT_NE(D3D11SubBackBuffer.RenderTargetView, nullptr);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[0], D3D11SubBackBuffer.RenderTargetView) << "the draw target";
}

TEST_F(D3D11Output, VerticalSyncChoosesTheSyncIntervalAndTheWait) {
    const struct {
        int NoVSync;
        UINT Interval;
        int Waits;
    } cases[] = {{1, 0, 0}, {0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NoVSync);
        DXGITest_Reset();
        GraphicsSys.NoVSyncFlag = c.NoVSync;
        ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
        EXPECT_EQ(DXGITest_Counts().Presents, 1);
        EXPECT_EQ(DXGITest_Counts().LastSyncInterval, c.Interval);
        EXPECT_EQ(DXGITest_Counts().VBlankWaits, c.Waits);
    }
    // Running on while inactive, a present with vertical sync also waits for the output's blank.
    DXGITest_Reset();
    SetRunWhileInactiveFlag(1);
    WindowData.ActiveFlag = 0;
    ASSERT_EQ(Graphics_D3D11_PresentFrame(), 0);
    EXPECT_EQ(DXGITest_Counts().VBlankWaits, 2);
}

}  // namespace
