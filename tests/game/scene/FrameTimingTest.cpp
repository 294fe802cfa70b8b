// The game-scene loop's timing on a fake clock: frame times, the two timing branches, drawing in the slower
// frame-rate modes, late frames, the end of the loop and the replay speeds.
#include <gtest/gtest.h>

#include "SceneFixture.h"

namespace {

using namespace Game;

class FrameTiming : public SceneTest::Scene {
protected:
    struct Frame {
        bool drawn = false;
        std::vector<int> waitsBefore;  // waits between the previous frame step and this one
        std::uint64_t startUs = 0;
    };

    // Runs the scene for `frames` frame steps; `workMs[k]` is how long frame k's update takes. The frame after
    // the last ends the scene from its interpreter step.
    void Run(int frames, std::vector<int> workMs = {}) {
        workMs.resize(static_cast<std::size_t>(frames) + 1, 0);
        SceneMode = 1;
        auto& s = SceneCalls();
        std::size_t waitsSeen = 0;
        s.RunInterpreter = [this, frames, workMs, &waitsSeen] {
            Frame f;
            f.waitsBefore.assign(clock.waits.begin() + static_cast<long>(waitsSeen), clock.waits.end());
            waitsSeen = clock.waits.size();
            f.startUs = clock.us;
            run.push_back(f);
            if (static_cast<int>(run.size()) > frames) {
                SceneMode = -1;
                return;
            }
            clock.Advance(workMs[run.size() - 1]);
        };
        // A drawn frame begins with the first screen-filter pass.
        s.ApplyScreenFilters = [this](int stage) {
            if (stage == 0 && !run.empty()) run.back().drawn = true;
        };
        RunGameScene(scene);
        run.resize(std::min<std::size_t>(run.size(), static_cast<std::size_t>(frames)));
    }

    std::vector<int> Drawn() const {
        std::vector<int> d;
        for (const Frame& f : run) d.push_back(f.drawn ? 1 : 0);
        return d;
    }

    MapScene scene;
    std::vector<Frame> run;
};

TEST_F(FrameTiming, FrameTimesFollowTheFrameMultiplier) {
    const struct {
        int multiplier, frameMs, threeFrameMs;
    } cases[] = {{1, 17, 50}, {2, 33, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiplier);
        EXPECT_EQ(FrameMilliseconds(c.multiplier, 1), c.frameMs);
        EXPECT_EQ(FrameMilliseconds(c.multiplier, 3), c.threeFrameMs);
        FrameMultiplier = c.multiplier;
        run.clear();
        Run(1);
        EXPECT_EQ(scene.baseFrameMs, c.frameMs);
        EXPECT_EQ(scene.frameMs, c.frameMs);
        EXPECT_EQ(scene.threeFrameMs, c.threeFrameMs);
    }
}

TEST_F(FrameTiming, MeasuredRateChoosesTheBranch) {
    // 53: the millisecond branch does not wait before the first frame (nothing drawn yet) and then keeps three
    // frames within 50 ms.
    SceneCalls().MeasuredFps = [] { return 53; };
    Run(4);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_TRUE(run[0].waitsBefore.empty());
    EXPECT_EQ(run[1].waitsBefore, std::vector<int>{33});  // 50 - (0 + 0 + 17)
    EXPECT_EQ(clock.pumps, 2 + 4);                          // entry, and one per frame: no spin

    // 54: the high-precision branch pumps once, sleeps to 16,150 us after the last flip and spins, pumping, to
    // 16,650 us after it.
    run.clear();
    clock = SceneTest::FakeClock();
    clock.pumpAdvanceUs = 10;
    SceneCalls().MeasuredFps = [] { return 54; };
    Run(4);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_TRUE(run[0].waitsBefore.empty());
    EXPECT_TRUE(clock.waits.empty());
    ASSERT_EQ(clock.sleepsUntil.size(), 5u);  // the fifth frame ends the scene in its step
    for (std::size_t k = 1; k < run.size(); ++k) {
        EXPECT_GT(run[k].startUs - run[k - 1].startUs, 16650u) << k;
        EXPECT_LT(run[k].startUs - run[k - 1].startUs, 16700u) << k;
        // The sleep ends half a millisecond before the period does; the spin does the rest.
        EXPECT_GT(run[k].startUs - clock.sleepsUntil[k], 500u) << k;
        EXPECT_LT(run[k].startUs - clock.sleepsUntil[k], 550u) << k;
    }
    // Spinning the last 500 us at 10 us a pump: about 50 pumps a frame (five frames), not 1,665.
    EXPECT_LT(clock.pumps, 2 + 5 * 60);
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(FrameTiming, EachFrameStartIsMarkedAfterInputBeforeTheStep) {
    Run(3);
    std::vector<std::string> order;
    for (const std::string& line : log)
        if (line == "FlipScreen" || line == "PollInput" || line == "MarkFrameStart" || line == "UpdateMapEvents")
            order.push_back(line);
    const std::vector<std::string> frame = {"PollInput", "MarkFrameStart", "UpdateMapEvents"};
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) expected.push_back("FlipScreen");
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    expected.push_back("FlipScreen");
    expected.insert(expected.end(), frame.begin(), frame.end());  // the frame that ends the scene
    EXPECT_EQ(order, expected);
}

TEST_F(FrameTiming, SlowerModesDrawEverySecondAndFourthFrame) {
    const struct {
        float factor;
        std::vector<int> drawn;
    } cases[] = {
        {1.0f, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0.5f, {0, 1, 0, 1, 0, 1, 0, 1}},
        {0.25f, {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        run.clear();
        LiveScreenState().ReservedFloat = c.factor;
        Run(8);
        EXPECT_EQ(Drawn(), c.drawn);
    }
}

TEST_F(FrameTiming, OfTwoLateFramesTheSecondIsDrawn) {
    // Frames 1 and 2 take 40 ms: frame 2 starts late and is skipped, frame 3 is late again and is drawn.
    Run(6, {0, 40, 40, 0, 0, 0});
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 1, 0, 1, 1, 1}));
    // Frame 3 was late: no wait before it either.
    EXPECT_TRUE(run[2].waitsBefore.empty());
    EXPECT_TRUE(run[3].waitsBefore.empty());
}

TEST_F(FrameTiming, NoWaitAfterASkippedFrame) {
    // Frame 1 takes 40 ms, so frame 2 is skipped; frame 3 is on time but follows a skipped frame: no wait.
    Run(5, {0, 40, 0, 0, 0});
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 1, 0, 1, 1}));
    ASSERT_EQ(run.size(), 5u);
    EXPECT_FALSE(run[2].drawn);
    EXPECT_TRUE(run[3].waitsBefore.empty());
    EXPECT_TRUE(run[3].drawn);
    EXPECT_FALSE(run[4].waitsBefore.empty());
}

TEST_F(FrameTiming, AClosedWindowEndsTheSpinAndTheScene) {
    // The spin never ends by the clock (pumping does not advance it): only the closed window can end it.
    SceneCalls().MeasuredFps = [] { return 60; };
    clock.closeAtPump = 10;
    Run(100);
    EXPECT_LE(run.size(), 2u);
    EXPECT_GE(clock.pumps, 10);
    EXPECT_LT(clock.pumps, 20);
    EXPECT_EQ(SceneMode, 1);  // the scene ended without a mode change
}

TEST_F(FrameTiming, TheWrappingMillisecondClockNeverFreezesTheGame) {
    EXPECT_EQ(ElapsedMilliseconds(0x7FFFFFF0, 0x7FFFFFFF), 15);
    EXPECT_EQ(ElapsedMilliseconds(0x7FFFFFF0, 0x00000005), 21);
    EXPECT_EQ(ElapsedMilliseconds(5, 5), 0);
    clock.msBase = 0x7FFFFFFFu - 40;
    Run(8);
    for (int w : clock.waits) EXPECT_LE(w, 50);
    EXPECT_EQ(Drawn(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(FrameTiming, ReplaySpeedsAndTheReplayEnd) {
    ReplayModeFlag = 1;
    const struct {
        std::array<std::uint8_t, 4> buttons;
        int frameMs;
    } cases[] = {{{1, 0, 0, 0}, 5}, {{1, 0, 1, 0}, 1}, {{0, 0, 1, 0}, 17}};
    for (const auto& c : cases) {
        LiveInputState().deviceButtonHeld = c.buttons;
        run.clear();
        SceneMode = 1;
        Run(2);
        EXPECT_EQ(scene.frameMs, c.frameMs);
    }

    // Button 2 ends the replay: the next frame resets the game with the windows closed.
    LiveInputState().deviceButtonHeld = {0, 1, 0, 0};
    run.clear();
    log.clear();
    SceneMode = 1;
    Run(5);
    EXPECT_EQ(run.size(), 1u);
    EXPECT_EQ(SceneMode, 0);
    EXPECT_EQ(ReplayModeFlag, 0);
    EXPECT_EQ(ReplayStopFlag, 0);
    EXPECT_TRUE(Has("CloseMessageWindow"));
    EXPECT_TRUE(Has("CloseChoiceWindow"));
}

TEST_F(FrameTiming, ASceneModeChangeLeavesTheLoopAndStopsTheSounds) {
    SceneCalls().HandleFunctionKeys = [this] {
        log.push_back("HandleFunctionKeys");
        SceneMode = 0;
    };
    RunGameScene(scene);
    EXPECT_EQ(Count("UpdateFrameStatistics(1)"), 1);
    EXPECT_TRUE(Has("StopSceneSounds"));
    EXPECT_LT(At("HandleFunctionKeys"), At("StopSceneSounds"));

    // -1 from inside the frame step returns at once.
    log.clear();
    SceneMode = 1;
    SceneCalls().RunInterpreter = [] { SceneMode = -1; };
    RunGameScene(scene);
    EXPECT_FALSE(Has("HandleFunctionKeys"));
    EXPECT_FALSE(Has("StopSceneSounds"));
}

}  // namespace
