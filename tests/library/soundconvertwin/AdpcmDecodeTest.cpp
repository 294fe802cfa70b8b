// The standard IMA and Microsoft ADPCM block decoders: known answers worked by hand from the standard tables
// (mono and stereo blocks, the header samples first, clamping, step-index limits, the predictor's truncation,
// the delta's floor), and whole files of our sound writer decoded through the ACM conversion sample for sample
// as a plain reading of the standard algorithms gives them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/sound/AdpcmDecode.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/CompressedWriter.h"

using namespace SoundConvertTest;

namespace {

std::vector<int> Samples(const std::vector<std::uint8_t>& pcm) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) out.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    return out;
}

std::vector<int> Ima(const std::vector<std::uint8_t>& block, int channels) {
    std::vector<std::uint8_t> out;
    const int perBlock = static_cast<int>((block.size() - 4 * channels) * 2 / channels + 1);
    Win32::DecodeImaAdpcmBlock(block.data(), block.size(), channels, perBlock, &out);
    return Samples(out);
}

std::vector<int> Ms(const std::vector<std::uint8_t>& block, int channels,
                    const std::vector<std::pair<int, int>>& pairs = Win32::StandardMsAdpcmCoefficients()) {
    std::vector<std::uint8_t> out;
    const int perBlock = static_cast<int>((block.size() - 7 * channels) * 2 / channels + 2);
    Win32::DecodeMsAdpcmBlock(block.data(), block.size(), channels, perBlock, pairs, &out);
    return Samples(out);
}

struct KnownAnswer {
    const char* what;
    std::vector<std::uint8_t> block;
    int channels;
    std::vector<int> samples;  // interleaved
};

TEST(ImaAdpcm, KnownAnswers) {
    const KnownAnswer cases[] = {
        // 16, then nibble 7 at step 7: 7>>3 + 7 + 7>>1 + 7>>2 = 11 (a multiplying decoder gives 13), index 8;
        // nibble 0 at step 16 adds 2; nibble 8 subtracts step >> 3.
        {"mono, low nibble first", {0x10, 0x00, 0, 0, 0x07, 0x80, 0x00, 0x00}, 1, {16, 27, 29, 30, 29, 30, 31, 32, 33}},
        // Step 32767 by nibble 7 goes past the top and holds there; the index holds at 88.
        {"clamping at both ends of the steps",
         {0xFF, 0x7F, 88, 0, 0xF7, 0x00, 0x00, 0x00},
         1,
         {32767, 32767, -28669, -24574, -20850, -17465, -14388, -11590, -9047}},
        {"a header index above 88 is 88", {0, 0, 255, 0, 0, 0, 0, 0}, 1, {0, 4095, 7819, 11204, 14281, 17079, 19622, 21934, 24036}},
        {"the bottom holds and the index stays at 0",
         {0x00, 0x80, 0, 0, 0x88, 0x88, 0x88, 0x88},
         1,
         {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768}},
        // Each channel's header, then four bytes of the left channel and four of the right.
        {"stereo groups of four bytes",
         {0x10, 0x00, 0, 0, 0x00, 0x00, 0, 0, 0x07, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         2,
         {16, 0, 27, 1, 29, 1, 30, 1, 29, 1, 30, 1, 31, 1, 32, 1, 33, 1}},
    };
    for (const KnownAnswer& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ima(c.block, c.channels), c.samples);
    }
}

TEST(MsAdpcm, KnownAnswers) {
    const KnownAnswer cases[] = {
        // Pair (256, 0): the prediction is the last sample. 100 + 1 x 16, + 2 x 16; nibble 8 is -8: 148 - 128;
        // the delta then grows to 16 x 768 / 256 = 48, and nibble 15 (-1) takes 48. The delta never falls below 16.
        {"mono, second sample first", {0, 16, 0, 100, 0, 50, 0, 0x12, 0x8F}, 1, {50, 100, 116, 148, 20, -28}},
        // Pair (192, 64): -5 x 192 / 256 = -3.75, truncated to -3 (a shift would give -4).
        {"the prediction truncates toward zero", {3, 16, 0, 0xFB, 0xFF, 0, 0, 0x00}, 1, {0, -5, -3, -3}},
        // Pair (512, -256): 2 x 32767 - 0 is held at the top.
        {"clamping", {1, 16, 0, 0xFF, 0x7F, 0, 0, 0x07}, 1, {0, 32767, 32767, 32767}},
        // Per channel in turn: predictor, delta, first sample, second sample; high nibble is the left channel.
        {"stereo",
         {0, 0, 16, 0, 16, 0, 100, 0, 0xF6, 0xFF, 50, 0, 0xFB, 0xFF, 0x1F},
         2,
         {50, -5, 100, -10, 116, -26}},
        {"a predictor outside the table is silent", {9, 16, 0, 100, 0, 50, 0, 0x12}, 1, {0, 0, 0, 0}},
    };
    for (const KnownAnswer& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ms(c.block, c.channels), c.samples);
    }
    // A format's own pairs replace the standard ones.
    EXPECT_EQ(Ms({0, 16, 0, 100, 0, 50, 0, 0x00}, 1, {{0, 256}}), (std::vector<int>{50, 100, 50, 100}));
}

// ---- whole files of our writer, through the ACM conversion ----

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
int Le16s(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | b[at + 1] << 8); }
int Clamp(long long v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<int>(v); }

// The standard decoders read plainly, sample by sample, straight from the file: the whole blocks of its data.
std::vector<int> ReferenceDecode(const Bytes& file) {
    std::size_t at = 12, fmt = 0, data = 0, dataSize = 0;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = Le32(file, at + 4);
        if (std::memcmp(&file[at], "fmt ", 4) == 0) fmt = at + 8;
        if (std::memcmp(&file[at], "data", 4) == 0) data = at + 8, dataSize = size;
        at += 8 + size + (size & 1);
    }
    const int tag = Le16s(file, fmt), channels = Le16s(file, fmt + 2), align = Le16s(file, fmt + 12);
    static const int steps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                                  25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                                  88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                                  307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                                  1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                                  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                                  12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    std::vector<int> out;
    for (std::size_t block = data; block + align <= data + dataSize; block += align) {
        if (tag == 0x11) {
            const int perBlock = (align - 4 * channels) * 2 / channels + 1;
            std::vector<std::vector<int>> ch(channels);
            for (int c = 0; c < channels; ++c) {
                int pred = Le16s(file, block + 4 * c), index = std::min<int>(file[block + 4 * c + 2], 88);
                ch[c].push_back(pred);
                for (int k = 0; k < perBlock - 1; ++k) {
                    const std::uint8_t byte = file[block + 4 * channels + (k / 8) * 4 * channels + 4 * c + (k % 8) / 2];
                    const int n = k % 2 == 0 ? byte & 15 : byte >> 4;
                    const int step = steps[index];
                    int diff = step >> 3;
                    if (n & 4) diff += step;
                    if (n & 2) diff += step >> 1;
                    if (n & 1) diff += step >> 2;
                    pred = Clamp(n & 8 ? pred - diff : pred + diff);
                    index = std::clamp(index + moves[n & 7], 0, 88);
                    ch[c].push_back(pred);
                }
            }
            for (int k = 0; k < perBlock; ++k)
                for (int c = 0; c < channels; ++c) out.push_back(ch[c][k]);
        } else {
            const int perBlock = (align - 7 * channels) * 2 / channels + 2;
            std::vector<int> c1(channels), c2(channels), delta(channels), s1(channels), s2(channels);
            const auto& pairs = Win32::StandardMsAdpcmCoefficients();
            for (int c = 0; c < channels; ++c) {
                c1[c] = pairs[file[block + c]].first;
                c2[c] = pairs[file[block + c]].second;
                delta[c] = Le16s(file, block + channels + 2 * c);
                s1[c] = Le16s(file, block + 3 * channels + 2 * c);
                s2[c] = Le16s(file, block + 5 * channels + 2 * c);
            }
            for (int c = 0; c < channels; ++c) out.push_back(s2[c]);
            for (int c = 0; c < channels; ++c) out.push_back(s1[c]);
            for (int i = 0; i < (perBlock - 2) * channels; ++i) {
                const int c = i % channels;
                const std::uint8_t byte = file[block + 7 * channels + i / 2];
                const int n = i % 2 == 0 ? byte >> 4 : byte & 15;
                const long long predicted = (static_cast<long long>(s1[c]) * c1[c] + static_cast<long long>(s2[c]) * c2[c]) / 256;
                const int sample = Clamp(predicted + (n >= 8 ? n - 16 : n) * delta[c]);
                s2[c] = s1[c];
                s1[c] = sample;
                delta[c] = std::max(16, delta[c] * adapt[n] / 256);
                out.push_back(sample);
            }
        }
    }
    return out;
}

class AdpcmFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RaZod::StartSoundConversionSystem(), 0); }
    void TearDown() override {
        RaZod::EndSoundConversionSystem();
        Win32::Stub_ResetModuleControls();
    }
};

TEST_F(AdpcmFiles, OurWritersFilesDecodeToTheStandardSamples) {
    for (SoundTools::WaveCodec codec : {SoundTools::WaveCodec::ImaAdpcm, SoundTools::WaveCodec::MsAdpcm}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE((codec == SoundTools::WaveCodec::ImaAdpcm ? "IMA, channels " : "MS, channels ") +
                         std::to_string(channels));
            const Bytes file = SoundTools::WriteCompressedWave(SoundTools::Sweep(100, 8000, 2.0, 44100, channels, 0.9),
                                                               {codec, false});
            ASSERT_FALSE(file.empty());
            const std::vector<int> expected = ReferenceDecode(file);
            ASSERT_GT(expected.size(), 80000u * channels);
            OpenSound s(file, ~RaZod::SoundConvertSkip_AcmWave);
            ASSERT_TRUE(s.Ok());
            const std::vector<int> decoded = Samples(s.ConvertAll());
            ASSERT_EQ(decoded.size(), expected.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < decoded.size(); ++i) differing += decoded[i] != expected[i];
            EXPECT_EQ(differing, 0u);
        }
    }
}

}  // namespace
