// Masked drawing on Direct3D 11: blocked and open pixels, uniform fills, the release of the mask screen, its
// growth with a larger target, and an empty mask screen after the device is rebuilt.
#include <gtest/gtest.h>

#include "Library/Main/DxMask.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11Mask.h"
#include "Library/Main/Windows/D3D11/DxGraphicsD3D11State.h"
#include "tests/common/TestMask.h"
#include "tests/library/d3d11/D3D11LibraryFixture.h"

namespace {

using namespace RaZod;
using D3D11TestSupport::D3D11Library;

// True only when all five mask objects exist: the mask screen texture with its shader and target
// views, and the mask image texture with its view. The shared check calls it to see whether the
// back end holds the mask.
bool BackEndHoldsMask() {
    const D3D11MaskObjects& m = D3D11Mask;
    return m.ScreenTexture != nullptr && m.ScreenView != nullptr && m.ScreenTargetView != nullptr &&
           m.ImageTexture != nullptr && m.ImageView != nullptr;
}

TEST_F(D3D11Library, MaskedDrawsReachOnlyThePixelsWhoseMaskValueIsZero) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    TestSupport::CheckMaskedDrawing(&BackEndHoldsMask);
}

TEST_F(D3D11Library, TheMaskScreenGrowsWithALargerTargetAndComesBackEmptyAfterARebuild) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D11);
    TestSupport::CheckMaskScreenGrowth();
    // After the shared growth check, the back end's width must equal the front end's mask width,
    // and the texture it grew from must already be released.
    EXPECT_EQ(D3D11Mask.Width, MaskScreen.Width);
    EXPECT_EQ(D3D11Mask.PreviousScreenTexture, nullptr);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[0], D3D11Mask.ScreenTargetView);

    // Rebuilding the device while the mask is effective must make the mask objects again and bind
    // the mask screen as target 0.
    ASSERT_EQ(Graphics_D3D11_RebuildGraphicsSystem(1, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight, 32, 60), 0);
    ASSERT_TRUE(BackEndHoldsMask());
    EXPECT_EQ(MaskScreen.Effective, 1);
    EXPECT_EQ(D3D11RenderStateCache.RenderTargetViews[0], D3D11Mask.ScreenTargetView);
    TestSupport::DrawBoxOverBackground();
    // Any mask value left from before the rebuild would block the box at (12, 12); (20, 20) lies
    // outside the box and keeps the background.
    EXPECT_EQ(TestSupport::MaskPixelAt(12, 12), TestSupport::kMaskBox) << "the rebuilt mask screen is empty";
    EXPECT_EQ(TestSupport::MaskPixelAt(20, 20), TestSupport::kMaskBackground);
}

}  // namespace
