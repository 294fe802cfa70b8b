// Test support for the shell's own screens (the inspection screens, the error band, the function keys' notices):
// the back screen's pixels kept as a page is shown, checks for the outlines, lines and filled shapes the screens
// draw, and references drawn with the library's own calls: a blended box's colour and rows of text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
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
    // The pixels that differ from `other` inside (x1, y1) - (x2, y2), the far edges left out.
    int Differences(const ScreenCopy& other, int x1, int y1, int x2, int y2) const {
        int count = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) count += At(x, y) != other.At(x, y);
        return count;
    }
    // The pixels inside (x1, y1) - (x2, y2) that are not `rgb`.
    int Besides(int x1, int y1, int x2, int y2, std::uint32_t rgb) const {
        int count = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) count += !Is(x, y, rgb);
        return count;
    }
    // Whether a pixel of `rgb` lies inside (x1, y1) - (x2, y2).
    bool Has(int x1, int y1, int x2, int y2, std::uint32_t rgb) const {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (Is(x, y, rgb)) return true;
        return false;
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

inline std::uint32_t ColorCode(std::uint32_t rgb) {
    return RaZod::MakeScreenColorCode(static_cast<int>(rgb >> 16 & 255), static_cast<int>(rgb >> 8 & 255),
                                      static_cast<int>(rgb & 255));
}

// What the library's filled box of `rgb` at `alpha` (of 255) makes of a pixel of `under`. Drawn at the back
// screen's first pixel: read the screen before.
inline std::uint32_t Blended(std::uint32_t under, int alpha, std::uint32_t rgb) {
    RaZod::DrawBoxShape(0, 0, 1, 1, ColorCode(under), 1);
    RaZod::SetDrawingBlendMode(1, alpha);
    RaZod::DrawBoxShape(0, 0, 1, 1, ColorCode(rgb), 1);
    RaZod::SetDrawingBlendMode(0, 255);
    return static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(0, 0)) & 0xFFFFFF;
}

struct TextRow {
    int x, y;
    std::string text;
    std::uint32_t rgb;
};

// The pixels of `page` inside (x1, y1) - (x2, y2) that differ from the same place with `rows` drawn by the
// library's text call in the default font (black edges) over a plain `under`. Draws over the back screen: copy it
// before.
inline int TextDifferences(const ScreenCopy& page, int x1, int y1, int x2, int y2, std::uint32_t under,
                           const std::vector<TextRow>& rows) {
    RaZod::DrawBoxShape(0, 0, page.width, page.height, ColorCode(under), 1);
    for (const TextRow& row : rows)
        RaZod::DrawStringDefaultFont(row.x, row.y, row.text.c_str(), ColorCode(row.rgb), RaZod::MakeScreenColorCode(0, 0, 0));
    int count = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            count += page.At(x, y) != (static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF);
    return count;
}

// The body of a row of text: the band of pixel rows RowBandTop to RowBandBottom - 1 below its top. Rows 10 pixels
// apart (the screens' closest) do not reach into it in the 11-pixel font of the shell's screens.
constexpr int RowBandTop = 1, RowBandBottom = 10;

// The pixels of the body of `row` on `page`, from the row's x to `right` (or the row's end), that differ from the
// row drawn by the library over `under`; -1 when nothing is drawn there. The default font must be the one the page
// used.
inline int RowDifferences(const ScreenCopy& page, int right, std::uint32_t under, const TextRow& row) {
    const int width = RaZod::GetStringWidthDefaultFont(row.text.c_str(), static_cast<int>(row.text.size()), 0);
    const int x2 = std::min(right, row.x + width);
    if (page.Besides(row.x, row.y + RowBandTop, x2, row.y + RowBandBottom, under) == 0) return -1;
    return TextDifferences(page, row.x, row.y + RowBandTop, x2, row.y + RowBandBottom, under, {row});
}

// Counts the screen's flips: each flip stamps the library's last flip time.
struct FlipWatch {
    std::uint64_t seen = RaZod::GraphicsSys.LastFlipTime;
    // Whether the screen was flipped since the watch started or was last asked.
    bool Flipped() {
        const bool flipped = RaZod::GraphicsSys.LastFlipTime != seen;
        seen = RaZod::GraphicsSys.LastFlipTime;
        return flipped;
    }
};

}  // namespace DebugScreenTests
