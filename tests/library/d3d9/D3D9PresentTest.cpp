// Tests of the Direct3D 9 back end's present: the destination rectangle in the client area, the border paint after
// a paint message, the 320 x 240 emulation, the minimised window and the sub back buffer, on the offscreen device.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/gl/GlCore.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/d3d9/D3D9StateFixture.h"

namespace {

using namespace D3D9StateTesting;

// The client area the fake GetClientRect answers and the fills the fake FillRect saw.
RECT g_client{0, 0, 1920, 1080};
// Every rectangle passed to FillRect is recorded here in call order. The tests read them as the
// border strips.
std::vector<RECT> g_fills;
// Only the address of g_dc is used, as the device context that FakeGetDC returns. Its value is
// never read.
int g_dc;

BOOL FakeGetClientRect(HWND, RECT* rect) {
    *rect = g_client;
    return TRUE;
}
HDC FakeGetDC(HWND) { return reinterpret_cast<HDC>(&g_dc); }
int FakeReleaseDC(HWND, HDC) { return 1; }
// The fake records the rectangle and reports success. It paints nothing.
int FakeFillRect(HDC, const RECT* rect, HBRUSH) {
    g_fills.push_back(*rect);
    return 1;
}

class D3D9PresentFrame : public D3D9StateDevice {
protected:
    // The fakes are installed before any window state is set. Each window flag that the present
    // rectangle depends on is set to a known value, and the screen is 640 x 480.
    void SetUp() override {
        D3D9StateDevice::SetUp();
        m_window = WindowData;
        // The overrides are kept in optionals so that TearDown can end them before WindowData is
        // restored.
        m_fakes[0].emplace(SYSTEM_STAND_IN(GetClientRect, &FakeGetClientRect));
        m_fakes[1].emplace(SYSTEM_STAND_IN(GetDC, &FakeGetDC));
        m_fakes[2].emplace(SYSTEM_STAND_IN(ReleaseDC, &FakeReleaseDC));
        m_fakes[3].emplace(SYSTEM_STAND_IN(FillRect, &FakeFillRect));
        g_fills.clear();
        g_client = RECT{0, 0, 1920, 1080};
        // With no main window, the present goes offscreen.
        WindowData.MainWindow = nullptr;
        WindowData.WindowedFlag = 1;
        WindowData.ResizableFlag = 0;
        WindowData.MagnificationSetFlag = 0;
        WindowData.AnyShapeFlag = 1;
        WindowData.MagnificationX = WindowData.MagnificationY = 1.0;
        WindowData.MaximizedFlag = 0;
        WindowData.MinimizedFlag = 0;
        WindowPaintedFlag = 0;
        GraphicsSys.Emulation320x240 = 0;
        GraphicsSys.FullScreenResolutionMode = 0;
        SetScreen(640, 480);
        ASSERT_EQ(Device()->GetSwapChain(0, &D3D9DeviceInfo.SwapChain), D3D_OK);
        D3D9DeviceInfo.BackBufferFormat = D3DFMT_X8R8G8B8;
        // The present state is cleared, so no sub back buffer or pending border paint from an
        // earlier test carries over.
        D3D9Present = D3D9PresentState{};
    }
    // The sub back buffer and the swap chain taken in SetUp are released before the fakes end and
    // the window state is restored.
    void TearDown() override {
        Graphics_D3D9_ReleaseSubBackBuffer();
        if (D3D9DeviceInfo.SwapChain != nullptr) D3D9DeviceInfo.SwapChain->Release();
        D3D9DeviceInfo.SwapChain = nullptr;
        for (auto& fake : m_fakes) fake.reset();
        WindowData = m_window;
        WindowPaintedFlag = 0;
        D3D9StateDevice::TearDown();
    }
    // The current screen size and the main screen size are always set together to the same values.
    static void SetScreen(int width, int height) {
        GraphicsSys.ScreenWidth = GraphicsSys.MainScreenWidth = width;
        GraphicsSys.ScreenHeight = GraphicsSys.MainScreenHeight = height;
    }
    // Only the destination rectangle is returned; the source rectangle is thrown away.
    static RECT Dest() {
        RECT source{}, dest{};
        Graphics_D3D9_ComputePresentRects(&source, &dest);
        return dest;
    }
    std::optional<TestSupport::SystemFunctionOverride> m_fakes[4];
    MainWindowState m_window{};
};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A maximised 1920 x 1080 client area holds a centred screen. With a 1918 x 1078 screen, each
// margin would be (1920 - 1918) / 2 = 1 pixel, so the edges snap onto the client edges. With 1916
// x 1076, the margins are 2 pixels and stay.
TEST_F(D3D9PresentFrame, AnEdgeOnePixelFromTheClientEdgeSnapsOntoItTwoPixelsDoesNot) {
    WindowData.MaximizedFlag = 1;
    g_client = RECT{0, 0, 1920, 1080};
    SetScreen(1918, 1078);
    EXPECT_TRUE(Same(Dest(), RECT{0, 0, 1920, 1080}));
    SetScreen(1916, 1076);
    EXPECT_TRUE(Same(Dest(), RECT{2, 2, 1918, 1078}));
}

// A 640 x 480 device whose present (offscreen, the window null) is read back.
class D3D9PresentPixels : public D3D9PresentFrame {
protected:
    void SetUp() override {
        // The fixture's device is replaced by a 640 x 480 device, so a full 640 x 480 screen can
        // be presented and read back.
        D3D9PresentFrame::SetUp();
        // A second device of the screen's size replaces the fixture's small one for these presents.
        D3D9DeviceInfo.SwapChain->Release();
        D3D9DeviceInfo.SwapChain = nullptr;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 640;
        p.BackBufferHeight = 480;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        ASSERT_EQ(D3D9DeviceInfo.Direct3D9->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &m_big), D3D_OK);
        // The small device and its back buffer are saved here so that TearDown can hand them back
        // before the base teardown runs.
        m_small = D3D9DeviceInfo.Device;
        m_smallBack = D3D9DeviceInfo.BackBuffer;
        D3D9DeviceInfo.Device = m_big;
        ASSERT_EQ(m_big->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &D3D9DeviceInfo.BackBuffer), D3D_OK);
        ASSERT_EQ(m_big->GetSwapChain(0, &D3D9DeviceInfo.SwapChain), D3D_OK);
        // The render target recorded in the back end's state is pointed at the new back buffer,
        // matching the device that is now in use.
        D3D9RenderState.RenderTargets[0] = D3D9DeviceInfo.BackBuffer;
    }
    void TearDown() override {
        Graphics_D3D9_ReleaseSubBackBuffer();
        D3D9DeviceInfo.SwapChain->Release();
        D3D9DeviceInfo.SwapChain = nullptr;
        // The render target is set back and every pixel and vertex sampler is unbound, and the
        // white texture is released, so the big device's Release can return 0.
        m_big->SetRenderTarget(0, D3D9DeviceInfo.BackBuffer);
        for (DWORD s = 0; s < 16; ++s) m_big->SetTexture(s, nullptr);
        for (DWORD s = 0; s < 4; ++s) m_big->SetTexture(D3DVERTEXTEXTURESAMPLER0 + s, nullptr);
        Graphics_D3D9_ReleaseWhiteTexture();
        D3D9DeviceInfo.BackBuffer->Release();
        EXPECT_EQ(m_big->Release(), 0u);
        D3D9DeviceInfo.Device = m_small;
        D3D9DeviceInfo.BackBuffer = m_smallBack;
        D3D9RenderState.RenderTargets[0] = m_smallBack;
        // The small device's swap chain is fetched again because the base teardown releases
        // whatever swap chain is recorded in the device state.
        ASSERT_EQ(m_small->GetSwapChain(0, &D3D9DeviceInfo.SwapChain), D3D_OK);
        D3D9PresentFrame::TearDown();
    }
    // Fills the sub back buffer with four 160 x 120 blocks in its top-left quarter on a grey ground.
    void DrawQuarterPattern() {
        ASSERT_EQ(Graphics_D3D9_EnsureSubBackBuffer(), 0);
        IDirect3DSurface9* sub = D3D9Present.SubBackBuffer;
        ASSERT_EQ(m_big->ColorFill(sub, nullptr, 0xFF808080), D3D_OK);
        const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
        for (int i = 0; i < 4; ++i) {
            // Block i sits in column i % 2 and row i / 2. The red block covers (0,0)-(160,120),
            // green (160,0)-(320,120), blue (0,120)-(160,240) and yellow (160,120)-(320,240).
            const RECT r{(i % 2) * 160, (i / 2) * 120, (i % 2) * 160 + 160, (i / 2) * 120 + 120};
            ASSERT_EQ(m_big->ColorFill(sub, &r, colours[i]), D3D_OK);
        }
    }
    static std::uint32_t Shown(const std::vector<std::uint32_t>& pixels, int width, int x, int y) {
        // The pixels are stored row by row, and the mask keeps only the colour bits, dropping
        // alpha.
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
    }
    IDirect3DDevice9* m_big = nullptr;
    IDirect3DDevice9* m_small = nullptr;
    IDirect3DSurface9* m_smallBack = nullptr;
};

TEST_F(D3D9PresentPixels, AMaximisedFixedWindowShowsThePictureCentredWithItsBorderAfterAPaint) {
    WindowData.MaximizedFlag = 1;
    const RECT dest = Dest();
    // A fixed 640 x 480 screen in a maximised 1920 x 1080 client area is centred. The left edge is
    // (1920 - 640) / 2 = 640 and the top is (1080 - 480) / 2 = 300.
    EXPECT_TRUE(Same(dest, RECT{640, 300, 1280, 780}))
        << dest.left << "," << dest.top << "-" << dest.right << "," << dest.bottom;
    // No paint message yet: no border.
    ASSERT_EQ(Graphics_D3D9_PresentFrameCore(), 0);
    EXPECT_TRUE(g_fills.empty());
    // After a paint message the four strips are painted on the next three presents only.
    WindowPaintedFlag = 1;
    for (int present = 1; present <= 5; ++present) {
        g_fills.clear();
        ASSERT_EQ(Graphics_D3D9_PresentFrameCore(), 0);
        if (present <= 3) {
            // The strips are painted in this order: the full-width top strip, then the full-width
            // bottom strip, then the left and right strips beside the picture.
            ASSERT_EQ(g_fills.size(), 4u) << "present " << present;
            EXPECT_TRUE(Same(g_fills[0], RECT{0, 0, 1920, 300}));
            EXPECT_TRUE(Same(g_fills[1], RECT{0, 780, 1920, 1080}));
            EXPECT_TRUE(Same(g_fills[2], RECT{0, 300, 640, 780}));
            EXPECT_TRUE(Same(g_fills[3], RECT{1280, 300, 1920, 780}));
        } else {
            EXPECT_TRUE(g_fills.empty()) << "present " << present;
        }
    }
    EXPECT_EQ(WindowPaintedFlag, 0) << "the present took the note";
    // A resizable window is not centred and gets no border.
    WindowData.ResizableFlag = 1;
    WindowPaintedFlag = 1;
    g_fills.clear();
    // A resizable window keeps its picture at the origin of the client area.
    EXPECT_TRUE(Same(Dest(), RECT{0, 0, 640, 480}));
    ASSERT_EQ(Graphics_D3D9_PresentFrameCore(), 0);
    EXPECT_TRUE(g_fills.empty());
}

TEST_F(D3D9PresentPixels, TheEmulatedScreenShowsItsTopLeftQuarterDoubled) {
    // The client area matches the screen, so any doubling comes from the emulation alone.
    g_client = RECT{0, 0, 640, 480};
    DrawQuarterPattern();
    GraphicsSys.Emulation320x240 = 1;
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    int width = 0, height = 0;
    std::vector<std::uint32_t> shown;
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // The four samples fall on the centres of the doubled blocks. For example, the red block's 0
    // to 160 columns become 0 to 320, and 160 falls halfway into them.
    EXPECT_EQ(Shown(shown, width, 160, 120), 0xFF0000u);
    EXPECT_EQ(Shown(shown, width, 480, 120), 0x00FF00u);
    EXPECT_EQ(Shown(shown, width, 160, 360), 0x0000FFu);
    EXPECT_EQ(Shown(shown, width, 480, 360), 0xFFFF00u);
    // Without the emulation the picture is shown one to one.
    GraphicsSys.Emulation320x240 = 0;
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    // Shown one to one, the point (80, 60) lies inside the red block, and (480, 360) lies outside
    // the pattern, on the grey ground.
    EXPECT_EQ(Shown(shown, width, 80, 60), 0xFF0000u);
    EXPECT_EQ(Shown(shown, width, 480, 360), 0x808080u);
}

TEST_F(D3D9PresentPixels, AMinimisedWindowPresentsNothing) {
    DrawQuarterPattern();
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    int width = 0, height = 0;
    std::vector<std::uint32_t> shown;
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    ASSERT_EQ(Shown(shown, width, 10, 10), 0xFF0000u);
    // The sub back buffer gets a new colour. The minimised present must not show it, and the
    // present after restoring must show it.
    ASSERT_EQ(m_big->ColorFill(D3D9Present.SubBackBuffer, nullptr, 0xFF123456), D3D_OK);
    WindowData.MinimizedFlag = 1;
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    EXPECT_EQ(Shown(shown, width, 10, 10), 0xFF0000u) << "the window still shows the last frame";
    WindowData.MinimizedFlag = 0;
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_TRUE(Gl::ReadPresented(nullptr, &width, &height, &shown));
    EXPECT_EQ(Shown(shown, width, 10, 10), 0x123456u);
}

// The picture is scaled by the smaller of 640 / 320 = 2 and 480 / 120 = 4, which gives 640 x 240.
// It is centred vertically with (480 - 240) / 2 = 120 rows above it, so the fit rectangle is
// (0,120)-(640,360).
TEST_F(D3D9PresentPixels, AScaledFullScreenDrawsTheSubBackBufferIntoTheFitRectangle) {
    // Full screen, mode 3, in a 640 x 480 display mode: a 320 x 120 screen fits as a band across the middle.
    WindowData.WindowedFlag = 0;
    GraphicsSys.FullScreenResolutionMode = 3;
    GraphicsSys.FullScreenModeWidth = 640;
    GraphicsSys.FullScreenModeHeight = 480;
    SetScreen(320, 120);
    // The three background bytes set here are the colour expected outside the fit rectangle.
    GraphicsSys.ScalingFilterMode = 1;
    GraphicsSys.BackgroundColor[0] = 0x10;
    GraphicsSys.BackgroundColor[1] = 0x20;
    GraphicsSys.BackgroundColor[2] = 0x30;
    ASSERT_EQ(Graphics_D3D9_EnsureSubBackBuffer(), 0);
    ASSERT_NE(D3D9Present.SubBackBufferTexture, nullptr) << "an unsampled back buffer gets a texture";
    ASSERT_EQ(m_big->ColorFill(D3D9Present.SubBackBuffer, nullptr, 0xFF00FF00), D3D_OK);
    const RECT source{0, 0, 320, 120};
    ASSERT_EQ(Graphics_D3D9_CopySubBackBufferScaled(&source), 0);
    const RECT fit = GraphicsSys.FitRect;
    ASSERT_TRUE(Same(fit, RECT{0, 120, 640, 360}));
    // The back buffer is copied into a system-memory surface with GetRenderTargetData and locked
    // read-only, then collected row by row into a vector.
    const std::vector<std::uint32_t> back = [&] {
        IDirect3DSurface9* system = nullptr;
        std::vector<std::uint32_t> out;
        EXPECT_EQ(m_big->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr),
                  D3D_OK);
        EXPECT_EQ(m_big->GetRenderTargetData(D3D9DeviceInfo.BackBuffer, system), D3D_OK);
        D3DLOCKED_RECT locked{};
        system->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) out.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * 640 + x]);
        system->UnlockRect();
        system->Release();
        return out;
    }();
    EXPECT_EQ(back[240 * 640 + 320] & 0xFFFFFF, 0x00FF00u);
    // This pixel lies just inside the fit rectangle's top-left corner at (0,120), so it shows the
    // green picture.
    EXPECT_EQ(back[121 * 640 + 1] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(back[10 * 640 + 10] & 0xFFFFFF, 0x102030u) << "around the fit rectangle: the background";
    EXPECT_EQ(back[470 * 640 + 600] & 0xFFFFFF, 0x102030u);
    // After the scaled copy, the draw target is the sub back buffer again, so later drawing does
    // not go to the back buffer.
    EXPECT_EQ(D3D9RenderState.RenderTargets[0], D3D9Present.SubBackBuffer) << "the draw target is back";
}

}  // namespace
