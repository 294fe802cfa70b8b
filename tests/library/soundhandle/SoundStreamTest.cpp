// Stream sounds: entries and their refusals, loop-backs, entry repeats, loop play, the end phase, silence,
// seeking, stop modes, shared rings and a decoder that gives nothing.
#include <chrono>
#include <thread>

#include "tests/library/soundhandle/SoundHandleTestSupport.h"

using namespace soundhandletest;

namespace {

// A stream handle made of the given WAVE images (each with its loop count), data type 2.
int StreamOf(const std::vector<std::pair<Bytes, int>>& entries) {
    const int handle = AddSoundHandle(0, 0, nullptr);
    for (const auto& [image, loops] : entries) {
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        if (AddStreamSoundFromMemImage(&params, image.data(), static_cast<std::int64_t>(image.size()), loops, handle, 2,
                                       -1, nullptr) != 0)
            return -1;
    }
    return handle;
}

// Indexes where the frame sequence does not go on by one, as (from, to) pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Jumps(const std::vector<std::uint32_t>& frames) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> jumps;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i] != frames[i - 1] + 1) jumps.emplace_back(frames[i - 1], frames[i]);
    return jumps;
}

TEST_F(SoundHandleTest, EntriesAreRefusedWhenFullPlayingOrOfAnotherFormat) {
    const int handle = StreamOf({{CountingWave(4410), 0}, {CountingWave(4410), 0}, {CountingWave(4410), 0}});
    ASSERT_GE(handle, 0);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const Bytes more = CountingWave(4410);
    EXPECT_EQ(AddStreamSoundFromMemImage(&params, more.data(), static_cast<std::int64_t>(more.size()), 0, handle, 2, -1,
                                         nullptr),
              -1);
    EXPECT_TRUE(LogHas(u"ストリーム風サウンドの制御データ領域がいっぱいです"));

    const int two = StreamOf({{CountingWave(4410), 0}});
    const Bytes mono = WaveFile(1, 44100, 16, Bytes(800, 0));
    EXPECT_EQ(AddStreamSoundFromMemImage(&params, mono.data(), static_cast<std::int64_t>(mono.size()), 0, two, 2, -1,
                                         nullptr),
              -1);
    EXPECT_TRUE(LogHas(u"フォーマットの違う音声データは同時に使うことは出来ません"));
    EXPECT_EQ(Record(two)->streamEntryCount, 1);
    EXPECT_EQ(GetSoundTotalSamples(two), 4410);

    ASSERT_EQ(PlaySoundHandle(two, 1, 1), 0);
    EXPECT_EQ(AddStreamSoundFromMemImage(&params, more.data(), static_cast<std::int64_t>(more.size()), 0, two, 2, -1,
                                         nullptr),
              -1);
    EXPECT_TRUE(LogHas(u"既に再生中のストリームサウンドデータにデータを追加しようとしました"));
    // The first entry still plays as it was.
    const auto mixed = Run(4410);
    for (std::uint32_t i = 0; i < 4410; ++i) ASSERT_EQ(mixed[i], i);
}

TEST_F(SoundHandleTest, LoopBackGoesOnFromTheLoopStart) {
    const int handle = StreamOf({{CountingWave(88200), 0}});
    ASSERT_EQ(SetSoundLoopStartSample(44100, handle, nullptr), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const auto mixed = Run(88200 + 22050);
    ASSERT_EQ(mixed[0], 0u);
    const auto jumps = Jumps(mixed);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0], std::make_pair(88199u, 44100u));
    // 2.5 s were heard; the play time goes on from 1 s.
    EXPECT_NEAR(static_cast<double>(GetSoundPlayTime(handle)), 1500.0, 11.0);
    EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
    // A second loop-back follows the first.
    const auto more = Run(44100);
    const auto again = Jumps(more);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], std::make_pair(88199u, 44100u));
}

TEST_F(SoundHandleTest, EntryRepeatsThenTheEnd) {
    struct Case {
        int playType;
        std::vector<std::uint32_t> starts;  // the sound frames at which each heard part begins
    } cases[] = {
        {1, {0, 0, 0x100000}},
        {3, {0, 0, 0x100000, 0, 0, 0x100000}},
    };
    for (const Case& c : cases) {
        const int handle = StreamOf({{CountingWave(11025), 1}, {CountingWave(11025, 0x100000), 0}});
        ASSERT_EQ(PlaySoundHandle(handle, c.playType, 1), 0);
        const auto mixed = Run(static_cast<std::uint32_t>(11025 * c.starts.size()) + 22050);
        std::vector<std::uint32_t> starts{mixed[0]};
        for (const auto& jump : Jumps(mixed)) starts.push_back(jump.second);
        if (c.playType == 1) {
            // Three parts, then silence (0) until the stream stops.
            ASSERT_GE(starts.size(), 4u) << c.playType;
            EXPECT_EQ(std::vector<std::uint32_t>(starts.begin(), starts.begin() + 3), c.starts);
            EXPECT_EQ(mixed[3 * 11025], 0u);
            EXPECT_EQ(mixed.back(), 0u);
            EXPECT_EQ(CheckSoundHandlePlaying(handle), 0);
            EXPECT_EQ(Record(handle)->streamActive, 0);
            // The next play starts from the first entry.
            ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
            EXPECT_EQ(Run(10)[0], 0u);
        } else {
            ASSERT_GE(starts.size(), c.starts.size());
            EXPECT_EQ(std::vector<std::uint32_t>(starts.begin(), starts.begin() + 6), c.starts);
            EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
        }
        StopSoundHandle(handle, 0);
        Handle_Delete(handle, 0, 0);
    }
}

TEST_F(SoundHandleTest, EightBitStreamsEndInSilence127) {
    Bytes data(2000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 100);
    const int handle = StreamOf({{WaveFile(1, 8000, 8, data), 0}});
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    SoundHandleRecord* r = Record(handle);
    ASSERT_EQ(r->streamEndReached, 1);  // the prefill already reached the end
    const auto* ring = static_cast<const std::uint8_t*>(r->buffers[0].waveData->Data);
    EXPECT_EQ(ring[1999], 99);
    EXPECT_EQ(r->streamEndRingPos, 2000);
    for (int i = 2000; i < 3000; ++i) ASSERT_EQ(ring[i], 127) << i;
    // Stopped in its end phase and played on, it starts again at the top instead of behind its last entry.
    ASSERT_EQ(StopSoundHandle(handle, 0), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
    EXPECT_EQ(r->streamEndReached, 1);  // the whole entry was written again
    EXPECT_EQ(r->streamEndRingPos, 2000);
    EXPECT_EQ(Run(1)[0], 0x80008000u);  // byte 0 as a 16-bit sample on both sides
}

TEST_F(SoundHandleTest, SeekingAStreamToItsEnd) {
    const int handle = StreamOf({{CountingWave(44100), 0}});
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    Run(4410);
    EXPECT_EQ(SetStreamSoundPlayPosition(44100 * 4 + 4, handle, nullptr), -1);
    EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);  // refused, and playing again
    EXPECT_EQ(SetStreamSoundPlayPosition(-4, handle, nullptr), -1);
    EXPECT_EQ(SetStreamSoundPlayPosition(1000 * 4, handle, nullptr), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
    EXPECT_EQ(Run(1)[0], 1000u);
    EXPECT_EQ(SetStreamSoundPlayPosition(44100 * 4, handle, nullptr), 0);
    EXPECT_EQ(SetSoundPlayTime(500, handle), 0);
    EXPECT_EQ(Run(1)[0], 22050u);
    EXPECT_EQ(GetSoundPlayPosition(handle), 22050 * 4 + 4);
}

TEST_F(SoundHandleTest, StopModeOneLetsTheCurrentPassEnd) {
    // A looping normal sound plays its pass out.
    const int normal = LoadImage(CountingWave(2000));
    ASSERT_EQ(PlaySoundHandle(normal, 3, 1), 0);
    Mix(500);
    ASSERT_EQ(StopSoundHandle(normal, 1), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(normal), 1);
    const auto rest = Mix(2000);
    EXPECT_EQ(rest[0], 500u);
    EXPECT_EQ(rest[1499], 1999u);
    EXPECT_EQ(rest[1500], 0u);
    EXPECT_EQ(CheckSoundHandlePlaying(normal), 0);

    // A looping stream leaves its entry at the end of what the ring already holds, and stops.
    constexpr std::uint32_t base = 0x10000;  // frame values apart from silence
    const int stream = StreamOf({{CountingWave(4410, base), 0}});
    ASSERT_EQ(PlaySoundHandle(stream, 3, 1), 0);
    Run(6000);
    ASSERT_EQ(StopSoundHandle(stream, 1), 0);
    const auto tail = Run(44100);
    EXPECT_EQ(tail[0], base + 1590);
    std::size_t heard = 0;
    while (heard + 1 < tail.size() &&
           (tail[heard + 1] == tail[heard] + 1 || (tail[heard] == base + 4409 && tail[heard + 1] == base)))
        ++heard;
    EXPECT_EQ(tail[heard], base + 4409);  // the last part ends whole
    for (std::size_t i = heard + 1; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0u) << i;
    EXPECT_EQ(CheckSoundHandlePlaying(stream), 0);
}

TEST_F(SoundHandleTest, ASharingStreamsControlsChangeOnlyItsRecord) {
    const int owner = StreamOf({{CountingWave(44100), 0}});
    const int sharer = AddSoundHandle(0, 0, nullptr);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const Bytes image = CountingWave(44100, 0x200000);
    ASSERT_EQ(AddStreamSoundFromMemImage(&params, image.data(), static_cast<std::int64_t>(image.size()), 0, sharer, 2,
                                         owner, nullptr),
              0);
    EXPECT_EQ(Record(sharer)->streamSourceHandle, owner);
    EXPECT_EQ(Record(owner)->streamShareCount, 1);
    ASSERT_EQ(PlaySoundHandle(owner, 3, 1), 0);
    EXPECT_EQ(SetSoundPan(20000, sharer), 0);
    EXPECT_EQ(SetSoundVolume255(128, sharer), 0);
    EXPECT_EQ(SetSoundFrequency(22050, sharer), 0);
    EXPECT_EQ(Record(sharer)->pan, 10000);
    EXPECT_EQ(Record(sharer)->channelVolumeDb[0], -1496);
    EXPECT_EQ(Record(sharer)->baseFrequency, 22050);
    SOUNDBUFFER* ring = &Record(owner)->buffers[0];
    EXPECT_EQ(ring->pan, 0);
    EXPECT_EQ(ring->volume[0], 0);
    EXPECT_EQ(GetSoundPan(sharer), -1);  // the owner holds the ring
    // The sharer's play takes the ring over with its own values.
    ASSERT_EQ(PlaySoundHandle(sharer, 1, 1), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(owner), 0);
    EXPECT_EQ(ring->pan, 10000);
    EXPECT_EQ(ring->volume[0], -1496);
    // Deleting the owner keeps its record until the sharer goes.
    Handle_Delete(owner, 0, 0);
    EXPECT_NE(Handle_GetRecord(owner), nullptr);
    Handle_Delete(sharer, 0, 0);
    EXPECT_EQ(Handle_GetRecord(owner), nullptr);
}

TEST_F(SoundHandleTest, ADecoderThatGivesNothingEndsThePass) {
    const int handle = StreamOf({{CountingWave(44100), 0}});
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    // A closed converter answers 0 bytes and never reports its end.
    SoundConvert_Close(&Record(handle)->streamEntries[0].converter);
    Run(44100);  // returns: the refill does not spin
    EXPECT_EQ(Record(handle)->streamEndReached, 0);
}

// The timer thread refills and the null output's thread mixes in real time, as in the game.
class ThreadedStreamTest : public SoundHandleTest {
protected:
    ThreadedStreamTest() {
        processors_ = 2;
        nullThread_ = 1;
    }
};

TEST_F(ThreadedStreamTest, AStreamRefilledWhileItIsMixedForTwoSeconds) {
    // A looping quarter-second stream: its ring is rewritten on the timer thread while the output's thread mixes
    // it and this thread asks whether it plays, for two seconds. Under ThreadSanitizer no access is unordered.
    const int handle = StreamOf({{CountingWave(11025), 0}});
    ASSERT_GE(handle, 0);
    auto mixed = [] {
        CRITICALSECTION_LOCK(&MixerLock);
        const std::uint64_t frames = MixedFrameCount;
        CRITICALSECTION_UNLOCK(&MixerLock);
        return frames;
    };
    const std::uint64_t before = mixed();
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        EXPECT_EQ(CheckSoundHandlePlaying(handle), 1);
        EXPECT_GE(GetStreamSoundPlayTime(handle), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(StopSoundHandle(handle, 0), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(handle), 0);
    // The output really mixed meanwhile (a loaded machine may lag real time a good deal).
    EXPECT_GT(mixed() - before, 4410u);
}

}  // namespace
