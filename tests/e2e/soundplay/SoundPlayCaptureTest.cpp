// sound_play into SDL's disk driver: a looping Ogg tone comes out at its frequency without a gap where it loops.
// The disk device takes its blocks slower than real time: the capture holds less than the seconds played, but
// more than the loop point at 1 s. A period the mix was late for (a busy machine) is judged out, not the tone.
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
    std::string arguments = "'";
    arguments += sound.string();
    arguments += "' 6";
    ASSERT_EQ(soundplaytest::RunSoundPlay(capture, arguments, folder / "sound_play.out"), 0);

    EXPECT_EQ(soundplaytest::JudgeLoopingTone(soundplaytest::LeftChannel(capture), 48000, 1.2, 6.5), "");
}

}  // namespace
