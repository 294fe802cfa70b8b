// Test support: a graph's face and mip level read through the front end's draw-target lock, on any back end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsScreen.h"

namespace TestSupport {

// The top-left side x side pixels of a graph's face and level as 0xRRGGBB, row by row; empty when the lock fails
// (which also fails the test).
inline std::vector<std::uint32_t> LockedRgb(int graph, int face, int level, int side) {
    using namespace RaZod;
    const Win32::RECT rect{0, 0, side, side};
    BASEIMAGE locked{};
    std::vector<std::uint32_t> out;
    EXPECT_EQ(LockDrawTargetPixels(&rect, &locked, graph, face, level, 1, 0), 0)
        << "face " << face << " level " << level;
    if (locked.pixels == nullptr) return out;
    BASEIMAGE copy{};
    EXPECT_EQ(AllocBaseImageWithFormat(side, side, GetPresetColorFormat(4), &copy), 0);
    BltBaseImageRect(0, 0, side, side, 0, 0, &locked, &copy);
    UnlockDrawTargetPixels();
    for (int i = 0; i < side * side; ++i) out.push_back(static_cast<const std::uint32_t*>(copy.pixels)[i] & 0xFFFFFF);
    ReleaseBaseImage(&copy);
    return out;
}

}  // namespace TestSupport
