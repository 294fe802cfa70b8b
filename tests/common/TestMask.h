// A mask handle made in memory for the mask tests, its values given by a function of the position; and the masked
// drawing check that every hardware back end passes on a started library.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/VeVovori.h"

namespace TestSupport {

// A mask handle holding width x height values made by value(x, y); -1 when the handle cannot be made.
inline int MakeMask(int width, int height, int (*value)(int, int)) {
    const int handle = RaZod::Handle_Add(RaZod::HandleType_Mask, 0, -1);
    RaZod::MaskRecord* mask = RaZod::GetMaskRecord(handle);
    if (mask == nullptr) return -1;
    mask->Pitch = (width + 3) & ~3;
    mask->Width = width;
    mask->Height = height;
    mask->Image = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(mask->Pitch) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) mask->Image[y * mask->Pitch + x] = static_cast<std::uint8_t>(value(x, y));
    return handle;
}

constexpr std::uint32_t kMaskBackground = 0x0000C8, kMaskBox = 0xC81020;

inline std::uint32_t MaskPixelAt(int x, int y) {
    return static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFF;
}

// The background with the mask switched off, then a box over (8, 8)-(16, 14) through whatever the mask lets pass.
inline void DrawBoxOverBackground() {
    using namespace RaZod;
    ASSERT_EQ(EnableMaskScreen(0), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 64, 64, MakeScreenColorCode(0, 0, 200)), 0);
    ASSERT_EQ(EnableMaskScreen(1), 0);
    ASSERT_EQ(DrawFilledBox(8, 8, 16, 14, MakeScreenColorCode(200, 16, 32)), 0);
}

// On the back screen: blocked and open pixels of a mask image, all-blocking and all-open fills, and drawing
// straight into the target once the mask screen is gone. `backEndHolds` says whether the back end holds its mask
// objects.
inline void CheckMaskedDrawing(bool (*backEndHolds)()) {
    using namespace RaZod;
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_TRUE(backEndHolds());
    ASSERT_EQ(FillMaskScreenUniform(0), 0);
    // Columns 1 and 3 of the mask block, in both rows; 0x80 blocks as 0xFF does.
    const int mask = MakeMask(4, 2, [](int x, int) { return x == 1 ? 0xFF : x == 3 ? 0x80 : 0; });
    ASSERT_GE(mask, 0);
    ASSERT_EQ(DrawMaskImage(10, 10, mask, 2), 0);
    DrawBoxOverBackground();
    struct Case {
        int x, y;
        std::uint32_t colour;
    };
    const Case cases[] = {{8, 8, kMaskBox},          {9, 13, kMaskBox},  {10, 10, kMaskBox},
                          {11, 10, kMaskBackground}, {12, 11, kMaskBox}, {13, 11, kMaskBackground},
                          {14, 10, kMaskBox},        {11, 12, kMaskBox}, {20, 20, kMaskBackground}};
    for (const Case& c : cases) EXPECT_EQ(MaskPixelAt(c.x, c.y), c.colour) << c.x << ", " << c.y;

    // A mask that blocks everything keeps the whole target as it was; one of zeros lets everything through.
    ASSERT_EQ(FillMaskScreenUniform(1), 0);
    ASSERT_EQ(DrawFilledBox(30, 30, 40, 40, MakeScreenColorCode(200, 16, 32)), 0);
    EXPECT_EQ(MaskPixelAt(35, 35), kMaskBackground);
    ASSERT_EQ(FillMaskScreenUniform(0), 0);
    ASSERT_EQ(DrawFilledBox(30, 30, 40, 40, MakeScreenColorCode(200, 16, 32)), 0);
    EXPECT_EQ(MaskPixelAt(35, 35), kMaskBox);

    // Without the mask screen drawing lands straight in the target again.
    ASSERT_EQ(FillMaskScreenUniform(1), 0);
    ASSERT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_FALSE(backEndHolds());
    ASSERT_EQ(DrawFilledBox(30, 30, 40, 40, MakeScreenColorCode(0, 200, 0)), 0);
    EXPECT_EQ(MaskPixelAt(35, 35), 0x00C800u);
}

// A blocked pixel at (12, 12); then a target wider than the screen grows the mask screen, and the old value and
// the old picture move along. Returns with the back screen as the target again.
inline void CheckMaskScreenGrowth() {
    using namespace RaZod;
    ASSERT_EQ(SetupMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreenUniform(0), 0);
    const int mask = MakeMask(1, 1, [](int, int) { return 0xFF; });
    ASSERT_EQ(DrawMaskImage(12, 12, mask, 2), 0);
    const int big = CreateDrawableGraph(GraphicsSys.ScreenWidth + 100, 64, 0);
    ASSERT_GE(big, 0);
    ASSERT_EQ(SetDrawTarget(big), 0);
    EXPECT_EQ(MaskScreen.Width, GraphicsSys.ScreenWidth + 100);
    DrawBoxOverBackground();
    EXPECT_EQ(MaskPixelAt(12, 12), kMaskBackground) << "the old mask value";
    EXPECT_EQ(MaskPixelAt(13, 12), kMaskBox);
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
}

}  // namespace TestSupport
