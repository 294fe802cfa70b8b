// Graph filters on the software renderer: the front's checks and clipping, and the values of the filter kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphFilterHardware.h"
#include "Library/Main/DxGraphFilterInternal.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

namespace {

using namespace RaZod;
using Kind = GraphFilterKind;
using Blend = GraphBlendKind;

constexpr std::uint32_t Argb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}
int A(std::uint32_t p) { return static_cast<int>(p >> 24); }
int R(std::uint32_t p) { return static_cast<int>(p >> 16 & 255); }
int G(std::uint32_t p) { return static_cast<int>(p >> 8 & 255); }
int B(std::uint32_t p) { return static_cast<int>(p & 255); }

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> p;
    std::uint32_t at(int x, int y) const { return p[static_cast<std::size_t>(y) * width + x]; }
};

// A blend call with its parameters as a list.
int BlendCall(int source, int blendGraph, int destination, int ratio, int kind, int x1, int y1, int x2, int y2,
              int dx, int dy, ...) {
    std::va_list list;
    va_start(list, dy);
    const int result = GraphFilter_Run(1, source, blendGraph, destination, ratio, kind, x1, y1, x2, y2, 0, 0, 0, 0,
                                       0, 0, dx, dy, list);
    va_end(list);
    return result;
}

class GraphFilterTest : public GraphicsTestSupport::GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 0);
        ASSERT_EQ(GraphicsSys.ShadersAvailable, 0);
    }

    // A graph with alpha whose pixel (x, y) is f(x, y) as 0xAARRGGBB.
    static int MakeGraph(int width, int height, const std::function<std::uint32_t(int, int)>& f) {
        BASEIMAGE image{};
        if (AllocBaseImageARGB8(width, height, &image) < 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = f(x, y);
                std::memcpy(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
            }
        const int handle = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        return handle;
    }
    static int Uniform(int width, int height, std::uint32_t v) {
        return MakeGraph(width, height, [v](int, int) { return v; });
    }
    static Picture Read(int handle) {
        Picture out;
        BASEIMAGE image{};
        EXPECT_EQ(ReadGraphRegionToBaseImage(handle, &image, nullptr), 0);
        if (image.pixels == nullptr) return out;
        out.width = image.width;
        out.height = image.height;
        out.p.resize(static_cast<std::size_t>(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            std::memcpy(&out.p[static_cast<std::size_t>(y) * out.width],
                        static_cast<std::uint8_t*>(image.pixels) + y * image.pitch, out.width * 4u);
        ReleaseBaseImage(&image);
        return out;
    }
    // The first pixel of a one-pixel graph of value v after the filter call made by run(graph).
    static std::uint32_t FilterOne(std::uint32_t v, const std::function<int(int)>& run) {
        const int g = Uniform(1, 1, v);
        EXPECT_EQ(run(g), 0);
        return Read(g).at(0, 0);
    }
    // Source s and blend graph b (one pixel each) blended into a fresh graph.
    static std::uint32_t BlendOne(std::uint32_t s, std::uint32_t b, int kind, int ratio, int s0 = 0, int s1 = 0,
                                  int s2 = 0, int s3 = 0) {
        const int src = Uniform(1, 1, s), blend = Uniform(1, 1, b), dst = Uniform(1, 1, Argb(9, 9, 9, 9));
        EXPECT_EQ(BlendCall(src, blend, dst, ratio, kind, 0, 0, 1, 1, 0, 0, s0, s1, s2, s3), 0);
        return Read(dst).at(0, 0);
    }
};

// ---- the front ----

TEST_F(GraphFilterTest, ClippingMovesTheRectangleOrTheDestination) {
    auto source = [](int x, int y) { return Argb(255, x * 4, y * 8, 7); };
    const std::uint32_t marker = Argb(255, 1, 2, 3);
    auto inverted = [](std::uint32_t p) { return (p & 0xFF000000u) | (~p & 0xFFFFFFu); };

    // x1 = -10 filters from column 0 and writes 10 columns further right.
    int src = MakeGraph(40, 4, source), dst = Uniform(40, 4, marker);
    ASSERT_EQ(ApplyGraphFilterRectBlt(src, dst, -10, 0, 20, 4, 0, 0, Kind::Invert), 0);
    Picture got = Read(dst);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(got.at(x, y), x < 10 || x >= 30 ? marker : inverted(source(x - 10, y))) << x << "," << y;

    // A destination position of -10 skips the first 10 source columns instead.
    dst = Uniform(40, 4, marker);
    ASSERT_EQ(ApplyGraphFilterRectBlt(src, dst, 0, 0, 30, 4, -10, 0, Kind::Invert), 0);
    got = Read(dst);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(got.at(x, 1), x >= 20 ? marker : inverted(source(x + 10, 1))) << x;

    // Clipped to nothing: 0 and nothing written; an empty rectangle before clipping: -1.
    EXPECT_EQ(ApplyGraphFilterRectBlt(src, dst, 50, 0, 60, 4, 0, 0, Kind::Invert), 0);
    EXPECT_EQ(ApplyGraphFilterRectBlt(src, dst, 0, 0, 10, 4, 40, 0, Kind::Invert), 0);
    EXPECT_EQ(ApplyGraphFilterRectBlt(src, dst, 5, 0, 5, 4, 0, 0, Kind::Invert), -1);
    EXPECT_EQ(ApplyGraphFilterRectBlt(src, dst, 0, 3, 10, 2, 0, 0, Kind::Invert), -1);
    EXPECT_EQ(Read(dst).p, got.p);

    // Invalid handles.
    EXPECT_EQ(ApplyGraphFilterRectBlt(src, 12345, 0, 0, 4, 4, 0, 0, Kind::Invert), -1);
    EXPECT_EQ(ApplyGraphFilterRectBlt(-5, dst, 0, 0, 4, 4, 0, 0, Kind::Invert), -1);
    EXPECT_EQ(ApplyGraphFilter(-1, Kind::Invert), -1);
}

TEST_F(GraphFilterTest, KindRangesOfFilterAndBlendCalls) {
    const int g = Uniform(4, 4, Argb(255, 10, 20, 30)), b = Uniform(4, 4, Argb(255, 1, 1, 1));
    for (int kind = 29; kind <= 33; ++kind) EXPECT_EQ(ApplyGraphFilter(g, kind), -1) << kind;
    EXPECT_EQ(ApplyGraphFilter(g, -1), -1);
    EXPECT_EQ(BlendCall(g, b, g, 255, 33, 0, 0, 4, 4, 0, 0), 0);
    EXPECT_EQ(BlendCall(g, b, g, 255, 34, 0, 0, 4, 4, 0, 0), -1);
    EXPECT_EQ(BlendCall(g, -1, g, 255, 0, 0, 0, 4, 4, 0, 0), -1);
    // In software, kinds 13, 15 and 17 to 20 leave the destination as it was and the front answers 0.
    const Picture before = Read(g);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::YuvToRgb), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::YuvToRgbRightAlpha), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::Bicubic, 1, 2), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::Lanczos3, 1, 2), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::Ssao, b, 1.0, 2.0, 3.0, 4.0, 0u, 5.0), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::FloatColorScale, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0), 0);
    EXPECT_EQ(Read(g).p, before.p);
}

TEST_F(GraphFilterTest, DownScaleDivisorsAndSizes) {
    const std::uint32_t colour = Argb(255, 200, 100, 50), marker = Argb(255, 1, 2, 3);
    struct Case {
        int argument, divisor;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 8}};
    for (const Case& c : cases) {
        const int src = Uniform(16, 16, colour), dst = Uniform(16, 16, marker);
        ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::DownScale, c.argument), 0);
        const Picture got = Read(dst);
        const int n = 16 / c.divisor;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(got.at(x, y), x < n && y < n ? colour : marker) << c.argument << " " << x << "," << y;
    }
    // 7 x 5 by 2 gives 3 x 2 from the top-left 6 x 4 pixels, each the truncated mean of its block.
    auto pattern = [](int x, int y) { return Argb(255, x == 6 || y == 4 ? 255 : x * 30 + y, 7 * x + 11 * y, 3); };
    const int src = MakeGraph(7, 5, pattern);
    const int dst = Uniform(7, 5, marker);
    ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::DownScale, 2), 0);
    const Picture got = Read(dst);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            if (x >= 3 || y >= 2) {
                EXPECT_EQ(got.at(x, y), marker) << x << "," << y;
                continue;
            }
            int r = 0, g = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    r += R(pattern(2 * x + i, 2 * y + j));
                    g += G(pattern(2 * x + i, 2 * y + j));
                }
            EXPECT_EQ(got.at(x, y), Argb(255, r >> 2, g >> 2, 3)) << x << "," << y;
        }
    // A rectangle smaller than the divisor writes nothing.
    const int tiny = Uniform(3, 3, colour), target = Uniform(3, 3, marker);
    EXPECT_EQ(ApplyGraphFilterBlt(tiny, target, Kind::DownScale, 4), 0);
    EXPECT_EQ(Read(target).at(0, 0), marker);
}

TEST_F(GraphFilterTest, InPlaceDownScaleLeavesTransparentBlackAround) {
    const std::uint32_t colour = Argb(255, 90, 60, 30);
    const int g = Uniform(8, 6, colour);
    ASSERT_EQ(ApplyGraphFilter(g, Kind::DownScale, 2), 0);
    const Picture got = Read(g);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(got.at(x, y), x < 4 && y < 3 ? colour : 0u) << x << "," << y;
}

TEST_F(GraphFilterTest, IntoTheBackScreenCopiesAndKeepsTheCallersMode) {
    FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0xFFFFFF);
    ASSERT_EQ(SetDrawingBlendMode(3, 100), 0);
    const int g = Uniform(4, 4, Argb(128, 10, 20, 30));
    ASSERT_EQ(ApplyGraphFilterRectBlt(g, -2, 0, 0, 4, 4, 5, 6, Kind::Invert), 0);
    int mode = 0, param = 0;
    GetDrawingBlendMode(&mode, &param);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(param, 100);
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    auto at = [&screen](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, screen.pixels + y * screen.base->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    // Mode 14 replaces the pixels (no blending with the white screen).
    EXPECT_EQ(at(5, 6), Argb(0, 245, 235, 225));
    EXPECT_EQ(at(8, 9), Argb(0, 245, 235, 225));
    EXPECT_EQ(at(4, 6), 0xFFFFFFu);
    EXPECT_EQ(at(9, 9), 0xFFFFFFu);
    // The back screen as a source.
    BASEIMAGE image{};
    const Win32::RECT rect{4, 6, 6, 7};
    ASSERT_EQ(ReadGraphRegionToBaseImage(-2, &image, &rect), 0);
    EXPECT_EQ(ReadBaseImagePixelARGB(&image, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ReadBaseImagePixelARGB(&image, 1, 0) & 0xFFFFFF, Argb(0, 245, 235, 225));
    ReleaseBaseImage(&image);
}

TEST_F(GraphFilterTest, UvGraphSizesForTheYuvKinds) {
    const int y = Uniform(12, 8, Argb(255, 0, 0, 128));
    for (auto [w, h, ok] : {std::tuple{4, 8, false}, {12, 8, true}, {6, 4, true}, {6, 8, true}, {12, 4, true},
                            {3, 8, true}, {5, 8, false}}) {
        const int uv = Uniform(w, h, Argb(255, 0, 128, 128));
        EXPECT_EQ(ApplyGraphFilter(y, Kind::YuvToRgbWithUv, uv), ok ? 0 : -1) << w << "x" << h;
        EXPECT_EQ(ApplyGraphFilter(y, Kind::YuvToRgbWithUvRightAlpha, uv), ok ? 0 : -1) << w << "x" << h;
    }
}

TEST_F(GraphFilterTest, YuvToRgbSharesUvSamples) {
    // Y = 128 with U = V = 128 gives grey 128, alpha 255.
    EXPECT_EQ(FilterOne(Argb(255, 0, 0, 128), [](int g) {
                  const int uv = Uniform(1, 1, Argb(255, 0, 128, 128));
                  return ApplyGraphFilter(g, Kind::YuvToRgbWithUv, uv);
              }),
              Argb(255, 128, 128, 128));
    // A half-size UV graph: each 2 x 2 block shares one sample; a 5-pixel-wide image leaves its last column.
    const int src = Uniform(5, 4, Argb(0, 0, 0, 128));
    const int uv = MakeGraph(2, 2, [](int x, int y) { return Argb(255, 0, x == 1 && y == 0 ? 228 : 128, 128); });
    const int dst = Uniform(5, 4, Argb(255, 1, 1, 1));
    ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::YuvToRgbWithUv, uv), 0);
    const Picture got = Read(dst);
    const std::uint32_t grey = Argb(255, 128, 128, 128);
    const int vr = 128 + ((100 * 45940) >> 15) > 255 ? 255 : 128 + ((100 * 45940) >> 15);
    const std::uint32_t shifted = Argb(255, vr, ((128 << 15) - 23396 * 100) >> 15, 128);
    for (int yy = 0; yy < 4; ++yy)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(got.at(x, yy), x == 4 ? 0u : (x >= 2 && yy < 2 ? shifted : grey)) << x << "," << yy;
    // Right-half alpha: the rectangle must be the left half.
    const int packed = MakeGraph(4, 2, [](int x, int) { return Argb(255, 0, 0, x < 2 ? 128 : 64); });
    const int uv2 = Uniform(4, 2, Argb(255, 0, 128, 128));
    const int out = Uniform(2, 2, Argb(255, 1, 1, 1));
    ASSERT_EQ(ApplyGraphFilterRectBlt(packed, out, 0, 0, 2, 2, 0, 0, Kind::YuvToRgbWithUvRightAlpha, uv2), 0);
    EXPECT_EQ(Read(out).at(1, 1), Argb(64, 128, 128, 128));
    const int out2 = Uniform(2, 2, Argb(255, 1, 1, 1));
    ASSERT_EQ(ApplyGraphFilterRectBlt(packed, out2, 0, 0, 1, 2, 0, 0, Kind::YuvToRgbWithUvRightAlpha, uv2), 0);
    EXPECT_EQ(Read(out2).at(0, 0), Argb(255, 1, 1, 1));
}

// ---- blur ----

TEST_F(GraphFilterTest, GaussWeightsAndTapWidths) {
    const int g = Uniform(4, 4, Argb(255, 1, 1, 1));
    ASSERT_EQ(ApplyGraphFilter(g, Kind::Gauss, 8, 100), 0);
    const float* w = GaussWeightTable.Weights;
    EXPECT_EQ(GaussWeightTable.TapWidth, 8);
    const float want[4] = {1.0f, 0.6065f, 0.1353f, 0.0111f};
    for (int j = 1; j < 4; ++j) EXPECT_NEAR(w[j] / w[0], want[j], 0.0001f) << j;
    EXPECT_NEAR(w[0] + 2 * (w[1] + w[2] + w[3]), 1.0f, 1e-6f);
    for (auto [argument, taps] : {std::pair{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {100, 32}}) {
        ASSERT_EQ(ApplyGraphFilter(g, Kind::Gauss, argument, 100), 0);
        EXPECT_EQ(GaussWeightTable.TapWidth, taps) << argument;
    }
}

TEST_F(GraphFilterTest, GaussOnUniformAndEdgeImages) {
    // A uniform image loses one unit per pass through truncation.
    for (auto [in, out] : {std::pair{255, 253}, {128, 126}}) {
        const int g = Uniform(20, 12, Argb(in, in, in, in));
        ASSERT_EQ(ApplyGraphFilter(g, Kind::Gauss, 8, 100), 0);
        for (std::uint32_t p : Read(g).p) ASSERT_EQ(p, Argb(out, out, out, out));
    }
    // Strength 0 copies.
    auto pattern = [](int x, int y) { return Argb(255, (x * 37) & 255, (y * 53) & 255, (x * y) & 255); };
    int g = MakeGraph(9, 7, pattern);
    ASSERT_EQ(ApplyGraphFilter(g, Kind::Gauss, 16, 0), 0);
    Picture got = Read(g);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(got.at(x, y), pattern(x, y));
    // A single bright pixel spreads symmetrically and only inside the rectangle; alpha is blurred too.
    g = MakeGraph(31, 31, [](int x, int y) { return x == 15 && y == 15 ? Argb(255, 255, 255, 255) : 0u; });
    ASSERT_EQ(ApplyGraphFilter(g, Kind::Gauss, 8, 1000), 0);
    got = Read(g);
    EXPECT_GT(A(got.at(15, 15)), A(got.at(16, 15)));
    for (int d = 0; d <= 15; ++d) {
        EXPECT_EQ(got.at(15 + d, 15), got.at(15 - d, 15)) << d;
        EXPECT_EQ(got.at(15, 15 + d), got.at(15, 15 - d)) << d;
    }
    EXPECT_NE(got.at(21, 15), 0u);  // tap width 8 reaches 6 pixels
    EXPECT_EQ(got.at(22, 15), 0u);
    // A one-pixel-wide rectangle mixes only vertically.
    g = MakeGraph(3, 9, [](int x, int y) { return x == 1 && y == 4 ? Argb(255, 255, 255, 255) : Argb(255, 0, 0, 0); });
    const int dst = Uniform(1, 9, 0);
    ASSERT_EQ(ApplyGraphFilterRectBlt(g, dst, 1, 0, 2, 9, 0, 0, Kind::Gauss, 8, 100), 0);
    got = Read(dst);
    EXPECT_GT(R(got.at(0, 3)), 0);
    EXPECT_EQ(got.at(0, 3), got.at(0, 5));
}

// ---- colour kinds ----

TEST_F(GraphFilterTest, MonoAndTwoColorAndGradient) {
    // Mono without tint: luminance, white becomes 254.
    EXPECT_EQ(FilterOne(Argb(200, 255, 255, 255), [](int g) { return ApplyGraphFilter(g, Kind::Mono, 0, 0); }),
              Argb(200, 254, 254, 254));
    const std::uint32_t cb = FilterOne(Argb(255, 100, 100, 100), [](int g) { return ApplyGraphFilter(g, Kind::Mono, 255, 0); });
    EXPECT_GT(B(cb), 100);
    EXPECT_GT(G(cb), 99);
    const std::uint32_t cr = FilterOne(Argb(255, 100, 100, 100), [](int g) { return ApplyGraphFilter(g, Kind::Mono, 0, 255); });
    EXPECT_GT(R(cr), 100);
    EXPECT_LT(G(cr), 99);

    // Two colour at 128: mid-grey is below the threshold.
    const std::uint32_t low = MakeScreenColorCode(255, 0, 255), high = MakeScreenColorCode(0, 255, 0);
    auto two = [&](int g) { return ApplyGraphFilter(g, Kind::TwoColor, 128, low, 255, high, 0); };
    EXPECT_EQ(FilterOne(Argb(255, 128, 128, 128), two), Argb(255, 255, 0, 255));
    EXPECT_EQ(FilterOne(Argb(255, 129, 129, 129), two), Argb(0, 0, 255, 0));

    // Gradient map: white reaches entry 254 of a 256-pixel gradient, never 255; reverse walks from the right.
    const int gradient = MakeGraph(256, 2, [](int x, int y) { return Argb(255, x, y, 255 - x); });
    EXPECT_EQ(FilterOne(Argb(255, 255, 255, 255), [&](int g) { return ApplyGraphFilter(g, Kind::GradientMap, gradient, 0); }),
              Argb(255, 254, 0, 1));
    EXPECT_EQ(FilterOne(Argb(255, 0, 0, 0), [&](int g) { return ApplyGraphFilter(g, Kind::GradientMap, gradient, 1); }),
              Argb(255, 255, 0, 0));
    const int g = Uniform(2, 2, Argb(255, 5, 5, 5));
    EXPECT_EQ(ApplyGraphFilter(g, Kind::GradientMap, 9999, 0), 0);  // the kind fails, the front does not
    EXPECT_EQ(Read(g).at(0, 0), Argb(255, 5, 5, 5));
}

TEST_F(GraphFilterTest, HueSaturationBrightness) {
    // Shift by 120 degrees: red becomes (0, 253, 0).
    EXPECT_EQ(FilterOne(Argb(255, 255, 0, 0), [](int g) { return ApplyGraphFilter(g, Kind::Hsb, 0, 120, 0, 0); }),
              Argb(255, 0, 253, 0));
    // Setting hue 0 gives a coloured pixel the hue of red.
    const std::uint32_t set =
        FilterOne(Argb(255, 0, 0, 200), [](int g) { return ApplyGraphFilter(g, Kind::Hsb, 1, 0, 0, 0); });
    EXPECT_GT(R(set), 0);
    EXPECT_EQ(G(set), B(set));
    // Saturation -255: grey of the pixel's lightness; brightness -255: black. Alpha kept.
    const std::uint32_t grey =
        FilterOne(Argb(77, 200, 50, 100), [](int g) { return ApplyGraphFilter(g, Kind::Hsb, 0, 0, -255, 0); });
    EXPECT_EQ(R(grey), G(grey));
    EXPECT_EQ(G(grey), B(grey));
    EXPECT_EQ(A(grey), 77);
    EXPECT_EQ(FilterOne(Argb(255, 200, 50, 100), [](int g) { return ApplyGraphFilter(g, Kind::Hsb, 0, 0, 0, -255); }),
              Argb(255, 0, 0, 0));
    // Brightness beyond the range is clamped (same as 255 and -255).
    for (int v : {255, -255}) {
        const std::uint32_t in = Argb(255, 40, 80, 120);
        EXPECT_EQ(FilterOne(in, [v](int g) { return ApplyGraphFilter(g, Kind::Hsb, 0, 30, 20, v * 4); }),
                  FilterOne(in, [v](int g) { return ApplyGraphFilter(g, Kind::Hsb, 0, 30, 20, v); }));
    }
}

TEST_F(GraphFilterTest, BrightnessScaleAndBrightClip) {
    // 0..255 leaves a grey's lightness; equal bounds use min..min+1.
    EXPECT_EQ(FilterOne(Argb(255, 100, 100, 100), [](int g) { return ApplyGraphFilter(g, Kind::BrightnessScale, 0, 255); }),
              Argb(255, 100, 100, 100));
    EXPECT_EQ(FilterOne(Argb(255, 101, 101, 101), [](int g) { return ApplyGraphFilter(g, Kind::BrightnessScale, 100, 100); }),
              Argb(255, 254, 254, 254));
    EXPECT_EQ(FilterOne(Argb(255, 100, 100, 100), [](int g) { return ApplyGraphFilter(g, Kind::BrightnessScale, 100, 100); }),
              Argb(255, 0, 0, 0));
    // Yellow brought to lightness 128 would need 256 in green: 255 is stored.
    EXPECT_EQ(FilterOne(Argb(255, 255, 255, 0), [](int g) { return ApplyGraphFilter(g, Kind::BrightnessScale, 0, 252); }),
              Argb(255, 255, 255, 0));

    // Bright clip above 128 without fill: brighter pixels keep the destination, darker are copied.
    const int src = MakeGraph(2, 1, [](int x, int) { return x == 0 ? Argb(255, 250, 250, 250) : Argb(255, 20, 20, 20); });
    const int dst = Uniform(2, 1, Argb(255, 7, 7, 7));
    ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::BrightClip, 5, 128, 0, 0u, 0), 0);
    EXPECT_EQ(Read(dst).at(0, 0), Argb(255, 7, 7, 7));
    EXPECT_EQ(Read(dst).at(1, 0), Argb(255, 20, 20, 20));
    // Below 128 with a fill colour.
    ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::BrightClip, 2, 128, 1, MakeScreenColorCode(255, 0, 255), 255), 0);
    EXPECT_EQ(Read(dst).at(1, 0), Argb(255, 255, 0, 255));
    EXPECT_EQ(Read(dst).at(0, 0), Argb(255, 250, 250, 250));
    // Another comparison fails in the kind only.
    ASSERT_EQ(ApplyGraphFilterBlt(src, dst, Kind::BrightClip, 3, 128, 0, 0u, 0), 0);
    EXPECT_EQ(Read(dst).at(1, 0), Argb(255, 255, 0, 255));
}

TEST_F(GraphFilterTest, InvertLevelAndAlphaKinds) {
    auto pattern = [](int x, int y) { return Argb((x * 60) & 255, (x * 37) & 255, (y * 53) & 255, (x * y * 11) & 255); };
    int g = MakeGraph(5, 4, pattern);
    ASSERT_EQ(ApplyGraphFilter(g, Kind::Invert), 0);
    ASSERT_EQ(ApplyGraphFilter(g, Kind::Invert), 0);
    Picture got = Read(g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(got.at(x, y), pattern(x, y));
    // Premultiplied invert of A = 0 gives colour 0.
    EXPECT_EQ(FilterOne(Argb(0, 9, 9, 9), [](int h) { return ApplyGraphFilter(h, Kind::InvertPma); }), 0u);

    // Level 0..255, gamma 100, 0..255: 255 -> 254, 0 -> 0.
    auto level = [](int h) { return ApplyGraphFilter(h, Kind::Level, 0, 255, 100, 0, 255); };
    EXPECT_EQ(FilterOne(Argb(255, 255, 0, 255), level), Argb(255, 254, 0, 254));
    // A zero input range is a step at the minimum and does not crash.
    auto step = [](int h) { return ApplyGraphFilter(h, Kind::Level, 100, 100, 100, 0, 255); };
    EXPECT_EQ(FilterOne(Argb(255, 50, 200, 250), step), Argb(255, 0, 254, 254));
    EXPECT_EQ(FilterOne(Argb(255, 0, 0, 0), [](int h) { return ApplyGraphFilter(h, Kind::LevelPma, 7, 7, 0, 0, 0); }),
              Argb(255, 0, 0, 0));

    // Premultiplied alpha with A = 255 turns 255 into 254; interpolated alpha undoes a half alpha.
    EXPECT_EQ(FilterOne(Argb(255, 255, 128, 0), [](int h) { return ApplyGraphFilter(h, Kind::PremultipliedAlpha); }),
              Argb(255, 254, 127, 0));
    EXPECT_EQ(FilterOne(Argb(128, 64, 0, 128), [](int h) { return ApplyGraphFilter(h, Kind::InterpolatedAlpha); }),
              Argb(128, 127, 0, 255));
    EXPECT_EQ(FilterOne(Argb(0, 64, 1, 2), [](int h) { return ApplyGraphFilter(h, Kind::InterpolatedAlpha); }), 0u);

    // Replacement matches exact bytes only.
    auto replace = [](int h) { return ApplyGraphFilter(h, Kind::Replacement, 10, 20, 30, 255, 1, 2, 3, 4); };
    EXPECT_EQ(FilterOne(Argb(255, 10, 20, 30), replace), Argb(4, 1, 2, 3));
    EXPECT_EQ(FilterOne(Argb(254, 10, 20, 30), replace), Argb(254, 10, 20, 30));
}

// ---- blend kinds ----

TEST_F(GraphFilterTest, BlendKinds) {
    const std::uint32_t black = Argb(255, 0, 0, 0), white = Argb(255, 255, 255, 255);
    EXPECT_EQ(BlendOne(black, white, Blend::Normal, 255), Argb(255, 254, 254, 254));
    EXPECT_EQ(BlendOne(Argb(200, 1, 2, 3), white, Blend::Normal, 0), Argb(200, 1, 2, 3));
    // Difference floors at 0: 100 - 200.
    EXPECT_EQ(R(BlendOne(Argb(255, 100, 200, 0), Argb(255, 200, 100, 0), Blend::Difference, 255)), 0);
    // Weighted results w(F, s) = ((F - s) x 65280 + s x 65536) >> 16 at ratio 255 and blend alpha 255.
    auto weighted = [](int f, int s) { return ((f - s) * 65280 + (s << 16)) >> 16; };
    EXPECT_EQ(G(BlendOne(Argb(255, 100, 200, 0), Argb(255, 200, 100, 0), Blend::Difference, 255)), weighted(100, 200));
    EXPECT_EQ(R(BlendOne(Argb(255, 0, 0, 0), Argb(255, 255, 0, 0), Blend::Dodge, 255)), weighted(255, 0));
    EXPECT_EQ(R(BlendOne(Argb(255, 255, 0, 0), Argb(255, 0, 0, 0), Blend::Burn, 255)), 255);
    EXPECT_EQ(R(BlendOne(Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Blend::Burn, 255)), 0);
    // RgbaMix 4, 5, 6, 3: the blend graph's colour with the source's alpha; a selector outside 0..7 writes nothing.
    EXPECT_EQ(BlendOne(Argb(77, 1, 2, 3), Argb(200, 10, 20, 30), Blend::RgbaMix, 0, 4, 5, 6, 3), Argb(77, 10, 20, 30));
    EXPECT_EQ(BlendOne(Argb(77, 1, 2, 3), Argb(200, 10, 20, 30), Blend::RgbaMix, 0, 4, 9, 0, 7), Argb(200, 10, 0, 1));
    // NormalAlphaCh with both alphas 0 writes nothing: the result stays transparent black.
    EXPECT_EQ(BlendOne(Argb(0, 5, 5, 5), Argb(0, 9, 9, 9), Blend::NormalAlphaCh, 255), 0u);
    EXPECT_EQ(BlendOne(Argb(0, 5, 5, 5), Argb(0, 9, 9, 9), Blend::AddAlphaCh, 255), 0u);
    EXPECT_EQ(BlendOne(Argb(255, 0, 0, 0), Argb(255, 200, 100, 50), Blend::NormalAlphaCh, 255), Argb(255, 199, 99, 49));
    // Every kind runs and keeps its values in bytes.
    for (int kind = 0; kind < 34; ++kind) {
        const int src = Uniform(3, 2, Argb(130, 250, 3, 128)), blend = Uniform(3, 2, Argb(90, 7, 255, 128));
        const int dst = Uniform(3, 2, 0);
        EXPECT_EQ(BlendCall(src, blend, dst, 200, kind, 0, 0, 3, 2, 0, 0, 0, 1, 2, 3), 0) << kind;
    }
}

}  // namespace

namespace {

// Only a Direct3D back end draws filter passes: on the software renderer a shader flag changes nothing, and a
// movie's frames are converted without the device.
TEST_F(GraphFilterTest, TheSoftwareRendererTakesTheSoftwareFormsWhateverItsShaderFlag) {
    const int g = Uniform(4, 4, Argb(255, 40, 50, 60));
    GraphicsSys.ShadersAvailable = 1;
    EXPECT_EQ(GraphFilter_UsesHardware(), 0);
    EXPECT_EQ(ApplyGraphFilter(g, Kind::Invert), 0);
    EXPECT_EQ(Read(g).at(1, 1), Argb(255, 215, 205, 195));
    GraphicsSys.ShadersAvailable = 0;
}

}  // namespace

namespace {

// The channel-mixing blend's shader choice: the table entry, the precompiled variant or file, the selectors the
// shader receives and whether the two graphs trade places.
TEST(GraphFilterMixShader, EachSelectorCombinationFindsItsShader) {
    struct Case {
        int s[4], pma;
        int entry, variant;
        const char* name;
        int selectors[4], swap;
    };
    const Case cases[] = {
        // All from the source, or all from the blend graph (then swapped): the precompiled variants.
        {{0, 1, 2, 3}, 0, 126 + ((0 * 4 + 1) * 4 + 2) * 8 + 3 * 2, ((0 * 4 + 1) * 4 + 2) * 8 + 6, "", {0, 1, 2, 3}, 0},
        {{7, 6, 5, 4}, 1, 126 + (((3 * 4 + 2) * 4 + 1) * 4 + 0) * 2 + 1, (((3 * 4 + 2) * 4 + 1) * 4) * 2 + 1, "",
         {3, 2, 1, 0}, 1},
        // One colour channel for red, green and blue with the other graph's alpha.
        {{1, 1, 1, 7}, 0, 86 + (3 + 4 * 1) * 2, -1, "RGBAMix_SGSGSGBA.pso", {1, 1, 1, 7}, 0},
        {{6, 6, 6, 0}, 1, 86 + (0 + 4 * 2) * 2 + 1, -1, "RGBAMix_SBSBSBBR_PMA.pso", {2, 2, 2, 4}, 1},
        // The source's colour with the blend graph's alpha: its own entries, clear of the blend kinds' 78..83.
        {{0, 1, 2, 5}, 0, 110 + 2, -1, "RGBAMix_SRSGSBBG.pso", {0, 1, 2, 5}, 0},
        {{4, 5, 6, 3}, 1, 110 + 6 + 1, -1, "RGBAMix_SRSGSBBA_PMA.pso", {0, 1, 2, 7}, 1},
        // Everything else, and selectors past 7: the general shader.
        {{0, 5, 2, 3}, 0, 84, -1, "RGBAMix_Base.pso", {0, 5, 2, 3}, 0},
        {{0, 1, 9, 3}, 1, 85, -1, "RGBAMix_Base_PMA.pso", {0, 1, 9, 3}, 0},
    };
    GraphFilterInfo info{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphFilterMixChoice choice;
        GraphFilter_ChooseMixShader(&info, c.s[0], c.s[1], c.s[2], c.s[3], c.pma, &choice);
        EXPECT_EQ(choice.Entry, c.entry);
        EXPECT_LT(choice.Entry, 638);
        EXPECT_EQ(choice.Variant, c.variant);
        if (c.variant < 0) {
            EXPECT_STREQ(choice.Name, c.name);
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(choice.Selectors[k], c.selectors[k]) << k;
        EXPECT_EQ(choice.Swap, c.swap);
    }
    // A reserved pair that does not match the rectangle's corner asks for the general shader.
    info.Reserved[0] = 3;
    GraphFilterMixChoice choice;
    GraphFilter_ChooseMixShader(&info, 0, 1, 2, 3, 0, &choice);
    EXPECT_EQ(choice.Entry, 84);
}

}  // namespace
