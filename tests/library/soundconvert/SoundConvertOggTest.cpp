// Tests of the Ogg Vorbis and Opus conversions: output equal to vorbisfile's and opusfile's own, the loop
// tags, seeks, holes and cut files, and files made by sound_write.
#include <gtest/gtest.h>
#include <opusfile.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "Library/Main/DxUseCLibOgg.h"
#include "tests/library/soundconvert/SoundConvertFixture.h"
#include "tools/sound/SoundSynth.h"

using namespace RaZod;
using namespace SoundConvertTest;
using namespace SoundTools;

namespace {

// Used in LoopCase as a marker for the stream's total sample count, and in TagValues as the value
// that too-large numbers saturate to; kMin is the negative limit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---- reference decodes straight through the libraries ----

struct MemoryReader {
    // The image being read and the read offset into it, shared by the three callbacks below.
    const Bytes* Data;
    std::size_t Position;
};

// Copies whatever remains, up to size * count bytes, and returns whole items. Near the end the
// read is short, and at the end it returns 0. A size of 0 returns 0 instead of dividing.
std::size_t ReferenceRead(void* buffer, std::size_t size, std::size_t count, void* source) {
    auto* r = static_cast<MemoryReader*>(source);
    const std::size_t n = std::min(size * count, r->Data->size() - r->Position);
    std::memcpy(buffer, r->Data->data() + r->Position, n);
    r->Position += n;
    return size ? n / size : 0;
}
// A whence of 0, 1 or 2 counts from the start, the current position or the end. A target outside
// 0..size fails with -1 and leaves the position where it was.
int ReferenceSeek(void* source, ogg_int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(source);
    const auto size = static_cast<ogg_int64_t>(r->Data->size());
    ogg_int64_t target = whence == 0 ? offset : whence == 1 ? static_cast<ogg_int64_t>(r->Position) + offset : size + offset;
    if (target < 0 || target > size) return -1;
    r->Position = static_cast<std::size_t>(target);
    return 0;
}
long ReferenceTell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->Position); }

// Every byte ov_read gives from sample `from` on, stepping over holes.
Bytes ReferenceVorbis(const Bytes& image, int width, std::int64_t from = 0) {
    MemoryReader reader{&image, 0};
    OggVorbis_File file;
    // No close callback is given because the reader is a stack object over a vector that the
    // caller owns.
    ov_callbacks callbacks{ReferenceRead, ReferenceSeek, nullptr, ReferenceTell};
    Bytes out;
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return out;
    if (from > 0) ov_pcm_seek(&file, from);
    char buffer[4096];
    for (int holes = 0;;) {
        int link;
        // Requests little-endian output with samples of `width` bytes, signed only when the width
        // is 2. This gives unsigned 8-bit samples, the same layout as 8-bit PCM WAV.
        const long n = ov_read(&file, buffer, sizeof buffer, 0, width, width == 2, &link);
        // OV_HOLE marks a gap in the data; reading goes on past it. Once the 1000th hole is
        // reached, the negative value falls through to the break, so badly damaged input cannot
        // loop forever.
        if (n == OV_HOLE && ++holes < 1000) continue;
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ov_clear(&file);
    return out;
}

// ov_pcm_total with link -1 gives the samples per channel of the whole stream; -1 means the image
// did not open.
std::int64_t VorbisTotalSamples(const Bytes& image) {
    MemoryReader reader{&image, 0};
    OggVorbis_File file;
    ov_callbacks callbacks{ReferenceRead, ReferenceSeek, nullptr, ReferenceTell};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return -1;
    const std::int64_t total = ov_pcm_total(&file, -1);
    ov_clear(&file);
    return total;
}

// Every byte op_read gives from sample `from` on, and the stream's total samples.
Bytes ReferenceOpus(const Bytes& image, std::int64_t from = 0, std::int64_t* totalSamples = nullptr) {
    Bytes out;
    int error = 0;
    OggOpusFile* file = op_open_memory(image.data(), image.size(), &error);
    if (file == nullptr) return out;
    if (totalSamples != nullptr) *totalSamples = op_pcm_total(file, -1);
    if (from > 0) op_pcm_seek(file, from);
    const int channels = op_head(file, -1)->channel_count;
    // Room for 5760 samples of two channels. op_read returns samples per channel, so its byte
    // count is n * channels * 2.
    opus_int16 buffer[5760 * 2];
    for (;;) {
        const int n = op_read(file, buffer, 5760 * 2, nullptr);
        if (n <= 0) break;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
        out.insert(out.end(), bytes, bytes + static_cast<std::size_t>(n) * channels * 2);
    }
    op_free(file);
    return out;
}

Pcm TestTone(int channels, int rate, double seconds = 0.6) { return Tone(523.25, seconds, rate, channels, 0.5); }

// ---- Ogg Vorbis ----

struct VorbisCase {
    int Channels;
    int Rate;
    int Width;
    int Option;
};

TEST(OggVorbis, DecodesAsVorbisfileDoes) {
    // The cases cover mono and stereo, several rates, widths of 1 and 2 bytes, and both option
    // values.
    const VorbisCase cases[] = {{2, 44100, 2, 0}, {1, 22050, 2, 0}, {2, 44100, 2, 1}, {1, 32000, 1, 0}, {2, 48000, 1, 1}};
    for (const VorbisCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch " << c.Rate << " Hz width " << c.Width << " option " << c.Option);
        const Bytes image = WriteOggVorbis(TestTone(c.Channels, c.Rate));
        ASSERT_FALSE(image.empty());
        const Bytes expected = ReferenceVorbis(image, c.Width);
        ASSERT_FALSE(expected.empty());

        OpenSound sound(image, 0, c.Width, c.Option);
        ASSERT_TRUE(sound.Ok());
        EXPECT_EQ(sound->Method, SoundConvertMethod_OggVorbis);
        const Win32::WAVEFORMATEX f = sound.Format();
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, c.Channels);
        EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.Rate));
        EXPECT_EQ(f.wBitsPerSample, c.Width * 8);
        EXPECT_EQ(f.nBlockAlign, c.Width * c.Channels);
        EXPECT_EQ(f.nAvgBytesPerSec, static_cast<std::uint32_t>(c.Rate * c.Width * c.Channels));
        EXPECT_EQ(sound->WorkBufferSize, 4096);
        // The total is samples * width * channels. A stereo 16-bit stream of 26460 samples, for
        // example, gives 105840 bytes.
        EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), VorbisTotalSamples(image) * c.Width * c.Channels);
        EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), static_cast<std::int64_t>(expected.size()));
        EXPECT_TRUE(sound.ReadRest(1500) == expected);
        EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
        // ConvertAll still returns the whole stream after ReadRest has read to the end. Whole
        // conversion therefore does not depend on the current read position.
        EXPECT_TRUE(sound.ConvertAll() == expected);
    }
}

TEST(OggVorbis, SeeksLikeVorbisfile) {
    const Bytes image = WriteOggVorbis(TestTone(2, 44100, 1.0));
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    // Seeks forward, back, forward and then to the start on one conversion. OutputPosition is in
    // bytes of 16-bit stereo, so sample 20000 is byte 80000.
    for (std::int64_t sample : {20000, 100, 40000, 0}) {
        ASSERT_EQ(SoundConvert_Seek(sound.Get(), sample), 0);
        EXPECT_EQ(sound->OutputPosition, sample * 4);
        EXPECT_TRUE(sound.ReadRest(4096) == ReferenceVorbis(image, 2, sample)) << sample;
    }
}

struct LoopCase {
    const char* Name;
    std::vector<std::string> Comments;
    // kMax cannot be written literally because the total is only known once the image has been
    // encoded.
    std::int64_t Start;  // kMax: the stream's total samples
    std::int64_t End;
    int Result;
};

TEST(OggVorbis, LoopTags) {
    // Per these cases: LOOPSTART alone loops to the stream's end, and LOOPLENGTH alone loops from
    // 0. A length of 0 means up to the end. A negative start fails alone but becomes 0 when a
    // length is given. Names are case-sensitive, the later of two tags wins, and an end that
    // overflows 64 bits gives no loop.
    const LoopCase cases[] = {
        {"start only", {"LOOPSTART=44100"}, 44100, kMax, 0},
        {"length only", {"LOOPLENGTH=88200"}, 0, 88200, 0},
        {"both", {"LOOPSTART=1000", "LOOPLENGTH=500"}, 1000, 1500, 0},
        {"length 0", {"LOOPSTART=1000", "LOOPLENGTH=0"}, 1000, kMax, 0},
        {"negative start", {"LOOPSTART=-5"}, -1, -1, -1},
        {"negative start with a length", {"LOOPSTART=-5", "LOOPLENGTH=10"}, 0, 10, 0},
        {"lower case", {"loopstart=100", "looplength=5"}, -1, -1, -1},
        {"repeated: the later counts", {"LOOPSTART=10", "LOOPLENGTH=3", "LOOPSTART=20"}, 20, 23, 0},
        {"no tags", {"TITLE=tune"}, -1, -1, -1},
        {"end past 64 bits", {"LOOPSTART=9223372036854775000", "LOOPLENGTH=1000"}, -1, -1, -1},
        {"digits then text", {"LOOPSTART= 12ab", "LOOPLENGTH=+7"}, 12, 19, 0},
        {"no digits", {"LOOPSTART=", "LOOPLENGTH=x"}, 0, kMax, 0},
        {"name without =", {"LOOPSTART100"}, -1, -1, -1},
    };
    for (const LoopCase& c : cases) {
        OggOptions options;
        options.Comments = c.Comments;
        const Bytes image = WriteOggVorbis(TestTone(1, 22050, 0.1), options);
        const std::int64_t total = VorbisTotalSamples(image);
        OpenSound sound(image);
        ASSERT_TRUE(sound.Ok()) << c.Name;
        std::int64_t start = 0, end = 0;
        // On -1, start and end are both expected to be set to -1 rather than left at 0.
        EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), &start, &end), c.Result) << c.Name;
        EXPECT_EQ(start, c.Start == kMax ? total : c.Start) << c.Name;
        EXPECT_EQ(end, c.End == kMax ? total : c.End) << c.Name;
    }
}

TEST(OggVorbis, TagValues) {
    struct Case {
        const char* Text;
        std::int64_t Value;
    };
    // Leading spaces and tabs are skipped and one sign is allowed. Parsing stops at the first
    // non-digit and saturates at the int64 limits, and no digits at all yields 0.
    const Case cases[] = {
        {"44100", 44100},  {"  \t12", 12}, {"-5", -5}, {"+8", 8}, {"", 0}, {"abc", 0}, {"-", 0}, {"7x9", 7},
        {"9223372036854775807", kMax}, {"9223372036854775808", kMax}, {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin}, {"1 2", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundConvertVorbis_ParseTagValue(c.Text, std::strlen(c.Text)), c.Value) << '"' << c.Text << '"';
    // The length bounds the parse: a value never runs past its comment.
    EXPECT_EQ(SoundConvertVorbis_ParseTagValue("123456", 3), 123);
}

TEST(OggVorbis, HoleIsSteppedOver) {
    Bytes image = WriteOggVorbis(Noise(6.0, 77));
    // Damage a page in the middle: its checksum fails, the pages around it no longer join.
    std::vector<std::size_t> pages;
    // Pages are found by their "OggS" marker; flipping one byte of the middle page breaks that
    // page only.
    for (std::size_t at = 0; at + 4 <= image.size(); ++at)
        if (std::memcmp(&image[at], "OggS", 4) == 0) pages.push_back(at);
    ASSERT_GT(pages.size(), 6u);
    image[pages[pages.size() / 2] + 40] ^= 0x5A;
    const Bytes expected = ReferenceVorbis(image, 2);
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    const Bytes out = sound.ReadRest(4096);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
    EXPECT_TRUE(out == expected);
    // More than three quarters of the total still decodes, so the converter continues after the
    // hole instead of stopping there.
    EXPECT_GT(out.size(), static_cast<std::size_t>(SoundConvert_GetTotalBytes(sound.Get()) * 3 / 4));
}

TEST(OggVorbis, CutFileEnds) {
    Bytes image = WriteOggVorbis(Noise(2.0, 5));
    // Halving the image ends the stream in the middle of a page.
    image.resize(image.size() / 2);
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    const Bytes out = sound.ReadRest(4096);
    EXPECT_EQ(SoundConvert_IsEnd(sound.Get()), 1);
    // The bounds assume 16-bit stereo at 44100 Hz: more than a quarter second, and at most the
    // full two seconds, 352800 bytes.
    EXPECT_GT(out.size(), 44100u);
    EXPECT_LE(out.size(), 2u * 44100 * 4);
    std::uint8_t byte;
    // Once the end is reached, a further read returns 0.
    EXPECT_EQ(SoundConvert_Read(sound.Get(), &byte, 1), 0);
}

// ---- Opus ----

TEST(OggOpus, DecodesAsOpusfileDoesAt48kHz) {
    struct Case {
        int Channels;
        int Rate;
    };
    const Case cases[] = {{2, 44100}, {1, 16000}, {2, 48000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch from " << c.Rate << " Hz");
        OggOptions options;
        options.Comments = {"LOOPSTART=100"};  // no loop area for Opus
        const Bytes image = WriteOpus(TestTone(c.Channels, c.Rate), options);
        ASSERT_FALSE(image.empty());
        std::int64_t samples = 0;
        const Bytes expected = ReferenceOpus(image, 0, &samples);
        ASSERT_GT(samples, 0);

        OpenSound sound(image);
        ASSERT_TRUE(sound.Ok());
        EXPECT_EQ(sound->Method, SoundConvertMethod_OggOpus);
        const Win32::WAVEFORMATEX f = sound.Format();
        // Output is always 48 kHz whatever rate was encoded, so nAvgBytesPerSec is 48000 * 2 bytes
        // per channel.
        EXPECT_EQ(f.nSamplesPerSec, 48000u);
        EXPECT_EQ(f.nChannels, c.Channels);
        EXPECT_EQ(f.wBitsPerSample, 16);
        EXPECT_EQ(f.nBlockAlign, 2 * c.Channels);
        EXPECT_EQ(f.nAvgBytesPerSec, 96000u * c.Channels);
        EXPECT_EQ(SoundConvert_GetTotalBytes(sound.Get()), 2 * c.Channels * samples);
        EXPECT_EQ(SoundConvert_GetLoopArea(sound.Get(), nullptr, nullptr), -1);
        EXPECT_TRUE(sound.ReadRest(1234) == expected);
        EXPECT_EQ(static_cast<std::int64_t>(expected.size()), 2 * c.Channels * samples);
        // Back from the end to the start: opusfile's samples after a seek depend on where it came from, the
        // length does not.
        EXPECT_EQ(sound.ConvertAll().size(), expected.size());
        // A fresh conversion that reads from the start matches the reference byte for byte.
        OpenSound fresh(image);
        EXPECT_TRUE(fresh.ConvertAll() == expected);
    }
}

TEST(OggOpus, SeeksLikeOpusfile) {
    const Bytes image = WriteOpus(TestTone(2, 48000, 1.0));
    for (std::int64_t sample : {24000, 480, 0}) {
        // A new conversion for each seek starts from the same place as the reference, which also
        // opens fresh.
        OpenSound sound(image);
        ASSERT_TRUE(sound.Ok());
        ASSERT_EQ(SoundConvert_Seek(sound.Get(), sample), 0);
        EXPECT_EQ(sound->OutputPosition, sample * 4);
        EXPECT_TRUE(sound.ReadRest(4096) == ReferenceOpus(image, sample)) << sample;
    }
}

TEST(OggOpus, ManyChannelsStillDecode) {
    Pcm pcm = TestTone(1, 48000, 0.3);
    Pcm wide;
    // Each mono sample is repeated in eight channels, so a frame is 8 * 2 = 16 bytes.
    wide.Channels = 8;
    wide.Rate = 48000;
    for (float s : pcm.Samples)
        for (int ch = 0; ch < 8; ++ch) wide.Samples.push_back(s);
    const Bytes image = WriteOpus(wide);
    ASSERT_FALSE(image.empty());
    OpenSound sound(image);
    ASSERT_TRUE(sound.Ok());
    EXPECT_EQ(sound.Format().nBlockAlign, 16);
    EXPECT_TRUE(sound.ReadRest(4096) == ReferenceOpus(image));
}

// ---- files written by sound_write, read through the file stream ----

Bytes RunSoundWrite(const std::string& arguments, const std::string& path) {
    const std::string command = std::string(SOUND_WRITE_PATH) + " " + arguments;
    // A nonzero exit status gives an empty result. The output file is then read relative to the
    // working directory.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(SoundWrite, ToneFilesOpenWithTheirLoops) {
    struct Case {
        const char* Format;
        const char* File;
        int Method;
        std::uint32_t Rate;
        int LoopResult;
    };
    const Case cases[] = {
        {"wav16", "tone.wav", SoundConvertMethod_Wave, 44100, 0},
        {"wavfloat", "tonef.wav", SoundConvertMethod_Wave, 44100, 0},
        {"ogg", "tone.ogg", SoundConvertMethod_OggVorbis, 44100, 0},
        {"opus", "tone.opus", SoundConvertMethod_OggOpus, 48000, -1},
    };
    for (const Case& c : cases) {
        // The expected loop of 1000 to 3000 shows that the last two numbers are read as the loop
        // start and loop length.
        const std::string arguments = std::string("tone ") + c.Format + " " + c.File + " 440 0.5 1000 2000";
        ASSERT_FALSE(RunSoundWrite(arguments, c.File).empty()) << c.Format;
        std::u16string path;
        // Widening each char to char16_t is enough for the plain ASCII file names used here.
        for (const char* p = c.File; *p; ++p) path += static_cast<char16_t>(*p);
        const StreamValue file = File_StreamOpen(path.c_str(), 0, 1, 0);
        ASSERT_NE(file, 0u) << c.File;
        StreamData data{*File_GetStreamDataFunctions(), file};
        SoundConvert convert{};
        // Opened with no skipped formats, 2-byte samples and option 0, the same settings as
        // OpenSound's defaults.
        ASSERT_EQ(SoundConvert_Open(&convert, &data, 0, 2, 0), 0) << c.Format;
        EXPECT_EQ(convert.Method, c.Method);
        EXPECT_EQ(convert.OutFormat.nSamplesPerSec, c.Rate);
        std::int64_t start = 0, end = 0;
        EXPECT_EQ(SoundConvert_GetLoopArea(&convert, &start, &end), c.LoopResult) << c.Format;
        if (c.LoopResult == 0) {
            EXPECT_EQ(start, 1000);
            EXPECT_EQ(end, 3000);
        }
        void* block = nullptr;
        std::int64_t count = 0;
        ASSERT_EQ(SoundConvert_ConvertAll(&convert, nullptr, &block, &count), 0);
        // Half a second, give or take the encoders' edges.
        EXPECT_NEAR(static_cast<double>(count) / convert.OutFormat.nAvgBytesPerSec, 0.5, 0.05) << c.Format;
        DXFREE(block);
        SoundConvert_Close(&convert);
        File_StreamClose(file);
    }
    // An unknown format name must make sound_write exit with a nonzero status; its error output is
    // discarded.
    EXPECT_NE(std::system((std::string(SOUND_WRITE_PATH) + " tone mp9 x.wav 440 1 2>/dev/null").c_str()), 0);
}

#ifdef DEMO_SOUND_DATA
// The demo game's sounds, as the build wrote them: Ogg Vorbis, the music and the wind with their loops.
TEST(SoundWrite, DemoSoundsDecode) {
    // The music's expected loops come from the same tune definitions, as start and start + length.
    const SoundTools::Tune title = LoopingTune(0), field = LoopingTune(1), forest = LoopingTune(2);
    struct Case {
        const char* File;
        std::int64_t LoopStart;  // -1: none
        std::int64_t LoopEnd;
    };
    const Case cases[] = {
        {"BGM/title.ogg", title.LoopStart, title.LoopStart + title.LoopLength},
        {"BGM/field.ogg", field.LoopStart, field.LoopStart + field.LoopLength},
        {"BGM/forest.ogg", forest.LoopStart, forest.LoopStart + forest.LoopLength},
        {"BGS/wind.ogg", 0, 352800},
        {"SE/cursor.ogg", -1, -1},
        {"SE/confirm.ogg", -1, -1},
        {"SE/cancel.ogg", -1, -1},
    };
    for (const Case& c : cases) {
        std::ifstream file(std::string(DEMO_SOUND_DATA) + "/" + c.File, std::ios::binary);
        Bytes image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(image.empty()) << c.File;
        OpenSound sound(image);
        ASSERT_TRUE(sound.Ok()) << c.File;
        EXPECT_EQ(sound->Method, SoundConvertMethod_OggVorbis) << c.File;
        EXPECT_GT(SoundConvert_GetTotalBytes(sound.Get()), 0) << c.File;
        std::int64_t start = 0, end = 0;
        // The result is not checked; a sound with no loop is expected to report -1 for both start
        // and end.
        SoundConvert_GetLoopArea(sound.Get(), &start, &end);
        EXPECT_EQ(start, c.LoopStart) << c.File;
        EXPECT_EQ(end, c.LoopEnd) << c.File;
    }
}
#endif

}  // namespace
