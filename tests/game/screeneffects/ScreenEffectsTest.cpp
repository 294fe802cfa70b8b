// Tests of the screen state's effects: tone and flash steps, the filter arithmetic, captures, and the tone and
// flash passes drawn on the software screen against images worked out from the blend arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxHandle.h"
#include "game/screen/ScreenEffects.h"
#include "game/screen/ScreenWiring.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "tests/library/drawcalls/DrawCallsTestSupport.h"
#include "Platform/CompilerWarnings.h"

using namespace Game;

namespace {

using Tone = std::array<std::int16_t, 3>;

// Starts a tone change as the colour-tone command stores it: `frames` + 1 in counter and length.
void StartTone(ScreenState& s, Tone target, int frames) {
    s.ToneCounter = s.ToneFrames = static_cast<std::int16_t>(frames + 1);
    s.ToneOrigin = s.ToneCurrent;
    s.ToneTarget = target;
}

class EffectSteps : public ::testing::Test {
protected:
    void SetUp() override { FrameMultiplier = 1; }
    void TearDown() override { FrameMultiplier = 1; }
};

TEST_F(EffectSteps, AZeroFrameToneShowsTheOriginOnceThenTheTargetThenEnds) {
    ScreenState s;
    s.ToneCurrent = {-100, 20, 0};
    StartTone(s, {50, 50, 50}, 0);
    s.UpdateEffects();
    EXPECT_EQ(s.ToneCurrent, (Tone{-100, 20, 0}));
    EXPECT_EQ(s.ToneCounter, 0);
    s.UpdateEffects();
    EXPECT_EQ(s.ToneCurrent, (Tone{50, 50, 50}));
    EXPECT_EQ(s.ToneCounter, -1);
    s.ToneCurrent = {1, 2, 3};
    s.UpdateEffects();
    EXPECT_EQ(s.ToneCurrent, (Tone{1, 2, 3}));  // idle: nothing changes
}

TEST_F(EffectSteps, AStoredLengthOfZeroEndsTheChangeAtOnce) {
    // A save, or a frame count of 65535 that wrapped to length 0, would divide by zero.
    for (std::int16_t counter : {std::int16_t{0}, std::int16_t{5}, std::int16_t{32767}}) {
        ScreenState s;
        s.ToneCurrent = {10, 10, 10};
        s.ToneTarget = {-255, 0, 255};
        s.ToneCounter = counter;
        s.ToneFrames = 0;
        s.UpdateEffects();
        EXPECT_EQ(s.ToneCurrent, (Tone{-255, 0, 255})) << counter;
        EXPECT_EQ(s.ToneCounter, -1) << counter;
    }
}

TEST_F(EffectSteps, FrameStepTwoRunsTheCounterDownOverLengthEleven) {
    FrameMultiplier = 2;
    ScreenState s;
    s.ToneCurrent = {0, 0, 0};
    StartTone(s, {-220, 110, 0}, 10);
    std::vector<int> counters{s.ToneCounter};
    std::vector<int> reds;
    for (int i = 0; i < 8; ++i) {
        s.UpdateEffects();
        counters.push_back(s.ToneCounter);
        reds.push_back(s.ToneCurrent[0]);
    }
    EXPECT_EQ(counters, (std::vector<int>{11, 9, 7, 5, 3, 1, 0, -1, -1}));
    // target + counter x (origin - target) / length at counters 11, 9, ..., 1, 0; then unchanged.
    EXPECT_EQ(reds, (std::vector<int>{0, -40, -80, -120, -160, -200, -220, -220}));
}

TEST_F(EffectSteps, FlashFiltersAndCaptureFlagsStep) {
    FrameMultiplier = 3;
    ScreenState s;
    s.FlashCounter = s.FlashFrames = 4;
    s.FilterAHsbCounter = 1;
    s.FilterABlurCounter = 0;
    s.FilterBHsbCounter = 7;
    s.FilterBBlurCounter = 2;
    s.ScreenCapturedThisFrame = s.MapCapturedThisFrame = 1;
    s.UpdateEffects();
    EXPECT_EQ(s.FlashCounter, 1);
    EXPECT_EQ(s.FilterBHsbCounter, 7);  // the filter is off: its counters stay
    EXPECT_EQ(s.ScreenCapturedThisFrame, 0);
    EXPECT_EQ(s.MapCapturedThisFrame, 0);
    s.UpdateEffects();
    EXPECT_EQ(s.FlashCounter, -2);  // may go below 0
    s.UpdateEffects();
    EXPECT_EQ(s.FlashCounter, -2);

    s.ScreenFilterOn = 1;
    s.UpdateEffects();
    EXPECT_EQ((std::array<int, 4>{s.FilterAHsbCounter, s.FilterABlurCounter, s.FilterBHsbCounter, s.FilterBBlurCounter}),
              (std::array<int, 4>{0, 0, 6, 1}));  // by 1 each frame, never below 0
}

TEST(ScreenFilterArithmetic, HueWrap) {
    struct Case {
        int mode, hue, want;
    };
    for (const Case& c : std::vector<Case>{{0, 540, 180},   {0, -540, -180}, {0, 181, -179}, {0, -181, 179},
                                           {0, 180, 180},   {0, -180, -180}, {0, 0, 0},      {1, -1, 359},
                                           {1, 720, 360},   {1, 361, 1},     {1, -360, 0},   {1, 360, 360},
                                           {1, 0, 0},       {2, 9999, 9999}, {0, -2147483647 - 1, -128},
                                           {0, 2147483647, 127}, {1, -2147483647 - 1, 232}})
        EXPECT_EQ(WrapHue(c.mode, c.hue), c.want) << c.mode << " " << c.hue;
}

TEST(ScreenFilterArithmetic, PassPlans) {
    ScreenState s;
    EXPECT_TRUE(PlanScreenFilterPass(s, 0).empty());  // filter off
    s.ScreenFilterOn = 1;
    EXPECT_TRUE(PlanScreenFilterPass(s, 0).empty());  // nothing set

    // Steady blur 12: width 16, strength 1200; 8 and below: width 8.
    s.FilterABlur = 12;
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterGauss, 16, 1200}}));
    s.FilterABlur = 8;
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterGauss, 8, 800}}));
    s.FilterABlurCounter = s.FilterABlurFrames = 3;  // steady but counter above 0: nothing
    EXPECT_TRUE(PlanScreenFilterPass(s, 0).empty());

    // A blur changing from 0 to 20 over 10 frames never passes 1600.
    s.FilterABlur = 20;
    s.FilterABlurFrom = 0;
    s.FilterABlurFrames = 10;
    for (int counter = 9; counter >= 0; --counter) {
        s.FilterABlurCounter = counter;
        const auto plan = PlanScreenFilterPass(s, 0);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_LE(plan[0].b, 1600) << counter;
        EXPECT_EQ(plan[0].b, std::min(1600, 2000 - 200 * counter)) << counter;
        EXPECT_EQ(plan[0].a, plan[0].b > 800 ? 16 : 8) << counter;
    }
    s.FilterABlur = 0;
    s.FilterABlurCounter = s.FilterABlurFrames = 0;

    // Hue, saturation, brightness: absolute mode always applies, with the hue wrapped.
    s.FilterAHueMode = 1;
    s.FilterAHsb = {-1, 0, 0};
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterHsb, 1, 359, 0, 0}}));
    s.FilterAHueMode = 0;
    s.FilterAHsb = {540, 10, -20};
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterHsb, 0, 180, 10, -20}}));
    // A change half way: end + (from - end) x counter / length.
    s.FilterAHsbFrom = {0, 30, 20};
    s.FilterAHsb = {100, 10, -20};
    s.FilterAHsbCounter = 5;
    s.FilterAHsbFrames = 10;
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterHsb, 0, 50, 20, 0}}));
    // A length below 1 counts as 1.
    s.FilterAHsbFrames = 0;
    s.FilterAHsbCounter = 1;
    EXPECT_EQ(PlanScreenFilterPass(s, 0), (std::vector<ScreenFilterCall>{{ScreenFilterHsb, 0, 0, 30, 20}}));
    // Pass B reads its own fields.
    EXPECT_TRUE(PlanScreenFilterPass(s, 1).empty());
    s.FilterBBlur = 3;
    EXPECT_EQ(PlanScreenFilterPass(s, 1), (std::vector<ScreenFilterCall>{{ScreenFilterGauss, 8, 300}}));
    // Values from a save cannot overflow the interpolation.
    s.FilterBBlurFrom = 2147483647;
    s.FilterBBlurCounter = 2147483647;
    s.FilterBBlurFrames = 1;
    EXPECT_EQ(PlanScreenFilterPass(s, 1), (std::vector<ScreenFilterCall>{{ScreenFilterGauss, 16, 1600}}));
}

// ---- drawn on the software screen ----

// The screen's pixel at (x, y) and a colour code, each as channel units of the screen's pixel type (5, 6, 5 bits
// or 8, 8, 8 bits); the screen matches a colour when every channel is within one unit (the blends round).
std::array<int, 3> Units(std::uint32_t code, int pixelType) {
    if (pixelType == RaZod::MemImgType_R5G6B5)
        return {static_cast<int>(code >> 11 & 31), static_cast<int>(code >> 5 & 63), static_cast<int>(code & 31)};
    return {static_cast<int>(code >> 16 & 255), static_cast<int>(code >> 8 & 255), static_cast<int>(code & 255)};
}

std::uint32_t ScreenPixel(int x, int y) {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    const std::uint8_t* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.base->pitch;
    if (image.base->pixelType == RaZod::MemImgType_R5G6B5) {
        std::uint16_t v;
        std::memcpy(&v, row + x * 2, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    return v;
}

// "" when every screen pixel matches want(x, y) (0-255 channels), else the first that does not.
std::string CompareScreen(const std::function<std::array<int, 3>(int, int)>& want) {
    const RaZod::MEMIMG& image = RaZod::GraphicsSys.MainScreenImage;
    const int type = image.base->pixelType;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::array<int, 3> w = want(x, y);
            const std::array<int, 3> got = Units(ScreenPixel(x, y), type);
            const std::array<int, 3> expected = Units(RaZod::MakeScreenColorCode(w[0], w[1], w[2]), type);
            // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(got[c] - expected[c]) > 1)
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) + ": " +
                           std::to_string(got[c]) + " want " + std::to_string(expected[c]);
            RAZOD_GCC_STDLIB_FALSE_POSITIVE_END
        }
    return "";
}

class EffectDrawing : public DrawCallsTestSupport::DrawCallsTest {
protected:
    void SetUp() override {
        DrawCallsTest::SetUp();
        // The screen's colour codes are those of a 16-bit screen (the library's colour-code depth today).
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 16;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        ASSERT_EQ(RaZod::GraphicsSys.MainScreenImage.base->pixelType, RaZod::MemImgType_R5G6B5);
        ScreenWidth = RaZod::GraphicsSys.ScreenWidth;
        ScreenHeight = RaZod::GraphicsSys.ScreenHeight;
        ScreenScale = 1;
        FrameMultiplier = 1;
        InstallScreenEffects();
        softImages_ = RaZod::InitSoftImageSystem() == 0;  // the captures' soft images
    }
    void TearDown() override {
        if (softImages_) RaZod::TerminateSoftImageSystem();
        DrawCallsTest::TearDown();
    }
    bool softImages_ = false;
    // The "map": a box of colour rgb over the screen drawn with the brightness in force.
    static void DrawMap(std::array<int, 3> rgb) {
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight, RaZod::MakeScreenColorCode(rgb[0], rgb[1], rgb[2]), 1);
    }
};

// ---- captures, on the software screen ----

// A box of one colour over the whole screen, and the captured graph drawn back over a black screen.
void FillScreen(int r, int g, int b) {
    RaZod::SetDrawingBlendMode(0, 255);
    RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight, RaZod::MakeScreenColorCode(r, g, b), 1);
}
std::string ShowsCapture(int graph, std::array<int, 3> rgb) {
    FillScreen(0, 0, 0);
    RaZod::DrawGraphAt(0, 0, graph, 0);
    return CompareScreen([&](int, int) { return rgb; });
}
int LiveHandles(int type) { return RaZod::HandleManageArray[type].InitializeFlag ? RaZod::HandleManageArray[type].Count : 0; }

TEST_F(EffectDrawing, TwoScreenshotsInOneFrameShareOneCapture) {
    ScreenState s;
    FillScreen(200, 0, 0);
    s.ScreenCaptureRequest = 1;
    EXPECT_EQ(s.CaptureScreen(2), 1);
    const int first = s.ScreenCaptureGraph;
    const int image = s.ScreenCaptureImage;
    ASSERT_NE(first, -1);
    FillScreen(0, 0, 200);
    s.ScreenCaptureRequest = 1;  // the second picture of the frame asks again
    EXPECT_EQ(s.CaptureScreen(2), 0);
    EXPECT_EQ(s.ScreenCaptureGraph, first);
    EXPECT_EQ(ShowsCapture(first, {200, 0, 0}), "");  // not copied again
    s.UpdateEffects();  // next frame: a new capture into the same soft image
    FillScreen(0, 0, 200);
    EXPECT_EQ(s.CaptureScreen(2), 1);
    EXPECT_EQ(ShowsCapture(s.ScreenCaptureGraph, {0, 0, 200}), "");
    EXPECT_EQ(static_cast<int>(s.ScreenCaptureImage), image);
    EXPECT_EQ(s.ScreenCaptureRequest, 0);
    EXPECT_EQ(s.CaptureScreen(2), 0);  // no request, a graph exists
}

TEST_F(EffectDrawing, TheMapIsCapturedOnceAndGraphsAreRebuilt) {
    ScreenState s;
    const int graphs = LiveHandles(RaZod::HandleType_Graph);
    FillScreen(0, 200, 0);
    EXPECT_EQ(s.CaptureScreen(1), 1);  // no graph yet
    s.UpdateEffects();
    FillScreen(0, 0, 200);
    EXPECT_EQ(s.CaptureScreen(1), 0);  // kept: nothing asks again
    EXPECT_EQ(s.CaptureScreen(5), 0);
    EXPECT_EQ(ShowsCapture(s.MapCaptureGraph, {0, 200, 0}), "");
    s.MapCaptureGraph = -5;  // lost with a graphics reset
    EXPECT_EQ(s.CaptureScreen(99), 0);
    ASSERT_NE(s.MapCaptureGraph, -5);
    EXPECT_EQ(ShowsCapture(s.MapCaptureGraph, {0, 200, 0}), "");  // made again from the kept image
    EXPECT_EQ(s.ScreenCaptureGraph, -1);  // no screen capture image: nothing made
    EXPECT_EQ(LiveHandles(RaZod::HandleType_Graph), graphs + 2);
}

TEST_F(EffectDrawing, AFailedImageLeavesEverythingForTheNextTry) {
    ScreenState s;
    const int images = LiveHandles(RaZod::HandleType_SoftImage);
    const int width = ScreenWidth;
    ScreenWidth = 0;  // the library makes no image of no width
    EXPECT_EQ(s.CaptureScreen(1), 0);
    EXPECT_EQ(s.MapCaptureGraph, -1);
    EXPECT_EQ(s.MapCapturedThisFrame, 0);
    EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), images);
    ScreenWidth = width;
    EXPECT_EQ(s.CaptureScreen(1), 1);
    EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), images + 1);
}

TEST_F(EffectDrawing, BothTonePassesMatchTheirReferenceImages) {
    struct Case {
        Tone tone;
        std::array<int, 3> brightness;  // what the brightness pass sets; {-1...}: leaves it
        std::array<int, 3> want;        // the map (200, 100, 50) after both passes
    };
    const std::array<int, 3> map{200, 100, 50};
    for (const Case& c : std::vector<Case>{{{-255, 0, 0}, {0, 255, 255}, {0, 100, 50}},
                                           {{100, 0, 0}, {255, 255, 255}, {255, 100, 50}},
                                           {{100, 100, 100}, {-1, -1, -1}, {255, 200, 150}},
                                           {{-100, 30, -300}, {155, 255, 0}, {121, 130, 0}}}) {
        ScreenState s;
        s.ToneCurrent = c.tone;
        RaZod::SetDrawColorModulation(255, 255, 255);
        std::array<int, 3> out{-1, -1, -1};
        LiveScreenState().ToneCurrent = c.tone;
        SceneCalls().ApplyColorTone(0, &out);  // the frame step's call, on the live record
        EXPECT_EQ(out, c.brightness) << c.tone[0];
        out = {-1, -1, -1};
        s.ApplyColorTone(false, false, &out);
        EXPECT_EQ(out, c.brightness) << c.tone[0];
        DrawMap(map);
        s.ApplyColorTone(true, false);
        EXPECT_EQ(RaZod::DrawSettings.BlendMode, 2);  // left additive for the caller
        s.ApplyColorTone(false, true);
        EXPECT_EQ(CompareScreen([&](int, int) { return c.want; }), "") << c.tone[0];
    }
}

TEST_F(EffectDrawing, AFlashAtTwoHundredPercentFadesWhiteOverThirtyFrames) {
    ScreenState s;
    const int p = 200;
    const int colour = (p - 100) * 255 / 100 + 255;
    s.FlashColour = {static_cast<std::int16_t>(colour), static_cast<std::int16_t>(colour), static_cast<std::int16_t>(colour)};
    EXPECT_EQ(colour, 510);
    s.FlashCounter = s.FlashFrames = 31;
    std::vector<int> alphas;
    while (s.FlashCounter > 0) {
        s.UpdateEffects();
        if (s.FlashCounter > 0) alphas.push_back(s.FlashCounter * 255 / s.FlashFrames);
        if (s.FlashCounter == 15) {  // the midpoint, drawn as the frame step draws it
            DrawMap({0, 60, 120});
            RaZod::SetDrawingBlendMode(1, alphas.back());
            RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight, RaZod::MakeScreenColorCode(255, 255, 255), 1);
            RaZod::SetDrawingBlendMode(0, 255);
            const int a = alphas.back();
            EXPECT_EQ(CompareScreen([&](int, int) {
                          return std::array<int, 3>{255 * a / 255, 60 + (255 - 60) * a / 255, 120 + (255 - 120) * a / 255};
                      }), "");
        }
    }
    ASSERT_EQ(alphas.size(), 30u);
    EXPECT_EQ(alphas.front(), 246);
    EXPECT_EQ(alphas.back(), 8);
    EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend()));
}

TEST_F(EffectDrawing, KindZeroPicksTheRenderScreenWhileTheFilterIsOn) {
    ScreenState s;
    s.ScreenFilterOn = 1;
    s.CreateRenderScreen();
    ASSERT_GE(s.RenderScreen, 0);
    const int made = s.RenderScreen;
    s.CreateRenderScreen();
    EXPECT_EQ(s.RenderScreen, made);
    s.ApplyScreenFilters(0);
    EXPECT_EQ(RaZod::GetDrawTargetHandle(), made);
    DrawMap({10, 20, 30});
    s.ApplyScreenFilters(2);  // pass B (nothing set) and the frame onto the back screen
    EXPECT_EQ(RaZod::GetDrawTargetHandle(), RaZod::DrawTarget_BackScreen);
    EXPECT_EQ(CompareScreen([](int, int) { return std::array<int, 3>{10, 20, 30}; }), "");
    s.ScreenFilterOn = 0;
    s.ApplyScreenFilters(0);
    EXPECT_EQ(RaZod::GetDrawTargetHandle(), RaZod::DrawTarget_BackScreen);
}

TEST_F(EffectDrawing, TheMapCaptureHoldsTheScreenAsDrawn) {
    const int images = LiveHandles(RaZod::HandleType_SoftImage);
    {
        ScreenState s;
        DrawMap({40, 80, 160});
        EXPECT_EQ(s.CaptureScreen(1), 1);
        ASSERT_NE(static_cast<int>(s.MapCaptureImage), -1);
        ASSERT_GE(s.MapCaptureGraph, 0);
        // The graph shows the screen: drawn back over a cleared screen it gives the same picture.
        DrawMap({0, 0, 0});
        RaZod::DrawGraphAt(0, 0, s.MapCaptureGraph, 0);
        EXPECT_EQ(CompareScreen([](int, int) { return std::array<int, 3>{40, 80, 160}; }), "");
    }  // the record releases its soft image
    EXPECT_EQ(LiveHandles(RaZod::HandleType_SoftImage), images);
}

}  // namespace
