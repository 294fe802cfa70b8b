// Tests of the WAVE reader and the conversion front: formats, float conversion, sampler loops, broken files,
// the byte pump, seeks, decoder masks and the record's life.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/SoundSynth.h"

using namespace RaZod;
using namespace SoundConvertTest;
using namespace SoundTools;

namespace {

// Offset of a chunk's contents in a WAVE image (the walk a writer's layout makes), or 0.
std::size_t ChunkContents(const Bytes& image, const char* id) {
    std::size_t at = 12;
    while (at + 8 <= image.size()) {
        const std::uint32_t size = image[at + 4] | image[at + 5] << 8 | image[at + 6] << 16 |
                                   static_cast<std::uint32_t>(image[at + 7]) << 24;
        if (std::memcmp(&image[at], id, 4) == 0) return at + 8;
        at += 8 + size + (size & 1);
    }
    return 0;
}

void Poke16(Bytes& image, std::size_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Poke32(Bytes& image, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Pcm ShortTone(int channels = 2, double seconds = 0.1, int rate = 22050) {
    return Tone(440.0, seconds, rate, channels, 0.6);
}

// ---- formats: decoded PCM equals the written PCM ----

struct FormatCase {
    const char* Name;
    WaveSampleFormat Format;
    int Channels;
    bool ShortFmt;
    bool Rf64;
    bool ExtraChunk;
    std::size_t Frames;  // odd counts give odd data sizes in 8-bit mono
};

class WaveFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WaveFormats, DecodesToTheWrittenSamples) {
    // Each case writes a 22050 Hz tone in one layout and checks that the reader reports a plain
    // PCM format and gives back exactly the encoded samples.
    const FormatCase& c = GetParam();
    Pcm pcm = ShortTone(c.Channels);
    // The tone is cut or padded to Frames frames; padding from resize adds zero samples, which is
    // how the 50000-frame case runs past the tone's own length.
    pcm.Samples.resize(c.Frames * c.Channels);
    WaveOptions options;
    options.Format = c.Format;
    options.ShortFmt = c.ShortFmt;
    options.Rf64 = c.Rf64;
    options.ExtraChunk = c.ExtraChunk;
    const Bytes expected = EncodeSamples(pcm, c.Format);
    // Bytes per sample come from the encoded size. For 24-bit mono, 2205 samples encode to 6615
    // bytes, so bytes = 3, which gives 24 bits and a block align of 3.
    const int bytes = static_cast<int>(expected.size() / pcm.Samples.size());

    OpenSound sound(WriteWave(pcm, options));
    ASSERT_TRUE(sound.Ok()) << c.Name;
    const Win32::WAVEFORMATEX f = sound.Format();
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, c.Channels);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.wBitsPerSample, bytes * 8);
    EXPECT_EQ(f.nBlockAlign, bytes * c.Channels);
    // For 16-bit stereo, the block align is 2 × 2 = 4, so the average rate must be 22050 × 4 =
    // 88200.
    EXPECT_EQ(f.nAvgBytesPerSec, 22050u * f.nBlockAlign);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(sound->Method, SoundConvertMethod_Wave);
    EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), static_cast<std::int64_t>(expected.size()));
    // The piecewise read and the one-shot conversion must agree with each other and with the
    // encoder, byte for byte.
    EXPECT_EQ(sound.ReadRest(777), expected) << c.Name;
    EXPECT_EQ(sound.ConvertAll(), expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveFormats,
    ::testing::Values(FormatCase{"8-bit stereo", WaveSampleFormat::Pcm8, 2, false, false, false, 2205},
                      FormatCase{"8-bit mono, odd data size", WaveSampleFormat::Pcm8, 1, false, false, true, 2201},
                      FormatCase{"16-bit stereo", WaveSampleFormat::Pcm16, 2, false, false, false, 2205},
                      FormatCase{"16-bit, 16-byte fmt", WaveSampleFormat::Pcm16, 2, true, false, false, 2205},
                      FormatCase{"24-bit mono", WaveSampleFormat::Pcm24, 1, false, false, false, 2205},
                      FormatCase{"32-bit stereo", WaveSampleFormat::Pcm32, 2, false, false, false, 2205},
                      FormatCase{"RF64 16-bit", WaveSampleFormat::Pcm16, 2, false, true, false, 2205},
                      FormatCase{"RF64 24-bit, odd", WaveSampleFormat::Pcm24, 1, false, true, true, 2203},
                      FormatCase{"more than a second", WaveSampleFormat::Pcm16, 2, false, false, false, 50000}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and '_', so every other character
        // becomes '_'; "8-bit stereo" becomes "8_bit_stereo".
        std::string name = info.param.Name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(WaveReader, ShortFmtTakesItsBitsFromTheBlockAlign) {
    WaveOptions options;
    options.ShortFmt = true;
    Bytes image = WriteWave(ShortTone(2), options);
    // In the fmt contents the tag is at +0, channels at +2, rate at +4, block align at +12 and
    // bits per sample at +14.
    Poke16(image, ChunkContents(image, "fmt ") + 14, 8);  // says 8 bits; 4-byte stereo frames say 16
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    // The reader must trust the 4-byte block align of a stereo file (4 / 2 × 8 = 16) over the
    // stored bit count.
    EXPECT_EQ(sound.Format().wBitsPerSample, 16);
}

TEST(WaveReader, FloatBecomesSixteenBitPcm) {
    struct Case {
        float In;
        std::int16_t Out;
    };
    // These show the scaling by 32768 with saturation: 0.5 gives 16384 and -0.25 gives -8192. 1.0
    // and 2.0 hold at 32767, 1e-5 × 32768 ≈ 0.33 falls to 0, and NaN maps to 0.
    const Case cases[] = {{1.0f, 32767},  {-1.0f, -32768}, {0.5f, 16384},        {2.0f, 32767},
                          {-2.0f, -32768}, {0.0f, 0},       {-0.25f, -8192},      {1e-5f, 0},
                          {-1e-5f, 0},    {0.99999f, 32767}, {std::nanf(""), 0}, {-INFINITY, -32768}};
    Pcm pcm;
    // Twelve values in two channels make six 4-byte output frames at 8000 Hz.
    pcm.Channels = 2;
    pcm.Rate = 8000;
    for (const Case& c : cases) pcm.Samples.push_back(c.In);
    WaveOptions options;
    options.Format = WaveSampleFormat::Float32;
    const Bytes image = WriteWave(pcm, options);
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    const Win32::WAVEFORMATEX f = sound.Format();
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    // 8000 frames per second × 4 bytes = 32000.
    EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
    // The total counts output bytes, 2 per sample, not the 4 bytes each float takes in the file.
    EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), static_cast<std::int64_t>(pcm.Samples.size() * 2));
    const Bytes out = sound.ReadRest(6);
    ASSERT_EQ(out.size(), pcm.Samples.size() * 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Rebuilds each little-endian 16-bit output sample.
        const auto v = static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
        EXPECT_EQ(v, cases[i].Out) << "input " << cases[i].In;
    }
    EXPECT_EQ(sound.ConvertAll(), out);
}

TEST(WaveReader, LongFloatFileDecodesInOneSecondPieces) {
    // 2.5 s at 8000 Hz mono is 20000 samples, so the output spans more than two seconds of input.
    Pcm pcm = Tone(300.0, 2.5, 8000, 1, 0.7);
    WaveOptions options;
    options.Format = WaveSampleFormat::Float32;
    OpenSound sound(WriteWave(pcm, options));
    ASSERT_TRUE(sound.Ok());
    const Bytes out = sound.ReadRest(4096);
    ASSERT_EQ(out.size(), pcm.Samples.size() * 2);
    // Checks every 997th sample, spread across the whole output.
    for (std::size_t i = 0; i < pcm.Samples.size(); i += 997) {
        const auto v = static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
        // An amplitude of 0.7 keeps every product inside the 16-bit range, so the expected value
        // is the plain truncating cast with no clamping.
        EXPECT_EQ(v, static_cast<std::int16_t>(pcm.Samples[i] * 32768.0f)) << i;
    }
}

// ---- sampler loops ----

struct SmplCase {
    const char* Name;
    SmplPlace Place;
    std::uint32_t Bytes;
    bool Rf64;
    // Expected return of SoundConvert_GetLoopArea: 0 when a loop is found, -1 when none is.
    int Result;
};

TEST(WaveReader, SamplerLoops) {
    // 60 bytes is a 36-byte sampler header plus one 24-byte loop record; 59 bytes is one short of
    // that and 36 bytes holds no loop, so both must be refused.
    const SmplCase cases[] = {
        {"after the data", SmplPlace::AfterData, 60, false, 0},
        {"before the data", SmplPlace::BeforeData, 60, false, 0},
        {"RF64, after the data", SmplPlace::AfterData, 60, true, 0},
        {"59 bytes", SmplPlace::AfterData, 59, false, -1},
        {"header only", SmplPlace::BeforeData, 36, false, -1},
        {"none", SmplPlace::None, 60, false, -1},
    };
    for (const SmplCase& c : cases) {
        WaveOptions options;
        options.Smpl = c.Place;
        options.SmplBytes = c.Bytes;
        options.Rf64 = c.Rf64;
        options.LoopStart = 123;
        options.LoopEnd = 4567;
        Pcm pcm = ShortTone(1);
        pcm.Samples.resize(2001);  // odd data size: the chunk behind it starts after the pad byte
        pcm.Channels = 1;
        options.Format = WaveSampleFormat::Pcm8;
        OpenSound sound(WriteWave(pcm, options));
        ASSERT_TRUE(sound.Ok()) << c.Name;
        std::int64_t start = 0, end = 0;
        EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), &start, &end), c.Result) << c.Name;
        // On refusal the function must write -1 to both outputs, since they start at 0.
        EXPECT_EQ(start, c.Result == 0 ? 123 : -1) << c.Name;
        EXPECT_EQ(end, c.Result == 0 ? 4567 : -1) << c.Name;
        // However the sampler chunk is placed or sized, the samples read stay the same.
        EXPECT_EQ(sound.ReadRest(), EncodeSamples(pcm, WaveSampleFormat::Pcm8)) << c.Name;
    }
}

TEST(WaveReader, SamplerLoopBehindTheDataComesFirst) {
    WaveOptions options;
    options.Smpl = SmplPlace::BeforeData;
    options.LoopStart = 1;
    options.LoopEnd = 2;
    Bytes image = WriteWave(ShortTone(2), options);
    // A second sampler chunk behind the data, with another loop.
    const std::size_t smpl = ChunkContents(image, "smpl");
    // Copies the whole sampler chunk: its 8-byte header and its 60 bytes of contents.
    Bytes tail(image.begin() + static_cast<std::ptrdiff_t>(smpl) - 8, image.begin() + static_cast<std::ptrdiff_t>(smpl) + 60);
    // Inside the copy, the contents start at 8. The loop record starts at contents offset 36, with
    // its start at +8 (44) and its end at +12 (48).
    Poke32(tail, 8 + 44, 10);
    Poke32(tail, 8 + 48, 20);
    image.insert(image.end(), tail.begin(), tail.end());
    // The RIFF size must grow to cover the appended chunk so that it lies inside the stated file.
    Poke32(image, 4, static_cast<std::uint32_t>(image.size() - 8));
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    std::int64_t start = 0, end = 0;
    // Expects the loop from the chunk behind the data (10..20), not the one before it (1..2).
    EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), &start, &end), 0);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, 20);
    // Null output pointers are accepted and still report a loop.
    EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), nullptr, nullptr), 0);
}

// ---- broken files ----

TEST(WaveReader, DataCutToWholeFrames) {
    const Pcm pcm = ShortTone(2);
    WaveOptions options;
    // A 16-bit stereo frame is 4 bytes, so 3 extra bytes leave a partial frame that must be
    // dropped from the total and from both read paths.
    options.DataTail = {1, 2, 3};  // three bytes of a fourth... of a next 4-byte frame
    OpenSound sound(WriteWave(pcm, options));
    ASSERT_TRUE(sound.Ok());
    const Bytes expected = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(sound.ReadRest(), expected);
    EXPECT_EQ(sound.ConvertAll(), expected);
}

struct BrokenCase {
    const char* Name;
    void (*Break)(Bytes& image);
};

TEST(WaveReader, RefusesBrokenHeaders) {
    // Offsets follow the fmt layout above. A block align of 3 is less than the 2 × 2 bytes of a
    // stereo 16-bit frame. 0x50000000 Hz × 4 bytes per frame is 0x140000000 bytes per second,
    // which exceeds 32 bits. Thirty bytes end inside the fmt contents.
    const BrokenCase cases[] = {
        {"no RIFF", [](Bytes& i) { i[0] = 'X'; }},
        {"no WAVE", [](Bytes& i) { i[8] = 'X'; }},
        {"no fmt", [](Bytes& i) { i[ChunkContents(i, "fmt ") - 8] = 'X'; }},
        {"no data", [](Bytes& i) { i[ChunkContents(i, "data") - 8] = 'X'; }},
        {"tag 2", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt "), 2); }},
        {"0 channels", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt ") + 2, 0); }},
        {"rate 0", [](Bytes& i) { Poke32(i, ChunkContents(i, "fmt ") + 4, 0); }},
        {"block align 0", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt ") + 12, 0); }},
        {"block align below the frame", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt ") + 12, 3); }},
        {"12 bits", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt ") + 14, 12); }},
        {"40 bits", [](Bytes& i) { Poke16(i, ChunkContents(i, "fmt ") + 14, 40); }},
        {"a second beyond 32 bits", [](Bytes& i) { Poke32(i, ChunkContents(i, "fmt ") + 4, 0x50000000); }},
        {"fmt larger than the file", [](Bytes& i) { Poke32(i, ChunkContents(i, "fmt ") - 4, 0xFFFFFFF0); }},
        {"cut inside the header", [](Bytes& i) { i.resize(30); }},
    };
    for (const BrokenCase& c : cases) {
        Bytes image = WriteWave(ShortTone(2));
        // Each break is applied to a fresh, valid 16-bit stereo image.
        c.Break(image);
        // The WAVE reader alone: the system decoders behind it are lenient with such headers.
        OpenSound sound(image, SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3 | SoundConvertSkip_MediaFoundation);
        EXPECT_FALSE(sound.Ok()) << c.Name;
        // A refused open must leave the record uninitialised with no work buffer, and must rewind
        // the stream to 0.
        EXPECT_EQ(sound->InitializeFlag, 0) << c.Name;
        EXPECT_EQ(sound->WorkBuffer, nullptr) << c.Name;
        EXPECT_EQ(sound.Sound().Tell(), 0) << c.Name;  // where the next decoder would start
    }
}

TEST(WaveReader, RefusesFloatOfOtherWidths) {
    const std::uint16_t widths[] = {16, 24, 64};
    // Float samples are accepted only at 32 bits. For 64 bits the block align is also set to 8, so
    // the width alone is what refuses it.
    for (std::uint16_t bits : widths) {
        Pcm pcm = ShortTone(1);
        WaveOptions options;
        options.Format = WaveSampleFormat::Float32;
        Bytes image = WriteWave(pcm, options);
        const std::size_t fmt = ChunkContents(image, "fmt ");
        Poke16(image, fmt + 14, bits);
        if (bits == 64) Poke16(image, fmt + 12, 8);
        OpenSound sound(image, SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3 | SoundConvertSkip_MediaFoundation);
        EXPECT_FALSE(sound.Ok()) << bits;
    }
    WaveOptions options;
    options.Format = WaveSampleFormat::Float32;
    Bytes image = WriteWave(ShortTone(2), options);
    Poke16(image, ChunkContents(image, "fmt ") + 12, 4);  // two float channels cannot fit in 4 bytes
    OpenSound sound(image, SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3 | SoundConvertSkip_MediaFoundation);
    EXPECT_FALSE(sound.Ok());
}

TEST(WaveReader, RefusesRf64WithoutDs64) {
    WaveOptions options;
    options.Rf64 = true;
    Bytes image = WriteWave(ShortTone(2), options);
    // Renames the ds64 chunk so that an RF64 file has none; the open must fail.
    image[ChunkContents(image, "ds64") - 8] = 'X';
    OpenSound sound(image);
    EXPECT_FALSE(sound.Ok());
}

TEST(WaveReader, HugeSamplerChunkIsReadAsFarAsTheFileGoes) {
    WaveOptions options;
    options.Smpl = SmplPlace::AfterData;
    options.LoopStart = 7;
    options.LoopEnd = 9;
    Bytes image = WriteWave(ShortTone(2), options);
    // The sampler size is patched to reach far past the file's end, yet the loop in the bytes that
    // do exist must still be found.
    Poke32(image, ChunkContents(image, "smpl") - 4, 0xFFFFFFF0);
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    std::int64_t start = 0, end = 0;
    EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), &start, &end), 0);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 9);
}

TEST(WaveReader, TruncatedDataEndsWhereTheFileEnds) {
    const Pcm pcm = ShortTone(2, 0.5);
    const Bytes samples = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    Bytes image = WriteWave(pcm);
    const std::size_t data = ChunkContents(image, "data");
    // 16-bit stereo frames are 4 bytes, so 1001 bytes hold 250 frames (1000 bytes) and one stray
    // byte.
    const std::size_t keep = 1001;  // 250 whole frames and one byte
    image.resize(data + keep);
    const Bytes expected(samples.begin(), samples.begin() + 1000);
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), 1000);
    EXPECT_EQ(sound.ReadRest(300), expected);
    // At the end, IsEnd reports 1 and a further read yields no bytes.
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
    std::uint8_t byte;
    EXPECT_EQ(SoundConvert_Read(sound.Get(), &byte, 1), 0);
    EXPECT_EQ(sound.ConvertAll(), expected);
}

TEST(WaveReader, StreamShorterThanItsSizeSaysEndsInsteadOfReplaying) {
    // A stream that stops giving bytes part-way, though its size says more: the pump ends there.
    const Pcm pcm = ShortTone(2, 0.5);
    Bytes image = WriteWave(pcm);
    const std::size_t data = ChunkContents(image, "data");
    MemorySound sound(image);
    StreamData cut = *sound.Data();
    // The replacement must be a captureless lambda to convert to a function pointer, so its limit
    // and the wrapped read function are kept in statics.
    static std::int64_t s_limit;
    static std::uint32_t (*s_read)(void*, std::uint32_t, std::uint32_t, StreamValue);
    // The stream gives out 2002 data bytes: 500 whole 4-byte frames and 2 more. The reader must
    // stop at 2000 rather than wrap or repeat.
    s_limit = static_cast<std::int64_t>(data) + 2002;
    s_read = cut.Functions.Read;
    cut.Functions.Read = [](void* buffer, std::uint32_t size, std::uint32_t count, StreamValue stream) -> std::uint32_t {
        const std::int64_t position = File_MemoryStreamTell(stream);
        // Past the limit, room is 0, so the wrapped read returns no items.
        const std::int64_t room = std::max<std::int64_t>(s_limit - position, 0);
        return s_read(buffer, size, static_cast<std::uint32_t>(std::min<std::int64_t>(count, room)), stream);
    };
    SoundConvert convert{};
    ASSERT_EQ(SoundConvert_Open(&convert, &cut, 0, 2, 0), 0);
    std::vector<std::uint8_t> buffer(100000);
    // 100000 bytes are asked for, and only the 2000 whole-frame bytes come back.
    EXPECT_EQ(SoundConvert_Read(&convert, buffer.data(), 100000), 2000);
    EXPECT_EQ(SoundConvert_IsEnd(&convert), 1);
    EXPECT_EQ(std::memcmp(buffer.data(), &image[data], 2000), 0);
    void* block = nullptr;
    std::int64_t count = 0;
    // ConvertAll allocates the block it returns; it is released with DXFREE before the record is
    // closed.
    ASSERT_EQ(SoundConvert_ConvertAll(&convert, nullptr, &block, &count), 0);
    EXPECT_EQ(count, 2000);
    DXFREE(block);
    SoundConvert_Close(&convert);
}

TEST(WaveReader, FastRateStaysWithinTheFilesSize) {
    Pcm pcm;
    pcm.Channels = 1;
    // The rate is set this high so that one second of output would far exceed the file.
    pcm.Rate = 2000000000;  // 2 GHz: one second of output would be 4 GB
    pcm.Samples = {0.5f, -0.5f, 0.25f};
    const Bytes expected = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    OpenSound sound(WriteWave(pcm));
    ASSERT_TRUE(sound.Ok());
    // The work buffer must not exceed the file's 3 samples × 2 bytes = 6.
    EXPECT_LE(sound->WorkBufferSize, 6);
    EXPECT_EQ(sound.ReadRest(), expected);
}

// ---- the pump, seeks and the end ----

TEST(SoundConvertFront, SeeksAndTheEnd) {
    const Pcm pcm = ShortTone(2, 0.2);
    const Bytes all = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    const auto total = static_cast<std::int64_t>(all.size());
    OpenSound sound(WriteWave(pcm));
    ASSERT_TRUE(sound.Ok());

    EXPECT_EQ(sound.ReadRest(), all);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
    std::uint8_t buffer[64];
    EXPECT_EQ(SoundConvert_Read(sound.Get(), buffer, sizeof buffer), 0);

    // Within 15 bytes of the output position: nothing changes, the end stays.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), total / 4 - 3), 0);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
    EXPECT_EQ(SoundConvert_Read(sound.Get(), buffer, sizeof buffer), 0);

    // 16 bytes away: the seek happens.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), total / 4 - 4), 0);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 0);
    EXPECT_EQ(sound->OutputPosition, total - 16);
    EXPECT_EQ(sound.ReadRest(7), Bytes(all.end() - 16, all.end()));

    // Back into the middle.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), 1000), 0);
    EXPECT_EQ(sound.ReadRest(333), Bytes(all.begin() + 4000, all.end()));

    // Beyond the end: nothing more to read.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), total), 0);
    EXPECT_EQ(SoundConvert_Read(sound.Get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);

    // A negative frame is refused, and so is INT64_MAX / 2 frames, since × 4 bytes overflows 64
    // bits.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), -1), -1);
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), std::numeric_limits<std::int64_t>::max() / 2), -1);
    EXPECT_EQ(SoundConvert_SetLoopStart(sound.Get(), 100), 0);
    // The loop start is also given in frames: 100 × 4 = 400 bytes.
    EXPECT_EQ(sound->LoopStartOutputPosition, 400);
}

TEST(SoundConvertFront, SmallSeekFromTheStartChangesNothing) {
    const Pcm pcm = ShortTone(1);
    const Bytes all = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    OpenSound sound(WriteWave(pcm));
    ASSERT_TRUE(sound.Ok());
    std::uint8_t head[4];
    ASSERT_EQ(SoundConvert_Read(sound.Get(), head, 4), 4);
    // One frame has been read, so seeking to 0 is only 4 bytes back, under the 16-byte threshold;
    // reading goes on from byte 4.
    EXPECT_EQ(SoundConvert_Seek(sound.Get(), 0), 0);  // 4 bytes back: dropped
    EXPECT_EQ(sound.ReadRest(), Bytes(all.begin() + 4, all.end()));
}

TEST(SoundConvertFront, ConvertAllStartsAtTheTopAfterReads) {
    const Pcm pcm = ShortTone(2);
    const Bytes all = EncodeSamples(pcm, WaveSampleFormat::Pcm16);
    OpenSound sound(WriteWave(pcm));
    ASSERT_TRUE(sound.Ok());
    std::uint8_t head[8];
    ASSERT_EQ(SoundConvert_Read(sound.Get(), head, 8), 8);
    Win32::WAVEFORMATEX f{};
    // ConvertAll returns every byte from the top, despite the 8 bytes already read, and fills the
    // format passed in (2 channels × 2 bytes = 4).
    EXPECT_EQ(sound.ConvertAll(&f), all);
    EXPECT_EQ(f.nBlockAlign, 4);
}

// ---- decoder masks and the record's life ----

TEST(SoundConvertFront, SkipMasks) {
    Bytes wave = WriteWave(ShortTone(1));
    Bytes vorbis = WriteOggVorbis(ShortTone(1));
    Bytes opus = WriteOpus(ShortTone(1));
    Bytes noise(3000);
    // The noise bytes carry no sound header, so no decoder may accept them.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    struct Case {
        const Bytes* Image;
        int Mask;
        int Method;  // -1: refused
    };
    const Case cases[] = {
        {&wave, 0, SoundConvertMethod_Wave},        {&vorbis, 0, SoundConvertMethod_OggVorbis},
        {&opus, 0, SoundConvertMethod_OggOpus},     {&noise, 0, -1},
        {&wave, -3, -1},                            {&vorbis, -3, SoundConvertMethod_OggVorbis},
        {&opus, -3, -1},
        // The media reader, left alone by -65 or behind a skipped decoder of ours, takes all three.
        {&wave, -65, SoundConvertMethod_MediaFoundation},
        {&vorbis, -65, SoundConvertMethod_MediaFoundation}, {&opus, -65, SoundConvertMethod_MediaFoundation},
        {&wave, -1, -1},                            {&vorbis, -1, -1},
        {&opus, SoundConvertSkip_OggVorbis, SoundConvertMethod_OggOpus},
        {&wave, SoundConvertSkip_Wave, SoundConvertMethod_MediaFoundation},
        {&vorbis, SoundConvertSkip_OggVorbis, SoundConvertMethod_MediaFoundation},
        {&wave, SoundConvertSkip_Wave | SoundConvertSkip_MediaFoundation, -1},
    };
    for (const Case& c : cases) {
        OpenSound sound(*c.Image, c.Mask);
        // Ok must match whether a method is expected. A refused open must leave the stream at 0.
        EXPECT_EQ(sound.Ok(), c.Method >= 0) << "mask " << c.Mask << " method " << c.Method;
        if (sound.Ok()) {
            EXPECT_EQ(sound->Method, c.Method);
        } else {
            EXPECT_EQ(sound.Sound().Tell(), 0);
        }
    }
}

TEST(SoundConvertFront, RecordLife) {
    // A zeroed record that was never opened: each call must fail or return nothing instead of
    // touching missing state.
    SoundConvert convert{};
    std::uint8_t buffer[16];
    EXPECT_EQ(SoundConvert_Read(&convert, buffer, 16), 0);
    EXPECT_EQ(SoundConvert_Seek(&convert, 100), -1);
    EXPECT_EQ(SoundConvert_Close(&convert), -1);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&convert), 0);
    EXPECT_EQ(SoundConvert_ConvertAll(&convert, nullptr, nullptr, nullptr), -1);

    const Pcm pcm = ShortTone(2);
    MemorySound sound(WriteWave(pcm));
    ASSERT_EQ(SoundConvert_Open(&convert, sound.Data(), 0, 2, 0), 0);
    // A second open of an open record is refused, and the first open stays usable.
    EXPECT_EQ(SoundConvert_Open(&convert, sound.Data(), 0, 2, 0), -1);  // already open: nothing leaks
    // A zero-length read returns 0.
    EXPECT_EQ(SoundConvert_Read(&convert, buffer, 0), 0);
    ASSERT_EQ(SoundConvert_Read(&convert, buffer, 16), 16);
    EXPECT_EQ(SoundConvert_Close(&convert), 0);
    // After closing, reads return 0 and a second close fails.
    EXPECT_EQ(SoundConvert_Read(&convert, buffer, 16), 0);
    EXPECT_EQ(SoundConvert_Close(&convert), -1);
    // Reopened: from the start again.
    ASSERT_EQ(SoundConvert_Open(&convert, sound.Data(), 0, 2, 0), 0);
    std::uint8_t again[16];
    ASSERT_EQ(SoundConvert_Read(&convert, again, 16), 16);
    // The reopened record must give the same first 16 bytes as before.
    EXPECT_EQ(std::memcmp(buffer, again, 16), 0);
    EXPECT_EQ(SoundConvert_Close(&convert), 0);
}

TEST(SoundConvertFront, ConversionSystemOnceFlag) {
    // Relies on no earlier test leaving the system started. Ending before starting fails, starting
    // twice fails, and one end undoes one start.
    EXPECT_EQ(EndSoundConversionSystem(), -1);
    EXPECT_EQ(StartSoundConversionSystem(), 0);
    EXPECT_EQ(StartSoundConversionSystem(), -1);
    EXPECT_EQ(EndSoundConversionSystem(), 0);
    EXPECT_EQ(EndSoundConversionSystem(), -1);
}

}  // namespace
