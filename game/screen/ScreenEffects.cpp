// Colour tone, flash counters, screen filters and screen captures of the screen state.
#include "game/screen/ScreenEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphFilter.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

constexpr int kBlendAdditive = 2;

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int ClampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Smallest k >= 0 with k * 360 >= n, for n >= 0.
std::int64_t TurnsToCover(std::int64_t n) { return (n + 359) / 360; }

int ClampChannel(int v) { return std::clamp(v, 0, 255); }

// The fields of one filter pass.
struct PassFields {
    // These refer into the ScreenState, so a PassFields must not outlive the state it was built
    // from.
    int hueMode;
    const std::array<int, 3>& hsb;
    const std::array<int, 3>& hsbFrom;
    int hsbCounter, hsbFrames;
    int blur, blurFrom, blurCounter, blurFrames;
};

// Pass 0 reads the FilterA fields; any other value reads the FilterB fields.
PassFields FieldsOf(const ScreenState& s, int pass) {
    if (pass == 0)
        return {s.FilterAHueMode, s.FilterAHsb, s.FilterAHsbFrom, s.FilterAHsbCounter, s.FilterAHsbFrames,
                s.FilterABlur, s.FilterABlurFrom, s.FilterABlurCounter, s.FilterABlurFrames};
    return {s.FilterBHueMode, s.FilterBHsb, s.FilterBHsbFrom, s.FilterBHsbCounter, s.FilterBHsbFrames,
            s.FilterBBlur, s.FilterBBlurFrom, s.FilterBBlurCounter, s.FilterBBlurFrames};
}

}  // namespace

// Moves the hue by the number of whole turns TurnsToCover gives. Mode 0, hue 200: the excess is
// 20, one turn, result -160. Mode 0, hue -540: the shortfall is 360, one turn, result -180. Mode
// 1, hue 725: the excess is 365, two turns, result 5.
int WrapHue(int hueMode, int hue) {
    // Widened to 64 bits so that adding or subtracting whole turns cannot overflow for hues near
    // the int limits.
    const std::int64_t h = hue;
    if (hueMode == 0) {
        if (h < -180) return static_cast<int>(h + 360 * TurnsToCover(-180 - h));
        if (h > 180) return static_cast<int>(h - 360 * TurnsToCover(h - 180));
    } else if (hueMode == 1) {
        if (h < 0) return static_cast<int>(h + 360 * TurnsToCover(-h));
        if (h > 360) return static_cast<int>(h - 360 * TurnsToCover(h - 360));
    }
    return hue;
}

std::vector<ScreenFilterCall> PlanScreenFilterPass(const ScreenState& s, int pass) {
    std::vector<ScreenFilterCall> calls;
    if (s.ScreenFilterOn != 1) return calls;
    const PassFields f = FieldsOf(s, pass);

    // Hue, saturation, brightness: steady values, or a change running from `hsbFrom` toward `hsb`.
    bool apply = false;
    std::array<int, 3> v = f.hsb;
    // When the counter equals the frame count, no change is running. Mode 1 then always applies,
    // since a hue of 0 is still an absolute hue. Other modes apply only when the counter is 0 or
    // below and some value is nonzero.
    if (f.hsbCounter == f.hsbFrames) {
        apply = f.hueMode == 1 || (f.hsbCounter <= 0 && (v[0] != 0 || v[1] != 0 || v[2] != 0));
    } else {
        // A frame count of 0 or less divides by 1 instead.
        const std::int64_t length = std::max(1, f.hsbFrames);
        for (std::size_t i = 0; i < 3; ++i)
            v[i] = ClampToInt(f.hsb[i] + (static_cast<std::int64_t>(f.hsbFrom[i]) - f.hsb[i]) * f.hsbCounter / length);
        apply = true;
    }
    // The hue is wrapped after interpolation, so a change that passes 180 still lands inside the
    // mode's range.
    if (apply) calls.push_back({ScreenFilterHsb, f.hueMode, WrapHue(f.hueMode, v[0]), v[1], v[2]});

    // Blur.
    if (f.blurCounter == f.blurFrames) {
        // A steady blur is planned only when it is nonzero. The width is 8 up to blur 8 and 16
        // above it, and the strength is blur times 100.
        if (f.blurCounter <= 0 && f.blur != 0)
            calls.push_back({ScreenFilterGauss, f.blur <= 8 ? 8 : 16, ClampToInt(std::int64_t{f.blur} * 100), 0, 0});
    } else {
        const std::int64_t length = std::max(1, f.blurFrames);
        // Saved values can be anything: the change term is worked out wide enough not to overflow.
        const long double change =
            static_cast<long double>(static_cast<std::int64_t>(f.blurFrom) - f.blur) * f.blurCounter * 100 / length;
        // Capped at 1600. With blur 4, from 12, counter 5 and length 10, the change is 400 and the
        // strength 800, which gives width 8.
        const long double strength = std::min<long double>(std::int64_t{f.blur} * 100 + std::trunc(change), 1600);
        // Only the low end needs a bound, because the high end is already capped at 1600.
        const int s = strength < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min() : static_cast<int>(strength);
        // Unlike the steady branch, a running change is pushed even when its strength is 0 or
        // below.
        calls.push_back({ScreenFilterGauss, s > 800 ? 16 : 8, s, 0, 0});
    }
    return calls;
}

// The tone and flash counters drop by FrameMultiplier ticks, while each filter counter drops by
// one per call.
void ScreenState::UpdateEffects() {
    const int step = FrameMultiplier;
    if (ToneCounter >= 0) {
        if (ToneFrames == 0) {
            // A stored length of 0 (a save, or a frame count that wrapped) ends the change at once.
            ToneCurrent = ToneTarget;
            ToneCounter = -1;
        } else {
            // The tone runs from ToneOrigin when the counter equals the frame count to ToneTarget
            // at counter 0. With origin -100, target 0, 20 frames and counter 10, the channel is
            // -50.
            for (std::size_t c = 0; c < 3; ++c)
                ToneCurrent[c] = static_cast<std::int16_t>(ToneTarget[c] + ToneCounter * (ToneOrigin[c] - ToneTarget[c]) / ToneFrames);
            // Counter 0 is applied once, at the target, before -1 ends the change. Lowering stops
            // at 0, so that last step is never skipped.
            if (ToneCounter == 0) {
                ToneCounter = -1;
            } else {
                const int next = ToneCounter - step;
                ToneCounter = static_cast<std::int16_t>(next > 0 ? next : 0);
            }
        }
    }
    // The flash counter is lowered only while positive; a step larger than what remains leaves it
    // negative.
    if (FlashCounter > 0) FlashCounter = static_cast<std::int16_t>(FlashCounter - step);
    if (ScreenFilterOn == 1)
        for (int* counter : {&FilterAHsbCounter, &FilterABlurCounter, &FilterBHsbCounter, &FilterBBlurCounter})
            if (*counter > 0) --*counter;
    // Cleared every frame so that a pending capture request can be served again on the next frame.
    ScreenCapturedThisFrame = 0;
    MapCapturedThisFrame = 0;
}

// Negative channels darken the drawing through colour modulation in the normal pass. Positive
// channels brighten the screen with an additive box in the additive pass. resetOnly only restores
// full modulation.
void ScreenState::ApplyColorTone(bool additive, bool resetOnly, std::array<int, 3>* out) {
    if (resetOnly) {
        RaZod::SetDrawColorModulation(255, 255, 255);
        return;
    }
    if (!additive) {
        // When all channels are positive, there is nothing to darken. Otherwise each channel gets
        // 255 plus its negative part: tone (-55, 10, 0) gives (200, 255, 255).
        if (ToneCurrent[0] > 0 && ToneCurrent[1] > 0 && ToneCurrent[2] > 0) return;
        std::array<int, 3> bright{};
        for (std::size_t c = 0; c < 3; ++c) bright[c] = ClampChannel(255 + std::min<int>(0, ToneCurrent[c]));
        RaZod::SetDrawColorModulation(bright[0], bright[1], bright[2]);
        if (out != nullptr) *out = bright;
        return;
    }
    RaZod::SetDrawingBlendMode(kBlendAdditive, 255);
    RaZod::SetDrawColorModulation(255, 255, 255);
    if (ToneCurrent[0] <= 0 && ToneCurrent[1] <= 0 && ToneCurrent[2] <= 0) return;
    const std::uint32_t colour =
        RaZod::MakeScreenColorCode(ClampChannel(ToneCurrent[0]), ClampChannel(ToneCurrent[1]), ClampChannel(ToneCurrent[2]));
    // Each channel is clamped to 0..255, so negative channels add nothing to the box, which covers
    // the whole screen.
    RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight, colour, 1);
}

// Kind 0 redirects drawing to RenderScreen whenever the filter flag is nonzero. Kind 1 runs pass
// A. Kind 2 runs pass B, then draws RenderScreen onto the back screen.
void ScreenState::ApplyScreenFilters(int kind) {
    if (kind == 0) {
        RaZod::SetDrawTarget(ScreenFilterOn != 0 ? RenderScreen : RaZod::DrawTarget_BackScreen);
        return;
    }
    if ((kind != 1 && kind != 2) || ScreenFilterOn != 1) return;
    for (const ScreenFilterCall& call : PlanScreenFilterPass(*this, kind - 1)) {
        if (call.kind == ScreenFilterHsb)
            RaZod::ApplyGraphFilter(RenderScreen, RaZod::GraphFilterKind::Hsb, call.a, call.b, call.c, call.d);
        else
            RaZod::ApplyGraphFilter(RenderScreen, RaZod::GraphFilterKind::Gauss, call.a, call.b);
    }
    if (kind == 2) {
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
        RaZod::DrawGraphAt(0, 0, RenderScreen, 0);
    }
}

// Kind 1 is the map capture and kind 2 the screen capture; 99 rebuilds both graphs. A capture is
// made when no graph exists yet, or when one is requested and none was made this frame. The result
// is 1 only when a capture was made.
int ScreenState::CaptureScreen(int kind) {
    auto capture = [](OwnedSoftImage& image, int& graph, int& request, int& capturedThisFrame) {
        if (!(graph == -1 || (request == 1 && capturedThisFrame == 0))) return 0;
        if (image == -1) image = RaZod::CreateSoftImageXRGB8(ScreenWidth, ScreenHeight);
        if (image == -1) return 0;  // no image: the next capture tries again
        RaZod::CaptureDrawScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, image);
        // The old graph is released before its handle is replaced.
        if (graph != -1) RaZod::ReleaseGraphHandle(graph);
        graph = RaZod::CreateGraphFromSoftImage(image);
        request = 0;
        capturedThisFrame = 1;
        return 1;
    };
    switch (kind) {
        case 1: return capture(MapCaptureImage, MapCaptureGraph, MapCaptureRequest, MapCapturedThisFrame);
        case 2: return capture(ScreenCaptureImage, ScreenCaptureGraph, ScreenCaptureRequest, ScreenCapturedThisFrame);
        case 99:
            // The graphs were lost with the graphics reset: made again, the old handles are not released.
            if (MapCaptureImage != -1) MapCaptureGraph = RaZod::CreateGraphFromSoftImage(MapCaptureImage);
            if (ScreenCaptureImage != -1) ScreenCaptureGraph = RaZod::CreateGraphFromSoftImage(ScreenCaptureImage);
            return 0;
        default: return 0;
    }
}

void ScreenState::CreateRenderScreen() {
    // Made only once; later calls keep the existing handle.
    if (RenderScreen == -1) RenderScreen = RaZod::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
}

}  // namespace Game
