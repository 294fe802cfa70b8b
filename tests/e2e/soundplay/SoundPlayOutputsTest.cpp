// sound_play --output into SDL's disk driver: a looping tone through WASAPI's exclusive mode, waveOut, ASIO,
// DirectSound and XAudio2 comes out at its frequency and level, without a gap, in the format each output opens its device with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

struct OutputCase {
    const char* output;
    bool floatSamples;  // else 16-bit integers
    int rate;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SoundPlayOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SoundPlayOutputs, ALoopingToneHasNoGap) {
    const OutputCase c = GetParam();
    const fs::path folder = fs::current_path();
    const fs::path sound = folder / "loop.ogg";
    const fs::path capture = folder / (std::string(c.output) + ".raw");
    const fs::path out = folder / (std::string(c.output) + ".out");
    ASSERT_TRUE(soundplaytest::WriteLoopingTone(sound));
    ASSERT_EQ(soundplaytest::RunSoundPlay(capture, std::string("--output ") + c.output + " '" + sound.string() + "' 5", out), 0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find(std::string("output: ") + c.output + "\n"), std::string::npos) << ReadText(out);

    EXPECT_EQ(soundplaytest::JudgeLoopingTone(soundplaytest::LeftChannel(capture, c.floatSamples), c.rate, 1.2, 5.5), "")
        << c.output;
}

// Exclusive mode is heard through the endpoint's own device (48 kHz float); waveOut opens 44.1 kHz 16-bit;
// the ASIO driver plays 32-bit float at the rate set, 44.1 kHz; DirectSound and XAudio2 mix into 44.1 kHz float.
INSTANTIATE_TEST_SUITE_P(EachOutput, SoundPlayOutputs,
                         ::testing::Values(OutputCase{"wasapi-exclusive", true, 48000},
                                           OutputCase{"waveout", false, 44100}, OutputCase{"asio", true, 44100},
                                           OutputCase{"dsound", true, 44100}, OutputCase{"xaudio2", true, 44100}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             std::string name = info.param.output;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
