// The game-scene loop: frame timing on the library's clocks, the flip, input, and one frame step per frame.
#include <algorithm>

#include "Library/Main/DxGraphics.h"
#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

constexpr std::uint64_t kFramePeriodMicroseconds = 16650;
constexpr int kHighPrecisionFps = 54;
// The high-precision wait sleeps to this much before the end of the period and spins the rest, which a
// deadline sleep reaches in time even on a loaded machine.
constexpr std::uint64_t kSpinMarginMicroseconds = 500;

void PushHistory(MapScene& scene, int elapsed) {
    scene.frameHistory[2] = scene.frameHistory[1];
    scene.frameHistory[1] = scene.frameHistory[0];
    scene.frameHistory[0] = elapsed;
}

void CloseWindows() {
    CallSlot(SceneCalls().CloseMessageWindow);
    CallSlot(SceneCalls().CloseChoiceWindow);
}

}  // namespace

void RunGameScene(MapScene& scene) {
    auto& clock = SceneClock();
    auto& calls = SceneCalls();
    scene.lastTick = clock.tickMilliseconds();
    scene.drawCredit = 0.0f;
    scene.Reset();
    scene.frameMs = scene.baseFrameMs = FrameMilliseconds(FrameMultiplier, 1);
    scene.threeFrameMs = FrameMilliseconds(FrameMultiplier, 3);
    scene.frameHistory.fill(scene.frameMs);
    clock.pumpMessages();
    CallSlot(calls.RefreshInput);
    int lag = 0;
    int lateFrames = 0;

    for (;;) {
        if (clock.pumpMessages() != 0) return;
        scene.drawThisFrame = 0;
        scene.drawCredit += LiveScreenState().ReservedFloat;
        const int internalFps = calls.MeasuredFps ? calls.MeasuredFps() : 0;
        const int elapsed = ElapsedMilliseconds(scene.lastTick, clock.tickMilliseconds());
        if (internalFps >= kHighPrecisionFps) {
            PushHistory(scene, elapsed);
            // Pump once, sleep to the last half millisecond of the period, then spin pumping messages; a
            // closed window ends the wait and the scene ends at the top of the next frame.
            if (clock.pumpMessages() == 0) {
                if (clock.sleepUntilMicroseconds)
                    clock.sleepUntilMicroseconds(scene.lastFlipMicroseconds + kFramePeriodMicroseconds - kSpinMarginMicroseconds);
                while (clock.tickMicroseconds() - scene.lastFlipMicroseconds <= kFramePeriodMicroseconds)
                    if (clock.pumpMessages() != 0) break;
            }
            lag = 0;
            scene.drawThisFrame = scene.drawCredit >= 1.0f;
        } else {
            const int overrun = elapsed - scene.frameMs;
            if (scene.drewLastFrame)
                lag += std::max(0, overrun);
            else
                lag = overrun;
            PushHistory(scene, elapsed);
            if (lag > 0) {
                // Behind: skip drawing, but never two frames in a row.
                ++lateFrames;
                if (lateFrames >= 2) {
                    scene.drawThisFrame = scene.drawCredit >= 1.0f;
                    lateFrames = 0;
                    lag = 0;
                }
            } else {
                if (scene.drewLastFrame) {
                    const long long sum = static_cast<long long>(scene.frameHistory[0]) + scene.frameHistory[1] +
                                          scene.frameHistory[2];
                    const int wait = static_cast<int>(std::max<long long>(0, scene.threeFrameMs - sum));
                    clock.waitMilliseconds(wait);
                    scene.frameHistory[0] += wait;
                }
                lateFrames = 0;
                scene.drawThisFrame = scene.drawCredit >= 1.0f;
            }
        }
        scene.lastTick = clock.tickMilliseconds();
        scene.lastFlipMicroseconds = clock.tickMicroseconds();
        if (scene.drewLastFrame) RaZod::FlipScreenBase();
        CallSlot(calls.PollInput);

        if (ReplayModeFlag && ReplayStopFlag) {
            ReplayModeFlag = 0;
            ReplayStopFlag = 0;
            SceneMode = 0;
            CloseWindows();
            return;
        }
        for (std::size_t i = scene.frameStartMicroseconds.size() - 1; i > 0; --i)
            scene.frameStartMicroseconds[i] = scene.frameStartMicroseconds[i - 1];
        scene.frameStartMicroseconds[0] = clock.tickMicroseconds();
        CallSlot(calls.MarkFrameStart);

        StepFrame(scene);
        if (SceneMode == -1) return;
        CallSlot(calls.HandleFunctionKeys);
        CallSlot(calls.UpdateFrameStatistics, 1);
        if (SceneMode != 1) break;

        const InputState& input = LiveInputState();
        if (ReplayModeFlag && input.deviceButtonHeld[0])
            scene.frameMs = input.deviceButtonHeld[2] ? 1 : 5;
        else
            scene.frameMs = scene.baseFrameMs;
        if (ReplayModeFlag && input.deviceButtonHeld[1]) ReplayStopFlag = 1;
    }

    // The scene mode changed: windows closed, music and sound effects stopped, loaded sounds released.
    CloseWindows();
    CallSlot(calls.StopSceneSounds);
}

}  // namespace Game
