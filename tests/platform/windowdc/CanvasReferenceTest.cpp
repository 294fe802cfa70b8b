// Reference images of what DIBs drawn through a window context leave in the window: 16 and 32 bits, top-down
// and bottom-up, at 1x, 2x and a fit rectangle; and a minimised or hidden window that shows nothing.
// RAZOD_WRITE_REFERENCES=1 writes the images anew (look at them first).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Platform/Win32/gdi/Gdi32Stretch.h"
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/user/User32.h"
#include "tests/common/ImageFiles.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Win32;

namespace {

// Runs TestSupport::UsePrivateRuntimeFolder at static initialisation, before any test body in this
// program.
const bool g_privateRuntimeFolder = TestSupport::UsePrivateRuntimeFolder();

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The class is registered once per process. If registration failed, every call answers null, which
// each caller asserts against.
HWND MakeWindow(int width, int height, DWORD style) {
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Proc;
        c.lpszClassName = u"CanvasReferenceClass";
        return RegisterClassExW(&c) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, u"CanvasReferenceClass", u"canvas", WS_POPUP | style, 0, 0, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

// A DIB of random pixels (fixed seed) of 16 bits (5-6-5 bit fields or 5-5-5) or 32 bits (bit fields).
struct Dib {
    // The header and, in bmiColors, the three colour masks.
    BITMAPINFO info{};
    // The pixel rows, each padded to a multiple of 4 bytes.
    std::vector<std::uint8_t> bits;
};

// A negative height makes a top-down DIB and a positive one a bottom-up DIB; the row count is the
// height without its sign.
Dib MakeDib(int width, int height, int depth, bool rgb555) {
    Dib d;
    BITMAPINFOHEADER& h = d.info.bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(depth);
    // rgb555 picks BI_RGB, the 16-bit 5-5-5 layout, instead of bit fields.
    h.biCompression = rgb555 ? BI_RGB : BI_BITFIELDS;
    const std::uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F}, masks32[3] = {0xFF0000, 0xFF00, 0xFF};
    // Both mask arrays are the same size, so sizeof masks16 copies three masks for either depth.
    std::memcpy(d.info.bmiColors, depth == 16 ? masks16 : masks32, sizeof masks16);
    // Each row rounds up to a whole number of 32-bit words. For example, 41 pixels at 16 bits is
    // 656 bits; (656 + 31) / 32 is 21 words, so 84 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
    d.bits.resize(stride * static_cast<std::size_t>(height < 0 ? -height : height));
    // A fixed seed makes the same pixels on every run, which the stored reference images depend
    // on.
    std::mt19937 random(1234);
    for (std::uint8_t& b : d.bits) b = static_cast<std::uint8_t>(random());
    return d;
}

// The window's pixels as R, G, B bytes.
std::vector<std::uint8_t> WindowRgb(HWND window, int* width, int* height) {
    std::vector<std::uint8_t> rgb;
    // An empty vector means the window has no surface, and callers assert against it.
    SDL_Surface* s = SDL_GetWindowSurface(window->Sdl);
    if (s == nullptr) return rgb;
    *width = s->w;
    *height = s->h;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            Uint32 pixel = 0;
            // Only BytesPerPixel bytes are copied into a zeroed 32-bit value, and SDL_GetRGB
            // decodes them with the surface's own format, whatever its depth.
            std::memcpy(&pixel, static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                        s->format->BytesPerPixel);
            Uint8 r, g, b;
            SDL_GetRGB(pixel, s->format, &r, &g, &b);
            rgb.insert(rgb.end(), {r, g, b});
        }
    SDL_UnlockSurface(s);
    return rgb;
}

void CompareWithReference(HWND window, const std::string& name) {
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgb = WindowRgb(window, &w, &h);
    ASSERT_FALSE(rgb.empty());
    // The reference images live in the source tree. An empty answer from MatchReferencePng means
    // the pixels matched; any other text is reported with the image's name.
    const std::string path = std::string(RAZOD_SOURCE_DIR) + "/tests/platform/windowdc/reference/" + name;
    EXPECT_EQ(TestSupport::MatchReferencePng(path, name, w, h, rgb), "") << name;
}

TEST(CanvasReference, DibsAtOneTwiceAndAFitRectangle) {
    // Each case draws the 40 by 30 DIB into a window of windowW by windowH, at the destination
    // rectangle. The fit cases place it at 72 by 54, with 12-pixel bars on each side of a 96-pixel
    // window: 12 + 72 + 12 = 96. Both axes are scaled by 1.8, since 72 / 40 = 54 / 30.
    struct Case {
        const char* name;
        int depth;
        bool rgb555, bottomUp;
        int windowW, windowH;
        int destX, destY, destW, destH;
    } cases[] = {
        {"dib16_1x.png", 16, false, false, 40, 30, 0, 0, 40, 30},
        {"dib16_2x.png", 16, false, false, 80, 60, 0, 0, 80, 60},
        {"dib16_fit.png", 16, false, false, 96, 54, 12, 0, 72, 54},
        {"dib16_555_up_2x.png", 16, true, true, 80, 60, 0, 0, 80, 60},
        {"dib32_1x.png", 32, false, false, 40, 30, 0, 0, 40, 30},
        {"dib32_2x.png", 32, false, false, 80, 60, 0, 0, 80, 60},
        {"dib32_fit.png", 32, false, false, 96, 54, 12, 0, 72, 54},
        {"dib32_up_fit.png", 32, false, true, 96, 54, 12, 0, 72, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = MakeWindow(c.windowW, c.windowH, WS_VISIBLE);
        ASSERT_NE(window, nullptr);
        // bottomUp selects a positive height, so the rows are stored from the bottom up.
        const Dib dib = MakeDib(40, c.bottomUp ? 30 : -30, c.depth, c.rgb555);
        HDC dc = GetDC(window);
        // StretchDIBits answers the number of destination lines, so destH is expected.
        EXPECT_EQ(StretchDIBits(dc, c.destX, c.destY, c.destW, c.destH, 0, 0, 40, 30, dib.bits.data(), &dib.info,
                                DIB_RGB_COLORS, SRCCOPY),
                  c.destH);
        ReleaseDC(window, dc);
        CompareWithReference(window, c.name);
        DestroyWindow(window);
    }
}

TEST(CanvasReference, AMinimisedOrHiddenWindowShowsNothing) {
    for (int hidden : {0, 1}) {
        SCOPED_TRACE(hidden ? "hidden" : "minimised");
        HWND window = MakeWindow(40, 30, WS_VISIBLE);
        ASSERT_NE(window, nullptr);
        // Black first, shown.
        HDC dc = GetDC(window);
        // The window is filled black while visible, so any later draw that reached it would show.
        EXPECT_TRUE(PatBlt(dc, 0, 0, 40, 30, BLACKNESS));
        ReleaseDC(window, dc);
        // Round 0 minimises the window and round 1 hides it; both calls below must leave it
        // unchanged.
        ShowWindow(window, hidden ? SW_HIDE : SW_MINIMIZE);
        const Dib dib = MakeDib(40, -30, 32, false);
        dc = GetDC(window);
        // The calls succeed as they do on a window that cannot be seen; nothing reaches it.
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 40, 30, 0, 0, 40, 30, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY), 30);
        EXPECT_TRUE(PatBlt(dc, 0, 0, 40, 30, WHITENESS));
        ReleaseDC(window, dc);
        int w = 0, h = 0;
        const std::vector<std::uint8_t> rgb = WindowRgb(window, &w, &h);
        ASSERT_EQ(rgb.size(), 40u * 30u * 3u);
        // Every byte still 0 means the black stayed: neither the DIB nor the white fill reached
        // the surface.
        EXPECT_EQ(rgb, std::vector<std::uint8_t>(rgb.size(), 0));
        // Shown again, the next frame reaches it.
        ShowWindow(window, SW_RESTORE);
        // SW_RESTORE brings a minimised window back; a hidden one is then shown explicitly as
        // well.
        if (hidden) ShowWindow(window, SW_SHOW);
        dc = GetDC(window);
        EXPECT_TRUE(PatBlt(dc, 0, 0, 40, 30, WHITENESS));
        ReleaseDC(window, dc);
        // Every byte at 255 shows that the white fill reached the window once it could be seen
        // again.
        EXPECT_EQ(WindowRgb(window, &w, &h), std::vector<std::uint8_t>(rgb.size(), 255));
        DestroyWindow(window);
    }
}

}  // namespace
