// Tests of the graphics system: back-end choice, start-up and shutdown, settings, queries, work buffers and the
// software renderer's vertical-blank object.
#include <gtest/gtest.h>

#include "Library/Main/VeVovori.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

using namespace RaZod;
using namespace GraphicsTestSupport;

namespace {

using GraphicsSystem = GraphicsTest;

// One start-up scenario: the request flags, which stub back ends start, the expected call trace,
// and the resulting GraphicsApiType and HardwareFlag.
struct ChoiceCase {
    const char* name;
    int softwareRequest, d3d11Disallowed;
    bool d3d11Starts, d3d9Starts;
    const char* tried;
    int api, hardware;
};

TEST_F(GraphicsSystem, BackEndChoiceOrderAndFallThrough) {
    // Direct3D 11 is tried first unless disallowed, then Direct3D 9, and "finish" follows only a
    // successful start. When every back end fails, or software is requested, start-up still
    // returns 0, with api 0 and HardwareFlag 0.
    const ChoiceCase cases[] = {
        {"11 first", 0, 0, true, true, "11 finish ", 2, 1},
        {"11 fails, 9 starts", 0, 0, false, true, "11 9 finish ", 1, 1},
        {"both fail", 0, 0, false, false, "11 9 ", 0, 0},
        {"11 disallowed", 0, 1, true, true, "9 finish ", 1, 1},
        {"11 disallowed, 9 fails", 0, 1, true, false, "9 ", 0, 0},
        {"software requested", 1, 0, true, true, "", 0, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsSys.SoftwareRequest = c.softwareRequest;
        GraphicsSys.D3D11Disallowed = c.d3d11Disallowed;
        g_d3d11Starts = c.d3d11Starts;
        g_d3d9Starts = c.d3d9Starts;
        // Cleared for each row, so the trace holds only this start-up's calls.
        g_calls.clear();
        ASSERT_EQ(StartGraphicsSystem(), 0);
        // Hardware back ends present six times; the software renderer's present is not built in yet.
        EXPECT_EQ(g_calls, std::string(c.tried) + (c.hardware ? "pppppp" : ""));
        EXPECT_EQ(GraphicsSys.GraphicsApiType, c.api);
        EXPECT_EQ(GraphicsSys.HardwareFlag, c.hardware);
        // Software mode builds MainScreenImage in memory and creates the DirectDraw object, while
        // hardware mode has neither. Shutdown releases the object in both cases.
        EXPECT_EQ(IsMemImgValid(&GraphicsSys.MainScreenImage), c.hardware ? 0 : 1);
        EXPECT_EQ(GetDirectDraw7Object() != nullptr, c.hardware == 0);
        EXPECT_EQ(ShutDownGraphicsSystem(), 0);
        EXPECT_EQ(GetDirectDraw7Object(), nullptr);
    }
}

TEST_F(GraphicsSystem, DefaultScreenAndSoftwareImages) {
    GraphicsSys.SoftwareRequest = 1;
    GraphicsSys.BackgroundColor[0] = 0xFF;  // red
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsSys.ScreenWidth, 640);
    EXPECT_EQ(GraphicsSys.ScreenHeight, 480);
    EXPECT_EQ(GraphicsSys.MainScreenWidth, 640);
    EXPECT_EQ(GraphicsSys.ColorBitDepth, 16);
    EXPECT_EQ(MemImgDefaultPixelType, 0);
    EXPECT_EQ(GraphicsSys.InitializedFlag, 1);
    const MEMIMG& screen = GraphicsSys.MainScreenImage;
    ASSERT_EQ(IsMemImgValid(&screen), 1);
    EXPECT_EQ(screen.base->pixelType, 0);
    // Red packed as 5-6-5 is 0xF800. The first pixel is read as two little-endian bytes, showing
    // the background colour was written at start-up.
    EXPECT_EQ(screen.pixels[0] | screen.pixels[1] << 8, 0xF800);
    EXPECT_EQ(GraphicsSys.DrawImage, &GraphicsSys.MainScreenImage);
    EXPECT_EQ(IsMemImgValid(&GraphicsSys.SubScreenImage), 1);
    EXPECT_EQ(GraphicsSys.FontWorkAlphaImage.base->hasAlpha, 1);
    EXPECT_EQ(MemImgSignedMulTable[255][511], 255);  // the blend tables were built
    EXPECT_NE(GetDirectDraw7Object(), nullptr);
    EXPECT_NE(GraphicsSys.LastFlipTime, 0u);
}

// A second start returns 0 without setting up the handle types again, so a handle added after the
// first start survives and the count stays at 1.
TEST_F(GraphicsSystem, SecondStartRegistersNothingAgain) {
    GraphicsSys.SoftwareRequest = 1;
    ASSERT_EQ(StartGraphicsSystem(), 0);
    const int handle = Handle_Add(HandleType_Graph, 0, -1);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(IsValidGraphHandle(handle), 1);
    EXPECT_EQ(CountGraphHandles(), 1);
}

TEST_F(GraphicsSystem, ShutdownBeforeStartAndWhatShutdownLeaves) {
    // Shutdown before any start still returns 0. The count taken first covers everything the later
    // start-up, handle and work buffer allocate.
    const int before = Memory_GetAllocCount();
    EXPECT_EQ(ShutDownGraphicsSystem(), 0);
    GraphicsSys.SoftwareRequest = 1;
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_GE(Handle_Add(HandleType_Graph, 0, -1), 0);
    ASSERT_EQ(ReserveGraphicsWorkBuffer(1, 100), 0);
    EXPECT_EQ(ShutDownGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsSys.InitializedFlag, 0);
    EXPECT_EQ(GraphicsSys.ShuttingDownFlag, 0);
    // Every one of these handle types must be left uninitialised after shutdown.
    for (int type : {1, 12, 15, 16, 18, 19}) EXPECT_EQ(HandleManageArray[type].InitializeFlag, 0) << type;
    EXPECT_EQ(IsMemImgValid(&GraphicsSys.MainScreenImage), 0);
    EXPECT_EQ(GraphicsSys.WorkBuffers[1].Block, nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

// The finish step is made to fail after Direct3D 11 starts. Start-up then returns -1 and leaves
// InitializedFlag and the same handle types cleared.
TEST_F(GraphicsSystem, FailedFinishLeavesNothingBehind) {
    g_d3d11Starts = true;
    g_finishResult = -1;
    EXPECT_EQ(StartGraphicsSystem(), -1);
    EXPECT_EQ(GraphicsSys.InitializedFlag, 0);
    for (int type : {1, 12, 15, 16, 18, 19}) EXPECT_EQ(HandleManageArray[type].InitializeFlag, 0) << type;
}

// Indices 3 and -1 are rejected. A smaller request keeps the existing block and its size, and a
// larger one grows it to exactly the size asked for. The block is freed by hand because this test
// never shuts down.
TEST_F(GraphicsSystem, WorkBuffers) {
    EXPECT_EQ(ReserveGraphicsWorkBuffer(3, 10), -1);
    EXPECT_EQ(ReserveGraphicsWorkBuffer(-1, 10), -1);
    ASSERT_EQ(ReserveGraphicsWorkBuffer(0, 64), 0);
    void* block = GraphicsSys.WorkBuffers[0].Block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReserveGraphicsWorkBuffer(0, 32), 0);
    EXPECT_EQ(GraphicsSys.WorkBuffers[0].Block, block);
    EXPECT_EQ(GraphicsSys.WorkBuffers[0].Size, 64);
    ASSERT_EQ(ReserveGraphicsWorkBuffer(0, 4096), 0);
    EXPECT_EQ(GraphicsSys.WorkBuffers[0].Size, 4096);
    DXFREE(GraphicsSys.WorkBuffers[0].Block);
}

TEST_F(GraphicsSystem, PresetFormats) {
    // Red, green and blue masks and bytes per pixel for each of the five presets; no preset has an
    // alpha mask.
    const std::uint32_t expected[5][4] = {
        {0xF800, 0x07E0, 0x001F, 2}, {0xF800, 0x07C0, 0x003E, 2}, {0x7C00, 0x03E0, 0x001F, 2},
        {0xFF, 0xFF00, 0xFF0000, 4}, {0xFF0000, 0xFF00, 0xFF, 4},
    };
    for (int i = 0; i < 5; ++i) {
        const PixelFormat* f = GetPresetColorFormat(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->redMask, expected[i][0]) << i;
        EXPECT_EQ(f->greenMask, expected[i][1]) << i;
        EXPECT_EQ(f->blueMask, expected[i][2]) << i;
        EXPECT_EQ(f->alphaMask, 0u) << i;
        EXPECT_EQ(f->bytesPerPixel, expected[i][3]) << i;
    }
    // Indices outside 0..4 give null.
    EXPECT_EQ(GetPresetColorFormat(5), nullptr);
    EXPECT_EQ(GetPresetColorFormat(-1), nullptr);
}

TEST_F(GraphicsSystem, SettingsBeforeInitialisation) {
    // Before initialisation, 0 requests software and 1 requests hardware with Direct3D 11
    // disallowed. 3 clears that disallow, and 4 fails. IsHardwareRenderingActive follows the
    // request.
    EXPECT_EQ(SelectGraphicsApi(0), 0);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, 1);
    EXPECT_EQ(IsHardwareRenderingActive(), 0);
    EXPECT_EQ(SelectGraphicsApi(1), 0);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, 0);
    EXPECT_EQ(GraphicsSys.D3D11Disallowed, 1);
    EXPECT_EQ(IsHardwareRenderingActive(), 1);
    EXPECT_EQ(SelectGraphicsApi(3), 0);
    EXPECT_EQ(GraphicsSys.D3D11Disallowed, 0);
    EXPECT_EQ(SelectGraphicsApi(4), -1);
    EXPECT_EQ(DisallowDirect3D11(0), 0);
    EXPECT_EQ(GraphicsSys.D3D11Disallowed, 1);
    EXPECT_EQ(RequestHardwareRendering(0), 0);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, 1);
    EXPECT_EQ(SetHardwareRenderingFlag(1), 0);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, 0);
    EXPECT_EQ(GetScreenColorDepth(), 16);
}

// Stub back-end queries read from globals, so each row sets the value before calling
// GetShaderModelLevel.
int g_featureLevel;
int FeatureLevel() { return g_featureLevel; }
int g_vs, g_ps;
int ShaderVersions(int* vs, int* ps) {
    *vs = g_vs;
    *ps = g_ps;
    return 0;
}

TEST_F(GraphicsSystem, ShaderModelLevel) {
    GraphicsBackEnds[2].GetFeatureLevel = FeatureLevel;
    GraphicsBackEnds[1].GetShaderVersions = ShaderVersions;
    GraphicsSys.GraphicsApiType = 2;
    // Feature levels 0x9100 and 0x9300 give 200, 0xA0xx give 400 and 0xB0xx give 500. The unlisted
    // 0xC000 gives 0.
    const int levels[][2] = {{0x9100, 200}, {0x9300, 200}, {0xA000, 400}, {0xA100, 400}, {0xB000, 500},
                             {0xB100, 500}, {0xC000, 0}};
    for (const auto& l : levels) {
        g_featureLevel = l[0];
        EXPECT_EQ(GetShaderModelLevel(), l[1]) << std::hex << l[0];
    }
    GraphicsSys.GraphicsApiType = 1;
    // Under Direct3D 9 the pixel shader version decides: 3 gives 300, 2 gives 200 whatever the
    // vertex version, and 1 gives 0.
    const int versions[][3] = {{3, 3, 300}, {3, 2, 200}, {1, 2, 200}, {1, 1, 0}};
    for (const auto& v : versions) {
        g_vs = v[0];
        g_ps = v[1];
        EXPECT_EQ(GetShaderModelLevel(), v[2]) << v[0] << "," << v[1];
    }
    GraphicsSys.GraphicsApiType = 0;
    EXPECT_EQ(GetShaderModelLevel(), 0);
}

TEST_F(GraphicsSystem, VerticalBlankObjectComesFromTheComClassTable) {
    // Waiting fails before the object exists; after release the object pointer is null again.
    EXPECT_EQ(Graphics_WaitVSyncWithDirectDraw(), -1);
    ASSERT_EQ(Graphics_CreateVSyncDirectDraw(), 0);
    ASSERT_NE(GetDirectDraw7Object(), nullptr);
    EXPECT_EQ(Graphics_MeasureVSyncPeriod(), 0);
    // 60 Hz without a display mode: about 16.7 ms, when a busy machine lets ten ticks in a row be measured.
    if (GraphicsSys.VSyncPeriod != -1) {
        EXPECT_GT(System_ConvPerformanceCountToMicroseconds(static_cast<std::uint64_t>(GraphicsSys.VSyncPeriod)), 15000u);
        EXPECT_LT(System_ConvPerformanceCountToMicroseconds(static_cast<std::uint64_t>(GraphicsSys.VSyncPeriod)), 18000u);
    }
    EXPECT_EQ(Graphics_WaitVSyncWithDirectDraw(), 0);
    EXPECT_EQ(Graphics_ReleaseVSyncDirectDraw(), 0);
    EXPECT_EQ(GetDirectDraw7Object(), nullptr);
}

}  // namespace
