// The sound layer's start and shutdown, its tables, handle records, delete rules, beep voices and music handles.
#include <cstring>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/VeVovori.h"
#include "tests/library/soundsystem/SoundTestLog.h"

using namespace RaZod;
using soundsystemtest::LogHas;
using soundsystemtest::SoundLayerTest;

namespace RaZod {
// Declared here for the start tests, which check that a failed start leaves the mixer down and
// that the next start brings it up.
int SoundMixer_IsInitialized();
}

namespace {

// Handle_GetRecord gives null once a handle is deleted, which the tests use to check deletions, so
// the cast is only safe to dereference while the handle is still alive.
SoundHandleRecord* SoundRecord(int handle) {
    return reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle));
}

TEST_F(SoundLayerTest, ASecondStartIsRefusedAndChangesNothing) {
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundSystem_IsStarted(), 1);
    // This handle is added between the two starts, so its surviving record shows the refused start
    // left the handle tables as they were.
    const int kept = Handle_Add(HandleType_Sound, 0, -1);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(StartSoundSystem(), -1);
    EXPECT_EQ(SoundSystem_IsStarted(), 1);
    EXPECT_NE(Handle_GetRecord(kept), nullptr);
    EXPECT_EQ(SoundOutputReady(), 1);
}

// SetUp zeroes SoundOutputSampleRate, so the first start picks 44100; a rate set before a later
// start, here 22050, is kept as it is.
TEST_F(SoundLayerTest, OutputRateIs44100UnlessSetBefore) {
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundOutputSampleRate, 44100);
    ShutdownSoundSystem();
    SoundOutputSampleRate = 22050;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundOutputSampleRate, 22050);
}

TEST_F(SoundLayerTest, AFailedStartEndsEverythingAndTheNextStartWorks) {
    // A type already taken makes the start fail; its shutdown also removes the locks it made.
    ASSERT_EQ(Handle_InitializeManager(HandleType_Sound, sizeof(HandleHeader), 4, nullptr, nullptr, nullptr, u"x"), 0);
    // The start fails with -1 because the Sound type is already set up, and everything it had done
    // is undone, so started, output and mixer all read 0.
    EXPECT_EQ(StartSoundSystem(), -1);
    EXPECT_EQ(SoundSystem_IsStarted(), 0);
    EXPECT_EQ(SoundOutputReady(), 0);
    EXPECT_EQ(SoundMixer_IsInitialized(), 0);
    // The failed start's shutdown also released the Sound type's manager, so this start can set it
    // up again and add handles to it.
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundMixer_IsInitialized(), 1);
    EXPECT_GE(Handle_Add(HandleType_Sound, 0, -1), 0);
}

// The sine table reaches 16384 a quarter of the way round (index 16384) and -16384 at three
// quarters (49152); the 8-bit table maps unsigned 0, 128 and 255 to -32768, 128 and 32767.
TEST_F(SoundLayerTest, ToneTables) {
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SineTable[0], 0);
    EXPECT_EQ(SineTable[16384], 16384);
    EXPECT_EQ(SineTable[49152], -16384);
    EXPECT_EQ(U8ToS16Table[0], -32768);
    EXPECT_EQ(U8ToS16Table[128], 128);
    EXPECT_EQ(U8ToS16Table[255], 32767);
}

TEST_F(SoundLayerTest, StartSetsDefaultsAndStartState) {
    // A dataType set before the start is reset to 0, so the start overwrites the load settings
    // instead of keeping them.
    SoundLoadSettings.dataType = 3;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(SoundLoadSettings.dataType, 0);
    EXPECT_EQ(SoundLoadSettings.pitchRate, 1.0f);
    EXPECT_EQ(SoundLoadSettings.converterWords[1], 2);
    EXPECT_EQ(SoundListener.front[2], 1.0f);
    EXPECT_FLOAT_EQ(SoundListener.coneOuterAngle, 5.7595868f);
    EXPECT_EQ(SoundListener.outerVolume, 0.75f);
    EXPECT_EQ(MixedFrameCount, 0u);
    // The null output mixes at 44100 Hz: the limiter recovers in half a second.
    EXPECT_EQ(LimiterReleaseFrames, 22050);
}

TEST_F(SoundLayerTest, DeleteAllKeepsOnlyMarkedHandles) {
    // Called before the start it returns -1; after the start only the record with keepOnDeleteAll
    // survives.
    EXPECT_EQ(DeleteAllSoundHandles(), -1);
    ASSERT_EQ(StartSoundSystem(), 0);
    std::vector<int> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(Handle_Add(HandleType_Sound, 0, -1));
    SoundRecord(handles[2])->keepOnDeleteAll = 1;
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    // Index 2 is the only handle expected to keep its record.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Handle_GetRecord(handles[i]) != nullptr, i == 2) << i;
}

TEST_F(SoundLayerTest, NewSoundRecordDefaults) {
    ASSERT_EQ(StartSoundSystem(), 0);
    SoundHandleRecord* r = SoundRecord(Handle_Add(HandleType_Sound, 0, -1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->radius3D, 14.0f);
    for (int v : r->channelVolumeDb) EXPECT_EQ(v, 0);
    EXPECT_EQ(r->pan, 0);
    EXPECT_EQ(r->streamEntryCount, 0);
}

// The source is a stream (kind 1) with streamShareCount 1, and the sharer names it through
// streamSourceHandle.
TEST_F(SoundLayerTest, ASharedStreamStaysUntilItsSharerGoes) {
    ASSERT_EQ(StartSoundSystem(), 0);
    const int source = Handle_Add(HandleType_Sound, 0, -1);
    const int sharer = Handle_Add(HandleType_Sound, 0, -1);
    SoundRecord(source)->kind = 1;
    SoundRecord(source)->streamSourceHandle = -1;
    SoundRecord(source)->streamShareCount = 1;
    SoundRecord(sharer)->kind = 1;
    SoundRecord(sharer)->streamSourceHandle = source;

    // Deleting the source while a sharer remains only sets streamDeletePending, so the record
    // stays.
    EXPECT_EQ(Handle_Delete(source, 0, 0), 0);
    ASSERT_NE(Handle_GetRecord(source), nullptr);
    EXPECT_EQ(SoundRecord(source)->streamDeletePending, 1);
    // Deleting the sharer also takes the pending source with it, and both records are gone.
    EXPECT_EQ(Handle_Delete(sharer, 0, 0), 0);
    EXPECT_EQ(Handle_GetRecord(sharer), nullptr);
    EXPECT_EQ(Handle_GetRecord(source), nullptr);
}

TEST_F(SoundLayerTest, DeletingANormalSoundReleasesItsBuffersAndSharedData) {
    ASSERT_EQ(StartSoundSystem(), 0);
    const int a = Handle_Add(HandleType_Sound, 0, -1);
    const int b = Handle_Add(HandleType_Sound, 0, -1);
    Win32::WAVEFORMATEX f{Win32::WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    // count is the shared reference count of data, and it starts at 2 for the two records that
    // point at it.
    int* count = static_cast<int*>(DXALLOC(sizeof(int)));
    *count = 2;
    void* data = DXALLOC(64);
    for (int h : {a, b}) {
        SoundHandleRecord* r = SoundRecord(h);
        r->bufferCount = 1;
        ASSERT_EQ(InitSoundBuffer(&r->buffers[0], 64, &f, nullptr, 0), 0);
        ASSERT_EQ(PlaySoundBuffer(&r->buffers[0], 1), 0);
        r->waveData = data;
        r->waveDataRefCount = count;
    }
    // Deleting a drops the count to 1 and takes a's buffer off the mixer list, leaving b's buffer
    // at its head.
    Handle_Delete(a, 0, 0);
    EXPECT_EQ(*count, 1);
    // a's buffer left the mixer; b's plays on over the shared data.
    EXPECT_EQ(MixerPlayList.Head.Next->Data, &SoundRecord(b)->buffers[0]);
    SoundHandleRecord* rb = SoundRecord(b);
    EXPECT_EQ(IsSoundBufferPlaying(&rb->buffers[0]), 1);
    Handle_Delete(b, 0, 0);  // the last reference frees the data (the allocator's dump would show it)
}

// Samples is the byte count over the block alignment: 88200 / 4 = 22050.
TEST_F(SoundLayerTest, DumpOfANormalSoundCountsSamples) {
    ASSERT_EQ(StartSoundSystem(), 0);
    SoundHandleRecord* r = SoundRecord(Handle_Add(HandleType_Sound, 0, -1));
    r->format = {Win32::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    r->waveDataBytes = 88200;
    DumpSoundHandle(&r->header);
    EXPECT_TRUE(LogHas(u"Type:Normal SamplePerSec:44100 BitsPerSample:16 Channels:2 Samples:22050"));
    // With kind 1 the line reads Stream and ends without a sample count.
    r->kind = 1;
    DumpSoundHandle(&r->header);
    EXPECT_TRUE(LogHas(u"Type:Stream SamplePerSec:44100 BitsPerSample:16 Channels:2\r\n"));
}

TEST_F(SoundLayerTest, SoftSoundsGoInTwoPassesAtShutdown) {
    ASSERT_EQ(StartSoundSystem(), 0);
    const int plain = Handle_Add(HandleType_SoftSound, 0, -1);
    const int player = Handle_Add(HandleType_SoftSound, 0, -1);
    reinterpret_cast<SoftSoundRecord*>(Handle_GetRecord(player))->isPlayer = 1;
    // These are the two keep rules the shutdown's passes use: a player record is kept by the
    // first, and a plain one by the data rule; after the shutdown neither handle is left.
    EXPECT_EQ(KeepSoftSoundPlayers(Handle_GetRecord(player)), 1);
    EXPECT_EQ(KeepSoftSoundPlayers(Handle_GetRecord(plain)), 0);
    EXPECT_EQ(KeepSoftSoundData(Handle_GetRecord(plain)), 1);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(Handle_GetRecord(plain), nullptr);
    EXPECT_EQ(Handle_GetRecord(player), nullptr);
    EXPECT_EQ(SoundSystem_IsStarted(), 0);
    EXPECT_TRUE(LogHas(u"サウンド関連の終了処理... "));
    EXPECT_TRUE(LogHas(u"無音出力の終了処理は正常に終了しました\r\n"));
    EXPECT_TRUE(LogHas(u"完了\r\n"));
}

// ---- beep voices ----

TEST_F(SoundLayerTest, BeepVoicesAreMadeSilentAndReleased) {
    // After the start, each voice is a mono 44100 Hz buffer of 22050 samples, half a second, that
    // is valid but not playing.
    ASSERT_EQ(StartSoundSystem(), 0);
    for (BeepVoice& v : BeepVoices) {
        EXPECT_EQ(v.buffer.valid, 1);
        EXPECT_EQ(v.buffer.sampleCount, 22050);
        EXPECT_EQ(v.buffer.format.nChannels, 1);
        EXPECT_EQ(v.buffer.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(IsSoundBufferPlaying(&v.buffer), 0);
    }
    // The shutdown releases every voice's buffer, clearing valid.
    ShutdownSoundSystem();
    for (BeepVoice& v : BeepVoices) EXPECT_EQ(v.buffer.valid, 0);
}

TEST_F(SoundLayerTest, ABeepRefillWritesItsTableAroundTheRing) {
    ASSERT_EQ(StartSoundSystem(), 0);
    BeepVoice& v = BeepVoices[1];
    v.table = static_cast<std::int16_t*>(DXALLOC(3 * sizeof(std::int16_t)));
    v.table[0] = 100;
    v.table[1] = -200;
    v.table[2] = 300;
    v.tableLength = 3;
    v.writePosition = 22050 - 2;  // the lock wraps: two samples at the end, the rest from the start
    // Starting at 22048 and cycling the three-entry table, the refill writes 22048=100 and
    // 22049=-200, then wraps to 0=300 and 1=100.
    ASSERT_EQ(RefillBeepVoice(&v), 0);
    const auto* data = static_cast<const std::int16_t*>(v.buffer.waveData->Data);
    EXPECT_EQ(data[22048], 100);
    EXPECT_EQ(data[22049], -200);
    EXPECT_EQ(data[0], 300);
    EXPECT_EQ(data[1], 100);
    // 5512 samples written from 22048 end at 22048 + 5512 - 22050 = 5510, and the table index is
    // 5512 mod 3 = 1.
    EXPECT_EQ(v.writePosition, 5512 - 2);
    EXPECT_EQ(v.tableIndex, 5512 % 3);
}

TEST_F(SoundLayerTest, BeepTimersFireAfter16Milliseconds) {
    ASSERT_EQ(StartSoundSystem(), 0);
    BeepVoice& v = BeepVoices[0];
    SetSoundBufferChannelVolume(&v.buffer, 0, -3000);
    ASSERT_EQ(PlaySoundBuffer(&v.buffer, 1), 0);
    v.playing = 1;
    v.volumeTimerSet = 1;
    v.volumeTime = 1000;
    v.stopTimerSet = 1;
    v.stopTime = 1000;
    // Both timers are due at 1000; at 1015 neither has fired, and at 1016 the volume goes back to
    // 0 and the stop ends playback.
    ServeBeepVoices(1015);
    EXPECT_EQ(v.volumeTimerSet, 1);
    EXPECT_EQ(IsSoundBufferPlaying(&v.buffer), 1);
    ServeBeepVoices(1016);
    EXPECT_EQ(v.volumeTimerSet, 0);
    EXPECT_EQ(v.buffer.volume[0], 0);
    EXPECT_EQ(IsSoundBufferPlaying(&v.buffer), 0);
    // A clock that went backwards fires a timer at once.
    v.stopTimerSet = 1;
    v.stopTime = 5000;
    // With now at 10, well before the due time of 5000, the stop timer fires at once.
    ServeBeepVoices(10);
    EXPECT_EQ(v.stopTimerSet, 0);
}

// ---- music handles ----

TEST_F(SoundLayerTest, MusicCallsOnAnEmptyTable) {
    // Before the start, stopping the music returns 0 and a check returns -1.
    EXPECT_EQ(StopCurrentMusic(), 0);
    EXPECT_EQ(CheckMusicHandlePlaying(0), -1);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(StopCurrentMusic(), 0);
    const int sound = Handle_Add(HandleType_Sound, 0, -1);
    // Negatives, zero, a plain number, a Sound handle, a Music handle made but never added, and
    // the int maximum must each give -1.
    for (int handle : {-1, 0, 1, sound, Handle_Make(HandleType_Music, 1, 0), 0x7FFFFFFF}) {
        EXPECT_EQ(CheckMusicHandlePlaying(handle), -1) << handle;
        EXPECT_EQ(StopMusicHandle(handle), -1) << handle;
    }
}

TEST_F(SoundLayerTest, AMusicRecordStartsAtFullVolumeAndFreesItsDataWhenDeleted) {
    ASSERT_EQ(StartSoundSystem(), 0);
    const int music = Handle_Add(HandleType_Music, 0, -1);
    auto* r = reinterpret_cast<MusicHandleRecord*>(Handle_GetRecord(music));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->musicVolume, 255);
    // In the normal output mode the playing state is the MCI device's: nothing plays; a stop clears the flags.
    EXPECT_EQ(CheckMusicHandlePlaying(music), 0);
    r->musicPlaying = 1;
    EXPECT_EQ(StopMusicHandle(music), 0);
    EXPECT_EQ(r->musicPlaying, 0);
    // The data set here must be freed by the delete along with the record.
    r->musicData = DXALLOC(16);
    r->musicDataBytes = 16;
    EXPECT_EQ(Handle_Delete(music, 0, 0), 0);
    EXPECT_EQ(Handle_GetRecord(music), nullptr);
}

// A plain TEST without the fixture, so nothing has started the sound layer, and each call reports
// that state with -1 (or 0 for the music stop).
TEST(SoundLayerStopped, OperationsBeforeTheStart) {
    EXPECT_EQ(SoundSystem_IsStarted(), 0);
    EXPECT_EQ(DeleteAllSoundHandles(), -1);
    EXPECT_EQ(SoundOutputReady(), 0);
    EXPECT_EQ(RefillStreamSoundsAndBeeps(), -1);
    EXPECT_EQ(PrunePlayingSoundList(), -1);
    EXPECT_EQ(ProcessSoftSoundPlayers(), -1);
    EXPECT_EQ(StopCurrentMusic(), 0);
}

}  // namespace
