// Soft sounds: the record's formats and sizes, queries, copies, integer/float conversions, players with
// their refill and suspension, loading, and the load-time pitch and speed change heard in the mix.
#include "tests/library/softsound/SoftSoundTestSupport.h"
#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

using namespace softsoundtest;
using soundhandletest::Bytes;
using soundhandletest::LogHas;

namespace {

// Adds nothing to SoundHandleTest, so each test here runs on that fixture's set-up and tear-down
// of the sound layer.
class SoftSoundTest : public SoundHandleTest {};

// Writes the bytes to a file of that name in the test's temporary folder: its path, empty when it fails.
std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    // gtest's TempDir ends with a path separator, so the name is appended with nothing in between.
    const std::string path = ::testing::TempDir() + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return "";
    // A short write is not returned at once: the file is still closed first, and the result is
    // then empty.
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // A failing fclose also gives an empty path, so a caller gets a path only when every byte was
    // written and the file closed.
    return std::fclose(out) == 0 && whole ? path : "";
}

TEST_F(SoftSoundTest, AddSoftSoundDataFormats) {
    struct Case {
        const char* name;
        int channels, bits, rate, isFloat;
        std::int64_t count;
        // The rows for refused input carry zeros in tag, storedBits and blockAlign, because those
        // fields are only checked when result is 0.
        int result, tag, storedBits, blockAlign;
    } cases[] = {
        {"float from 16 bits", 2, 16, 44100, 1, 10, 0, 3, 32, 8},
        {"float mono", 1, 8, 22050, 1, 3, 0, 3, 32, 4},
        {"8-bit stereo", 2, 8, 8000, 0, 5, 0, 1, 8, 2},
        {"16-bit mono", 1, 16, 44100, 0, 0, 0, 1, 16, 2},
        {"no channels", 0, 16, 44100, 0, 5, -1, 0, 0, 0},
        {"bits below a byte", 1, 4, 44100, 0, 5, -1, 0, 0, 0},
        {"negative count", 1, 16, 44100, 0, -1, -1, 0, 0, 0},
        // The low 32 bits of this count are 1: the size is computed whole and refused.
        {"count beyond the memory", 1, 32, 44100, 1, (std::int64_t{1} << 62) + 1, -1, 0, 0, 0},
    };
    // Each row gets a fresh handle, which is deleted at the end of the row whatever the outcome.
    for (const Case& c : cases) {
        const int h = Handle_Add(HandleType_SoftSound, 0, -1);
        ASSERT_GE(h, 0);
        // With isFloat set, the stored width is 32 whatever bits were asked for. In "float from 16
        // bits", two channels of 4 bytes give a block of 8. Integer rows keep their width, so
        // "8-bit stereo" has a block of 2.
        EXPECT_EQ(AddSoftSoundData(h, 0, c.channels, c.bits, c.rate, c.isFloat, c.count), c.result) << c.name;
        if (c.result == 0) {
            const SoftSoundRecord* r = Soft(h);
            EXPECT_EQ(r->format.wFormatTag, c.tag) << c.name;
            EXPECT_EQ(r->format.wBitsPerSample, c.storedBits) << c.name;
            EXPECT_EQ(r->format.nBlockAlign, c.blockAlign) << c.name;
            // The byte rate is rate times block, for example 44100 x 8 = 352800 for the first row.
            EXPECT_EQ(r->format.nAvgBytesPerSec, static_cast<std::uint32_t>(c.rate * c.blockAlign)) << c.name;
            EXPECT_EQ(r->sampleCount, c.count) << c.name;
            EXPECT_NE(r->samples, nullptr) << c.name;
            // Every byte of the count is ours to write.
            if (c.count > 0) std::memset(r->samples, 0x55, static_cast<std::size_t>(c.count * c.blockAlign));
            int ch = 0, bits = 0, rate = 0, isFloat = 0;
            // The format query reports the stored width, so the float sound made from 16 bits
            // answers 32.
            EXPECT_EQ(GetSoftSoundFormat(h, &ch, &bits, &rate, &isFloat), 0);
            EXPECT_EQ(ch, c.channels);
            EXPECT_EQ(bits, c.storedBits);
            EXPECT_EQ(rate, c.rate);
            EXPECT_EQ(isFloat, c.isFloat);
            EXPECT_EQ(GetSoftSoundSampleCount(h), c.count);
        }
        // Handles whose data was refused are deleted too, so no row leaves a handle behind for the
        // next.
        Handle_Delete(h, 0, 0);
    }
    // The count row and the other refused rows must have left AddSoftSoundData's allocation
    // message in the log.
    EXPECT_TRUE(LogHas(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData"));
}

TEST_F(SoftSoundTest, TemplatesAndDeletes) {
    // A first argument of 0 makes a plain soft sound and 1 makes a player, as the player tests
    // below show. The argument after isFloat is the template handle, and -1 means none.
    const int a = MakeSoftSound(0, 2, 8, 11025, 100, 0, -1, 0);
    ASSERT_GE(a, 0);
    // The template's format wins over the arguments.
    const int b = MakeSoftSound(0, 1, 16, 44100, 7, 1, a, 0);
    ASSERT_GE(b, 0);
    int ch = 0, bits = 0, rate = 0, isFloat = 1;
    EXPECT_EQ(GetSoftSoundFormat(b, &ch, &bits, &rate, &isFloat), 0);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(rate, 11025);
    EXPECT_EQ(isFloat, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(b), 7);
    // 12345 is not a live handle, so the make fails with -1.
    EXPECT_EQ(MakeSoftSound(0, 1, 16, 44100, 7, 0, 12345, 0), -1);  // no such template
    EXPECT_EQ(Handle_Delete(a, 0, 0), 0);
    // A deleted handle answers -1 to the count query, the same as any unknown handle.
    EXPECT_EQ(GetSoftSoundSampleCount(a), -1);
    EXPECT_EQ(MakeSoftSound(0, 1, 16, 44100, 7, 0, a, 0), -1);  // a deleted template
}

TEST_F(SoftSoundTest, PlayersAnswerNoFormatOrCount) {
    const int player = MakeSoftSound(1, 2, 16, 44100, 0, 0, -1, 0);
    ASSERT_GE(player, 0);
    int ch = 0;
    // Only ch is passed, with the other outputs null, and a player still answers -1.
    EXPECT_EQ(GetSoftSoundFormat(player, &ch, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(GetSoftSoundSampleCount(player), -1);
    const SoftSoundRecord* r = Soft(player);
    // 176400 bytes are one second of 16-bit stereo at 44100: 44100 frames x 4 bytes.
    EXPECT_EQ(r->playerBufferBytes, 176400);
    EXPECT_EQ(r->playerLeadBytes, 35144);      // 4 x ceil(trunc(176400 x 51 / 256) / 4)
    EXPECT_EQ(r->playerMinAheadBytes, 5512);   // 4 x ceil(trunc(176400 x 8 / 256) / 4)
    // -1 means no silence mark has been set yet, and the player tests watch for this value.
    EXPECT_EQ(r->playerEndOffset, -1);
    // A new player is linked right after the list head.
    EXPECT_EQ(SoftSoundPlayerList.head.Next, &Soft(player)->playerListNode);
    // A player is no template and takes part in no copy.
    EXPECT_EQ(MakeSoftSound(0, 1, 16, 44100, 1, 0, player, 0), -1);
    const int plain = MakeSoftSound(0, 2, 16, 44100, 0, 0, -1, 0);
    EXPECT_EQ(CopySoftSoundData(plain, player), -1);
    EXPECT_EQ(Handle_Delete(player, 0, 0), 0);
    // Deleting the player unlinks it, so the head points straight at the tail again: the list is
    // empty.
    EXPECT_EQ(SoftSoundPlayerList.head.Next, &SoftSoundPlayerList.tail);
}

TEST_F(SoftSoundTest, CopiesNeedTheSameShapeButNotTheSameRate) {
    const int a = MakeSoftSound(0, 2, 16, 44100, 4, 0, -1, 0);
    const int b = MakeSoftSound(0, 2, 16, 22050, 4, 0, -1, 0);
    const int shorter = MakeSoftSound(0, 2, 16, 44100, 3, 0, -1, 0);
    const int mono = MakeSoftSound(0, 1, 16, 44100, 4, 0, -1, 0);
    const int eight = MakeSoftSound(0, 2, 8, 44100, 4, 0, -1, 0);
    const int floats = MakeSoftSound(0, 1, 16, 44100, 4, 1, -1, 0);  // 32-bit float, 4 bytes a frame
    // 16 bytes are the whole of a: 4 frames x 2 channels x 2 bytes, filled with 1 to 16.
    for (int i = 0; i < 16; ++i) static_cast<std::uint8_t*>(Soft(a)->samples)[i] = static_cast<std::uint8_t>(i + 1);
    // b differs only in rate, and the copy still succeeds byte for byte.
    EXPECT_EQ(CopySoftSoundData(a, b), 0);
    EXPECT_EQ(std::memcmp(Soft(a)->samples, Soft(b)->samples, 16), 0);
    // The counts must match: shorter holds 3 frames against a's 4.
    EXPECT_EQ(CopySoftSoundData(a, shorter), -1);
    EXPECT_EQ(CopySoftSoundData(a, mono), -1);
    EXPECT_EQ(CopySoftSoundData(a, eight), -1);
    EXPECT_EQ(CopySoftSoundData(mono, floats), -1);  // same bytes per frame, another tag and width
    // An invalid destination handle is refused.
    EXPECT_EQ(CopySoftSoundData(a, -1), -1);
}

TEST_F(SoftSoundTest, IntegerToFloatAndBack) {
    const int u8 = MakeSoftSound(0, 1, 8, 44100, 3, 0, -1, 0);
    const int s16 = MakeSoftSound(0, 1, 16, 44100, 3, 0, -1, 0);
    const int f = MakeSoftSound(0, 1, 32, 44100, 3, 1, -1, 0);
    const std::uint8_t bytes[3] = {0, 127, 255};
    std::memcpy(Soft(u8)->samples, bytes, 3);
    ASSERT_EQ(ConvertSoftSoundToFloat(u8, f), 0);
    // 8-bit samples are centred on 127 and scaled by 1/128. So 0 gives -127/128 = -0.9921875, 127
    // gives 0 and 255 gives 128/128 = 1.
    EXPECT_EQ(Samples(f), (std::vector<float>{-0.9921875f, 0.0f, 1.0f}));
    const std::int16_t words[3] = {-32768, 0, 16384};
    std::memcpy(Soft(s16)->samples, words, sizeof words);
    ASSERT_EQ(ConvertSoftSoundToFloat(s16, f), 0);
    // 16-bit samples are divided by 32768, so -32768 gives -1 and 16384 gives 0.5.
    EXPECT_EQ(Samples(f), (std::vector<float>{-1.0f, 0.0f, 0.5f}));

    struct Case {
        float value;
        int eightBit, sixteenBit;
    } cases[] = {{1.5f, 255, 32767}, {-1.0f, 0, -32768}, {0.0f, 127, 0}, {-1.5f, 0, -32768},
                 {0.5f, 191, 16384}, {std::nanf(""), 127, 0}};
    for (const Case& c : cases) {
        // All three samples are set, and only the middle one is checked, so the test does not
        // depend on either end.
        const float v[3] = {c.value, c.value, c.value};
        std::memcpy(Soft(f)->samples, v, sizeof v);
        ASSERT_EQ(ConvertSoftSoundToInt(f, u8), 0);
        ASSERT_EQ(ConvertSoftSoundToInt(f, s16), 0);
        EXPECT_EQ(static_cast<std::uint8_t*>(Soft(u8)->samples)[1], c.eightBit) << c.value;
        EXPECT_EQ(static_cast<std::int16_t*>(Soft(s16)->samples)[1], c.sixteenBit) << c.value;
    }
    // Wrong directions and shapes are refused.
    EXPECT_EQ(ConvertSoftSoundToFloat(f, f), -1);
    EXPECT_EQ(ConvertSoftSoundToInt(u8, s16), -1);
    const int longer = MakeSoftSound(0, 1, 32, 44100, 4, 1, -1, 0);
    const int stereo = MakeSoftSound(0, 2, 32, 44100, 3, 1, -1, 0);
    // The destination must match the source in frame count and in channels: 4 frames and 2
    // channels both fail here.
    EXPECT_EQ(ConvertSoftSoundToFloat(u8, longer), -1);
    EXPECT_EQ(ConvertSoftSoundToFloat(u8, stereo), -1);
}

TEST_F(SoftSoundTest, StereoConvertsBothChannels) {
    const int s16 = MakeSoftSound(0, 2, 16, 44100, 2, 0, -1, 0);
    const int f = MakeSoftSound(0, 2, 32, 44100, 2, 1, -1, 0);
    const std::int16_t words[4] = {100, -200, 300, -32768};
    std::memcpy(Soft(s16)->samples, words, sizeof words);
    ASSERT_EQ(ConvertSoftSoundToFloat(s16, f), 0);
    // Each interleaved sample is scaled on its own, so the right channel's -32768 becomes exactly
    // -1.
    EXPECT_EQ(Samples(f), (std::vector<float>{100 / 32768.0f, -200 / 32768.0f, 300 / 32768.0f, -1.0f}));
}

// ---- loading ----

TEST_F(SoftSoundTest, LoadsDecodeWholeFiles) {
    // The counting wave is 16-bit stereo whose left sample equals its frame index, so frame 123
    // reads 123 at word 2 x 123.
    const Bytes wave = soundhandletest::CountingWave(300);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // A null name with a memory image loads from memory, and the last argument 0 loads at once;
    // the queued test passes 1.
    const int h = LoadSoftSound(&params, nullptr, wave.data(), static_cast<std::int64_t>(wave.size()), 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 300);
    EXPECT_EQ(static_cast<std::uint16_t*>(Soft(h)->samples)[2 * 123], 123);
    const std::string path = WriteTempFile("softsound_load.wav", wave);
    ASSERT_FALSE(path.empty());
    // The path is widened byte by byte, which keeps it intact only while it is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    const int fromFile = LoadSoftSound(&params, wide.c_str(), nullptr, 0, 0);
    ASSERT_GE(fromFile, 0);
    // 1200 bytes are all 300 frames x 4 bytes, so the file load and the memory load must decode
    // identically.
    EXPECT_EQ(std::memcmp(Soft(fromFile)->samples, Soft(h)->samples, 1200), 0);
    std::remove(path.c_str());

    const Bytes junk(64, 3);
    EXPECT_EQ(LoadSoftSound(&params, nullptr, junk.data(), 64, 0), -1);
    EXPECT_TRUE(LogHas(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました"));
    EXPECT_EQ(LoadSoftSound(&params, u"/no/such/file.wav", nullptr, 0, 0), -1);
    // The two successful loads, h and fromFile, are the only soft sounds left.
    EXPECT_EQ(HandleManageArray[HandleType_SoftSound].Count, 2);  // the failed loads left nothing behind
}

// ---- players ----

class SoftSoundPlayerTest : public SoundHandleTest {
protected:
    // Queues frames whose left sample is base + i (as the fixture's counting sounds).
    void Queue(int player, int frames, int base) {
        SoftSoundRecord* r = Soft(player);
        // Room for all the frames is reserved up front, in whole frames of 4 bytes.
        ASSERT_EQ(RingBuffer_Reserve(&r->playerRing, frames * 4), 0);
        for (int i = 0; i < frames; ++i) {
            const std::int16_t frame[2] = {static_cast<std::int16_t>(base + i), 0};
            RingBuffer_NormalizeOffsets(&r->playerRing);
            const int room = r->playerRing.Capacity - r->playerRing.WriteOffset;
            ASSERT_GE(room, 4);  // frames stay whole: the capacity was reserved in whole frames
            std::memcpy(r->playerRing.Data + r->playerRing.WriteOffset, frame, 4);
            // Bytes are written straight into the ring, so WriteOffset and Stored have to be
            // advanced by hand, 4 bytes a frame.
            r->playerRing.WriteOffset += 4;
            r->playerRing.Stored += 4;
        }
        // The player tracks queued frames separately, and this tally is what falls to 0 once they
        // have been played.
        r->playerQueuedFrames += frames;
    }
    int Start() {
        const int player = MakeSoftSound(1, 2, 16, 44100, 0, 0, -1, 0);
        SoftSoundRecord* r = Soft(player);
        // playerStarted is set by hand, because ProcessSoftSoundPlayers leaves unstarted players
        // alone, as PlayersNotStartedAreLeftAlone checks.
        r->playerStarted = 1;
        EXPECT_EQ(PlaySoundBuffer(&r->playerBuffer, 1), 0);
        return player;
    }
    // Mixes frames in steps with a player pass after each; answers the left samples. Notes whether a pass
    // left the watched player without a silence mark.
    std::vector<int> Play(int frames, int step = 441) {
        std::vector<int> left;
        while (frames > 0) {
            const int n = frames < step ? frames : step;
            std::vector<std::int16_t> out(static_cast<std::size_t>(n) * 2);
            // The left and right outputs start one sample apart with a stride of 4 bytes, so each
            // frame fills one interleaved pair.
            MixSoundBuffers(out.data(), out.data() + 1, 4, static_cast<std::uint32_t>(n));
            for (int i = 0; i < n; ++i) left.push_back(out[2 * static_cast<std::size_t>(i)]);
            ProcessSoftSoundPlayers();
            // sawNoMark_ latches: once any pass leaves the watched player unmarked, it stays true.
            if (watched_ >= 0 && Soft(watched_)->playerEndOffset == -1) sawNoMark_ = true;
            frames -= n;
        }
        return left;
    }
    int watched_ = -1;
    bool sawNoMark_ = false;
};

TEST_F(SoftSoundPlayerTest, QueuedFramesPlayInOrderThenSilenceIsMarked) {
    const int player = Start();
    ASSERT_GE(player, 0);
    // 20000 frames are 80000 bytes, well over one 176400-byte buffer's look-ahead, so refills
    // happen over many passes.
    Queue(player, 20000, 1);
    ProcessSoftSoundPlayers();  // the first pass writes the look-ahead
    SoftSoundRecord* r = Soft(player);
    EXPECT_EQ(r->playerWriteOffset, 2 * r->playerLeadBytes);  // twice the look-ahead in front of the play
    const std::vector<int> heard = Play(20000);
    // The queue began at base 1, so heard frame i must be i + 1.
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(heard[static_cast<std::size_t>(i)], i + 1) << i;
    EXPECT_EQ(r->playerQueuedFrames, 0);
    // Dry: silence follows and its start is marked where the data ended.
    Play(8820);
    // The mark sits at 80000 bytes: 20000 frames x 4, where the queued data ended.
    EXPECT_EQ(r->playerEndOffset, 20000 * 4);
    EXPECT_EQ(r->playerEndReached, 1);
    // New data after the mark was heard clears it and plays.
    Queue(player, 5000, 100);
    watched_ = player;
    // 26460 frames are 600 ms. The new data plays somewhere in that span, after silence of unknown
    // length.
    std::vector<int> again = Play(26460);
    EXPECT_TRUE(sawNoMark_);
    EXPECT_NE(r->playerEndOffset, -1);  // dry again: a new mark
    // The search looks for the first 100, since the stretch of silence before it is not fixed.
    int found = -1;
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i] == 100) {
            found = static_cast<int>(i);
            break;
        }
    ASSERT_GE(found, 0);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(again[static_cast<std::size_t>(found + i)], 100 + i) << i;
    ASSERT_EQ(Handle_Delete(player, 0, 0), 0);
    EXPECT_EQ(SoftSoundPlayerList.head.Next, &SoftSoundPlayerList.tail);
}

TEST_F(SoftSoundPlayerTest, PlayersNotStartedAreLeftAlone) {
    const int player = MakeSoftSound(1, 2, 16, 44100, 0, 0, -1, 0);
    Queue(player, 1000, 1);
    ProcessSoftSoundPlayers();
    // No pass ran for this player, so nothing was written and all 1000 frames are still queued.
    EXPECT_EQ(Soft(player)->playerWriteOffset, 0);
    EXPECT_EQ(Soft(player)->playerQueuedFrames, 1000);
}

TEST_F(SoftSoundPlayerTest, FocusSuspendsAndResumesPlayers) {
    const int playing = Start();
    const int idle = MakeSoftSound(1, 2, 16, 44100, 0, 0, -1, 0);  // never started
    SoftSoundRecord* p = Soft(playing);
    SoftSoundRecord* q = Soft(idle);
    // Suspending stops playing buffers and saves the playing state of every player, started or
    // not.
    EXPECT_EQ(SuspendSoftSoundPlayers(1), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&p->playerBuffer), 0);
    EXPECT_EQ(p->playerSuspendSaved, 1);
    EXPECT_EQ(p->playerSuspendWasPlaying, 1);
    EXPECT_EQ(q->playerSuspendSaved, 1);
    EXPECT_EQ(q->playerSuspendWasPlaying, 0);
    EXPECT_EQ(SuspendSoftSoundPlayers(1), 0);  // a second suspension keeps the saved state
    EXPECT_EQ(p->playerSuspendWasPlaying, 1);
    // A player that is not started only drops its saved state on resume.
    q->playerSuspendWasPlaying = 1;
    EXPECT_EQ(SuspendSoftSoundPlayers(0), 0);
    EXPECT_EQ(IsSoundBufferPlaying(&p->playerBuffer), 1);
    EXPECT_EQ(IsSoundBufferPlaying(&q->playerBuffer), 0);
    EXPECT_EQ(p->playerSuspendSaved, 0);
    EXPECT_EQ(q->playerSuspendSaved, 0);
}

// ---- the load-time pitch and speed change ----

std::vector<float> LoadedLeft(int handle) {
    // The loaded data is read as 16-bit samples, and only the left sample of each frame is kept,
    // scaled by 1/32768.
    const SoundHandleRecord* r = soundhandletest::Record(handle);
    std::vector<float> out;
    const auto* p = static_cast<const std::int16_t*>(r->waveData);
    for (int i = 0; i < r->waveDataBytes / r->format.nBlockAlign; ++i)
        out.push_back(p[i * r->format.nChannels] / 32768.0f);
    return out;
}

int LoadWithParams(const Bytes& image, float pitch, float stretch) {
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // Each change is switched on only when its rate differs from 1. The argument before the last
    // is 0 here and 1 in the queued test, where the load is queued.
    params.pitchOn = pitch != 1.0f;
    params.pitchRate = pitch;
    params.timeStretchOn = stretch != 1.0f;
    params.timeStretchRate = stretch;
    return LoadSoundFromMemImageWithParams(&params, 1, -1, image.data(), static_cast<std::int64_t>(image.size()), 1,
                                           -1, 0, nullptr);
}

Bytes ToneWave(double hz, double seconds) {
    // A mono tone at 44100 Hz with amplitude 0.5.
    return SoundTools::WriteWave(SoundTools::Tone(hz, seconds, 44100, 1, 0.5, false));
}

TEST_F(SoftSoundTest, PitchFiveRunsTwoDoublingsAndAFinalPass) {
    const int h = LoadWithParams(ToneWave(200, 0.5), 5.0f, 1.0f);
    ASSERT_GE(h, 0);
    const std::vector<float> left = LoadedLeft(h);
    // 22050 frames are the tone's 0.5 s at 44100 Hz.
    EXPECT_EQ(left.size(), 22050u);  // the length stays
    // 5 = 2 x 2 x 1.25: the tone comes out at 1000 Hz.
    EXPECT_NEAR(MeasureHz(left, 2000, 20000), 1000.0, 15.0);
    EXPECT_EQ(HandleManageArray[HandleType_SoftSound].Count, 0);  // every work soft sound is gone
}

TEST_F(SoftSoundTest, PitchAndStretchTable) {
    struct Case {
        float pitch, stretch;
        std::size_t frames;
        double hz;
    } cases[] = {
        {1.5f, 1.0f, 22050, 330.0},  // a fifth up
        {0.5f, 1.0f, 22050, 110.0},
        {1.0f, 0.5f, 11025, 220.0},  // half the length at the same pitch
        {1.0f, 2.0f, 44100, 220.0},
        {2.0f, 0.5f, 11025, 440.0},
    };
    for (const Case& c : cases) {
        const int h = LoadWithParams(ToneWave(220, 0.5), c.pitch, c.stretch);
        ASSERT_GE(h, 0) << c.pitch << " " << c.stretch;
        const std::vector<float> left = LoadedLeft(h);
        EXPECT_EQ(left.size(), c.frames) << c.pitch << " " << c.stretch;
        // 1000 frames are skipped at each end, and the frequency must fall within 1.5%.
        EXPECT_NEAR(MeasureHz(left, 1000, left.size() - 1000), c.hz, c.hz * 0.015) << c.pitch << " " << c.stretch;
        Handle_Delete(h, 0, 0);
    }
}

TEST_F(SoftSoundTest, BrokenRatesFailWithTheirCodes) {
    struct Case {
        float pitch, stretch;
        const char16_t* log;
    } cases[] = {
        {std::numeric_limits<float>::infinity(), 1.0f, u"LoadSoundMemByMemImageBase Error 3"},  // no endless halving
        {std::nanf(""), 1.0f, u"LoadSoundMemByMemImageBase Error 3"},
        {-1.0f, 1.0f, u"LoadSoundMemByMemImageBase Error 3"},
        {1.0f, -2.0f, u"LoadSoundMemByMemImageBase Error 4"},
        {1.0f, std::numeric_limits<float>::infinity(), u"LoadSoundMemByMemImageBase Error 4"},
    };
    const Bytes wave = ToneWave(220, 0.1);
    for (const Case& c : cases) {
        EXPECT_EQ(LoadWithParams(wave, c.pitch, c.stretch), -1) << c.pitch << " " << c.stretch;
        EXPECT_TRUE(LogHas(c.log)) << c.pitch << " " << c.stretch;
    }
    const Bytes junk(80, 1);
    // Junk that cannot be decoded fails before the rates matter, with Error 1.
    EXPECT_EQ(LoadWithParams(junk, 1.5f, 1.0f), -1);
    EXPECT_TRUE(LogHas(u"LoadSoundMemByMemImageBase Error 1"));
    // The failed loads leave neither work soft sounds nor sound handles behind.
    EXPECT_EQ(HandleManageArray[HandleType_SoftSound].Count, 0);
    EXPECT_EQ(HandleManageArray[HandleType_Sound].Count, 0);
}

TEST_F(SoftSoundTest, FilesTakeThePitchPath) {
    const Bytes wave = ToneWave(220, 0.5);
    const std::string path = WriteTempFile("softsound_pitch.wav", wave);
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.timeStretchOn = 1;
    params.timeStretchRate = 0.5f;
    const int h = LoadSoundFileWithParams(&params, wide.c_str(), 1, -1, 0, nullptr);
    ASSERT_GE(h, 0);
    // A stretch of 0.5 halves the 22050 frames to 11025 on the file path as well.
    EXPECT_EQ(LoadedLeft(h).size(), 11025u);
    params.timeStretchRate = -1.0f;
    EXPECT_EQ(LoadSoundFileWithParams(&params, wide.c_str(), 1, -1, 0, nullptr), -1);
    EXPECT_TRUE(LogHas(u"Sound File Setup Error 4 : "));
    std::remove(path.c_str());
    // A missing file fails with Error 2, and the path is named in the log.
    EXPECT_EQ(LoadSoundFileWithParams(&params, u"/no/such/sound.wav", 1, -1, 0, nullptr), -1);
    EXPECT_TRUE(LogHas(u"Sound File Load Error 2 : /no/such/sound.wav"));
}

// A loop area given with a time stretch names positions of the source: the stretched sound loops at the same
// places of the music, so at twice the positions when stretched x2. Samples and times, memory and file loads;
// a pitch change keeps the length and the positions.
TEST_F(SoftSoundTest, ALoopAreaFollowsTheTimeStretch) {
    const Bytes wave = ToneWave(220, 0.5);
    const std::string path = WriteTempFile("softsound_loop.wav", wave);
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    struct Case {
        const char* what;
        float pitch, stretch;
        bool byTime, fromFile;
        std::int64_t start, end;  // expected loop points in samples
    } cases[] = {
        {"samples x2", 1.0f, 2.0f, false, false, 2000, 10000},
        {"samples x0.5", 1.0f, 0.5f, false, false, 500, 2500},
        {"times x2", 1.0f, 2.0f, true, false, 8820, 17640},
        {"samples x2 from a file", 1.0f, 2.0f, false, true, 2000, 10000},
        {"pitch alone keeps them", 1.5f, 1.0f, false, false, 1000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        params.pitchOn = c.pitch != 1.0f;
        params.pitchRate = c.pitch;
        params.timeStretchOn = c.stretch != 1.0f;
        params.timeStretchRate = c.stretch;
        if (c.byTime) {
            params.loopAreaStartTime = 100;  // 4410 samples
            params.loopAreaEndTime = 200;
        } else {
            params.loopAreaStartSample = 1000;
            params.loopAreaEndSample = 5000;
        }
        const int h = c.fromFile ? LoadSoundFileWithParams(&params, wide.c_str(), 1, -1, 0, nullptr)
                                 : LoadSoundFromMemImageWithParams(&params, 1, -1, wave.data(),
                                                                   static_cast<std::int64_t>(wave.size()), 1, -1, 0,
                                                                   nullptr);
        ASSERT_GE(h, 0);
        const SoundHandleRecord* r = soundhandletest::Record(h);
        ASSERT_NE(r, nullptr);
        // The loop points are read from the handle's first stream entry.
        EXPECT_EQ(r->streamEntries[0].loopStartSample, c.start);
        EXPECT_EQ(r->streamEntries[0].loopEndSample, c.end);
        Handle_Delete(h, 0, 0);
    }
    std::remove(path.c_str());
}

TEST_F(SoftSoundTest, AnOggAtPitch150IsHeardAFifthHigher) {
    // A one-second stereo 440 Hz tone at pitch 1.5 should sound at 660 Hz.
    const SoundTools::Bytes ogg = SoundTools::WriteOggVorbis(SoundTools::Tone(440, 1.0, 44100, 2, 0.5, false));
    const Bytes image(ogg.begin(), ogg.end());
    const int h = LoadWithParams(image, 1.5f, 1.0f);
    ASSERT_GE(h, 0);
    // The load is checked by playing it through the mix rather than by reading the stored data.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    // 33075 frames are 0.75 s, and the first 4410 frames (100 ms) are left out of the measure.
    std::vector<std::int16_t> out(2 * 33075);
    MixSoundBuffers(out.data(), out.data() + 1, 4, 33075);
    std::vector<float> left;
    for (std::size_t i = 0; i < 33075; ++i) left.push_back(out[2 * i] / 32768.0f);
    EXPECT_NEAR(MeasureHz(left, 4410, 30000), 660.0, 6.0);
}

// Queued loads: the pitch change runs on a loading thread and makes its soft sounds there at once.
class QueuedSoftSoundTest : public SoundHandleTest {
protected:
    void SetUp() override {
        SoundHandleTest::SetUp();
        // The loader is bound to the current thread and four loading threads are started. Loads
        // are queued only once the use flag is on.
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
        ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);
        ASyncLoad_SetUseFlag(1);
    }
    void TearDown() override {
        // Queueing is switched off before the wait, so nothing new arrives while the last queued
        // work finishes. Deferred deletes run next, and the threads are closed only after the base
        // tear-down.
        ASyncLoad_SetUseFlag(0);
        EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
        EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
        SoundHandleTest::TearDown();
        EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
        EXPECT_EQ(ASyncLoad_Terminate(), 0);
    }
};

TEST_F(QueuedSoftSoundTest, QueuedPitchLoadsAndSoftSounds) {
    const Bytes wave = ToneWave(220, 0.5);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.pitchOn = 1;
    params.pitchRate = 1.5f;
    // The 1 before the final null queues the load, so h is returned before the pitch change has
    // run.
    const int h = LoadSoundFromMemImageWithParams(&params, 1, -1, wave.data(), static_cast<std::int64_t>(wave.size()),
                                                  1, -1, 1, nullptr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);  // finishes the queued load
    const std::vector<float> left = LoadedLeft(h);
    ASSERT_EQ(left.size(), 22050u);
    EXPECT_NEAR(MeasureHz(left, 1000, 21000), 330.0, 5.0);

    // A plain soft sound made while queueing is on, and its set-up can still be pending.
    const int soft = MakeSoftSoundDefault(2, 16, 22050, 123, 0);
    ASSERT_GE(soft, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(soft), 123);  // the query waits for the queued set-up
    const int queuedLoad = LoadSoftSound(&params, nullptr, wave.data(), static_cast<std::int64_t>(wave.size()), 1);
    ASSERT_GE(queuedLoad, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(queuedLoad), 22050);
    const Bytes junk(50, 9);
    // The queued load returns a handle even for junk, because decoding fails later on a loading
    // thread.
    const int failed = LoadSoftSound(&params, nullptr, junk.data(), 50, 1);
    ASSERT_GE(failed, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(failed), 0);  // set-up failed: no data
    EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
    Handle_ProcessDeferredDeletes(1);
    // Once the deferred deletes have been processed, the failed handle no longer has a record.
    EXPECT_EQ(Handle_GetRecord(failed), nullptr);
}

}  // namespace
