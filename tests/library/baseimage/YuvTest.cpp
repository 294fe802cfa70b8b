// Tests of the YUV converters and splitters: colours, frame layouts and the pixels a walk leaves unwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/DxBaseImage.h"

using namespace RaZod;

namespace {

// A W x H X8R8G8B8 destination filled with a marker.
struct Dest {
    std::vector<std::uint32_t> pixels;
    BASEIMAGE image{};
    Dest(int w, int h) : pixels(static_cast<std::size_t>(w * h), 0x12345678u) {
        SetPixelFormatXRGB8(&image.format);
        image.width = w;
        image.height = h;
        image.pitch = w * 4;
        image.pixels = pixels.data();
    }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * image.width + x)]; }
};

TEST(Yuv, Colours) {
    struct Case {
        std::uint8_t y, u, v;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {255, 128, 128, 0xFFFFFFFF}, {0, 128, 128, 0xFF000000}, {16, 128, 128, 0xFF101010},
        {128, 128, 255, 0xFFFF2580}, {0, 0, 0, 0xFF008700},
    };
    for (const Case& c : cases) {
        const std::uint8_t frame[4] = {c.y, c.u, c.y, c.v};  // YUY2: Y0 U Y1 V
        Dest d(2, 1);
        YuvYUY2ToXRGB32(frame, 2, 1, &d.image);
        EXPECT_EQ(d.at(0, 0), c.expected) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        EXPECT_EQ(d.at(1, 0), c.expected);
    }
}

TEST(Yuv, PackedOrders) {
    const std::uint8_t bytes[4] = {128, 0, 200, 255};
    Dest yuy2(2, 1), yvyu(2, 1), uyvy(2, 1);
    YuvYUY2ToXRGB32(bytes, 2, 1, &yuy2.image);  // Y0 128, U 0, Y1 200, V 255
    YuvYVYUToXRGB32(bytes, 2, 1, &yvyu.image);  // Y0 128, V 0, Y1 200, U 255
    YuvUYVYToXRGB32(bytes, 2, 1, &uyvy.image);  // U 128, Y0 0, V 200, Y1 255
    EXPECT_NE(yuy2.at(0, 0), yvyu.at(0, 0));
    const std::uint8_t asYuy2[4] = {128, 255, 200, 0};
    Dest check(2, 1);
    YuvYUY2ToXRGB32(asYuy2, 2, 1, &check.image);
    EXPECT_EQ(yvyu.at(1, 0), check.at(1, 0));
    const std::uint8_t uyvyAsYuy2[4] = {0, 128, 255, 200};
    YuvYUY2ToXRGB32(uyvyAsYuy2, 2, 1, &check.image);
    EXPECT_EQ(uyvy.at(0, 0), check.at(0, 0));
    EXPECT_EQ(uyvy.at(1, 0), check.at(1, 0));
}

TEST(Yuv, UnwrittenEdges) {
    // 6x2 NV11: four pixels of each row.
    std::vector<std::uint8_t> nv11(6 * 2 + 2 * 3, 128);
    Dest a(6, 2);
    YuvNV11ToXRGB32(nv11.data(), 6, 2, &a.image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(a.at(x, y) == 0x12345678u, x >= 4) << x << "," << y;

    // 5x5 NV12: columns 0..3 of rows 0..3.
    std::vector<std::uint8_t> nv12(25 + 2 * 5, 128);
    Dest b(5, 5);
    YuvNV12ToXRGB32(nv12.data(), 5, 5, &b.image);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b.at(x, y) == 0x12345678u, x >= 4 || y >= 4) << x << "," << y;

    // 3x1 YUY2: the last column is not written.
    std::vector<std::uint8_t> yuy2(6, 128);
    Dest c(3, 1);
    YuvYUY2ToXRGB32(yuy2.data(), 3, 1, &c.image);
    EXPECT_NE(c.at(1, 0), 0x12345678u);
    EXPECT_EQ(c.at(2, 0), 0x12345678u);
}

TEST(Yuv, PlanarChromaPositions) {
    // 4x2 YV12: V plane then U plane, one pair for each 2x2 block. Y 128 everywhere.
    std::vector<std::uint8_t> yv12(8 + 2 + 2, 128);
    yv12[8] = 255;  // V of block 0
    yv12[10] = 255;  // U of block 0
    Dest d(4, 2);
    YuvYV12ToXRGB32(yv12.data(), 4, 2, &d.image);
    Dest ref(2, 1);
    const std::uint8_t refFrame[4] = {128, 255, 128, 255};
    YuvYUY2ToXRGB32(refFrame, 2, 1, &ref.image);
    EXPECT_EQ(d.at(1, 1), ref.at(0, 0));
    EXPECT_EQ(d.at(2, 0), 0xFF808080u);

    // NV12: U, V pairs in one plane.
    std::vector<std::uint8_t> nv12(8 + 4, 128);
    nv12[8] = 255;
    nv12[9] = 255;
    Dest e(4, 2);
    YuvNV12ToXRGB32(nv12.data(), 4, 2, &e.image);
    EXPECT_EQ(e.at(0, 1), ref.at(0, 0));
    EXPECT_EQ(e.at(3, 1), 0xFF808080u);
}

TEST(Yuv, Splitters) {
    // YV12 4x2: Y bytes 0..7, V plane {100, 101}, U plane {200, 201}.
    const std::uint8_t yv12[12] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 200, 201};
    std::uint8_t y[8] = {}, uv[4] = {};
    YuvYV12ToPlanes(yv12, 4, 2, y, uv);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], i);
    const std::uint8_t uvExpected[4] = {200, 100, 201, 101};
    EXPECT_EQ(std::memcmp(uv, uvExpected, 4), 0);

    // UYVY: U Y0 V Y1.
    const std::uint8_t uyvy[8] = {10, 20, 30, 40, 11, 21, 31, 41};
    std::uint8_t y2[4] = {}, uv2[4] = {};
    YuvUYVYToPlanes(uyvy, 4, 1, y2, uv2);
    const std::uint8_t yExp[4] = {20, 40, 21, 41}, uvExp[4] = {10, 30, 11, 31};
    EXPECT_EQ(std::memcmp(y2, yExp, 4), 0);
    EXPECT_EQ(std::memcmp(uv2, uvExp, 4), 0);
    YuvYVYUToPlanes(uyvy, 4, 1, y2, uv2);  // Y0 V Y1 U
    const std::uint8_t yExp2[4] = {10, 30, 11, 31}, uvExp2[4] = {40, 20, 41, 21};
    EXPECT_EQ(std::memcmp(y2, yExp2, 4), 0);
    EXPECT_EQ(std::memcmp(uv2, uvExp2, 4), 0);

    // NV11 6x1: four Y bytes copied, the U, V row (3 bytes) unchanged.
    const std::uint8_t nv11[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::uint8_t y3[6] = {0, 0, 0, 0, 0xEE, 0xEE}, uv3[3] = {};
    YuvNV11ToPlanes(nv11, 6, 1, y3, uv3);
    const std::uint8_t yExp3[6] = {1, 2, 3, 4, 0xEE, 0xEE}, uvExp3[3] = {7, 8, 9};
    EXPECT_EQ(std::memcmp(y3, yExp3, 6), 0);
    EXPECT_EQ(std::memcmp(uv3, uvExp3, 3), 0);

    const std::uint8_t nv12[12] = {0, 1, 2, 3, 4, 5, 6, 7, 50, 60, 51, 61};
    std::uint8_t y4[8] = {}, uv4[4] = {};
    YuvNV12ToPlanes(nv12, 4, 2, y4, uv4);
    EXPECT_EQ(y4[7], 7);
    EXPECT_EQ(std::memcmp(uv4, nv12 + 8, 4), 0);
}

}  // namespace
