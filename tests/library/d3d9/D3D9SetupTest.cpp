// The Direct3D 9 back end's set-up and entry points: the span-offset measurement on scripted pixel reads, fills
// of graphs that are not draw targets, pixel reads of a float target, screen locks through a pooled surface, and
// the library started on Direct3D 9: its selection refused afterwards, its log lines, a restore after a lost
// device (also when the window comes back) that keeps the settings and brings the graphs back, transfers and
// fills that stay inside a region of a larger graph, and masked drawing through the mask screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Setup.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/LogCapture.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tests/common/TestMask.h"
#include "tests/library/d3d9/D3D9DrawFixture.h"

namespace {

using namespace D3D9StateTesting;

// ---- the span-offset measurement ----

struct ScriptedReads {
    // The measurement's pixel reads take their colours from this script in order, whatever
    // coordinates they ask for.
    std::vector<std::uint32_t> Colours;  // in read order; kFail makes that read fail
    std::size_t Next = 0;
};
// Because kFail is 0, a fully transparent black pixel cannot be scripted as a successful read.
constexpr std::uint32_t kLit = 0xFFFFFFFF, kDark = 0xFF000000, kFail = 0;
ScriptedReads g_reads;

// Fails with -1 once the script runs out or when the next entry is kFail; otherwise it writes the
// colour and advances Next.
int ScriptedRead(int, int, std::uint32_t* colour) {
    if (g_reads.Next >= g_reads.Colours.size()) return -1;
    const std::uint32_t c = g_reads.Colours[g_reads.Next++];
    if (c == kFail) return -1;
    *colour = c;
    return 0;
}

// The table shows how the result is chosen. A first pass reading dark then lit keeps -0.5 after
// two reads. Otherwise a second pass runs, and dark then lit there gives -0.1, while any other
// pair gives 0.0. A failed read returns -1 and leaves -0.5. Every case ends with the end offset at
// -0.5.
TEST(D3D9SpanOffsets, TheMeasurementChoosesTheStartOffsetFromAtMostTwoPasses) {
    struct Case {
        const char* Name;
        std::vector<std::uint32_t> Reads;  // (5, 16), (26, 16) of each pass
        float Start;
        std::size_t ReadsUsed;
        int Result;
    };
    const Case cases[] = {
        {"first pass right", {kDark, kLit}, -0.5f, 2, 0},
        {"only the second pass right", {kLit, kLit, kDark, kLit}, -0.1f, 4, 0},
        {"the first falls short", {kDark, kDark, kDark, kLit}, -0.1f, 4, 0},
        {"both passes wrong", {kDark, kDark, kLit, kDark}, 0.0f, 4, 0},
        {"an unreadable pixel keeps the usual offsets", {kFail, kLit}, -0.5f, 2, -1},
        {"unreadable in the second pass", {kLit, kLit, kDark, kFail}, -0.5f, 4, -1},
    };
    for (const Case& c : cases) {
        // Each case restarts the script at its first read, so ReadsUsed counts only that case's
        // reads.
        g_reads = ScriptedReads{c.Reads, 0};
        // Both offsets start at 1.0, a value the measurement never sets, so the checks below show
        // that each offset was written.
        D3D9SpanStartOffset = 1.0f;
        D3D9SpanEndOffset = 1.0f;
        EXPECT_EQ(Graphics_D3D9_MeasureSpanOffsets(&ScriptedRead), c.Result) << c.Name;
        EXPECT_FLOAT_EQ(D3D9SpanStartOffset, c.Start) << c.Name;
        EXPECT_FLOAT_EQ(D3D9SpanEndOffset, -0.5f) << c.Name;
        EXPECT_EQ(g_reads.Next, c.ReadsUsed) << c.Name;
    }
    // Puts both offsets back to -0.5 so that later tests draw with the usual offsets.
    D3D9SpanStartOffset = D3D9SpanEndOffset = -0.5f;
}

// ---- entry points on a device ----

class D3D9Entries : public D3D9DrawDevice {
protected:
    // Drops the sub back buffer, the format and the screen target that ScreenIs set, and releases
    // the surfaces the lock test pooled, before the base fixture's own teardown.
    void TearDown() override {
        D3D9Present = D3D9PresentState{};
        D3D9DeviceInfo.BackBufferFormat = D3DFMT_X8R8G8B8;
        Graphics_D3D9_ReleaseAllSysMemPools();
        DrawSettings.RenderTargets[0] = 0;
        D3D9DrawDevice::TearDown();
    }

    // Makes the surface the screen target of the entries (as the sub back buffer) and clears it to `colour`.
    void ScreenIs(IDirect3DSurface9* surface, D3DFORMAT format, D3DCOLOR colour) {
        // Makes the surface the sub back buffer and slot 0 the back screen, so that the entries'
        // reads and locks of the back screen reach this surface.
        D3D9Present.SubBackBuffer = surface;
        D3D9DeviceInfo.BackBufferFormat = format;
        DrawSettings.RenderTargets[0] = DrawTarget_BackScreen;
        ASSERT_EQ(Graphics_D3D9_ApplyRenderTarget(surface, 0), 0);
        ASSERT_EQ(D3D9Dev_Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }
};

TEST_F(D3D9Entries, AFillOfAGraphThatIsNotADrawTargetIsLeftToTheFrontEnd) {
    // The graph is made from pixels and is not a draw target, so the back end reports 2 and makes
    // no draw call for the fill.
    GraphRecord* graph = MakeGraph(4, 4, std::vector<std::uint32_t>(16, 0xFF102030));
    const D3D9TestCounts before = Counts();
    EXPECT_EQ(Graphics_D3D9_FillGraphColor(graph, 255, 0, 0, 255), 2);
    EXPECT_EQ(Counts().Draw, before.Draw);
    // For such a graph the drawable check gives -1, and for a null graph it gives 0.
    EXPECT_EQ(Graphics_D3D9_IsGraphDrawable(graph), -1);
    EXPECT_EQ(Graphics_D3D9_IsGraphDrawable(nullptr), 0);
}

TEST_F(D3D9Entries, APixelOfAHalfFloatTargetReadsAsItsFirstThreeChannels) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(Width, Height, D3DFMT_A16B16G16R16F, 0, 0, FALSE, &target, nullptr), D3D_OK);
    // The clear writes 0x20408010 into a 16-bit float target.
    ScreenIs(target, D3DFMT_A16B16G16R16F, 0x20408010);
    std::uint32_t colour = 0;
    EXPECT_EQ(Graphics_D3D9_ReadDrawTargetPixel(3, 5, &colour), 0);
    // The read forces alpha to 0xFF and keeps the cleared red, green and blue bytes, so the 0x20
    // alpha is lost.
    EXPECT_EQ(colour, 0xFF408010u);
    EXPECT_EQ(Graphics_D3D9_GetDrawTargetPixel(3, 5), static_cast<int>(0xFF408010u));
    // Makes the back buffer the target again before releasing the test's surface.
    Graphics_D3D9_ApplyRenderTarget(D3D9DeviceInfo.BackBuffer, 0);
    target->Release();
}

TEST_F(D3D9Entries, AScreenThatCannotBeLockedIsReadThroughAPooledSurface) {
    IDirect3DSurface9* target = MakeTarget();
    ScreenIs(target, D3DFMT_A8R8G8B8, 0xFF123456);
    // Turning off the back-buffer lock makes the lock copy the region through a surface from the
    // system-memory pool.
    D3D9DeviceInfo.UseBackBufferLock = 0;
    // The region runs from x 2 to 6 and y 3 to 5, which makes an image 4 wide and 2 high.
    const RECT rect{2, 3, 6, 5};
    BASEIMAGE image{};
    ASSERT_EQ(Graphics_D3D9_LockDrawTarget(&rect, &image, DrawTarget_BackScreen, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.format.bitsPerPixel, 32);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 1);
    int lent = -1;
    // Finds the one pool entry in use, so that its lent flag and width can be checked.
    for (int i = 0; i < D3D9SysMemPoolEntries; ++i)
        if (D3D9SysMemSurfacePool.Entries[i].Used) lent = i;
    ASSERT_GE(lent, 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[lent].LentOut, 1);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[lent].Width, 4);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, static_cast<std::uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
            // Only the colour bytes are compared, because alpha is not checked through the lock.
            EXPECT_EQ(v & 0xFFFFFF, 0x123456u) << x << "," << y;
        }
    }
    EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);
    // The unlock returns the surface to the pool but keeps it as the pool's entry, which is why
    // the second lock below leaves UsedCount at 1.
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[lent].LentOut, 0);
    // A second lock lends the same surface again.
    ASSERT_EQ(Graphics_D3D9_LockDrawTarget(&rect, &image, DrawTarget_BackScreen, nullptr, 0, 0, 1, 0), 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 1);
    EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);
    Graphics_D3D9_ApplyRenderTarget(D3D9DeviceInfo.BackBuffer, 0);
}

TEST_F(D3D9Entries, ShaderCodeOfAnotherFormIsRefusedWithItsLogLine) {
    TestSupport::ClearCapturedLog();
    // Routes debug output into the capture, so each log line can be counted; the hook is cleared
    // at the end.
    Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
    // A compiled pixel shader's start: its version token, then a comment block holding a constant table.
    const std::uint32_t code[] = {0xFFFF0200, 0x0003FFFE, 0x42415443, 0x1C, 0x0, 0x0000FFFF};
    D3D9ShaderObject shader{};
    // Creation as type 1 fails with its log line once and leaves shader.Code null.
    EXPECT_EQ(Graphics_D3D9_CreateShaderHandleObject(&shader, 1, code, sizeof code, 0), -1);
    EXPECT_EQ(TestSupport::CountInLog(u"ピクセルシェーダーの作成に失敗しました"), 1);
    EXPECT_EQ(shader.Code, nullptr);
    int offset = 0, size = 0;
    // The constant table is found inside the comment block, at the offset and size the test
    // expects.
    EXPECT_EQ(Graphics_D3D9_FindShaderConstantTable(code, sizeof code, &offset, &size), 0);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(size, 8);
    // A comment block that claims more than the code holds finds nothing.
    const std::uint32_t cut[] = {0xFFFF0200, 0x0040FFFE, 0x42415443};
    EXPECT_EQ(Graphics_D3D9_FindShaderConstantTable(cut, sizeof cut, &offset, &size), -1);
    // Type 2 is refused with a different log line.
    EXPECT_EQ(Graphics_D3D9_CreateShaderHandleObject(&shader, 2, code, sizeof code, 0), -1);
    EXPECT_EQ(TestSupport::CountInLog(u"対応していないタイプのシェーダーを作成しようとしました"), 1);
    Win32::Stub_SetDebugOutputHook(nullptr);
}

// ---- the library on Direct3D 9 ----

// The library's start with the Direct3D 9 selection (`refusals` device creations refused first).
void StartLibraryOnDirect3D9(int refusals) {
    // Points the runtime at a private folder and uses virtual joypads, so the start does not
    // depend on the machine.
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    TestSupport::ClearCapturedLog();
    Win32::Stub_SetDebugOutputHook(TestSupport::CaptureLog);
    D3D9Test_Reset();
    // The stub device refuses this many creations first; the software test passes 100 so that
    // every attempt fails.
    D3D9Test_RefuseCreations(refusals);
    ReleaseDisplayInformation();  // a table the device tests made goes; the library makes its own
    GraphicsSys = GraphicsSystemState{};
    // Fills back-end slot 1 with the Direct3D 9 entries, and SelectGraphicsApi(1) then picks that
    // slot in windowed mode.
    Graphics_D3D9_FillBackEndEntry(&GraphicsBackEnds[1]);
    ChangeWindowMode(1);
    // A failing assertion returns only from this helper; D3D9Library's SetUp checks
    // HasFatalFailure so that its TearDown ends only a library that started.
    ASSERT_EQ(SelectGraphicsApi(1), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
}

void EndLibrary() {
    EXPECT_EQ(TerminateLibrary(), 0);
    // The library's end leaves its end request set; the device tests after these draw again.
    System_ClearEndRequest();
    Win32::Stub_SetDebugOutputHook(nullptr);
    // Resets the Ex refusal flag and the stub after the library ends, leaving the device state
    // clean for the tests that follow.
    D3D9DeviceInfo.ExRefused = 0;
    D3D9Test_Reset();
}

TEST(D3D9Start, WithoutADeviceTheSoftwareRendererStartsOnTheScreenAsItWas) {
    StartLibraryOnDirect3D9(100);  // every size and depth the creation tries is refused
    // With no device, the start falls back to the software renderer at 640 by 480 and keeps no
    // device pointer.
    EXPECT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_Software);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 0);
    EXPECT_EQ(GraphicsSys.ScreenWidth, 640);
    EXPECT_EQ(GraphicsSys.ScreenHeight, 480);
    EXPECT_EQ(D3D9DeviceInfo.Device, nullptr);
    EndLibrary();
}

class D3D9Library : public ::testing::Test {
protected:
    void SetUp() override {
        StartLibraryOnDirect3D9(0);
        m_started = !HasFatalFailure();
    }
    void TearDown() override {
        if (m_started) EndLibrary();
    }
    bool m_started = false;
};

// Fills the matrix row by row with consecutive values from start, so Numbered(1.0) has m[1][2] = 1
// + 4 + 2 = 7. Every element differs, so memcmp catches any moved or dropped value.
Matrix4D Numbered(double start) {
    Matrix4D m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = start + r * 4 + c;
    return m;
}

TEST_F(D3D9Library, StartsOnDirect3D9AndRefusesTheSelectionAfterwards) {
    EXPECT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);
    EXPECT_EQ(TestSupport::CountInLog(u"IDirect3D9 オブジェクトを取得します.... 成功"), 1);
    EXPECT_EQ(TestSupport::CountInLog(u"画面のフォーマットは D3DFMT_X8R8G8B8 です"), 1);
    EXPECT_EQ(TestSupport::CountInLog(u"IDirect3D9Ex"), 0);
    // Saves the two flags that a selection could change, so the refused call below can be shown to
    // leave them alone.
    const int software = GraphicsSys.SoftwareRequest, d3d11 = GraphicsSys.D3D11Disallowed;
    // Clearing the Ex refusal flag first lets the check after the call see whether the selection
    // set it.
    D3D9DeviceInfo.ExRefused = 0;
    EXPECT_EQ(Graphics_D3D9_SelectAsApi(0), -1);
    EXPECT_EQ(D3D9DeviceInfo.ExRefused, 0);
    EXPECT_EQ(GraphicsSys.SoftwareRequest, software);
    EXPECT_EQ(GraphicsSys.D3D11Disallowed, d3d11);
    D3D9DeviceInfo.ExRefused = 1;
}

TEST_F(D3D9Library, ARestoreAfterALostDeviceKeepsTheSettingsAndBringsTheGraphsBack) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    BASEIMAGE red{};
    ASSERT_EQ(AllocBaseImageWithFormat(8, 8, GetPresetColorFormat(4), &red), 0);
    for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(red.pixels)[i] = 0xFFC01020;
    // A graph filled from an image keeps a copy of it for the restore.
    const int kept = CreatePlainGraph(8, 8, 0);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &red, nullptr, 0, 0, kept), 0);
    ReleaseBaseImage(&red);
    const int dropped = CreateDrawableGraph(8, 8, 0);
    ASSERT_GE(dropped, 0);
    ASSERT_EQ(SetGraphDeviceLostDelete(dropped, 1), 0);

    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, kept, 0), 0);
    // Pixel (13, 13) lies inside the 8 by 8 graph drawn at (10, 10).
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(13, 13)) & 0xFFFFFF, 0xC01020u) << "before the loss";
    ASSERT_EQ(SetDrawClipRect(4, 6, 300, 200), 0);
    const Matrix4D world = Numbered(1.0), view = Numbered(20.0);
    SetWorldTransform(&world);
    SetViewTransform(&view);
    // Keeps a copy of the settings, so that transforms, clip and targets can be compared after the
    // restore.
    const DrawSettingsState before = DrawSettings;

    IDirect3DDevice9* lost = D3D9DeviceInfo.Device;
    // Loses the device; the recovery must rebuild it and leave it cooperative again.
    D3D9Test_LoseDevice(lost, true);
    EXPECT_EQ(Graphics_Hardware_RecoverLostDevice(), 0);
    ASSERT_NE(D3D9DeviceInfo.Device, nullptr);
    EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);

    // The graph marked for deletion is gone, and the one with a kept image survives.
    EXPECT_FALSE(IsValidGraphHandle(dropped));
    EXPECT_TRUE(IsValidGraphHandle(kept));
    const DrawSettingsState& after = DrawSettings;
    EXPECT_EQ(std::memcmp(&after.Transform.World, &before.Transform.World, sizeof(Matrix4D)), 0);
    EXPECT_EQ(std::memcmp(&after.Transform.View, &before.Transform.View, sizeof(Matrix4D)), 0);
    EXPECT_EQ(std::memcmp(&after.Transform.GivenProjection, &before.Transform.GivenProjection, sizeof(Matrix4D)), 0);
    EXPECT_EQ(std::memcmp(&after.Transform.CameraViewport, &before.Transform.CameraViewport, sizeof(Matrix4D)), 0);
    EXPECT_EQ(after.Clip.left, 4);
    EXPECT_EQ(after.Clip.top, 6);
    EXPECT_EQ(after.Clip.right, 300);
    EXPECT_EQ(after.Clip.bottom, 200);
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(after.RenderTargets[slot], before.RenderTargets[slot]) << slot;
        EXPECT_EQ(after.RenderTargetSurfaces[slot], before.RenderTargetSurfaces[slot]) << slot;
    }
    // The graph's pixels are back on the new device.
    ASSERT_EQ(SetDrawClipRect(0, 0, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight), 0);
    ASSERT_EQ(DrawGraphAt(20, 20, kept, 0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(23, 23)) & 0xFFFFFF, 0xC01020u) << "after the restore";
}

TEST_F(D3D9Library, TheWindowComingBackRebuildsALostDevice) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    // The window is deactivated before the loss; reactivating it rebuilds the device without an
    // explicit recovery call.
    ASSERT_EQ(ProcessActivationChange(0), 0);
    D3D9Test_LoseDevice(D3D9DeviceInfo.Device, true);
    EXPECT_NE(D3D9Dev_TestCooperativeLevel(), D3D_OK);
    ASSERT_EQ(ProcessActivationChange(1), 0);
    ASSERT_NE(D3D9DeviceInfo.Device, nullptr);
    EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);
}

TEST_F(D3D9Library, InExclusiveFullScreenTheDeviceGoesWithTheFocusAndComesBackWithTheGraphs) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    BASEIMAGE red{};
    ASSERT_EQ(AllocBaseImageWithFormat(8, 8, GetPresetColorFormat(4), &red), 0);
    for (int i = 0; i < 64; ++i) static_cast<std::uint32_t*>(red.pixels)[i] = 0xFFC01020;
    const int kept = CreatePlainGraph(8, 8, 0);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(TransferBitmapToGraph(nullptr, nullptr, nullptr, 0, &red, nullptr, 0, 0, kept), 0);
    ReleaseBaseImage(&red);
    // Switches to exclusive full screen, so that losing focus releases the device instead of only
    // losing it.
    WindowData.WindowedFlag = 0;
    GraphicsSys.FullScreenResolutionMode = GraphicsSys.FullScreenResolutionModeRequested = 1;

    // Leaving: the device and its objects go, the window is minimised.
    ASSERT_EQ(ProcessActivationChange(0), 0);
    EXPECT_EQ(D3D9DeviceInfo.Device, nullptr);
    EXPECT_EQ(Graphics_Hardware_IsDeviceReady(), 0);
    // Leaving full screen minimises the main window.
    EXPECT_NE(Win32::GetWindowLongW(GetMainWindowHandle(), Win32::GWL_STYLE) & Win32::WS_MINIMIZE, 0);

    // Coming back through the message pump: a new device with the graph's pixels on it.
    Win32::ShowWindow(GetMainWindowHandle(), Win32::SW_RESTORE);
    // Pumps messages for up to 120000 ms until the restored window brings a device back. A pump
    // failure stops the test at once.
    const int deadline = System_GetTickMilliseconds() + 120000;
    while (D3D9DeviceInfo.Device == nullptr && System_GetTickMilliseconds() < deadline) {
        ASSERT_EQ(PumpWindowMessages(), 0);
        System_Sleep(1);
    }
    ASSERT_NE(D3D9DeviceInfo.Device, nullptr);
    EXPECT_EQ(GraphicsSys.HardwareFlag, 1);
    EXPECT_EQ(WindowData.ActiveFlag, 1);
    ASSERT_TRUE(IsValidGraphHandle(kept));
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    ASSERT_EQ(DrawGraphAt(20, 20, kept, 0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(23, 23)) & 0xFFFFFF, 0xC01020u);
    // Puts back the windowed settings for the tests that follow.
    WindowData.WindowedFlag = 1;
    GraphicsSys.FullScreenResolutionMode = GraphicsSys.FullScreenResolutionModeRequested = 0;
}

// ---- regions of a graph ----

TEST_F(D3D9Library, TransfersAndFillsOfARegionStayInsideIt) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    BASEIMAGE blue{}, red{};
    ASSERT_EQ(AllocBaseImageWithFormat(8, 4, GetPresetColorFormat(4), &blue), 0);
    ASSERT_EQ(AllocBaseImageWithFormat(8, 4, GetPresetColorFormat(4), &red), 0);
    for (int i = 0; i < 32; ++i) {
        static_cast<std::uint32_t*>(blue.pixels)[i] = 0xFF0000C8;
        static_cast<std::uint32_t*>(red.pixels)[i] = 0xFFC81020;
    }
    // An image 8 wide whose left half is a region of its own: a copy 8 wide into the region at (1, 0) lands on
    // its last 3 columns and not on the image's right half.
    const Win32::RECT all{0, 0, 8, 4};
    const int whole = CreatePlainGraph(8, 4, 0);
    ASSERT_GE(whole, 0);
    ASSERT_EQ(TransferImageToGraphAt(&blue, nullptr, &all, 0, 0, whole, 0, 0), 0);
    // The region covers columns 0 to 3 of the 8-wide graph. The red copy at (1, 0) is cut at the
    // region's edge, so only columns 1 to 3 turn red.
    const int part = CreateGraphFromRegion(0, 0, 4, 4, whole);
    ASSERT_GE(part, 0);
    ASSERT_EQ(TransferImageToGraphAt(&red, nullptr, &all, 1, 0, part, 0, 0), 0);
    // A drawable graph whose left half is a region: a fill of the region leaves the right half alone.
    const int target = CreateDrawableGraph(8, 4, 0);
    ASSERT_GE(target, 0);
    // The whole drawable graph is first filled blue as (0, 0, 200), and then its left-half region
    // is filled red as (200, 16, 32).
    ASSERT_EQ(FillGraphColor(target, 0, 0, 200, 255), 0);
    const int left = CreateGraphFromRegion(0, 0, 4, 4, target);
    ASSERT_GE(left, 0);
    ASSERT_EQ(FillGraphColor(left, 200, 16, 32, 255), 0);
    ReleaseBaseImage(&blue);
    ReleaseBaseImage(&red);

    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    // The copied graph is drawn at row 0 and the filled one at row 10, so rows 2 and 12 fall
    // inside each of them.
    ASSERT_EQ(DrawGraphAt(0, 0, whole, 0), 0);
    ASSERT_EQ(DrawGraphAt(0, 10, target, 0), 0);
    const std::uint32_t kBlue = 0x0000C8, kRed = 0xC81020;
    // Column 0 stays blue because the copy starts at x 1 in the region; columns 4 to 7 lie outside
    // the region.
    const std::uint32_t copied[8] = {kBlue, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue};
    const std::uint32_t filled[8] = {kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, 2)) & 0xFFFFFF, copied[x]) << "copy, column " << x;
        EXPECT_EQ(static_cast<std::uint32_t>(GetDrawTargetPixel(x, 12)) & 0xFFFFFF, filled[x]) << "fill, column " << x;
    }
}

// ---- the mask screen ----

TEST_F(D3D9Library, MaskedDrawsReachOnlyThePixelsWhoseMaskValueIsZero) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    // The predicate also checks that the Direct3D 9 mask screen surface and mask texture exist
    // during the masked draws.
    TestSupport::CheckMaskedDrawing([] { return D3D9Mask.ScreenSurface != nullptr && D3D9Mask.ImageTexture != nullptr; });
}

TEST_F(D3D9Library, TheMaskScreenGrowsWithALargerTargetAndComesBackEmptyAfterALoss) {
    ASSERT_EQ(GraphicsSys.GraphicsApiType, GraphicsApi_D3D9);
    TestSupport::CheckMaskScreenGrowth();
    // After the growth, the mask texture is at least as wide as the mask screen, and the mask
    // surface is the current render target with no previous surface kept.
    EXPECT_GE(D3D9Mask.TextureWidth, MaskScreen.Width);
    EXPECT_EQ(D3D9Mask.PreviousScreenSurface, nullptr);
    EXPECT_EQ(D3D9RenderState.RenderTargets[0], D3D9Mask.ScreenSurface);

    D3D9Test_LoseDevice(D3D9DeviceInfo.Device, true);
    // The recovery recreates the mask surface and keeps the mask effective.
    EXPECT_EQ(Graphics_Hardware_RecoverLostDevice(), 0);
    ASSERT_NE(D3D9Mask.ScreenSurface, nullptr);
    EXPECT_EQ(MaskScreen.Effective, 1);
    TestSupport::DrawBoxOverBackground();
    // The box reaches pixel (12, 12) only if the rebuilt mask holds no value there that blocks it.
    EXPECT_EQ(TestSupport::MaskPixelAt(12, 12), TestSupport::kMaskBox) << "the restored mask screen is empty";
}

}  // namespace
