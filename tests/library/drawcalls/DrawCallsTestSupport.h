// Shared set-up of the drawing-call tests: a software or recording Direct3D graphics system, graphs with known
// pixels, and the screen's pixels as a plain array to compare with expectations worked out in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

namespace DrawCallsTestSupport {

using namespace RaZod;

inline std::string g_sent;  // what the recording back end received, in order
inline long g_quads = 0;    // DrawGraphToQuad calls

template <class... V>
void Note(const char* format, V... values) {
    char text[200];
    std::snprintf(text, sizeof text, format, values...);
    g_sent += text;
    g_sent += ' ';
}

constexpr std::uint32_t Background = 0x00000000;

// The screen as rows of 32-bit pixels.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> p;
    std::uint32_t& at(int x, int y) { return p[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return p[static_cast<std::size_t>(y) * width + x]; }
};

inline Pixels Read(const MEMIMG& image) {
    Pixels out;
    out.width = image.width;
    out.height = image.height;
    out.p.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.at(0, y), image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch,
                    static_cast<std::size_t>(out.width) * 4);
    return out;
}

// The first differing pixel, or "" when both are the same.
inline std::string Difference(const Pixels& got, const Pixels& want) {
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (got.at(x, y) != want.at(x, y)) {
                char text[120];
                std::snprintf(text, sizeof text, "(%d, %d): got %08X, want %08X", x, y, got.at(x, y), want.at(x, y));
                return text;
            }
    return "";
}

// A pixel value of a graph's pixel (i, j) that no other pixel has, and never the background.
inline std::uint32_t GraphPixel(int i, int j) { return 0x00010000u | static_cast<std::uint32_t>(j) << 8 | i; }

class DrawCallsTest : public GraphicsTestSupport::GraphicsTest {
protected:
    void StartSoftware() {
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 0);
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Background);
    }
    // A Direct3D 11 back end that notes the draws it receives.
    void StartRecording(GraphicsBackEnd& b) {
        g_sent.clear();
        g_quads = 0;
        b.DrawFilledBox = [](int l, int t, int r, int bt, std::uint32_t) {
            Note("box(%d %d %d %d m%d)", l, t, r, bt, DrawSettings.BlendMode);
            return 0;
        };
        b.DrawGraphAt = [](int x, int y, float xf, float yf, GraphRecord*, GraphRecord* blend, int, int ints) {
            Note("at(%d %d %g %g %s i%d m%d)", x, y, xf, yf, blend ? "blend" : "-", ints, DrawSettings.BlendMode);
            return 0;
        };
        b.DrawGraphStretched = [](int x1, int y1, int x2, int y2, float, float, float, float, GraphRecord*,
                                  GraphRecord*, int, int ints) {
            Note("stretched(%d %d %d %d i%d)", x1, y1, x2, y2, ints);
            return 0;
        };
        b.DrawGraphToQuad = [](float, float, float, float, float, float, float, float, GraphRecord*, GraphRecord*,
                               int, int) {
            ++g_quads;
            return 0;
        };
        b.DrawGraphQuadF = [](const GraphQuadRecord* q, GraphRecord*, GraphRecord*) {
            const GraphQuadVertex* v = q->Vertices;
            Note("quadf(%d %g %g %g %g / %g %g %g %g)", q->QuadCount, v[0].X, v[0].Y, v[0].U, v[0].V, v[3].X, v[3].Y,
                 v[3].U, v[3].V);
            return 0;
        };
        b.DrawUserPrimitive2D = [](const UserVertex2D* v, int count, int, GraphRecord*, int, int, int, int, int) {
            Note("user(%d %d %d %d %d)", count, v[0].Blue, v[0].Green, v[0].Red, v[0].Alpha);
            return 0;
        };
        GraphicsSys.SoftwareRequest = 0;
        GraphicsTestSupport::g_d3d11Starts = true;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 1);
        g_sent.clear();
    }
    // A software graph whose pixel (i, j) is GraphPixel(i, j).
    static int MakeGraph(int width, int height) {
        const int handle = CreatePlainGraph(width, height, 0);
        if (handle < 0) return -1;
        GraphRecord* graph = GetGraphRecord(handle);
        if (graph->Image->Format.Hardware) return handle;
        MEMIMG& image = graph->Draw.SoftImage;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const std::uint32_t v = GraphPixel(i, j);
                std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(j) * image.base->pitch + i * 4, &v, 4);
            }
        return handle;
    }
    static Pixels Screen() { return Read(GraphicsSys.MainScreenImage); }
    static Pixels Blank() {
        Pixels p = Screen();
        std::fill(p.p.begin(), p.p.end(), Background);
        return p;
    }
    static void ClearScreen() { FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, Background); }
};

}  // namespace DrawCallsTestSupport
