// Playback and controls: buffers in turn, waiting plays, pruning, focus suspension, volume curves, pan,
// frequency, loop points and conversion of a normal sound into a stream.
#include <climits>

#include "tests/library/soundhandle/SoundHandleTestSupport.h"

using namespace soundhandletest;

namespace {

TEST_F(SoundHandleTest, BuffersAreTakenInTurnUntilOneIsBusy) {
    const int handle = LoadImage(CountingWave(4410), 3);
    ASSERT_GE(handle, 0);
    SoundHandleRecord* r = Record(handle);
    ASSERT_EQ(r->bufferCount, 3);
    const int expected[] = {1, 2, 0};
    for (int turn : expected) {
        ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
        EXPECT_EQ(r->currentBuffer, turn);
        EXPECT_EQ(IsSoundBufferPlaying(&r->buffers[turn]), 1);
    }
    Mix(100);
    // Buffer 1 still plays: nothing starts and its place is kept.
    EXPECT_EQ(PlaySoundHandle(handle, 1, 0), 0);
    EXPECT_EQ(r->currentBuffer, 1);
    EXPECT_EQ(Sound_LoadRelaxed(r->buffers[1].playPosition), 100u);
    // With the restart flag the busy buffer starts again from the top.
    EXPECT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(r->currentBuffer, 2);
    EXPECT_EQ(Sound_LoadRelaxed(r->buffers[2].playPosition), 0u);
}

TEST_F(SoundHandleTest, OneShotsLeaveThePlayingListWhenPruned) {
    const int shot = LoadImage(CountingWave(441));
    const int loop = LoadImage(CountingWave(441));
    ASSERT_EQ(PlaySoundHandle(shot, 1, 1), 0);
    ASSERT_EQ(PlaySoundHandle(loop, 3, 1), 0);
    EXPECT_EQ(Record(shot)->onPlayingList, 1);
    PrunePlayingSoundList();
    EXPECT_EQ(Record(shot)->onPlayingList, 1);
    Mix(1000);
    PrunePlayingSoundList();
    EXPECT_EQ(Record(shot)->onPlayingList, 0);
    EXPECT_EQ(Record(loop)->onPlayingList, 1);
}

TEST_F(SoundHandleTest, SuspensionKeepsWhatPlayedAndWhatDidNot) {
    const int looping = LoadImage(CountingWave(4410));
    const int stopped = LoadImage(CountingWave(4410));
    ASSERT_EQ(PlaySoundHandle(looping, 3, 1), 0);
    ASSERT_EQ(PlaySoundHandle(stopped, 1, 1), 0);
    ASSERT_EQ(StopSoundHandle(stopped, 0), 0);
    Mix(100);
    SoundHandle_ActivationChanged(0);
    SoundHandleRecord* r = Record(looping);
    EXPECT_EQ(IsSoundBufferPlaying(&r->buffers[r->currentBuffer]), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(looping), 1);  // paused counts as playing
    EXPECT_EQ(CheckSoundHandlePlaying(stopped), 0);
    EXPECT_EQ(Mix(10)[0], 0u);
    PrunePlayingSoundList();
    EXPECT_EQ(r->onPlayingList, 1);
    SoundHandle_ActivationChanged(1);
    EXPECT_EQ(CheckSoundHandlePlaying(looping), 1);
    EXPECT_EQ(CheckSoundHandlePlaying(stopped), 0);
    EXPECT_EQ(Mix(1)[0], 100u);  // it goes on where it paused
    // While the library runs inactive nothing is suspended.
    WindowData.RunWhileInactive = 1;
    SoundHandle_ActivationChanged(0);
    WindowData.RunWhileInactive = 0;
    EXPECT_EQ(IsSoundBufferPlaying(&r->buffers[r->currentBuffer]), 1);
}

TEST_F(SoundHandleTest, VolumeCurves) {
    const int handle = LoadImage(CountingWave(100));
    struct Case {
        int selector, volume, level;
    } cases[] = {{0, 255, 0},   {0, 128, -1496}, {0, 64, -3001}, {0, 1, -10000}, {0, 0, -10000}, {0, -5, -10000},
                 {0, 300, 352}, {1, 128, -299},  {1, 1, -2406},  {1, 300, 70}};
    for (const Case& c : cases) {
        SetSoundVolumeCurve(c.selector);
        ASSERT_EQ(SetSoundVolume255(c.volume, handle), 0);
        EXPECT_EQ(Record(handle)->channelVolumeDb[3], c.level) << c.selector << " " << c.volume;
        EXPECT_EQ(GetSoundChannelVolume(0, handle), c.level + 10000) << c.selector << " " << c.volume;
    }
    SetSoundVolumeCurve(0);
    EXPECT_EQ(SetSoundVolume(0, handle), 0);
    EXPECT_EQ(GetSoundChannelVolume(0, handle), 0);
    EXPECT_EQ(SetSoundVolume(10000, handle), 0);
    EXPECT_EQ(GetSoundChannelVolume(7, handle), 10000);
    EXPECT_EQ(GetSoundChannelVolume(8, handle), -1);
    EXPECT_EQ(SetSoundVolume(INT_MIN, handle), 0);
    EXPECT_EQ(GetSoundChannelVolume(0, handle), 0);
}

TEST_F(SoundHandleTest, PanAndFrequency) {
    const int handle = LoadImage(CountingWave(100), 2);
    struct Case {
        int pan, stored;
    } pans[] = {{20000, 10000}, {-20000, -10000}, {1234, 1234}};
    for (const Case& c : pans) {
        ASSERT_EQ(SetSoundPan(c.pan, handle), 0);
        EXPECT_EQ(Record(handle)->pan, c.stored);
        EXPECT_EQ(GetSoundPan(handle), c.stored);
        EXPECT_EQ(Record(handle)->buffers[1].pan, c.stored);
    }
    ASSERT_EQ(SetSoundFrequency(22050, handle), 0);
    EXPECT_EQ(GetSoundFrequency(handle), 22050);
    ASSERT_EQ(SetSoundFrequency(-1, handle), 0);
    EXPECT_EQ(Record(handle)->baseFrequency, 0);
    EXPECT_EQ(GetSoundFrequency(handle), 44100);
    EXPECT_EQ(GetSoundFrequency(handle + 1), -1);
    EXPECT_EQ(SetSoundPan(0, -1), -1);
}

TEST_F(SoundHandleTest, LoopPointsTurnANormalSoundIntoAStream) {
    const int handle = LoadImage(CountingWave(44100));
    ASSERT_EQ(Record(handle)->kind, 0);
    SetSoundVolume(5000, handle);
    EXPECT_EQ(SetSoundLoopStartSample(44100, handle, nullptr), -1);  // at the total
    EXPECT_EQ(Record(handle)->kind, 0);
    EXPECT_EQ(SetSoundLoopStartSample(-1, handle, nullptr), 0);
    EXPECT_EQ(SetSoundLoopRangeSamples(100, 100, handle, nullptr), -1);
    EXPECT_EQ(Record(handle)->kind, 0);
    ASSERT_EQ(SetSoundLoopStartTime(500, handle, nullptr), 0);
    SoundHandleRecord* r = Record(handle);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->streamEntryCount, 1);
    EXPECT_EQ(r->streamEntries[0].loopStartSample, 22050);
    EXPECT_EQ(r->streamEntries[0].loopCount, -1);
    EXPECT_EQ(GetSoundChannelVolume(0, handle), 5000);  // kept over the change
    EXPECT_EQ(GetSoundPlayTime(handle), 0);
    ASSERT_EQ(SetSoundLoopEndSample(33075, handle, nullptr), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    // Volume -50 dB would change the frames: back to full for the check.
    SetSoundVolume(10000, handle);
    const auto mixed = Run(50000);
    std::uint32_t jumps = 0;
    for (std::size_t i = 1; i < mixed.size(); ++i)
        if (mixed[i] != mixed[i - 1] + 1) {
            EXPECT_EQ(mixed[i - 1], 33074u);
            EXPECT_EQ(mixed[i], 22050u);
            ++jumps;
        }
    EXPECT_GE(jumps, 2u);
    EXPECT_EQ(SetSoundLoopStartSample(-1, handle, nullptr), 0);
    EXPECT_EQ(r->streamEntries[0].loopCount, 0);
    EXPECT_EQ(SetSoundLoopEndSample(-1, handle, nullptr), 0);
    EXPECT_EQ(r->streamEntries[0].loopEndSample, -1);
}

TEST_F(SoundHandleTest, LoopPointsOnTwoFilesAreRefused) {
    const int handle = AddSoundHandle(0, 0, nullptr);
    for (int i = 0; i < 2; ++i) {
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        const Bytes image = CountingWave(4410);
        ASSERT_EQ(AddStreamSoundFromMemImage(&params, image.data(), static_cast<std::int64_t>(image.size()), 0, handle,
                                             2, -1, nullptr),
                  0);
    }
    EXPECT_EQ(SetSoundLoopStartSample(10, handle, nullptr), -1);
    EXPECT_TRUE(LogHas(u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません"));
}

TEST_F(SoundHandleTest, PlayPositionOfNormalSounds) {
    const int handle = LoadImage(CountingWave(44100));
    ASSERT_EQ(SetSoundPlayTime(250, handle), 0);
    EXPECT_EQ(GetSoundPlayPosition(handle), 11025 * 4);
    EXPECT_EQ(GetSoundPlayTime(handle), 250);
    EXPECT_EQ(SetSoundPlayPosition(44100 * 4, handle), -1);  // at the end
    ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
    EXPECT_EQ(Mix(1)[0], 11025u);
    EXPECT_EQ(GetSoundLengthMs(handle), 1000);
}

class WaitingPlayTest : public SoundHandleTest {
protected:
    WaitingPlayTest() {
        processors_ = 2;  // the timer thread refills
        nullThread_ = 1;  // the null output mixes in real time
    }
};

TEST_F(WaitingPlayTest, PlayTypeZeroReturnsAfterTheEnd) {
    const int normal = LoadImage(CountingWave(4410));
    const int stream = LoadImage(CountingWave(4410));
    ASSERT_EQ(SetSoundLoopEndSample(4409, stream, nullptr), 0);  // a stream now
    SetSoundLoopStartSample(-1, stream, nullptr);
    // The call returns once the sound has been mixed to its end. How long that takes is not a measure of it: the
    // null output catches up on time it lost to a stall (up to a second), so on a busy machine the 0.1 s sound
    // can end sooner.
    for (int handle : {normal, stream}) {
        ASSERT_EQ(PlaySoundHandle(handle, 0, 1), 0);
        EXPECT_EQ(CheckSoundHandlePlaying(handle), 0) << handle;
    }
}

}  // namespace
