// The graphics system as the library starts and ends it: the software renderer with the Direct3D back ends
// absent, the settings refused while the library runs, and nothing left over at the end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace RaZod;

namespace {

TEST(GraphicsWithLibrary, StartsOnTheSoftwareRendererAndEndsWithTheLibrary) {
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    GraphicsSys = GraphicsSystemState{};
    for (GraphicsBackEnd& b : GraphicsBackEnds) b = GraphicsBackEnd{};
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GraphicsSys.InitializedFlag, 1);
    EXPECT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_Software);
    EXPECT_EQ(IsHardwareRenderingActive(), 0);
    EXPECT_EQ(IsMemImgValid(&GraphicsSys.MainScreenImage), 1);
    EXPECT_NE(GetDirectDraw7Object(), nullptr);
    EXPECT_EQ(HandleManageArray[HandleType_Graph].InitializeFlag, 1);

    const int softwareRequest = GraphicsSys.SoftwareRequest;
    const int d3d11Disallowed = GraphicsSys.D3D11Disallowed;
    EXPECT_EQ(RequestHardwareRendering(0), -1);
    EXPECT_EQ(SetHardwareRenderingFlag(0), -1);
    EXPECT_EQ(DisallowDirect3D11(0), -1);
    EXPECT_EQ(SelectGraphicsApi(0), -1);
    EXPECT_EQ(SelectGraphicsApi(3), -1);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, softwareRequest);
    EXPECT_EQ(GraphicsSys.D3D11Disallowed, d3d11Disallowed);

    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(GraphicsSys.InitializedFlag, 0);
    EXPECT_EQ(HandleManageArray[HandleType_Graph].InitializeFlag, 0);
    EXPECT_EQ(GetDirectDraw7Object(), nullptr);
    EXPECT_EQ(SelectGraphicsApi(0), 0);  // accepted again once the library has ended
}

}  // namespace
