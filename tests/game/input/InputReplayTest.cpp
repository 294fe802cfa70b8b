// Input polling with replays: each poll's input recorded as runs, and played back in place of the devices.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/shell/ErrorReport.h"
#include "game/state/ReplayRecord.h"
#include "tests/game/input/InputDevices.h"

using namespace Game;
using InputTestSupport::InputDevices;

namespace {

// Key indices that ScancodeOf turns into SDL keys; Space is button 1 and Escape, Shift and Ctrl
// are pressed alongside it.
constexpr int kUp = 200, kLeft = 203, kRight = 205, kSpace = 57, kEscape = 1, kShift = 42, kCtrl = 29;

// Each test starts with live input and an empty replay record, and leaves them that way.
class ReplayInputTest : public InputDevices {
protected:
    void SetUp() override {
        // Cleared before the base SetUp, whose three settling polls would otherwise play back a
        // record instead of reading the devices.
        ReplayModeFlag = 0;
        ReplayStopFlag = 0;
        InputDevices::SetUp();
        // Replaced after the base SetUp, so the settling polls leave nothing in the record the
        // test inspects.
        LiveReplayRecord() = ReplayRecord();
    }
    void TearDown() override {
        ReplayModeFlag = 0;
        ReplayStopFlag = 0;
        InputDevices::TearDown();
        LiveReplayRecord() = ReplayRecord();
    }
    // What the game saw of one poll: the directions and buttons 1-4.
    static std::array<std::uint8_t, 8> Seen() {
        std::array<std::uint8_t, 8> seen{};
        for (int i = 0; i < 4; ++i) {
            seen[i] = In().directionHeld[i];
            seen[4 + i] = In().buttonHeld[i];
        }
        return seen;
    }
};

TEST_F(ReplayInputTest, EqualPollsAreRecordedInRunsOf240) {
    const std::int32_t seed = LiveReplayRecord().values.at(0);
    Hold({kRight});
    for (int i = 0; i < 300; ++i) Poll();
    Hold({kRight, kSpace});
    Poll();
    Hold({});
    Poll();
    const ReplayRecord& r = LiveReplayRecord();
    // Type 250 carries the seed, and each run is capped at 240 polls. Right held for 300 polls
    // gives runs of 240 and 60 of value 0x08, and adding Space gives one poll of 0x18. The final
    // empty poll is still the open run, so current is 0 and runLength is 1.
    EXPECT_EQ(r.types, (std::vector<std::uint8_t>{250, 240, 60, 1}));
    EXPECT_EQ(r.values, (std::vector<std::int32_t>{seed, 0x08, 0x08, 0x18}));
    EXPECT_EQ(r.current, 0);
    EXPECT_EQ(r.runLength, 1);
}

TEST_F(ReplayInputTest, PlaybackGivesBackWhatWasRecorded) {
    const std::vector<std::set<int>> script = {
        {}, {kUp}, {kUp}, {kUp, kLeft}, {kLeft, kSpace}, {kSpace}, {}, {kEscape}, {kEscape, kShift}, {kRight},
        {kRight}, {kRight}, {}, {kUp, kRight, kSpace},
    };
    std::vector<std::array<std::uint8_t, 8>> recorded;
    std::vector<int> dir8;
    for (const auto& keys : script) {
        Hold(keys);
        Poll();
        recorded.push_back(Seen());
        dir8.push_back(In().dir8Held);
    }
    Hold({});
    // FlushRun writes the open run so the last frame can be played. Cursor 0 rewinds playback, and
    // Reset clears the latches and edges left by recording.
    LiveReplayRecord().FlushRun();
    LiveReplayRecord().cursor = 0;
    LiveInputState().Reset();
    ReplayModeFlag = 1;
    for (std::size_t i = 0; i < script.size(); ++i) {
        Poll();
        EXPECT_EQ(Seen(), recorded[i]) << "frame " << i;
        EXPECT_EQ(In().dir8Held, dir8[i]) << "frame " << i;
        EXPECT_EQ(In().keys[kSpace], 0);
        EXPECT_EQ(ReplayStopFlag, 0);
    }

    // The end of the record: reported, the stop flag set, nothing held.
    SceneMode = 1;
    LastErrorText.clear();
    Poll();
    EXPECT_EQ(ReplayStopFlag, 1);
    EXPECT_NE(LastErrorText, "");
    EXPECT_EQ(Seen(), (std::array<std::uint8_t, 8>{}));
    // From then on a poll changes nothing, not even the forced block.
    In().ForcedInput.buttons[0] = 1;
    Hold({kUp});
    Poll();
    EXPECT_EQ(In().ForcedInput.buttons[0], 1);
    EXPECT_EQ(In().keys[kUp], 0);
    ClearForcedInput();
}

TEST_F(ReplayInputTest, DuringPlaybackTheDevicesOnlyControlThePlayback) {
    MoveMouse(100, 50);
    Hold({kCtrl});
    Poll();
    ASSERT_EQ(In().ctrlPressed, 1);
    ASSERT_EQ(In().mouseX, 100);

    LiveReplayRecord() = ReplayRecord();
    // Bit 0x01 is up and 0x20 is button 2, matching 0x08 for right and 0x10 for button 1 above.
    LiveReplayRecord().RecordFrame(0x21);  // up with button 2 for two frames, then one empty frame
    LiveReplayRecord().RecordFrame(0x21);
    LiveReplayRecord().RecordFrame(0x00);
    LiveReplayRecord().FlushRun();
    LiveReplayRecord().cursor = 0;
    ReplayModeFlag = 1;
    In().inputEnabled[0] = 0;        // the playback controls ignore the enable flags
    In().ForcedInput.buttons[2] = 1;  // and the forced buttons
    MoveMouse(200, 80);
    Hold({kCtrl, kSpace, kEscape});
    Poll();
    // The mouse and ctrlPressed keep their last live values, while the held keys show up only in
    // the deviceButton arrays.
    EXPECT_EQ(In().mouseX, 100);
    EXPECT_EQ(In().ctrlPressed, 1);
    EXPECT_EQ(In().ctrlHeld, 0);
    EXPECT_EQ(In().escapeHeld, 0);
    EXPECT_EQ(In().deviceButtonHeld, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(In().deviceButtonPressed, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(Seen(), (std::array<std::uint8_t, 8>{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(In().buttonPressed[1], 1);
    EXPECT_EQ(In().dir8Held, 8);
    Hold({kShift});
    Poll();
    EXPECT_EQ(In().deviceButtonHeld, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
    // The second frame repeats the first, so button 2 has no new press edge.
    EXPECT_EQ(In().buttonPressed[1], 0);
    Poll();
    EXPECT_EQ(Seen(), (std::array<std::uint8_t, 8>{}));
    // The third frame is the last one, and the stop comes only on the poll after it.
    EXPECT_EQ(ReplayStopFlag, 0);
}

}  // namespace
