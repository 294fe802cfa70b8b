// sound_play into SDL's disk driver: a looping Ogg tone comes out at its frequency without a gap where it loops.
// The disk device takes its blocks slower than real time (so that no block is ever late): the capture holds less
// than the seconds played, but more than the loop point at 1 s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/soundplay/CaptureFile.h"

namespace fs = std::filesystem;

namespace {

TEST(SoundPlayCapture, ALoopingToneHasNoGap) {
    const fs::path folder = fs::current_path();
    const fs::path sound = folder / "loop.ogg";
    const fs::path capture = folder / "capture.raw";
    ASSERT_TRUE(soundplaytest::WriteLoopingTone(sound));
    ASSERT_EQ(soundplaytest::RunSoundPlay(capture, "'" + sound.string() + "' 3.5", folder / "sound_play.out"), 0);

    const std::vector<float> left = soundplaytest::LeftChannel(capture);
    const auto [first, last] = soundplaytest::SoundingSpan(left);
    ASSERT_GT(last, first);
    const double seconds = static_cast<double>(last - first) / 48000.0;
    EXPECT_GT(seconds, 1.2);
    EXPECT_LT(seconds, 4.0);
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++crossings;
    EXPECT_NEAR(crossings / seconds, 441.0, 3.0);
    // Every 10 ms of the tone reaches its level: no silence, no cut where it loops back.
    for (std::size_t at = first; at + 480 < last; at += 480) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + 480; ++i) peak = std::max(peak, std::fabs(left[i]));
        ASSERT_GT(peak, 0.45f) << "at " << static_cast<double>(at - first) / 48000.0 << " s";
        ASSERT_LT(peak, 0.56f) << "at " << static_cast<double>(at - first) / 48000.0 << " s";
    }
}

}  // namespace
