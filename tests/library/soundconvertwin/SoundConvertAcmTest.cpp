// The ACM decoders of the sound conversion: MPEG frame headers, MP3 framing and tags, ADPCM and G.711 WAVE,
// the pre-decode stream and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Library/Main/Windows/DxSoundConvertWin.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/CompressedWriter.h"

using namespace SoundConvertTest;
using namespace RaZod;
using SoundTools::Pcm;

namespace {

// Every skip flag except the ACM MP3 one is set, so an open with this mask tries that decoder
// alone; the next line does the same for the ACM WAVE decoder.
constexpr int kOnlyAcmMp3 = ~SoundConvertSkip_AcmMp3;
constexpr int kOnlyAcmWave = ~SoundConvertSkip_AcmWave;

// Each test starts the conversion system before it runs and ends it afterwards, then resets the
// module stubs so that a hidden function or a load count from one test never reaches the next.
class AcmTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(StartSoundConversionSystem(), 0); }
    void TearDown() override {
        EndSoundConversionSystem();
        Win32::Stub_ResetModuleControls();
    }
};

// Joins the parts in the order given, which is how the tests build a file image from a tag, the
// frames and a trailing tag.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads one little-endian 16-bit sample; index counts samples rather than frames, so channel ch of
// frame i in interleaved PCM is at i * channels + ch.
std::int16_t SampleAt(const Bytes& pcm, std::size_t index) {
    return static_cast<std::int16_t>(pcm[index * 2] | pcm[index * 2 + 1] << 8);
}

}  // namespace

TEST(MpegFrameHeader, TableOfHeaders) {
    struct Case {
        unsigned char Bytes[4];
        int Result, Rate, Bitrate, Length, Samples, Channels;
    };
    const Case cases[] = {
        {{0xFF, 0xF3, 0x80, 0xC0}, 0, 22050, 64, 208, 576, 1},     // MPEG-2 Layer III, 64 kbit/s, mono
        {{0xFF, 0xFB, 0x90, 0x40}, 0, 44100, 128, 417, 1152, 2},   // MPEG-1 Layer III, 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0x40}, 0, 44100, 128, 418, 1152, 2},   // with padding
        {{0xFF, 0xE3, 0x80, 0x00}, 0, 11025, 64, 417, 576, 2},     // MPEG-2.5
        {{0xFF, 0xFD, 0x84, 0x00}, 0, 48000, 128, 384, 1152, 2},   // MPEG-1 Layer II
        {{0xFF, 0xFF, 0x40, 0x00}, 0, 44100, 128, 136, 384, 2},    // MPEG-1 Layer I: (12000*128/44100)*4
        {{0xFF, 0xEB, 0x90, 0x00}, -1, 0, 0, 0, 0, 0},             // reserved version
        {{0xFF, 0xF9, 0x90, 0x00}, -1, 0, 0, 0, 0, 0},             // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x00}, -1, 0, 0, 0, 0, 0},             // bitrate index 15
        {{0xFF, 0xFB, 0x00, 0x00}, -1, 0, 0, 0, 0, 0},             // free format
        {{0xFF, 0xFB, 0x9C, 0x00}, -1, 0, 0, 0, 0, 0},             // rate index 3
        {{0xFE, 0xFB, 0x90, 0x00}, -2, 0, 0, 0, 0, 0},             // no sync
        {{0xFF, 0xD0, 0x90, 0x00}, -2, 0, 0, 0, 0, 0},
    };
    // Each header is parsed on its own; the trace prints bytes 1 and 2 in hex to show which case
    // failed.
    for (const Case& c : cases) {
        MpegAudioFrameHeader h{};
        SCOPED_TRACE(testing::Message() << std::hex << int(c.Bytes[1]) << " " << int(c.Bytes[2]));
        ASSERT_EQ(ParseMpegAudioFrameHeader(c.Bytes, &h), c.Result);
        // A refused header leaves its fields unchecked: the table expects -1 where a field holds a
        // value it cannot use and -2 where the sync bits are missing.
        if (c.Result != 0) continue;
        EXPECT_EQ(h.SampleRate, c.Rate);
        EXPECT_EQ(h.Bitrate, c.Bitrate);
        EXPECT_EQ(h.FrameLength, c.Length);
        EXPECT_EQ(h.SamplesPerFrame, c.Samples);
        EXPECT_EQ(h.Channels, c.Channels);
    }
}

TEST_F(AcmTest, Id3TagsBoundTheAudio) {
    const Bytes frames = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5), 128);
    ASSERT_FALSE(frames.empty());
    const Bytes v1 = SoundTools::Id3v1Tag("title");
    struct Case {
        int Version;
        bool Footer;
        std::int64_t Start;
    };
    // Start is the byte where the audio must begin: 110 for a tag with no footer, and 120 when a
    // v2.4 footer follows the tag.
    for (const Case& c : {Case{3, false, 110}, Case{4, false, 110}, Case{4, true, 120}, Case{3, true, 110}}) {
        SCOPED_TRACE(testing::Message() << c.Version << " " << c.Footer);
        // A v2.3 tag with the footer bit set has no footer: its 10 bytes are ordinary junk before the frames.
        const Bytes tag = SoundTools::Id3v2Tag(c.Version, c.Footer && c.Version == 4, 100);
        Bytes image = Concat({tag, frames, v1});
        // Byte 5 is the ID3v2 flags byte, and 0x10 is the footer bit that v2.4 defines, here set
        // on a v2.3 tag.
        if (c.Version == 3 && c.Footer) image[5] = 0x10;
        OpenSound s(image, kOnlyAcmMp3);
        ASSERT_TRUE(s.Ok());
        EXPECT_EQ(s->Method, SoundConvertMethod_Acm);
        EXPECT_EQ(s->DataPosition, c.Start);
        // The trailing "TAG" block lies behind the audio.
        EXPECT_EQ(s->DataPosition + s->DataSize, static_cast<std::int64_t>(image.size()) - 128);
        EXPECT_EQ(s.Format().nSamplesPerSec, 44100u);
        // The total is a whole number of MPEG-1 Layer III frames: 1152 samples × 2 channels × 2
        // bytes = 4608 bytes each.
        EXPECT_EQ(SoundConvert_GetTotalBytes(s.Get()) % 4608, 0);
    }
}

TEST_F(AcmTest, Mp3DecodesItsToneInEveryChannel) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const Bytes image = Concat({SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 1.0, 44100, channels, 0.5), 128),
                                    SoundTools::Id3v1Tag("x")});
        OpenSound s(image, kOnlyAcmMp3);
        ASSERT_TRUE(s.Ok());
        const Win32::WAVEFORMATEX f = s.Format();
        EXPECT_EQ(f.nChannels, channels);
        EXPECT_EQ(f.wBitsPerSample, 16);
        // The work buffer holds 4/3 of a second of 16-bit PCM, for stereo 44100 × 2 × 2 × 4 / 3 =
        // 235200 bytes.
        EXPECT_EQ(s->WorkBufferSize, 44100 * 2 * channels * 4 / 3);
        const Bytes pcm = s.ReadRest(4000);
        // At least 90% of the one-second tone must come out, and the next check keeps the output
        // within the reported total.
        EXPECT_GT(pcm.size(), static_cast<std::size_t>(44100 * 2 * channels * 9 / 10));
        EXPECT_LE(static_cast<std::int64_t>(pcm.size()), SoundConvert_GetTotalBytes(s.Get()));
        for (int ch = 0; ch < channels; ++ch) {
            double energy = 0;
            // A window of 4410 frames (0.1 s) taken from the middle of the one-second tone, read
            // separately for each channel.
            for (std::size_t i = 22050; i < 22050 + 4410; ++i)
                energy += std::abs(SampleAt(pcm, i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)));
            EXPECT_GT(energy / 4410, 5000.0) << "channel " << ch;  // a sine of amplitude 0.5 averages about 10400
        }
    }
}

TEST_F(AcmTest, FirstFrameAtTheHighestRateAndChangesRefuse) {
    const Bytes low = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.3, 22050, 2), 64);
    const Bytes high = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.5, 44100, 2), 128);
    const Bytes mono = SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.3, 44100, 1), 64);
    {
        OpenSound s(Concat({low, high}), kOnlyAcmMp3);
        ASSERT_TRUE(s.Ok());
        // The 22050 Hz frames in front are skipped, so the data starts at the first 44100 Hz
        // frame.
        EXPECT_EQ(s->DataPosition, static_cast<std::int64_t>(low.size()));
        EXPECT_EQ(s.Format().nSamplesPerSec, 44100u);
        // Frames at 128 kbit/s and 44100 Hz are 417 bytes, or 418 when padded, so dividing the
        // size by 417 counts them; each frame gives 4608 bytes.
        EXPECT_EQ(SoundConvert_GetTotalBytes(s.Get()), static_cast<std::int64_t>(high.size() / 417) * 4608);
    }
    // Once the data has started, a drop in the rate or a change in the channel count refuses the
    // open.
    OpenSound rateDrop(Concat({high, low}), kOnlyAcmMp3);
    EXPECT_FALSE(rateDrop.Ok());
    OpenSound channelChange(Concat({high, mono}), kOnlyAcmMp3);
    EXPECT_FALSE(channelChange.Ok());
}

TEST_F(AcmTest, SeekInsideTheWorkBufferOnlyMovesTheReadOffset) {
    OpenSound s(SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 1.0), 128), kOnlyAcmMp3);
    ASSERT_TRUE(s.Ok());
    // 400 bytes are 100 stereo 16-bit frames, so the read offset now stands at byte 400.
    Bytes head(400);
    ASSERT_EQ(SoundConvert_Read(s.Get(), head.data(), 400), 400);
    const std::int64_t offset = s->MethodState.Acm.MainOffset;
    const std::int64_t valid = s->ValidBytes;
    ASSERT_GT(valid, 400);
    // Sample 200 × 4 bytes = byte 800, which the work buffer already holds decoded, so no stream
    // moves.
    ASSERT_EQ(SoundConvert_Seek(s.Get(), 200), 0);  // byte 800
    EXPECT_EQ(s->MethodState.Acm.MainOffset, offset);
    EXPECT_EQ(s->ReadOffset, 800);
    // The 400 bytes skipped between offset 400 and offset 800 drop out of the valid count.
    EXPECT_EQ(s->ValidBytes, valid - 400);
    EXPECT_EQ(s->OutputPosition, 800);
}

TEST_F(AcmTest, LoopStartSeeksSwapOrRestart) {
    // A three-second sweep, so each position holds different samples and a wrong offset shows in
    // the byte comparisons.
    const Bytes image = SoundTools::EncodeMp3Frames(SoundTools::Sweep(200, 2000, 3.0), 128);
    Bytes reference;
    {
        OpenSound all(image, kOnlyAcmMp3);
        ASSERT_TRUE(all.Ok());
        // The reference is a fresh open read to the end, giving the bytes that every later read
        // must match.
        reference = all.ReadRest(4096);
    }
    OpenSound s(image, kOnlyAcmMp3);
    ASSERT_TRUE(s.Ok());
    const std::int64_t loopSample = 66150;  // 1.5 s
    ASSERT_EQ(SoundConvert_SetLoopStart(s.Get(), loopSample), 0);
    Bytes buffer(4096);
    while (s->OutputPosition < 2 * 44100 * 4) ASSERT_GT(SoundConvert_Read(s.Get(), buffer.data(), 4096), 0);
    const SoundConvertAcmState before = s->MethodState.Acm;
    // The pre-decode stream has stopped short of the loop start, within the margin plus 20000
    // bytes of slack, and never past it.
    EXPECT_GT(before.PrePosition, loopSample * 4 - SoundConvertAcmPreDecodeMargin - 20000);
    EXPECT_LE(before.PrePosition, loopSample * 4);

    // Back to the loop start: the pre-decode stream carries on as the main stream.
    ASSERT_EQ(SoundConvert_Seek(s.Get(), loopSample), 0);
    // The former pre-decode stream is the main one now; a new pre-decode stream starts again from the top.
    EXPECT_EQ(s->MethodState.Acm.MainStream, before.PreStream);
    // The new pre-decode stream is behind the old one; the main offset is at or past the old
    // pre-decode offset and before the old main offset.
    EXPECT_LT(s->MethodState.Acm.PreOffset, before.PreOffset);
    EXPECT_GE(s->MethodState.Acm.MainOffset, before.PreOffset);
    EXPECT_LT(s->MethodState.Acm.MainOffset, before.MainOffset);
    Bytes after(8192);
    ASSERT_EQ(SoundConvert_Read(s.Get(), after.data(), 8192), 8192);
    // The bytes after the seek are the reference bytes from loopSample × 4 = 264600 onward.
    EXPECT_EQ(0, std::memcmp(after.data(), reference.data() + loopSample * 4, 8192));

    // Before the pre-decode position: a restart from the top.
    ASSERT_EQ(SoundConvert_Seek(s.Get(), 1000), 0);
    EXPECT_EQ(s->OutputPosition, 4000);
    // A restart puts the main stream within its first 4096 bytes of input.
    EXPECT_LT(s->MethodState.Acm.MainOffset, 4096);
    ASSERT_EQ(SoundConvert_Read(s.Get(), after.data(), 8192), 8192);
    EXPECT_EQ(0, std::memcmp(after.data(), reference.data() + 4000, 8192));
}

TEST_F(AcmTest, CompressedWaveDecodesCloseAndSeeksExactly) {
    struct Case {
        SoundTools::WaveCodec Codec;
        int Tolerance;  // largest sample difference to the source
        bool Bext;
    };
    // A one-second, 22050 Hz stereo tone at half amplitude, encoded once for each codec.
    const Pcm source = SoundTools::Tone(440, 1.0, 22050, 2, 0.5);
    for (const Case& c : {Case{SoundTools::WaveCodec::ImaAdpcm, 2500, false},
                          Case{SoundTools::WaveCodec::MsAdpcm, 2500, true},
                          Case{SoundTools::WaveCodec::MuLaw, 700, false},
                          Case{SoundTools::WaveCodec::ALaw, 700, true}}) {
        SCOPED_TRACE(static_cast<int>(c.Codec));
        const Bytes image = SoundTools::WriteCompressedWave(source, {c.Codec, c.Bext});
        ASSERT_FALSE(image.empty());
        OpenSound s(image, kOnlyAcmWave);
        ASSERT_TRUE(s.Ok());
        EXPECT_EQ(s.Format().nSamplesPerSec, 22050u);
        // One second of 16-bit stereo PCM: 22050 × 4 = 88200 bytes.
        EXPECT_EQ(s->WorkBufferSize, 22050 * 4);
        const std::int64_t total = SoundConvert_GetTotalBytes(s.Get());
        const Bytes all = s.ConvertAll();
        EXPECT_EQ(static_cast<std::int64_t>(all.size()), total);
        // The output may run longer than the source, but it may never run shorter.
        ASSERT_GE(all.size(), source.Frames() * 4);
        int worst = 0;
        for (std::size_t i = 0; i < source.Frames() * 2; ++i) {
            // The source is scaled by 32767 and rounded to the nearest integer to give the ideal
            // 16-bit value.
            const int expected = static_cast<int>(std::lrint(source.Samples[i] * 32767.0f));
            worst = std::max(worst, std::abs(expected - SampleAt(all, i)));
        }
        EXPECT_LE(worst, c.Tolerance);
        // The seeks go forward and backward; each 1000-byte read must equal the full decode at
        // sample × 4, for example 12345 × 4 = 49380.
        for (std::int64_t sample : {12345, 3, 20000}) {
            ASSERT_EQ(SoundConvert_Seek(s.Get(), sample), 0);
            Bytes piece(1000);
            ASSERT_EQ(SoundConvert_Read(s.Get(), piece.data(), 1000), 1000);
            EXPECT_EQ(0, std::memcmp(piece.data(), all.data() + sample * 4, 1000)) << sample;
        }
    }
}

TEST_F(AcmTest, PlainWaveAndOtherBytesAreRefused) {
    // Refused images: plain PCM WAVE, 5000 bytes of 0xFF, an empty image, and a RIFF WAVE header
    // that ends right after its fmt chunk's length field.
    for (const Bytes& image : {SoundTools::WriteWave(SoundTools::Tone(440, 0.1)), Bytes(5000, 0xFF), Bytes{},
                               Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xFF,
                                     0xFF, 0xFF, 0x7F}}) {
        // Both ACM decoders are enabled at once, and neither may take these images.
        OpenSound s(image, ~(SoundConvertSkip_AcmWave | SoundConvertSkip_AcmMp3));
        EXPECT_FALSE(s.Ok());
    }
}

TEST(AcmStart, AMissingFunctionFailsTheStart) {
    // Hiding one ACM function is enough to make the whole start fail with -1.
    Win32::Stub_HideFunction("msacm32.dll", "acmStreamSize", true);
    EXPECT_EQ(StartSoundConversionSystem(), -1);
    Win32::Stub_ResetModuleControls();
    // After the failed start the module stands unloaded: a count of 0.
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("msacm32.dll"), 0);
    ASSERT_EQ(StartSoundConversionSystem(), 0);
    // A successful start loads msacm32.dll once, and ending the system unloads it.
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("msacm32.dll"), 1);
    EXPECT_EQ(EndSoundConversionSystem(), 0);
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("msacm32.dll"), 0);
}

TEST(AcmStart, WithoutTheStartTheAcmDecodersRefuse) {
    // A plain TEST without the fixture, so the conversion system was never started.
    OpenSound s(SoundTools::EncodeMp3Frames(SoundTools::Tone(440, 0.2), 128), kOnlyAcmMp3);
    EXPECT_FALSE(s.Ok());
}

#ifdef DEMO_SOUND_DATA
TEST_F(AcmTest, TheDemosCancelSoundIsAnMp3) {
    std::FILE* file = std::fopen(DEMO_SOUND_DATA "/SE/cancel.mp3", "rb");
    ASSERT_NE(file, nullptr);
    Bytes image;
    for (int ch; (ch = std::fgetc(file)) != EOF;) image.push_back(static_cast<std::uint8_t>(ch));
    std::fclose(file);
    // Opened with the default mask, so every decoder may try, and ACM must be the one that takes
    // it.
    OpenSound s(image);
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(s->Method, SoundConvertMethod_Acm);
    // More than 0.1 s of 16-bit stereo at 44100 Hz, which is 17640 bytes.
    EXPECT_GT(s.ReadRest(4096).size(), 44100u * 4 / 10);
}
#endif
