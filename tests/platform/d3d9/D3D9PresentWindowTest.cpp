// Tests of the Direct3D 9 stand-in's presents into a window (offscreen GL): the picture in its destination
// rectangle, the border colour FillRect records on such a window (cleared only where the picture leaves some),
// and volume textures through UpdateTexture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/Win32/d3d9/D3D9.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/user/User32.h"

using namespace Win32;

namespace {

class D3D9Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Gl::RequestedMode(), Gl::Mode::Offscreen) << "the tests run with RAZOD_GL=offscreen";
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D9PresentWindowClass";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, u"D3D9PresentWindowClass", u"present", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 40;
        p.BackBufferHeight = 30;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = TRUE;
        p.hDeviceWindow = window;
        // The window is passed both as the focus window and as hDeviceWindow, so every present
        // below that names `window` goes to this same window. The window is 100 x 80 and the back
        // buffer only 40 x 30, so a present leaves window pixels outside the picture unless its
        // rectangle covers the window.
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &p, &device), D3D_OK);
    }
    // TearDown runs even after a fatal failure in SetUp, which is why each release is guarded by a
    // null check. Expecting the device's Release to return 0 means a test fails here if it kept
    // any reference it took, such as a surface or a texture.
    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
    }
    // What the window shows, 0xRRGGBB, rows top-down.
    std::vector<std::uint32_t> Shown(int* width, int* height) {
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(Gl::ReadPresented(window, width, height, &pixels));
        // Masking the top byte makes comparisons ignore alpha: a presented 0xFF00FF00 compares as
        // 0x00FF00.
        for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // Fills a strip of the window through its device context with a solid brush.
    void FillWithBrush(DWORD colorRef) {
        HDC dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
        HGDIOBJ brush = CreateSolidBrush(colorRef);
        // Only the top five rows are filled. The test still finds the colour at the far corner
        // (99,79), so the colour is recorded for the whole border, not only for the filled strip.
        const RECT strip{0, 0, 100, 5};
        EXPECT_EQ(FillRect(dc, &strip, static_cast<HBRUSH>(brush)), 1);
        // Deleting the brush straight after the fill does not lose the colour: the next present
        // still shows it.
        EXPECT_TRUE(DeleteObject(brush));
        ReleaseDC(window, dc);
    }

    // These stay null until SetUp makes them, so TearDown can tell what exists.
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(D3D9Window, APresentShowsThePictureInItsRectangleAndTheRecordedBorderAroundIt) {
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference, so the surface is released below, before TearDown releases
    // the device.
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFFFF0000), D3D_OK);
    const RECT left{0, 0, 20, 30};
    ASSERT_EQ(device->ColorFill(back, &left, 0xFF00FF00), D3D_OK);
    back->Release();
    const RECT dest{30, 25, 70, 55};
    // The destination 30..70 by 25..55 is 40 x 30, exactly the back buffer's size. Back-buffer
    // pixel (0,0), which is green, lands on window (30,25), and pixel (39,29), which is red, lands
    // on window (69,54).
    ASSERT_EQ(device->Present(nullptr, &dest, window, nullptr), D3D_OK);
    int width = 0, height = 0;
    std::vector<std::uint32_t> shown = Shown(&width, &height);
    ASSERT_EQ(width, 100);
    ASSERT_EQ(height, 80);
    auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y) * width + x]; };
    EXPECT_EQ(at(30, 25), 0x00FF00u);
    EXPECT_EQ(at(69, 54), 0xFF0000u);
    EXPECT_EQ(at(5, 5), 0x000000u) << "black until a border colour is recorded";

    // FillRect on a window the device presents into paints nothing itself: the next presents paint the border.
    FillWithBrush(0x00FF8040);  // blue 0xFF, green 0x80, red 0x40
    ASSERT_EQ(device->Present(nullptr, &dest, window, nullptr), D3D_OK);
    shown = Shown(&width, &height);
    EXPECT_EQ(at(5, 5), 0x4080FFu);
    EXPECT_EQ(at(99, 79), 0x4080FFu);
    // Columns 29 and 30 of row 40 sit on either side of the rectangle's left edge: the first is
    // border, the second is picture.
    EXPECT_EQ(at(29, 40), 0x4080FFu);
    EXPECT_EQ(at(30, 40), 0x00FF00u);
    ASSERT_EQ(device->Present(nullptr, &dest, window, nullptr), D3D_OK);
    EXPECT_EQ(Shown(&width, &height)[0], 0x4080FFu) << "the colour stays for the presents after";

    // A picture that covers the window (exactly, or reaching past its edges) leaves no border to clear: every
    // pixel shows the picture, the previous border gone.
    for (const RECT& covering : {RECT{0, 0, 100, 80}, RECT{-10, -5, 110, 90}}) {
        // The counters are reset so that BorderClear counts only this one present.
        D3D9Test_ResetCounts(device);
        ASSERT_EQ(device->Present(nullptr, &covering, window, nullptr), D3D_OK);
        EXPECT_EQ(D3D9Test_Counts(device).BorderClear, 0) << covering.left;
        shown = Shown(&width, &height);
        EXPECT_EQ(at(0, 0), 0x00FF00u) << covering.left;
        EXPECT_EQ(at(99, 79), 0xFF0000u) << covering.left;
    }
    D3D9Test_ResetCounts(device);
    ASSERT_EQ(device->Present(nullptr, &dest, window, nullptr), D3D_OK);
    EXPECT_EQ(D3D9Test_Counts(device).BorderClear, 1);
    EXPECT_EQ(Shown(&width, &height)[0], 0x4080FFu) << "a smaller picture has its border again";
}

TEST_F(D3D9Window, AMinimisedOrHiddenWindowKeepsItsLastPicture) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto centre = [this] {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> shown = Shown(&width, &height);
        return shown.empty() ? 0u : shown[static_cast<std::size_t>(height / 2) * width + width / 2];
    };
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3D_OK);
    ASSERT_EQ(centre(), 0xFF0000u);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF00FF00), D3D_OK);
    // Between commands the window is restored and shown again, so each command starts from a
    // visible window.
    for (int command : {SW_MINIMIZE, SW_HIDE}) {
        ShowWindow(window, command);
        EXPECT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3D_OK) << command;
        EXPECT_EQ(centre(), 0xFF0000u) << "nothing copied into a window that cannot be seen: " << command;
        ShowWindow(window, SW_RESTORE);
        ShowWindow(window, SW_SHOW);
    }
    // The back buffer has held green since before the loop, so the first present into a visible
    // window shows it.
    ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3D_OK);
    EXPECT_EQ(centre(), 0x00FF00u) << "shown again, the window takes the picture";
    back->Release();
}

// No fixture is used here. Sdl::BrushColor reports a brush's COLORREF and returns false when the
// brush has no colour or no longer exists.
TEST(D3D9Brushes, StockAndSolidBrushesGiveTheirColours) {
    DWORD color = 0;
    HGDIOBJ solid = CreateSolidBrush(0x00123456);
    ASSERT_NE(solid, nullptr);
    EXPECT_TRUE(Sdl::BrushColor(solid, &color));
    EXPECT_EQ(color, 0x00123456u);
    EXPECT_TRUE(Sdl::BrushColor(GetStockObject(BLACK_BRUSH), &color));
    EXPECT_EQ(color, 0u);
    EXPECT_TRUE(Sdl::BrushColor(GetStockObject(WHITE_BRUSH), &color));
    EXPECT_EQ(color, 0xFFFFFFu);
    EXPECT_FALSE(Sdl::BrushColor(GetStockObject(NULL_BRUSH), &color));
    EXPECT_TRUE(DeleteObject(solid));
    EXPECT_FALSE(Sdl::BrushColor(solid, &color)) << "a deleted brush is gone";
    // The second delete of the same handle returns false.
    EXPECT_FALSE(DeleteObject(solid));
}

TEST_F(D3D9Window, AVolumeGoesUpWithUpdateTexture) {
    IDirect3DVolumeTexture9* source = nullptr;
    IDirect3DVolumeTexture9* dest = nullptr;
    // The source is a single-level 4 x 4 x 2 volume in system memory, and the destination has the
    // same shape in the default pool.
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr), D3D_OK);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(source->LockBox(0, &box, nullptr, 0), D3D_OK);
    // Each texel encodes its own coordinates: z in the red byte, y in green and x in blue. For
    // example, texel (x 2, y 3, z 1) becomes 0xFF010302. Stepping by SlicePitch and RowPitch
    // allows for rows or slices that are padded in the lock.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(box.pBits) + z * box.SlicePitch +
                                                 y * box.RowPitch)[x] = 0xFF000000u | static_cast<std::uint32_t>(z << 16 | y << 8 | x);
    ASSERT_EQ(source->UnlockBox(0), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(source, dest), D3D_OK);
    std::vector<std::uint32_t> texels(32);
    // 32 texels are 4 x 4 x 2 and 128 bytes, read packed so that texel (x,y,z) sits at z*16 + y*4
    // + x.
    ASSERT_TRUE(D3D9Test_ReadVolumeLevel(dest, 0, texels.data(), texels.size() * 4));
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0u);
    // Index 16 + 12 + 2 is texel (2,3,1), so it holds 0x010302.
    EXPECT_EQ(texels[16 + 4 * 3 + 2] & 0xFFFFFF, 0x010302u);
    // The wrong way round, or between different sizes, is refused.
    EXPECT_EQ(device->UpdateTexture(dest, source), D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* other = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &other, nullptr), D3D_OK);
    // The volume `other` is 4 deep against the source's depth of 2.
    EXPECT_EQ(device->UpdateTexture(source, other), D3DERR_INVALIDCALL);
    other->Release();
    source->Release();
    dest->Release();
}

}  // namespace
