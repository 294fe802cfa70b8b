// Decoded float frames as 16-bit PCM: every sample scaled by 32768, clamped to the 16-bit range with NaN at the
// lower bound, truncated toward zero; mono and stereo of every length, so that the eight-at-a-time loop and the
// frames behind it give the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "Platform/Win32/sound/AudioDecodeFrames.h"

namespace {

int Expected(float x) {
    const float scaled = x * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // NaN too
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int>(std::trunc(scaled));
}

// The awkward values between the steps of a ramp through the range and past both ends: 41 frames hold them all.
std::vector<float> Samples(int count, int salt) {
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             32767.0f / 32768.0f,
                             32767.5f / 32768.0f,
                             -32768.5f / 32768.0f,
                             1.9999f / 32768.0f,
                             -1.9999f / 32768.0f,
                             0.5f / 32768.0f,
                             -0.5f / 32768.0f,
                             std::numeric_limits<float>::denorm_min(),
                             2.5f,
                             -7.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max()};
    constexpr int kSpecial = sizeof special / sizeof special[0];
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int k = i + salt;
        const float ramp = -1.2f + 2.4f * static_cast<float>(k % 97) / 96.0f;
        out[static_cast<std::size_t>(i)] = k % 2 == 0 ? special[(k / 2) % kSpecial] : ramp;
    }
    return out;
}

}  // namespace

TEST(FramePcm, PlanarFloatMonoAndStereoOfEveryLength) {
    for (const int channels : {1, 2}) {
        for (int n = 1; n <= 41; ++n) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << n << " frames");
            std::vector<float> planes[2] = {Samples(n, 0), Samples(n, 1)};
            std::uint8_t* data[2] = {reinterpret_cast<std::uint8_t*>(planes[0].data()),
                                     reinterpret_cast<std::uint8_t*>(planes[1].data())};
            AVFrame frame{};
            frame.format = AV_SAMPLE_FMT_FLTP;
            frame.nb_samples = n;
            frame.ch_layout.nb_channels = channels;
            frame.extended_data = data;
            ASSERT_EQ(Win32::FramePcm16Bytes(&frame, channels), static_cast<std::size_t>(n * channels * 2));
            // Appended behind what the vector holds; written where asked, nothing past it touched.
            std::vector<std::uint8_t> appended = {0x5A};
            Win32::AppendFrameAsPcm16(&frame, channels, &appended);
            ASSERT_EQ(appended.size(), static_cast<std::size_t>(1 + n * channels * 2));
            std::vector<std::uint8_t> written(static_cast<std::size_t>(n * channels * 2 + 1), 0xEE);
            Win32::WriteFrameAsPcm16(&frame, channels, written.data());
            EXPECT_EQ(written.back(), 0xEE);
            EXPECT_EQ(0, std::memcmp(written.data(), appended.data() + 1, written.size() - 1));
            for (int i = 0; i < n; ++i) {
                for (int ch = 0; ch < channels; ++ch) {
                    const std::size_t at = 1 + (static_cast<std::size_t>(i) * channels + ch) * 2;
                    const int got = static_cast<std::int16_t>(appended[at] | appended[at + 1] << 8);
                    ASSERT_EQ(got, Expected(planes[ch][static_cast<std::size_t>(i)]))
                        << "frame " << i << " channel " << ch << " value " << planes[ch][static_cast<std::size_t>(i)];
                }
            }
        }
    }
}
