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
    ASSERT_EQ(soundplaytest::RunSoundPlay(capture, std::string("--output ") + c.output + " '" + sound.string() + "' 3", out), 0)
        << ReadText(out);
    EXPECT_NE(ReadText(out).find(std::string("output: ") + c.output + "\n"), std::string::npos) << ReadText(out);

    const std::vector<float> left = soundplaytest::LeftChannel(capture, c.floatSamples);
    const auto [first, last] = soundplaytest::SoundingSpan(left);
    ASSERT_GT(last, first) << c.output << ": silent";
    const double seconds = static_cast<double>(last - first) / c.rate;
    EXPECT_GT(seconds, 1.2) << c.output;
    EXPECT_LT(seconds, 3.5) << c.output;
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++crossings;
    EXPECT_NEAR(crossings / seconds, 441.0, 3.0) << c.output;
    // Every 10 ms of the tone reaches its level: no silence, no cut where it loops back.
    const std::size_t window = static_cast<std::size_t>(c.rate / 100);
    for (std::size_t at = first; at + window < last; at += window) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + window; ++i) peak = std::max(peak, std::fabs(left[i]));
        ASSERT_GT(peak, 0.45f) << c.output << " at " << static_cast<double>(at - first) / c.rate << " s";
        ASSERT_LT(peak, 0.56f) << c.output << " at " << static_cast<double>(at - first) / c.rate << " s";
    }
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
