// WAVE layouts that common encoders write: an odd-sized data chunk with its pad byte before "smpl", sizes of
// 0xFFFFFFFF from encoders that stream to a pipe, and the extensible format at 24 bits and in float.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/library/soundconvert/SoundConvertFixture.h"

using namespace RaZod;
using namespace SoundConvertTest;

namespace {

void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// A "fmt " chunk's contents: the plain 16 bytes, or the 40 of the extensible form with `subFormat`.
Bytes Fmt(unsigned tag, int channels, int rate, int bits, int subFormat = -1) {
    Bytes f;
    const int block = channels * bits / 8;
    Put16(f, tag);
    Put16(f, static_cast<unsigned>(channels));
    Put32(f, static_cast<std::uint32_t>(rate));
    Put32(f, static_cast<std::uint32_t>(rate * block));
    Put16(f, static_cast<unsigned>(block));
    Put16(f, static_cast<unsigned>(bits));
    if (subFormat >= 0) {
        Put16(f, 22);
        Put16(f, static_cast<unsigned>(bits));  // valid bits
        Put32(f, channels == 2 ? 3u : 4u);      // speaker mask
        Put16(f, static_cast<unsigned>(subFormat));
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 14);
    }
    return f;
}

// RIFF WAVE of the given chunks (id, contents); each odd-sized chunk gets its pad byte. `dataSize` replaces the
// data chunk's stored size and `riffSize` the RIFF size when not 0.
struct Chunk {
    const char* id;
    Bytes contents;
};
Bytes Riff(const std::vector<Chunk>& chunks, std::uint32_t dataSize = 0, std::uint32_t riffSize = 0) {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, 0);
    PutId(b, "WAVE");
    for (const Chunk& c : chunks) {
        PutId(b, c.id);
        const bool data = std::strcmp(c.id, "data") == 0;
        Put32(b, data && dataSize != 0 ? dataSize : static_cast<std::uint32_t>(c.contents.size()));
        b.insert(b.end(), c.contents.begin(), c.contents.end());
        if (c.contents.size() & 1) b.push_back(0);
    }
    const std::uint32_t whole = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>((riffSize != 0 ? riffSize : whole) >> (8 * i));
    return b;
}

// A sampler chunk with one loop from `start` to `end`.
Bytes Smpl(std::uint32_t start, std::uint32_t end) {
    Bytes s(36, 0);
    s[28] = 1;  // one loop
    Bytes loop(24, 0);
    for (int i = 0; i < 4; ++i) {
        loop[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
        loop[12 + i] = static_cast<std::uint8_t>(end >> (8 * i));
    }
    s.insert(s.end(), loop.begin(), loop.end());
    return s;
}

TEST(WaveToolLayouts, SamplerChunkAfterAnOddSizedDataChunkIsFound) {
    const Bytes samples = {10, 20, 30, 40, 50};  // 8-bit mono: five bytes of data, then the pad byte
    OpenSound sound(Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", samples}, {"smpl", Smpl(1, 3)}}));
    ASSERT_TRUE(sound.Ok());
    std::int64_t start = -1, end = -1;
    EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), &start, &end), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(sound.ReadRest(), samples);  // the pad byte is no sample
}

TEST(WaveToolLayouts, StreamedSizesTakeTheDataToTheEndOfTheFile) {
    Bytes samples;
    for (int i = 0; i < 100; ++i) Put16(samples, static_cast<unsigned>(i * 300 - 15000));
    OpenSound sound(Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", samples}}, 0xFFFFFFFFu, 0xFFFFFFFFu));
    ASSERT_TRUE(sound.Ok());
    EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), static_cast<std::int64_t>(samples.size()));
    EXPECT_EQ(sound.ReadRest(7), samples);
    EXPECT_EQ(sound.ConvertAll(), samples);
}

TEST(WaveToolLayouts, ExtensibleTwentyFourBitAndFloatPlay) {
    // 24-bit stereo: the output is the samples as stored.
    Bytes pcm24;
    for (int i = 0; i < 30; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(i * 0x012345 - 0x200000) & 0xFFFFFF;
        pcm24.push_back(static_cast<std::uint8_t>(v));
        pcm24.push_back(static_cast<std::uint8_t>(v >> 8));
        pcm24.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    {
        OpenSound sound(Riff({{"fmt ", Fmt(0xFFFE, 2, 48000, 24, 1)}, {"data", pcm24}}));
        ASSERT_TRUE(sound.Ok());
        const Win32::WAVEFORMATEX f = sound.Format();
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.wBitsPerSample, 24);
        EXPECT_EQ(f.nBlockAlign, 6);
        EXPECT_EQ(sound.ReadRest(), pcm24);
    }
    // Float mono: 16-bit output as the plain float form gives it.
    const float values[] = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, 0.125f};
    Bytes floats;
    for (float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        Put32(floats, bits);
    }
    const std::int16_t expect[] = {16384, -8192, 32767, -32768, 0, 4096};
    for (unsigned tag : {3u, 0xFFFEu}) {
        OpenSound sound(Riff({{"fmt ", Fmt(tag, 1, 44100, 32, tag == 3 ? -1 : 3)}, {"data", floats}}));
        ASSERT_TRUE(sound.Ok()) << tag;
        EXPECT_EQ(sound.Format().wBitsPerSample, 16);
        const Bytes out = sound.ReadRest();
        ASSERT_EQ(out.size(), std::size(expect) * 2) << tag;
        for (std::size_t i = 0; i < std::size(expect); ++i)
            EXPECT_EQ(static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8), expect[i]) << tag << " " << i;
    }
    // A sub-format that is neither PCM nor float is not read here.
    OpenSound other(Riff({{"fmt ", Fmt(0xFFFE, 1, 44100, 16, 2)}, {"data", Bytes(8, 0)}}), -2);
    EXPECT_FALSE(other.Ok());
}

}  // namespace
