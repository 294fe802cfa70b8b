// The platform sound buffers' arithmetic: DirectSound's flags and volume/pan mapping, the XAudio2 gains, rates,
// feeding pieces, reverb presets and idle rule, and the library's own 3D model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Library/Main/Windows/DxSoundWinBuffer.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"

using namespace RaZod;

namespace {

// Pins the arithmetic of the Windows sound-buffer helpers to fixed values. It covers the creation
// flag sets and DirectSound volume and pan (hundredths of a decibel, since half amplitude maps to
// −602). It also covers XAudio2 per-channel gains and frequency ratios, feeding a voice in pieces
// through a callback that Submitted records, and reverb preset conversion. The last parts are the
// idle rule that switches reverb off after a stop and the library's own 3D model. Only the preset
// lookup test touches shared state, XAudio2OutputActive, and it sets it back to 0 at its end.
TEST(SoundBufferRules, CreationFlagSets) {
    EXPECT_EQ(SoundBufferWin_CreationFlags(0).First, 0x180E2u);
    EXPECT_EQ(SoundBufferWin_CreationFlags(0).Second, 0xC2u);
    EXPECT_EQ(SoundBufferWin_CreationFlags(1).First, 0x180E8u);
    EXPECT_EQ(SoundBufferWin_CreationFlags(1).Second, 0xC8u);
    EXPECT_EQ(SoundBufferWin_PrimaryFlags(0), 0x1u);
    EXPECT_EQ(SoundBufferWin_PrimaryFlags(1), 0x9u);
}

TEST(SoundBufferRules, VolumeAndPanMapping) {
    struct Case {
        int channels, volume, pan, wantVolume, wantPan;
    };
    // Volume is clamped to [−10000, 0]: 500 → 0 and −20000 → −10000. At full silence the pan is
    // forced to 0, while other pans, up to ±10000 and for 6 or 12 channels, pass unchanged.
    const Case cases[] = {
        {2, -10000, -7000, -10000, 0},  {1, -10000, 3000, -10000, 0}, {2, 0, -5000, 0, -5000},
        {2, -2000, -5000, -2000, -5000}, {2, 0, 10000, 0, 10000},       {2, 0, 0, 0, 0},
        {1, -1500, 0, -1500, 0},         {2, 500, 0, 0, 0},             {2, -20000, 0, -10000, 0},
        {6, -3000, 4000, -3000, 4000},   {12, 200, -9000, 0, -9000},    {2, 0, 2500, 0, 2500},
    };
    for (const Case& c : cases) {
        // Both outputs start at 1, which no case expects, so a mapping that leaves one unwritten
        // fails.
        int volume = 1, pan = 1;
        SoundBufferWin_MapVolumePan(c.channels, c.volume, c.pan, &volume, &pan);
        EXPECT_EQ(volume, c.wantVolume) << c.channels << " ch, volume " << c.volume << ", pan " << c.pan;
        EXPECT_EQ(pan, c.wantPan) << c.channels << " ch, volume " << c.volume << ", pan " << c.pan;
    }
}

TEST(SoundBufferRules, ThreeDimensionalDirectSoundVolume) {
    // The level is converted as 100 × 20·log10(level). For example, 0.5 gives −6.0206 dB → −602,
    // and a pan factor of −0.5 costs the same −602.
    int volume = 0, pan = 0;
    // Full level in front: the record's values.
    SoundBufferWin_Map3DVolumePan(0, 0, 1.0f, 0.0f, &volume, &pan);
    EXPECT_EQ(volume, 0);
    // Half the level: about -6.02 dB.
    SoundBufferWin_Map3DVolumePan(0, 0, 0.5f, 0.0f, &volume, &pan);
    EXPECT_EQ(volume, -602);
    // Out of reach: silence, not an overflowing conversion of the most negative float.
    SoundBufferWin_Map3DVolumePan(0, 0, 0.0f, 0.0f, &volume, &pan);
    // Level 0 turns into −FLT_MAX dB (see AmplitudeRatioToDecibels). The mapping must floor it at
    // −10000 rather than scale and convert that to int.
    EXPECT_EQ(volume, -10000);
    // A negative pan factor lowers the level.
    SoundBufferWin_Map3DVolumePan(0, 0, 1.0f, -0.5f, &volume, &pan);
    EXPECT_EQ(volume, -602);
}

TEST(SoundBufferRules, AmplitudeRatioToDecibels) {
    EXPECT_EQ(AmplitudeRatioToDecibels(1.0f), 0.0f);
    EXPECT_NEAR(AmplitudeRatioToDecibels(0.5f), -6.0206f, 1e-4f);
    // Zero gives the most negative finite float rather than minus infinity.
    EXPECT_EQ(AmplitudeRatioToDecibels(0.0f), -std::numeric_limits<float>::max());
}

TEST(SoundBufferRules, VoiceGains) {
    struct Case {
        int channels, volume0, pan;
        float want0, want1;
    };
    // A gain is 10^(volume / 2000), so −2000 → 0.1 and −4000 → 0.01. A pan of −10000 leaves the
    // right side at 10^−5, and a mono voice still gets two panned gains. With 6 channels the pan
    // is ignored.
    const Case cases[] = {
        {2, 0, 0, 1.0f, 1.0f},       {2, 0, -10000, 1.0f, 1e-5f}, {2, 0, 10000, 1e-5f, 1.0f},
        {1, -2000, 0, 0.1f, 0.1f},   {1, 0, -2000, 1.0f, 0.1f},   {6, 0, -10000, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        int volume[8] = {c.volume0, 0, 0, 0, 0, 0, 0, -4000};
        float gains[8] = {};
        SoundBufferWin_VoiceGains(volume, c.pan, c.channels, gains);
        // The tolerance is relative to the expected gain, so the 1e-5 cases are checked as tightly
        // as the 1.0 ones. Channel 7's −4000 must give 0.01 whatever the channel count.
        EXPECT_NEAR(gains[0], c.want0, c.want0 * 1e-4f) << c.channels << " ch, pan " << c.pan;
        EXPECT_NEAR(gains[1], c.want1, c.want1 * 1e-4f) << c.channels << " ch, pan " << c.pan;
        EXPECT_NEAR(gains[7], 0.01f, 1e-6f);
    }
}

TEST(SoundBufferRules, FrequencyRatioAndPieces) {
    // The ratio is frequency / native rate, and 0 or a negative frequency means the native rate. A
    // piece is a sixtieth of a second: 44100 / 60 = 735 and 48000 / 60 = 800.
    EXPECT_EQ(SoundBufferWin_FrequencyRatio(0, 44100), 1.0f);
    EXPECT_EQ(SoundBufferWin_FrequencyRatio(22050, 44100), 0.5f);
    EXPECT_EQ(SoundBufferWin_FrequencyRatio(88200, 44100), 2.0f);
    EXPECT_EQ(SoundBufferWin_FrequencyRatio(-1, 44100), 1.0f);
    EXPECT_EQ(SoundBufferWin_FeedPieceFrames(44100), 735u);
    EXPECT_EQ(SoundBufferWin_FeedPieceFrames(48000), 800u);
}

// Callback target for FeedPass: self is the Submitted passed as its context, and each call appends
// the piece's first frame and frame count.
struct Submitted {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    static void Add(void* self, std::uint32_t first, std::uint32_t frames) {
        static_cast<Submitted*>(self)->pieces.emplace_back(first, frames);
    }
};

TEST(SoundBufferRules, FeedingAOneShotSecondInPieces) {
    // 1 s of 16-bit stereo at 44100 Hz, the engine asking for 4 pieces' worth per pass.
    Submitted s;
    std::uint32_t position = 0;
    int passes = 0;
    int ended = 0;
    // Each pass asks for 735 × 4 bytes × 4 = 4 pieces. 44100 / 735 = 60 pieces take 15 passes, and
    // the 16th reports the end. The cap of 100 passes keeps a broken helper from looping forever.
    while (!ended && passes < 100) {
        ended = SoundBufferWin_FeedPass(&position, 44100, 0, 44100, 4, 735 * 4 * 4, Submitted::Add, &s);
        ++passes;
    }
    ASSERT_EQ(ended, 1);
    EXPECT_EQ(position, 44100u);
    ASSERT_EQ(s.pieces.size(), 60u);
    // Pieces are contiguous from frame 0 in steps of 735, and none is cut short, since 44100 is an
    // exact multiple of 735.
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        EXPECT_EQ(s.pieces[i].first, i * 735);
        EXPECT_EQ(s.pieces[i].second, 735u);
    }
    // The pass after the last piece stops the buffer and submits nothing.
    EXPECT_EQ(passes, 16);
}

TEST(SoundBufferRules, FeedingLoopsAndCutsPiecesToTheRequest) {
    Submitted s;
    std::uint32_t position = 900;
    // 1000 frames of data: 100 to the end, then from 0 again.
    EXPECT_EQ(SoundBufferWin_FeedPass(&position, 1000, 1, 44100, 4, 600 * 4, Submitted::Add, &s), 0);
    ASSERT_EQ(s.pieces.size(), 2u);
    EXPECT_EQ(s.pieces[0], std::make_pair(900u, 100u));
    EXPECT_EQ(s.pieces[1], std::make_pair(0u, 600u));  // a whole piece would be more than asked for
    EXPECT_EQ(position, 600u);
    // A request below one frame, and data without frames, submit nothing and never spin.
    s.pieces.clear();
    // 3 bytes is less than one 4-byte frame.
    EXPECT_EQ(SoundBufferWin_FeedPass(&position, 1000, 1, 44100, 4, 3, Submitted::Add, &s), 0);
    position = 0;
    EXPECT_EQ(SoundBufferWin_FeedPass(&position, 0, 1, 44100, 4, 4000, Submitted::Add, &s), 0);
    EXPECT_TRUE(s.pieces.empty());
}

TEST(SoundBufferRules, ReverbPresetConversion) {
    // DisableLateField is preset to 7 so that the conversion can be seen to write 0 into it.
    Win32::XAUDIO2FX_REVERB_I3DL2_PARAMETERS p = ReverbPresetTable[3];  // padded cell: DecayHFRatio 0.1
    Win32::XAUDIO2FX_REVERB_PARAMETERS n{};
    n.DisableLateField = 7;
    SoundWin_ConvertReverbPreset28(&p, &n);
    EXPECT_EQ(n.HighEQGain, 4);
    EXPECT_EQ(n.LowEQGain, 8);
    EXPECT_EQ(n.DisableLateField, 0);
    EXPECT_EQ(n.RearDelay, 5);
    EXPECT_EQ(n.PositionLeft, 6);
    EXPECT_EQ(n.PositionMatrixRight, 27);
    EXPECT_EQ(n.LowEQCutoff, 4);
    EXPECT_EQ(n.HighEQCutoff, 6);
    EXPECT_EQ(n.RoomSize, 100.0f);
    EXPECT_EQ(n.RoomFilterMain, -10.0f);
    EXPECT_EQ(n.RoomFilterHF, -60.0f);
    EXPECT_EQ(n.ReflectionsDelay, 1u);
    EXPECT_EQ(n.ReflectionsGain, -12.04f);
    EXPECT_EQ(n.EarlyDiffusion, 15);
    EXPECT_EQ(n.LateDiffusion, 15);
    EXPECT_EQ(n.RoomFilterFreq, 5000.0f);
    EXPECT_EQ(n.DecayTime, 0.17f);

    Win32::XAUDIO2FX_REVERB_PARAMETERS27 m{};
    SoundWin_ConvertReverbPreset27(&ReverbPresetTable[21], &m);  // car park: DecayHFRatio 1.5
    EXPECT_EQ(m.LowEQGain, 8);
    EXPECT_EQ(m.HighEQGain, 8);
    EXPECT_FLOAT_EQ(m.DecayTime, 1.65f * 1.5f);

    // EarlyDiffusion 27 × 15 / 100 = 4.05 is cut to 4.
    SoundWin_ConvertReverbPreset27(&ReverbPresetTable[18], &m);  // mountains: delays past their limits
    EXPECT_EQ(m.ReflectionsDelay, 299u);
    EXPECT_EQ(m.ReverbDelay, 84);
    EXPECT_EQ(m.EarlyDiffusion, 4);  // 27 x 15 / 100

    p = ReverbPresetTable[0];
    // Only DecayHFRatio differs from preset 0, so each change isolates its effect on the EQ gains.
    p.DecayHFRatio = 100.0f;  // k = -8: LowEQGain 0 ... and beyond
    SoundWin_ConvertReverbPreset27(&p, &m);
    EXPECT_EQ(m.LowEQGain, 0);
    p.DecayHFRatio = 1e-6f;  // k held at -8
    SoundWin_ConvertReverbPreset27(&p, &m);
    EXPECT_EQ(m.HighEQGain, 0);
}

TEST(SoundBufferRules, PresetLookUpAnswersOnlyUnderXAudio2AndForItsThirtyPresets) {
    unsigned char block[52] = {};
    // With XAudio2 not active the lookup refuses every index. SoundWin_ConvertReverbPresets must
    // run before a lookup can succeed.
    XAudio2OutputActive = 0;
    EXPECT_EQ(SoundWin_Get3DPresetReverbParam(0, block), -1);
    XAudio2OutputActive = 1;
    SoundWin_ConvertReverbPresets(8);
    // A null block still answers 0, and only indices 0 to 29 are valid. The block is read back as
    // the older parameter layout through memcpy.
    EXPECT_EQ(SoundWin_Get3DPresetReverbParam(0, nullptr), 0);
    EXPECT_EQ(SoundWin_Get3DPresetReverbParam(30, block), -1);
    EXPECT_EQ(SoundWin_Get3DPresetReverbParam(-1, block), -1);
    ASSERT_EQ(SoundWin_Get3DPresetReverbParam(29, block), 0);
    Win32::XAUDIO2FX_REVERB_PARAMETERS27 n{};
    std::memcpy(&n, block, sizeof n);
    EXPECT_EQ(n.Density, 75.0f);  // plate
    // Reset so that later tests see XAudio2 inactive.
    XAudio2OutputActive = 0;
}

TEST(SoundBufferRules, ReverbIdleRuleAcrossAClockWrap) {
    struct Case {
        int stoppedAt, now;
        int wantOff;
    };
    // The reverb goes off once 3000 or more clock units have passed since the stop: 1000 → 3999 is
    // 2999 and stays on, 4000 turns it off. Across the wrap, from 0x7FFFFF00 past 0x7FFFFFFF to 0
    // is 256 units, so 2800 gives 3056 (off) and 2700 gives 2956 (on).
    const Case cases[] = {
        {1000, 3999, 0},        {1000, 4000, 1},          {0x7FFFFF00, 0x7FFFFFFF, 0},
        {0x7FFFFF00, 2800, 1},  {0x7FFFFF00, 2700, 0},    {0x7FFFF000, 0x7FFFF000 + 2999, 0},
    };
    for (const Case& c : cases) {
        int state = 1, start = 0;
        // The state moves 1 (playing) → 2 (stopped, timing from start) on the first check after
        // the stop. It moves to 0 (off) only when the rule answers 1.
        EXPECT_EQ(SoundBufferWin_IdleRule(&state, &start, 1, c.stoppedAt), 0);  // playing: nothing
        EXPECT_EQ(state, 1);
        EXPECT_EQ(SoundBufferWin_IdleRule(&state, &start, 0, c.stoppedAt), 0);  // first check after the stop
        EXPECT_EQ(state, 2);
        EXPECT_EQ(SoundBufferWin_IdleRule(&state, &start, 0, c.now), c.wantOff) << c.stoppedAt << " -> " << c.now;
        EXPECT_EQ(state, c.wantOff ? 0 : 2);
    }
    int state = 0, start = 0;
    // From state 0 nothing happens, however much time has passed.
    EXPECT_EQ(SoundBufferWin_IdleRule(&state, &start, 0, 100000), 0);
}

// The listener faces +z with +x to its side. The cone is 150° inner and 330° outer, in radians,
// with volumes 1 and 0.75.
TEST(SoundBufferRules, OwnThreeDimensionalModel) {
    SoundListenerRecord listener{};
    listener.front[2] = 1.0f;
    listener.side[0] = 1.0f;
    listener.coneInnerAngle = 2.6179941f;
    listener.coneOuterAngle = 5.7595868f;
    listener.innerVolume = 1.0f;
    listener.outerVolume = 0.75f;
    struct Case {
        float x, y, z, radius;
        float wantVolume, wantPan;
    };
    // Off-axis volume is interpolated between the inner and outer volumes over the full cone
    // angle. A side source is at 180° of full angle, so the factor is 1 − (π − 2.618) / (5.760 −
    // 2.618) × 0.25 ≈ 0.958.
    const float side = 1.0f - (3.14159265f - 2.6179941f) / (5.7595868f - 2.6179941f) * 0.25f;
    // Volume is 1 − distance / radius, with 0 beyond the radius. A source behind gets the outer
    // 0.75, and one at the listener's own position gets the side factor. In these cases (3, 0, 4)
    // at distance 5 pans 0.6 and a source straight to the side pans 0.8.
    const Case cases[] = {
        {0, 0, 7, 14, 0.5f, 0.0f},          {0, 0, 15, 14, 0.0f, 0.0f},       {7, 0, 0, 14, 0.5f * side, 0.8f},
        {-7, 0, 0, 14, 0.5f * side, -0.8f}, {0, 0, -7, 14, 0.5f * 0.75f, 0.0f}, {0, 0, 0, 14, 1.0f * side, 0.0f},
        {3, 0, 4, 10, 0.5f, 0.6f},
    };
    for (const Case& c : cases) {
        const float position[3] = {c.x, c.y, c.z};
        float volume = -1.0f, pan = -1.0f;
        SoundBufferWin_Own3DModel(position, c.radius, listener, &volume, &pan);
        EXPECT_NEAR(volume, c.wantVolume, 1e-4f) << c.x << ", " << c.y << ", " << c.z;
        EXPECT_NEAR(pan, c.wantPan, 1e-5f) << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST(SoundBufferRules, X3DCalculateFlags) {
    // Input 0x3F adds 0x20000 to the set that 0x3 gives.
    EXPECT_EQ(SoundBufferWin_X3DCalculateFlags(0x3), 0x3Du);
    EXPECT_EQ(SoundBufferWin_X3DCalculateFlags(0x3F), 0x3Du | 0x20000u);
}

}  // namespace
