// Test support for the inspection screens: the back screen's pixels kept as each page is flipped, and checks
// for the outlines, lines and filled shapes the screens draw with the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"

namespace DebugScreenTests {

constexpr std::uint32_t Rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// The back screen as a page showed it.
struct ScreenCopy {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    // -1 outside the copy.
    std::int64_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return -1;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool Is(int x, int y, std::uint32_t rgb) const { return At(x, y) == static_cast<std::int64_t>(rgb); }

    // An outlined box from (x1, y1) to (x2, y2), its far edges one pixel inside: the four corners and the middle
    // of each edge are `rgb`, and the inside (of a box large enough to have one) is not.
    std::string Outline(int x1, int y1, int x2, int y2, std::uint32_t rgb) const {
        const int r = x2 - 1, b = y2 - 1, mx = (x1 + r) / 2, my = (y1 + b) / 2;
        const int points[8][2] = {{x1, y1}, {r, y1}, {x1, b}, {r, b}, {mx, y1}, {mx, b}, {x1, my}, {r, my}};
        for (const auto& p : points)
            if (!Is(p[0], p[1], rgb)) return "no edge at " + Where(p[0], p[1]);
        if (r - x1 >= 2 && b - y1 >= 2 && Is(mx, my, rgb)) return "filled at " + Where(mx, my);
        return "";
    }
    // A one-pixel line from (x1, y1) to (x2, y2): its start and middle are `rgb`.
    std::string Line(int x1, int y1, int x2, int y2, std::uint32_t rgb) const {
        if (!Is(x1, y1, rgb)) return "no start at " + Where(x1, y1);
        if (!Is((x1 + x2) / 2, (y1 + y2) / 2, rgb)) return "no middle at " + Where((x1 + x2) / 2, (y1 + y2) / 2);
        return "";
    }
    std::string Where(int x, int y) const {
        return std::to_string(x) + "," + std::to_string(y) + " (" + std::to_string(At(x, y)) + ")";
    }
};

inline ScreenCopy CopyScreen(int width, int height) {
    ScreenCopy copy{width, height, {}};
    copy.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            copy.pixels.push_back(static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF);
    return copy;
}

// Paints the whole back screen one colour.
inline void PaintScreen(int width, int height, int r, int g, int b) {
    RaZod::DrawBoxShape(0, 0, width, height, RaZod::MakeScreenColorCode(r, g, b), 1);
}

}  // namespace DebugScreenTests
