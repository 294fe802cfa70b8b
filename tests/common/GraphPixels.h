// Test support: a graph's pixels read back on the library's 32-bit software screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"

namespace TestSupport {

// The graph's pixel (x, y) as it is stored (0xAARRGGBB on the 32-bit screen; palette graphs give the index);
// 0xDEADBEEF for a graph without an image.
inline std::uint32_t GraphStoredPixel(int graph, int x, int y) {
    RaZod::GraphRecord* r = RaZod::GetGraphRecord(graph);
    if (r == nullptr || r->Image == nullptr) return 0xDEADBEEFu;
    const RaZod::MEMIMG& view = r->Draw.SoftImage;
    const int bytes = RaZod::GetMemImgBytesPerPixel(view.base);
    const std::uint8_t* p = view.pixels + static_cast<std::ptrdiff_t>(y) * view.base->pitch + x * bytes;
    std::uint32_t v = 0;
    std::memcpy(&v, p, static_cast<std::size_t>(bytes));
    return v;
}

// The graph's pixel (x, y) as 0xRRGGBB; 0xDEADBEEF for a graph without an image.
inline std::uint32_t GraphRgb(int graph, int x, int y) {
    const RaZod::GraphRecord* r = RaZod::GetGraphRecord(graph);
    if (r == nullptr || r->Image == nullptr) return 0xDEADBEEFu;
    return GraphStoredPixel(graph, x, y) & 0xFFFFFF;
}

}  // namespace TestSupport
