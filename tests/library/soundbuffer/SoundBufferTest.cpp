// Tests of the sound-buffer layer with the own mixer in charge: creation and sharing, gain and pan, positions
// with and without the device clock, rate, locks and the 3D values.
#include <limits>

#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VeVovori.h"
#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

using SoundBuffer = OwnMixerTest;

TEST_F(SoundBuffer, InitSetsTheRecordAndASecondInitChangesNothing) {
    // 200 stereo samples are 100 frames. A frequency of -1 means no rate has been set, so the
    // data's own rate is used (see the rate test).
    SOUNDBUFFER* b = Make16(2, 22050, std::vector<int>(200));
    EXPECT_EQ(b->valid, 1);
    EXPECT_EQ(b->sampleCount, 100);
    EXPECT_EQ(b->frequency, -1);
    EXPECT_EQ(b->volumeFactor, 1.0f);
    EXPECT_EQ(b->panFactor, 0.0f);
    EXPECT_EQ(b->waveData->RefCount, 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->waveData->Data) % 16, 0u);
    SoundWaveData* wave = b->waveData;
    const Win32::WAVEFORMATEX other = Format(1, 8000, 8);
    // A second Init on a valid buffer returns -1 and keeps the wave data, sample count and format
    // of the first.
    EXPECT_EQ(InitSoundBuffer(b, 50, &other, nullptr, 0), -1);
    EXPECT_EQ(b->waveData, wave);
    EXPECT_EQ(b->sampleCount, 100);
    EXPECT_EQ(b->format.nSamplesPerSec, 22050u);
}

TEST_F(SoundBuffer, InitRefusesFormatsAndSizesItCannotPlay) {
    struct Case {
        const char* name;
        Win32::WAVEFORMATEX format;
        std::int64_t bytes;
    };
    // Each case must leave the record invalid with no wave data. The 0xFFFF block align is a
    // marker that the loop turns into 0.
    const Case cases[] = {
        {"block align 0", Format(2, 44100, 16, 0xFFFF) , 8},
        {"no channels", Format(0, 44100, 16, 4), 8},
        {"frame smaller than its samples", Format(2, 44100, 16, 3), 12},
        {"frames beyond 32 bits", Format(1, 44100, 8), std::int64_t{1} << 31},
        {"negative size", Format(1, 44100, 8), -1},
    };
    for (Case c : cases) {
        if (c.format.nBlockAlign == 0xFFFF) c.format.nBlockAlign = 0;
        SOUNDBUFFER* b = Blank();
        EXPECT_EQ(InitSoundBuffer(b, c.bytes, &c.format, nullptr, 0), -1) << c.name;
        EXPECT_EQ(b->valid, 0) << c.name;
        EXPECT_EQ(b->waveData, nullptr) << c.name;
    }
    // A 6-byte frame holding 4 bytes of samples is accepted: 60 bytes make 10 frames.
    const Win32::WAVEFORMATEX padded = Format(2, 44100, 16, 6);  // wider frames than their samples are fine
    EXPECT_EQ(InitSoundBuffer(Blank(), 60, &padded, nullptr, 0), 0);
    SOUNDBUFFER released{};
    // The destination comes first. The source here is a zeroed record, so the copy fails.
    EXPECT_EQ(DuplicateSoundBuffer(Blank(), &released, 0), -1);  // from a buffer that is not valid
}

TEST_F(SoundBuffer, OperationsOnAnInvalidBufferFail) {
    // A Blank record has valid 0, so every call below returns -1 without touching the outputs.
    SOUNDBUFFER* b = Blank();
    std::int64_t position = 0;
    int value = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::int64_t n1 = 0, n2 = 0;
    EXPECT_EQ(ReleaseSoundBuffer(b), -1);
    EXPECT_EQ(PlaySoundBuffer(b, 0), -1);
    EXPECT_EQ(StopSoundBuffer(b, 0), -1);
    EXPECT_EQ(IsSoundBufferPlaying(b), -1);
    EXPECT_EQ(GetSoundBufferPosition(b, &position, &position), -1);
    EXPECT_EQ(SetSoundBufferPosition(b, 0), -1);
    EXPECT_EQ(GetSoundBufferFrequency(b, &value), -1);
    EXPECT_EQ(SetSoundBufferFrequency(b, 8000), -1);
    EXPECT_EQ(SetSoundBufferPan(b, 0), -1);
    EXPECT_EQ(SetSoundBufferVolume(b, 0), -1);
    EXPECT_EQ(LockSoundBuffer(b, 0, 4, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(UnlockSoundBuffer(b, p1, n1, p2, n2), -1);
}

TEST_F(SoundBuffer, VolumeAndPanBecomeTheMixersFactors) {
    struct Case {
        int volume;
        int pan;
        float volumeFactor;
        float panFactor;
        int storedPan;
    };
    // The numbers fit volumeFactor = 10^(volume/2000): -2000 gives 0.1, and -10000 or less gives
    // exactly 0. They fit panFactor = ±(1 - 10^(-|pan|/2000)): ±2000 gives ±0.9, and ±10000 gives
    // exactly ±1. Pan is clamped to ±10000 when stored; volume is stored as given (-12000 reads
    // back as -12000).
    const Case cases[] = {
        {0, 0, 1.0f, 0.0f, 0},          {0, 10000, 1.0f, 1.0f, 10000},   {0, -10000, 1.0f, -1.0f, -10000},
        {0, -2000, 1.0f, -0.9f, -2000}, {0, 2000, 1.0f, 0.9f, 2000},     {-10000, 0, 0.0f, 0.0f, 0},
        {-12000, 0, 0.0f, 0.0f, 0},     {-2000, 0, 0.1f, 0.0f, 0},       {0, 15000, 1.0f, 1.0f, 10000},
        {0, -15000, 1.0f, -1.0f, -10000},
    };
    SOUNDBUFFER* b = Make16(1, 44100, {0, 0});
    for (const Case& c : cases) {
        ASSERT_EQ(SetSoundBufferVolume(b, c.volume), 0);
        ASSERT_EQ(SetSoundBufferPan(b, c.pan), 0);
        int pan = 0;
        int volume = 0;
        GetSoundBufferPan(b, &pan);
        // Channel 7 is read because the volume setter stores the same value in every channel.
        GetSoundBufferChannelVolume(b, 7, &volume);
        EXPECT_EQ(pan, c.storedPan) << c.volume << " " << c.pan;
        EXPECT_EQ(volume, c.volume);
        EXPECT_NEAR(b->volumeFactor, c.volumeFactor, 1e-6) << c.volume << " " << c.pan;
        EXPECT_NEAR(b->panFactor, c.panFactor, 1e-6) << c.volume << " " << c.pan;
    }
    // Only channel 0 sets the gain of a buffer that is not 3D.
    ASSERT_EQ(SetSoundBufferVolume(b, 0), 0);
    ASSERT_EQ(SetSoundBufferChannelVolume(b, 1, -10000), 0);
    EXPECT_EQ(b->volumeFactor, 1.0f);
    // Channels run from 0 to 7; 8 and -1 are refused, the getter too, before its null output is
    // used.
    EXPECT_EQ(SetSoundBufferChannelVolume(b, 8, 0), -1);
    EXPECT_EQ(SetSoundBufferChannelVolume(b, -1, 0), -1);
    EXPECT_EQ(GetSoundBufferChannelVolume(b, 8, nullptr), -1);
}

TEST_F(SoundBuffer, ThreeDBufferGainComesFromBothSidesAndThe3DValues) {
    const Win32::WAVEFORMATEX f = Format(1, 44100, 16);
    SOUNDBUFFER* b = Blank();
    // The last argument 1 makes the buffer 3D. Init sets a front of +z and a top of +y, and marks
    // the 3D values as changed.
    ASSERT_EQ(InitSoundBuffer(b, 8, &f, nullptr, 1), 0);
    EXPECT_EQ(b->front3D[2], 1.0f);
    EXPECT_EQ(b->top3D[1], 1.0f);
    EXPECT_EQ(b->params3DChanged, 1);
    ASSERT_EQ(RefreshSoundBufferVolume(b), 0);
    EXPECT_NEAR(b->volumeFactor, 1.0f, 1e-6);
    EXPECT_NEAR(b->panFactor, 0.0f, 1e-6);
    b->pan3D = -0.5f;  // a source on the left: the left side keeps its level, the right one halves
    ASSERT_EQ(RefreshSoundBufferVolume(b), 0);
    EXPECT_NEAR(b->volumeFactor, 1.0f, 1e-3);
    EXPECT_NEAR(b->panFactor, -0.5f, 1e-3);
    b->pan3D = 0.0f;
    // A 3D gain of 0 silences the buffer whatever its pan.
    b->volume3DFactor = 0.0f;
    ASSERT_EQ(RefreshSoundBufferVolume(b), 0);
    EXPECT_EQ(b->volumeFactor, 0.0f);
    // The setters store the value; the own 3D model hears it once the buffer is refreshed.
    const float same[3] = {0.0f, 0.0f, 0.0005f};
    const float moved[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(SetSoundBuffer3DPosition(b, same), 0);
    EXPECT_EQ(SetSoundBuffer3DPosition(b, moved), 0);
    EXPECT_EQ(b->position3D[2], 3.0f);
    EXPECT_EQ(b->params3DChanged, 1);  // not playing: the refresh waits
    // A velocity on a buffer made without 3D is refused.
    EXPECT_EQ(SetSoundBuffer3DVelocity(Make16(1, 44100, {0}), moved), -1);  // not 3D
    EXPECT_EQ(SetSoundBuffer3DRadius(b, 14.0f), 0);
    // With 0 as the second argument the refresh still clears the change flag.
    EXPECT_EQ(RefreshSoundBuffer3D(b, 0), 0);
    EXPECT_EQ(b->params3DChanged, 0);
}

TEST_F(SoundBuffer, AThreeDBufferMovedFromLeftToRightPansFromLeftToRight) {
    // The listener as the sound layer's start sets it: at the origin, facing +z, +x on its right.
    SoundListener = {};
    SoundListener.front[2] = 1.0f;
    SoundListener.side[0] = 1.0f;
    SoundListener.coneInnerAngle = 2.6179941f;
    SoundListener.coneOuterAngle = 5.7595868f;
    SoundListener.innerVolume = 1.0f;
    SoundListener.outerVolume = 0.75f;
    const Win32::WAVEFORMATEX f = Format(1, 44100, 16);
    SOUNDBUFFER* b = Blank();
    ASSERT_EQ(InitSoundBuffer(b, 8, &f, nullptr, 1), 0);
    std::vector<float> pans;
    // x runs over -10, -7.5, ..., 10 at z = 3. Steps of 2.5 are exact in float, so there are 9
    // positions and the middle one, index 4, is x = 0.
    for (float x = -10.0f; x <= 10.0f; x += 2.5f) {
        const float at[3] = {x, 0.0f, 3.0f};
        ASSERT_EQ(SetSoundBuffer3DPosition(b, at), 0);
        ASSERT_EQ(RefreshSoundBuffer3D(b, 1), 0);
        pans.push_back(b->panFactor);
        EXPECT_GT(b->volumeFactor, 0.0f) << x;
    }
    EXPECT_LT(pans.front(), -0.5f);
    EXPECT_NEAR(pans[pans.size() / 2], 0.0f, 1e-6f);  // straight ahead
    EXPECT_GT(pans.back(), 0.5f);
    // The pan never falls as the source moves to the right.
    for (std::size_t i = 1; i < pans.size(); ++i) EXPECT_GE(pans[i], pans[i - 1]) << i;
    // Out of its radius it is silent.
    const float far[3] = {0.0f, 0.0f, 20.0f};
    // At distance 20 straight ahead the volume factor is exactly 0.
    ASSERT_EQ(SetSoundBuffer3DPosition(b, far), 0);
    ASSERT_EQ(RefreshSoundBuffer3D(b, 1), 0);
    EXPECT_EQ(b->volumeFactor, 0.0f);
}

TEST_F(SoundBuffer, RateSetterStoresMinusOneForZeroAndSwitchesResamplingOnlyForOtherRates) {
    SOUNDBUFFER* b = Make16(1, 22050, std::vector<int>(100));
    int f = 0;
    ASSERT_EQ(GetSoundBufferFrequency(b, &f), 0);
    EXPECT_EQ(f, 22050);
    // Setting the data's own rate marks the rate as set but does not turn resampling on.
    ASSERT_EQ(SetSoundBufferFrequency(b, 22050), 0);
    EXPECT_EQ(b->resampling, 0);
    EXPECT_EQ(b->frequencySet, 1);
    ASSERT_EQ(SetSoundBufferFrequency(b, 30000), 0);
    EXPECT_EQ(b->resampling, 1);
    GetSoundBufferFrequency(b, &f);
    EXPECT_EQ(f, 30000);
    // 0 is stored as -1. Resampling is turned off only because the fractional position still lies
    // on a whole frame; the step-one test shows it staying on between frames.
    ASSERT_EQ(SetSoundBufferFrequency(b, 0), 0);
    EXPECT_EQ(b->frequency, -1);
    EXPECT_EQ(b->resampling, 0);  // the fractional position was still on a frame
    GetSoundBufferFrequency(b, &f);
    EXPECT_EQ(f, 22050);
    ASSERT_EQ(SetSoundBufferFrequency(b, -5), 0);  // stored as given, counts as the data's own rate
    EXPECT_EQ(b->frequency, -5);
    GetSoundBufferFrequency(b, &f);
    EXPECT_EQ(f, 22050);
}

TEST_F(SoundBuffer, PositionsAreFramesTimesTheBlockAlign) {
    // Positions are in bytes: 100 frames × 4 bytes = 400 bytes, valid offsets 0..399.
    SOUNDBUFFER* b = Make16(2, 44100, std::vector<int>(200));  // 100 frames of 4 bytes
    EXPECT_EQ(SetSoundBufferPosition(b, 100 * 4), -1);
    EXPECT_EQ(SetSoundBufferPosition(b, -4), -1);
    // 399 is accepted and rounded down to frame 99, so both positions read 396 and the fractional
    // position is 99.0.
    ASSERT_EQ(SetSoundBufferPosition(b, 99 * 4 + 3), 0);
    std::int64_t play = 0, write = 0;
    ASSERT_EQ(GetSoundBufferPosition(b, &play, &write), 0);
    EXPECT_EQ(play, 99 * 4);
    EXPECT_EQ(write, 99 * 4);
    EXPECT_EQ(b->resamplePosition, 99.0);
    EXPECT_EQ(GetSoundBufferPosition(b, nullptr, nullptr), 0);
}

TEST_F(SoundBuffer, LockOf400And600FramesWrapsToTheStart) {
    SOUNDBUFFER* b = Make16(2, 44100, std::vector<int>(2000));  // 1000 frames
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::int64_t n1 = 0, n2 = 0;
    auto* data = static_cast<unsigned char*>(b->waveData->Data);
    // A 4000-byte lock from byte 2400 covers the whole buffer: 1600 bytes up to the end, then 2400
    // from the start.
    ASSERT_EQ(LockSoundBuffer(b, 600 * 4, 1000 * 4, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(p1, data + 600 * 4);
    EXPECT_EQ(n1, 400 * 4);
    EXPECT_EQ(p2, data);
    EXPECT_EQ(n2, 600 * 4);
    EXPECT_EQ(UnlockSoundBuffer(b, p1, n1, p2, n2), 0);
    // 200 bytes from byte 400 fit before the end, so there is no second region.
    ASSERT_EQ(LockSoundBuffer(b, 100 * 4, 50 * 4, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(p1, data + 400);
    EXPECT_EQ(n1, 200);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0);
    // Regions that would leave the data are refused.
    EXPECT_EQ(LockSoundBuffer(b, 0, 1001 * 4, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(LockSoundBuffer(b, 1001 * 4, 4, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(LockSoundBuffer(b, 999 * 4 + 2, 4, &p1, &n1, &p2, &n2), -1);
    EXPECT_EQ(LockSoundBuffer(b, -4, 4, &p1, &n1, &p2, &n2), -1);
}

// ---- the device clock ----

std::uint64_t g_clockPosition = 0;
// A clock reporting g_clockPosition ticks at 48000 per second; 0 means success.
int FakeClock(std::uint64_t* position, std::uint64_t* frequency) {
    *position = g_clockPosition;
    *frequency = 48000;
    return 0;
}

TEST_F(SoundBuffer, PlayPositionFollowsTheDeviceClock) {
    // The output runs at 48000 Hz, so each data frame at 24000 Hz takes two clock ticks.
    SetOutput(2, 48000, 16, 16, 0);
    SetPlatformOutputClock(FakeClock);
    struct Case {
        const char* name;
        int loop;
        std::uint64_t clock;  // at 48000 ticks per second; the data runs at 24000
        std::int64_t frame;
    };
    // Frames are counted from the 4800-tick anchor at two ticks per frame: clock 5000 gives
    // (5000-4800)/2 = 100. Clock 7800 gives 1500 frames, clamped to the 1000-frame end, or 1500
    // mod 1000 = 500 when looping. Clock 4000 is before the anchor and gives 0.
    const Case cases[] = {
        {"before the anchor", 0, 4000, 0},
        {"at the anchor", 0, 4800, 0},
        {"100 frames in", 0, 5000, 100},
        {"past the end", 0, 4800 + 2 * 1500, 1000},
        {"past the end, looping", 1, 4800 + 2 * 1500, 500},
    };
    for (const Case& c : cases) {
        SOUNDBUFFER* b = Make16(1, 24000, std::vector<int>(1000));
        MixedFrameCount = 4800;  // the anchor: frame 0 sounds at output frame 4800, data frame 2400
        ASSERT_EQ(PlaySoundBuffer(b, c.loop), 0);
        // 4800 output frames at 48000 Hz are 2400 frames at the data's 24000 Hz.
        EXPECT_EQ(b->clockStart, 2400) << c.name;
        g_clockPosition = c.clock;
        std::int64_t play = -1;
        ASSERT_EQ(GetSoundBufferPosition(b, &play, nullptr), 0);
        // Mono 16-bit data has 2-byte frames, so the byte position is twice the frame.
        EXPECT_EQ(play, c.frame * 2) << c.name;
        StopSoundBuffer(b, 0);
    }
    // A set rate, a moved position or no clock at all: the mixer's position.
    SOUNDBUFFER* b = Make16(1, 24000, std::vector<int>(1000));
    // 20 bytes put the start at frame 10. MixedFrameCount is still 4800 from the loop.
    ASSERT_EQ(SetSoundBufferPosition(b, 20), 0);
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    g_clockPosition = 4800 + 2 * 300;
    std::int64_t play = -1;
    GetSoundBufferPosition(b, &play, nullptr);
    // 600 ticks give 300 frames = 600 bytes, added to the 20-byte start.
    EXPECT_EQ(play, 2 * 300 + 20);  // anchored with the start position
    SetPlatformOutputClock(nullptr);
    GetSoundBufferPosition(b, &play, nullptr);
    // Without a clock, and with a rate set, the position is the mixer's own. No mix has run, so it
    // is still the start.
    EXPECT_EQ(play, 20);
    SetPlatformOutputClock(FakeClock);
    SetSoundBufferFrequency(b, 24000);
    GetSoundBufferPosition(b, &play, nullptr);
    EXPECT_EQ(play, 20);
}

// ---- sharing ----

TEST_F(SoundBuffer, SharedWaveDataIsFreedWithTheLastRelease) {
    // Make16 costs one allocation. The duplicate shares the wave data and adds only a reference,
    // so the count stays at before + 1 until the last release.
    const int before = Memory_GetAllocCount();
    SOUNDBUFFER* a = Make16(2, 44100, {1, 2, 3, 4});
    EXPECT_EQ(Memory_GetAllocCount(), before + 1);
    SOUNDBUFFER* copy = Blank();
    ASSERT_EQ(DuplicateSoundBuffer(copy, a, 0), 0);
    EXPECT_EQ(copy->waveData, a->waveData);
    EXPECT_EQ(a->waveData->RefCount, 2);
    EXPECT_EQ(copy->sampleCount, 2);
    EXPECT_EQ(Memory_GetAllocCount(), before + 1);
    ASSERT_EQ(ReleaseSoundBuffer(a), 0);
    EXPECT_EQ(a->waveData, nullptr);
    EXPECT_EQ(copy->waveData->RefCount, 1);
    EXPECT_EQ(Memory_GetAllocCount(), before + 1);
    ASSERT_EQ(PlaySoundBuffer(copy, 0), 0);
    // The copy still plays the shared data: two stereo frames, then silence.
    EXPECT_EQ(Mix16(3), (std::vector<int>{1, 2, 3, 4, 0, 0}));
    ASSERT_EQ(ReleaseSoundBuffer(copy), 0);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

TEST_F(SoundBuffer, ADuplicateSoundsAsItsSource) {
    SOUNDBUFFER* a = Make16(1, 44100, {1000, 1000, 1000, 1000});
    // -2000 gives a gain of 0.1 and pan 10000 silences the left. 88200 is twice the data's 44100,
    // so each output frame advances two data frames.
    ASSERT_EQ(SetSoundBufferVolume(a, -2000), 0);
    ASSERT_EQ(SetSoundBufferPan(a, 10000), 0);
    ASSERT_EQ(SetSoundBufferFrequency(a, 88200), 0);
    SOUNDBUFFER* copy = Blank();
    ASSERT_EQ(DuplicateSoundBuffer(copy, a, 0), 0);
    EXPECT_EQ(copy->volume[0], -2000);
    EXPECT_EQ(copy->frequency, 88200);
    // The copy takes the source's rate value but does not have frequencySet.
    EXPECT_EQ(copy->frequencySet, 0);
    ASSERT_EQ(PlaySoundBuffer(copy, 0), 0);
    const std::vector<int> out = Mix16(2);
    EXPECT_EQ(out[0], 0);
    // The right side is 1000 × 0.1.
    EXPECT_NEAR(out[1], 100, 1);
    EXPECT_EQ(copy->feedPosition, 4u);  // two data frames per output frame
}

TEST_F(SoundBuffer, ReleaseOfAPlayingBufferTakesItOffTheMixer) {
    SOUNDBUFFER* a = Make16(1, 44100, {5, 5});
    ASSERT_EQ(PlaySoundBuffer(a, 1), 0);
    EXPECT_EQ(IsSoundBufferPlaying(a), 1);
    ASSERT_EQ(ReleaseSoundBuffer(a), 0);
    // Once the looping buffer is released the list holds only its sentinels and the mix is silent.
    EXPECT_EQ(MixerPlayList.Head.Next, &MixerPlayList.Tail);
    EXPECT_EQ(Mix16(2), (std::vector<int>{0, 0, 0, 0}));
}

TEST(SoundBufferWithoutOwnMixer, PlatformSeamRefusesEverything) {
    // This test runs without the fixture and clears the own-mixer flag itself, so Init, the output
    // clock and the mix are all refused.
    OwnMixerActive = 0;
    const Win32::WAVEFORMATEX f = Format(1, 44100, 16);
    SOUNDBUFFER b{};
    EXPECT_EQ(InitSoundBuffer(&b, 8, &f, nullptr, 0), -1);
    EXPECT_EQ(b.valid, 0);
    std::uint64_t position = 0, frequency = 0;
    EXPECT_EQ(GetPlatformOutputClock(&position, &frequency), -1);
    std::int16_t out[4] = {};
    EXPECT_EQ(MixSoundBuffers(out, out + 1, 4, 2), -1);
}

}  // namespace
