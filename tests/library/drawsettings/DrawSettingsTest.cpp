// Tests of the draw settings and draw targets with a recording back end: what reaches the back end, clamping, the
// clip rectangle, draw-target changes and refusals, the camera of a new target, the subtract emulation, clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Library/Main/DxBaseFunc.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxMask.h"
#include "tests/library/graphics/GraphicsTestSupport.h"

using namespace RaZod;
using namespace GraphicsTestSupport;

namespace {

std::string g_sent;  // what the recording back end received, in order

// snprintf cuts any note longer than the 160-byte buffer. Each note ends with a space, which is
// why every expected string ends in one.
void Note(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    g_sent += text;
    g_sent += ' ';
}

int RecApply() {
    const DrawSettingsState& d = DrawSettings;
    // The brightness is printed as six hex digits, so the default 0x00FFFFFF shows as bFFFFFF.
    Note("apply(m%d p%d b%06X)", d.BlendMode, d.BlendParam, d.Bright);
    return 0;
}
int RecClip(int l, int t, int r, int b) {
    Note("clip(%d %d %d %d)", l, t, r, b);
    return 0;
}
int RecEndFrame(int flag) {
    Note("endframe(%d)", flag);
    return 0;
}
int RecPresent() {
    Note("present");
    return 0;
}
int RecBox(int l, int t, int r, int b, std::uint32_t c) {
    Note("box(%d %d %d %d %X)", l, t, r, b, c);
    return 0;
}
int RecClear(const Win32::RECT* rect) {
    // A null rectangle is logged as clear(all); ClearOnTheBackEndTakesNullForANegativeCorner
    // relies on this.
    if (rect == nullptr) {
        Note("clear(all)");
    } else {
        Note("clear(%d %d %d %d)", rect->left, rect->top, rect->right, rect->bottom);
    }
    return 0;
}
int RecView(const Matrix4*) {
    Note("view");
    return 0;
}
int RecFlush(int) {
    Note("flush");
    return 0;
}
int RecWrap(int u, int v, int s) {
    Note("wrap(%d %d %d)", u, v, s);
    return 0;
}
int RecLightParams(int slot, const LightDescription* light) {
    Note("light(%d type %d)", slot, light->Type);
    return 0;
}
int RecLightSlot(int slot, int flag) {
    Note("slot(%d %d)", slot, flag);
    return 0;
}

class DrawSettingsTest : public GraphicsTest {
protected:
    // Only these entries of the given back end are replaced; all its other entries keep what they
    // held.
    void Record(GraphicsBackEnd& b) {
        b.ApplyBlendAndBrightness = RecApply;
        b.SetClipRect = RecClip;
        b.EndFrame = RecEndFrame;
        b.PresentScreen = RecPresent;
        b.DrawFilledBox = RecBox;
        b.ClearDrawTarget = RecClear;
        b.SetViewMatrix = RecView;
        b.FlushVertexBatch = RecFlush;
        b.SetTextureWrapModes = RecWrap;
        b.SetLightParams = RecLightParams;
        b.EnableLightSlot = RecLightSlot;
    }
    void StartHardware() {
        Record(GraphicsBackEnds[2]);
        g_d3d11Starts = true;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 1);
        // g_sent is cleared after start-up, so each test sees only the calls it makes itself.
        g_sent.clear();
    }
    void StartSoftware() {
        // Software start-up records on back end 0 and asks for a 32-bit software screen.
        Record(GraphicsBackEnds[0]);
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsSys.HardwareFlag, 0);
        g_sent.clear();
    }
    // A software graph with the draw-target flag (and alpha when asked).
    static int MakeTargetGraph(int width, int height, int alpha) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.DrawTarget = 1;
        params.DrawTargetAlpha = alpha;
        params.AlphaChannel = alpha;
        // The handle is allocated first and then set up from params. alpha sets both the
        // target-alpha flag and the alpha channel, and either failure returns -1.
        const int handle = Handle_Add(HandleType_Graph, 0, -1);
        if (handle < 0 || SetupGraphHandle(&params, handle, width, height, alpha, 0, 0, 0, -1, 0) < 0) return -1;
        return handle;
    }
    static std::string Clip() {
        const Win32::RECT& c = DrawSettings.Clip;
        char text[64];
        // Formats the effective clip as "left top right bottom" for string comparison.
        std::snprintf(text, sizeof text, "%d %d %d %d", c.left, c.top, c.right, c.bottom);
        return text;
    }
};

TEST_F(DrawSettingsTest, ResetLeavesTheFrontScreenAndDefaults) {
    StartSoftware();
    const DrawSettingsState& d = DrawSettings;
    EXPECT_EQ(GetDrawTargetHandle(), DrawTarget_FrontScreen);
    EXPECT_EQ(Clip(), "0 0 640 480");
    EXPECT_EQ(d.BlendGraph, -1);
    EXPECT_EQ(d.Bright, 0x00FFFFFFu);
    EXPECT_EQ(d.AlphaTestMode, -1);
    EXPECT_EQ(d.AddressU[15], 3);
    EXPECT_FLOAT_EQ(d.FogEnd, 1500.0f);
    EXPECT_EQ(MaskScreen.UseFlag, 1);
    EXPECT_EQ(GraphicsSys.DrawImage, &GraphicsSys.MainScreenImage);
    EXPECT_NE(GetLightRecord(LightTable.DefaultLight), nullptr);
    EXPECT_EQ(MemImgDrawBright, 0xFFFFFFu);
}

TEST_F(DrawSettingsTest, BlendModeIsSentOnceAndItsParameterClamped) {
    StartHardware();
    struct Case {
        int mode, param, storedParam;
        const char* sent;
    } cases[] = {
        {1, 128, 128, "apply(m1 p128 bFFFFFF) "},
        {1, 128, 128, ""},  // the same values again: nothing
        {1, 300, 255, "apply(m1 p255 bFFFFFF) "},
        {2, -5, 0, "apply(m2 p0 bFFFFFF) "},
        {2, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.param);
        g_sent.clear();
        EXPECT_EQ(SetDrawingBlendMode(c.mode, c.param), 0);
        EXPECT_EQ(g_sent, c.sent);
        int mode = -1, param = -1;
        GetDrawingBlendMode(&mode, &param);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(param, c.storedParam);
        EXPECT_EQ(MemImgBlendParam, c.storedParam);
    }
}

TEST_F(DrawSettingsTest, ClipRectangleIsOrderedAndClamped) {
    StartHardware();
    struct Case {
        int l, t, r, b;
        const char* effective;
        int empty;
        const char* sent;
    } cases[] = {
        {100, 50, 10, 5, "10 5 100 50", 0, "clip(10 5 100 50) "},
        {-20, -20, 700, 500, "0 0 640 480", 0, "clip(0 0 640 480) "},
        {10, 10, 10, 200, "10 10 10 200", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << " " << c.t << " " << c.r << " " << c.b);
        g_sent.clear();
        EXPECT_EQ(SetDrawClipRect(c.l, c.t, c.r, c.b), 0);
        EXPECT_EQ(Clip(), c.effective);
        EXPECT_EQ(DrawSettings.ClipEmpty, c.empty);
        // The check uses find rather than equality because other notes may precede the clip call.
        EXPECT_NE(g_sent.find(c.sent), std::string::npos) << g_sent;
        if (c.empty) {
            EXPECT_EQ(g_sent.find("clip("), std::string::npos);
        }
        EXPECT_EQ(DrawSettings.RequestedClip.left, c.l);
    }
}

TEST_F(DrawSettingsTest, LeavingTheFrontScreenPresentsOnce) {
    StartHardware();
    EXPECT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    EXPECT_EQ(g_sent.find("endframe(1) present "), 0u) << g_sent;
    // "endframe(1) present " is 20 characters long, so searching from 20 finds any second present.
    EXPECT_EQ(g_sent.find("present", 20), std::string::npos) << g_sent;
    g_sent.clear();
    EXPECT_EQ(SetDrawTarget(DrawTarget_FrontScreen), 0);
    // Returning to the front screen presents nothing.
    EXPECT_EQ(g_sent.find("present"), std::string::npos) << g_sent;
    EXPECT_EQ(GetDrawTargetHandle(), DrawTarget_FrontScreen);
}

TEST_F(DrawSettingsTest, RefusedTargetsLeaveTheTargetAsItWas) {
    for (int hardware : {1, 0}) {
        SCOPED_TRACE(hardware);
        hardware ? StartHardware() : StartSoftware();
        ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
        MEMIMG* const image = GraphicsSys.DrawImage;
        // Hardware: a graph made without the draw-target option; software: a target graph with alpha.
        const int refused = hardware ? CreatePlainGraph(32, 16, 0) : MakeTargetGraph(32, 16, 1);
        ASSERT_GT(refused, 0);
        const GraphRecord* graph = GetGraphRecord(refused);
        if (hardware) {
            EXPECT_EQ(graph->Image->Format.DrawTarget, 0);
        } else {
            EXPECT_EQ(graph->Image->Format.DrawTarget, 1);
            EXPECT_EQ(graph->Draw.SoftImage.base->hasAlpha, 1);
        }
        // The refused graph and the handles -1, -5 and 12345 must each return -1 and leave the
        // back screen's handle, its 640x480 size and the draw image unchanged.
        for (int handle : {refused, -1, -5, 12345}) {
            SCOPED_TRACE(handle);
            EXPECT_EQ(SetDrawTarget(handle), -1);
            EXPECT_EQ(GetDrawTargetHandle(), DrawTarget_BackScreen);
            EXPECT_EQ(DrawSettings.TargetWidth, 640);
            EXPECT_EQ(DrawSettings.TargetHeight, 480);
            EXPECT_EQ(GraphicsSys.DrawImage, image);
        }
        // The system is shut down so that the second pass starts afresh in the other mode.
        ShutDownGraphicsSystem();
    }
}

TEST_F(DrawSettingsTest, AGraphTargetIsDrawnIntoUntilItIsDeleted) {
    StartSoftware();
    const int graph = MakeTargetGraph(64, 32, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    // In software, leaving the front screen sends present first, with no endframe before it.
    EXPECT_EQ(g_sent.find("present "), 0u) << g_sent;  // left the front screen
    EXPECT_EQ(Clip(), "0 0 64 32");
    EXPECT_EQ(GraphicsSys.DrawImage, &GetGraphRecord(graph)->Draw.SoftImage);
    // Releasing the target graph puts drawing back on the front screen with the full-screen clip.
    ASSERT_EQ(ReleaseGraphHandle(graph), 0);
    EXPECT_EQ(GetDrawTargetHandle(), DrawTarget_FrontScreen);
    EXPECT_EQ(GraphicsSys.DrawImage, &GraphicsSys.MainScreenImage);
    EXPECT_EQ(Clip(), "0 0 640 480");
}

TEST_F(DrawSettingsTest, NewTargetCamera) {
    StartSoftware();
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    const TransformState& t = DrawSettings.Transform;
    EXPECT_FLOAT_EQ(static_cast<float>(Camera.Position.x), 320.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Camera.Position.y), 240.0f);
    // The camera sits over the screen centre at z = -240 times the square root of 3. Near is a
    // tenth of that distance and far is that distance plus 20000.
    EXPECT_FLOAT_EQ(static_cast<float>(Camera.Position.z), -415.6922f);
    EXPECT_FLOAT_EQ(static_cast<float>(t.Near), 41.56922f);
    EXPECT_FLOAT_EQ(static_cast<float>(t.Far), 20415.691f);
    EXPECT_EQ(t.ProjectionMode, 0);
    EXPECT_EQ(Clip(), "0 0 640 480");
    // The screen centre at depth 0 stays at the centre of the target; the corners map to the corners.
    const Double3 centre = ConvertWorldPosToScreenPos(320.0, 240.0, 0.0);
    EXPECT_NEAR(centre.x, 320.0, 1e-6);
    EXPECT_NEAR(centre.y, 240.0, 1e-6);
    // The screen corner (0, 0) is taken back to world space at the centre's depth and projected
    // again, and it must land on (0, 0).
    const Double3 back = ConvertScreenPosToWorldPos(0.0, 0.0, centre.z);
    const Double3 corner = ConvertWorldPosToScreenPos(back.x, back.y, back.z);
    EXPECT_NEAR(corner.x, 0.0, 1e-6);
    EXPECT_NEAR(corner.y, 0.0, 1e-6);
}

TEST_F(DrawSettingsTest, SubtractEmulationSequence) {
    StartHardware();
    // The colour modulation 200, 100, 50 appears as bC86432 in the notes.
    SetDrawColorModulation(200, 100, 50);
    SetDrawingBlendMode(1, 128);
    const std::uint32_t white = MakeScreenColorCode(255, 255, 255);
    char box[64];
    std::snprintf(box, sizeof box, "box(1 2 30 40 %X) ", white);
    const int rect[4] = {1, 2, 30, 40};
    for (int end : {0, 1}) {
        SCOPED_TRACE(end);
        g_sent.clear();
        const int before = DrawSettings.BlendMode;
        end ? EndSubtractBlendEmulation(rect) : BeginSubtractBlendEmulation(rect);
        // Both calls send the same sequence: the current mode at parameter 128 with brightness
        // FFFFFF, then mode 3 at 255 around a white box over rect, then brightness C86432
        // restored. They then settle on mode 3 at the end or mode 5 at the beginning, keeping
        // parameter 128.
        const std::string expected = std::string("apply(m") + std::to_string(before) +
                                     " p128 bFFFFFF) apply(m3 p255 bFFFFFF) " + box + "apply(m3 p255 bC86432) " +
                                     (end ? "apply(m3 p128 bC86432) " : "apply(m5 p128 bC86432) ");
        EXPECT_EQ(g_sent, expected);
        EXPECT_EQ(DrawSettings.BlendMode, end ? 3 : 5);
        EXPECT_EQ(DrawSettings.BlendParam, 128);
        EXPECT_EQ(DrawSettings.Bright, 0xC86432u);
    }
}

TEST_F(DrawSettingsTest, BlendGraphChoice) {
    StartSoftware();
    const int blend = CreatePlainGraph(64, 64, 0);
    ASSERT_GT(blend, 0);
    // A border parameter of 300 is stored as 255 and a border range of -4 as 0.
    EXPECT_EQ(ChooseBlendGraph(blend, 1, 300, -4), 0);
    EXPECT_EQ(DrawSettings.BlendGraph, blend);
    EXPECT_EQ(DrawSettings.BlendGraphBorderParam, 255);
    EXPECT_EQ(DrawSettings.BlendGraphBorderRange, 0);
    EXPECT_EQ(GraphicsSys.BlendImage, &GetGraphRecord(blend)->Image->MemImg);
    // This call is refused with -1, and the earlier choice stays in place, as checked two lines
    // below.
    EXPECT_EQ(ChooseBlendGraph(blend, 3, 1, 2), -1);
    EXPECT_EQ(ChooseBlendGraph(0x7FFFFFF, 0, 1), -1);  // not a graph
    EXPECT_EQ(DrawSettings.BlendGraph, blend);
    const int small = CreatePlainGraph(16, 16, 0);
    const int large = CreatePlainGraph(65, 10, 0);
    // A 16x16 graph gives 0 and a 65-pixel-wide graph gives -1.
    EXPECT_EQ(IsBlendGraphTooSmall(GetGraphRecord(small)), 0);
    EXPECT_EQ(IsBlendGraphTooSmall(GetGraphRecord(large)), -1);
    // Handle 0 clears the choice: BlendGraph becomes -1 and BlendImage null.
    EXPECT_EQ(ChooseBlendGraph(0, 0, 128), 0);
    EXPECT_EQ(DrawSettings.BlendGraph, -1);
    EXPECT_EQ(GraphicsSys.BlendImage, nullptr);
    // A deleted blend graph is dropped, so the renderer never reads its freed image.
    EXPECT_EQ(ChooseBlendGraphWithBorder(blend, 10, 20), 0);
    ReleaseGraphHandle(blend);
    EXPECT_EQ(DrawSettings.BlendGraph, -1);
    EXPECT_EQ(GraphicsSys.BlendImage, nullptr);
}

TEST_F(DrawSettingsTest, ClampRectIntoRectExample) {
    Win32::RECT r{50, 60, 40, 70};
    const Win32::RECT bound{0, 0, 45, 65};
    // The expected result: left 50 is pulled in to the bound's right edge 45, bottom 70 to 65, and
    // right 40 also ends at 45, leaving an empty rectangle rather than a swapped one.
    EXPECT_EQ(ClampRectIntoRect(&r, &bound), 0);
    EXPECT_EQ(r.left, 45);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 45);
    EXPECT_EQ(r.bottom, 65);
}

TEST_F(DrawSettingsTest, ClearWithANegativeCornerClearsEverything) {
    StartSoftware();
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    FillMemImgRect(&screen, nullptr, 0x123456);
    GraphicsSys.BackgroundColor[0] = 10;
    GraphicsSys.BackgroundColor[1] = 20;
    GraphicsSys.BackgroundColor[2] = 30;
    const std::uint32_t background = PackPixelColor(screen.base->format, 10, 20, 30, 0);
    const Win32::RECT negative{-1, 0, 10, 10};
    EXPECT_EQ(ClearDrawTarget(&negative), 0);
    auto pixel = [&](int x, int y) {
        // The pixel is read as 4 bytes at pitch*y + 4*x, which holds for the 32-bit screen that
        // StartSoftware asks for.
        return *reinterpret_cast<const std::uint32_t*>(screen.pixels + y * screen.base->pitch + x * 4);
    };
    EXPECT_EQ(pixel(0, 0), background);
    EXPECT_EQ(pixel(639, 479), background);
    FillMemImgRect(&screen, nullptr, 0x123456);
    // The rectangle is half-open, so (2, 3) is cleared and (4, 3) keeps its fill.
    const Win32::RECT part{2, 3, 4, 5};
    EXPECT_EQ(ClearDrawTarget(&part), 0);
    EXPECT_EQ(pixel(2, 3), background);
    EXPECT_EQ(pixel(4, 3), 0x123456u);
}

TEST_F(DrawSettingsTest, ClearOnTheBackEndTakesNullForANegativeCorner) {
    StartHardware();
    // A negative top, like a negative left, is passed to the back end as null and clears
    // everything.
    const Win32::RECT negative{0, -3, 10, 10};
    ClearDrawTarget(&negative);
    EXPECT_EQ(g_sent, "clear(all) ");
}

TEST_F(DrawSettingsTest, WrapModes) {
    StartHardware();
    struct Case {
        int u, v, sampler;
        const char* sent;
    } cases[] = {
        {1, 1, 16, ""},
        {1, 1, -2, ""},
        {1, 2, 4, "flush wrap(1 2 4) "},
        {1, 2, 4, ""},
        {3, 3, -1, "flush wrap(3 3 -1) "},
        {3, 3, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v << " " << c.sampler);
        g_sent.clear();
        EXPECT_EQ(SetTextureWrapModes(c.u, c.v, c.sampler), 0);
        EXPECT_EQ(g_sent, c.sent);
    }
    EXPECT_EQ(DrawSettings.AddressV[4], 3);
}

TEST_F(DrawSettingsTest, SavedSettingsComeBack) {
    StartSoftware();
    const int graph = MakeTargetGraph(100, 80, 0);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    SetDrawClipRect(5, 6, 50, 60);
    SetDrawingBlendMode(2, 77);
    SetTextureWrapModes(1, 2, 3);
    DrawSettingsSnapshot saved;
    SaveDrawSettings(&saved);
    // The view is copied at save time because switching to the back screen below replaces it;
    // after the restore it is compared byte for byte.
    const Matrix4D view = DrawSettings.Transform.View;
    SetDrawTarget(DrawTarget_BackScreen);
    SetDrawingBlendMode(0, 0);
    SetTextureWrapModes(3, 3, -1);
    RestoreDrawSettings(&saved);
    EXPECT_EQ(GetDrawTargetHandle(), graph);
    EXPECT_EQ(Clip(), "5 6 50 60");
    EXPECT_EQ(DrawSettings.BlendMode, 2);
    EXPECT_EQ(DrawSettings.BlendParam, 77);
    EXPECT_EQ(DrawSettings.AddressV[3], 2);
    EXPECT_EQ(std::memcmp(&DrawSettings.Transform.View, &view, sizeof view), 0);
}

// ---- transforms and lights ----

TEST_F(DrawSettingsTest, FastSinCosIndexes) {
    const float* table = GetSineTable();
    float s = 2, c = 2;
    // The table has 65536 entries indexed by angle. A tiny negative angle lands on entry 65535,
    // and the cosine reads a quarter turn further: (65535 + 0x4000) & 0xFFFF = 16383.
    FastSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    FastSinCos(-0.0001f, &s, &c);
    EXPECT_EQ(s, table[65535]);
    EXPECT_EQ(c, table[(65535 + 0x4000) & 0xFFFF]);
    float ls, lc;
    // At 10.5 the fast path must agree exactly with SinCosFloat.
    SinCosFloat(10.5f, &ls, &lc);
    FastSinCos(10.5f, &s, &c);
    EXPECT_EQ(s, ls);
    EXPECT_EQ(c, lc);
    EXPECT_EQ(WideStringLength(u"abc"), 3);
    EXPECT_EQ(WideStringLength(u""), 0);
}

TEST_F(DrawSettingsTest, IdenticalViewMatricesAreBothSent) {
    StartHardware();
    Matrix4D view;
    SetIdentityMatrixD(&view);
    view.m[3][2] = 5.0;
    // Each SetViewTransform flushes the batch and sends the view even when the matrix has not
    // changed.
    SetViewTransform(&view);
    SetViewTransform(&view);
    EXPECT_EQ(g_sent, "flush view flush view ");
}

TEST_F(DrawSettingsTest, BoxesAgainstTheView) {
    StartSoftware();
    ASSERT_EQ(SetDrawTarget(DrawTarget_BackScreen), 0);
    auto box = [](Float3 first, float others) {
        Float3 corners[8];
        for (Float3& c : corners) c = Float3{others, others, others};
        corners[0] = first;
        return IsBoxOutsideView(corners);
    };
    // A single corner at the screen centre at depth 0 keeps the box in view. All corners at 1e7,
    // or all at z = -1000, behind the camera at about -415.7, put it outside.
    EXPECT_EQ(box(Float3{320, 240, 0}, 1e7f), 0);   // one corner inside
    EXPECT_EQ(box(Float3{1e7f, 1e7f, 1e7f}, 1e7f), 1);
    EXPECT_EQ(box(Float3{320, 240, -1000}, -1000), 1);  // behind the camera
    EXPECT_EQ(box(Float3{320, 240, 100}, -1000), 0);
}

TEST_F(DrawSettingsTest, LightSlotsAndHandles) {
    StartHardware();
    // Releasing the table removes the default light too, leaving the count and the slot hint at 0.
    ReleaseLightTable();
    ASSERT_EQ(LightTable.Count, 0);
    ASSERT_EQ(LightTable.NextSlot, 0);
    const int point = CreateLightRecord();
    GetLightRecord(point)->Light.Type = 1;
    // The direction (0, -2, 0) is stored normalised, with -1 in y.
    const int directional = CreateDirectionalLightHandle(Float3{0, -2, 0});
    ASSERT_GE(directional, 0);
    EXPECT_FLOAT_EQ(GetLightRecord(directional)->Light.Direction[1], -1.0f);
    g_sent.clear();
    RefreshLightsOnDevice();
    // The directional light (type 3) goes to device slot 0 and the point light to slot 1. A second
    // refresh with nothing changed sends nothing.
    EXPECT_EQ(g_sent, "light(0 type 3) slot(0 1) light(1 type 1) slot(1 1) ");
    g_sent.clear();
    RefreshLightsOnDevice();
    EXPECT_EQ(g_sent, "");
    EXPECT_EQ(DeleteLightHandle(directional), 0);
    // A deleted handle is refused the second time.
    EXPECT_EQ(DeleteLightHandle(directional), -1);
    g_sent.clear();
    RefreshLightsOnDevice();
    // The remaining point light moves to device slot 0, and slot 1 is switched off.
    EXPECT_EQ(g_sent, "light(0 type 1) slot(0 1) slot(1 0) ");

    // Check counters wrap from 254 to 0.
    LightTable.NextCheckCounter = 254;
    const int a = CreateLightRecord();
    const int b = CreateLightRecord();
    EXPECT_EQ(Handle_GetCheck(a), 254);
    EXPECT_EQ(Handle_GetCheck(b), 0);
    EXPECT_EQ(Handle_GetType(a), HandleType_Light);
    // Deleting the last slot moves the hint down past trailing empty slots.
    const int c = CreateLightRecord();
    ASSERT_EQ(LightTable.NextSlot, 4);
    DeleteLightHandle(b);
    EXPECT_EQ(LightTable.NextSlot, 4);
    DeleteLightHandle(c);
    EXPECT_EQ(LightTable.NextSlot, 2);
    DeleteLightHandle(a);
    DeleteLightHandle(point);
    EXPECT_EQ(LightTable.NextSlot, 0);
}

TEST_F(DrawSettingsTest, AFullLightTableRefusesTheNextLight) {
    StartSoftware();
    while (LightTable.Count < LightTableSize) ASSERT_GE(CreateLightRecord(), 0);
    EXPECT_EQ(CreateLightRecord(), -1);
    // A hole is found again once the hint has reached the end.
    const int slot = 100;
    ASSERT_EQ(DeleteLightHandle(LightTable.Lights[slot]->Handle), 0);
    const int again = CreateLightRecord();
    // The freed slot 100 is reused even though the hint had reached the end of the table.
    EXPECT_EQ(Handle_GetIndex(again), slot);
    DeleteAllLightHandles();
    EXPECT_EQ(LightTable.Count, 1);  // the default light stays
}

}  // namespace
