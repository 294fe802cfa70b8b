// Tests of the own mixer: known blocks for every sample width and layout, both modes with their loop and end
// rules, the limiter, and every output format.
#include <cmath>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

using SoundMixer = OwnMixerTest;

// Walks the list from the node after Head up to the Tail sentinel, comparing each node's Data.
bool OnList(const SOUNDBUFFER* b) {
    for (const PointerListNode* n = MixerPlayList.Head.Next; n != &MixerPlayList.Tail; n = n->Next)
        if (n->Data == b) return true;
    return false;
}

TEST_F(SoundMixer, EveryOutputFormatWritesSilenceAndKnownValues) {
    struct Case {
        const char* name;
        int containerBits, validBits, isFloat;
        int bytesPerSample;
        std::vector<unsigned char> value;    // left 0x1234, right -2
        std::vector<unsigned char> silence;  // one frame
    };
    // The expected float values are the 16-bit inputs divided by 32768.
    const float l = 0x1234 / 32768.0f;
    const float r = -2 / 32768.0f;
    std::vector<unsigned char> floats(8);
    std::memcpy(floats.data(), &l, 4);
    std::memcpy(floats.data() + 4, &r, 4);
    const Case cases[] = {
        {"float", 32, 32, 1, 4, floats, std::vector<unsigned char>(8, 0)},
        {"16", 16, 16, 0, 2, {0x34, 0x12, 0xFE, 0xFF}, {0, 0, 0, 0}},
        {"24 in 32", 32, 24, 0, 4, {0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF, 0x00}, std::vector<unsigned char>(8, 0)},
        {"24 packed", 24, 24, 0, 3, {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF}, std::vector<unsigned char>(6, 0)},
        {"32", 32, 32, 0, 4, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}, std::vector<unsigned char>(8, 0)},
        {"20 bits: not written", 32, 20, 0, 4, std::vector<unsigned char>(8, 0xAA), std::vector<unsigned char>(8, 0xAA)},
    };
    for (const Case& c : cases) {
        SetOutput(2, 44100, c.containerBits, c.validBits, c.isFloat);
        ASSERT_EQ(SetupMixBuffer(c.isFloat, 64), 0);
        const int frameBytes = 2 * c.bytesPerSample;
        std::vector<unsigned char> out(3 * frameBytes, 0xAA);
        // Empty list: silence.
        ASSERT_EQ(MixSoundBuffers(out.data(), out.data() + c.bytesPerSample, frameBytes, 3), 0);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(std::vector<unsigned char>(out.begin() + f * frameBytes, out.begin() + (f + 1) * frameBytes),
                      c.silence)
                << c.name;
        // A one-frame looping buffer repeats the same frame in all three output frames.
        SOUNDBUFFER* b = Make16(2, 44100, {0x1234, -2});
        ASSERT_EQ(PlaySoundBuffer(b, 1), 0);
        std::fill(out.begin(), out.end(), 0xAA);
        ASSERT_EQ(MixSoundBuffers(out.data(), out.data() + c.bytesPerSample, frameBytes, 3), 0);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(std::vector<unsigned char>(out.begin() + f * frameBytes, out.begin() + (f + 1) * frameBytes),
                      c.value)
                << c.name << " frame " << f;
        ReleaseSoundBuffer(b);
    }
}

TEST_F(SoundMixer, SampleWidthsAndChannelLayoutsEnterAsSixteenBitPairs) {
    struct Case {
        const char* name;
        Win32::WAVEFORMATEX format;
        std::vector<unsigned char> data;
        std::vector<int> expected;  // output left, right per frame
    };
    // 8-bit samples map through u × 257 - 32768. 24-bit keeps its two high bytes: FE DC is -292.
    // Channels past the second are ignored, and padding past the samples is skipped.
    const Case cases[] = {
        {"8-bit 0, 255, 128", Format(1, 44100, 8), {0, 255, 128}, {-32768, -32768, 32767, 32767, 128, 128}},
        {"8-bit stereo", Format(2, 44100, 8), {0, 255}, {-32768, 32767}},
        {"24-bit drops its low byte", Format(2, 44100, 24), {0x56, 0x34, 0x12, 0xBA, 0xDC, 0xFE}, {0x1234, -292}},
        {"24-bit mono", Format(1, 44100, 24), {0xFF, 0xFF, 0x7F}, {32767, 32767}},
        {"16-bit mono feeds both sides", Format(1, 44100, 16), Pcm16({7, -9}), {7, 7, -9, -9}},
        {"four channels: 0 and 1 only", Format(4, 44100, 16), Pcm16({1, 2, 3, 4, -5, -6, 7, 8}), {1, 2, -5, -6}},
        {"three 8-bit channels", Format(3, 44100, 8), {128, 129, 0}, {128, 385}},
        {"padded 16-bit frames", Format(2, 44100, 16, 6), Pcm16({10, 20, 99, 30, 40, 99}), {10, 20, 30, 40}},
        {"padded mono", Format(1, 44100, 16, 4), Pcm16({11, 99, 12, 99}), {11, 11, 12, 12}},
    };
    for (const Case& c : cases) {
        SOUNDBUFFER* b = Make(c.format, c.data);
        ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
        const std::uint32_t frames = static_cast<std::uint32_t>(c.expected.size() / 2);
        // One frame more than the data: the extra frame must be silence, and the buffer must stop
        // without looping.
        std::vector<int> out = Mix16(frames + 1);
        std::vector<int> expected = c.expected;
        expected.push_back(0);
        expected.push_back(0);
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_EQ(b->playing, 0) << c.name;
    }
}

TEST_F(SoundMixer, GainAndPanScaleEachSide) {
    struct Case {
        int volume, pan;
        int left, right;
    };
    // Volume -600 gives 10^(-0.3) ≈ 0.501. Pan ±2000 scales the far side by 0.1. The second frame,
    // -1000, mirrors the first.
    const Case cases[] = {
        {0, 10000, 0, 1000},  {0, -10000, 1000, 0}, {-10000, 0, 0, 0},
        {-600, 0, 501, 501},  {0, -2000, 1000, 100}, {0, 2000, 100, 1000},
    };
    for (const Case& c : cases) {
        SOUNDBUFFER* b = Make16(1, 44100, {1000, -1000});
        SetSoundBufferVolume(b, c.volume);
        SetSoundBufferPan(b, c.pan);
        ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
        const std::vector<int> out = Mix16(2);
        EXPECT_NEAR(out[0], c.left, 1) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], c.right, 1) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[2], -c.left, 1) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[3], -c.right, 1) << c.volume << " " << c.pan;
    }
}

TEST_F(SoundMixer, DataThatEndsInsideABlockLeavesSilenceAndStops) {
    SOUNDBUFFER* b = Make16(1, 44100, {1, 2, 3, 4, 5});
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    // Five frames in an 8-frame block: frames 6 to 8 are silent. The buffer stops, leaves the list
    // and rests at position 5.
    EXPECT_EQ(Mix16(8), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b->playing, 0);
    EXPECT_EQ(b->inMixerList, 0);
    EXPECT_FALSE(OnList(b));
    EXPECT_EQ(b->playPosition, 5u);
    EXPECT_EQ(b->feedPosition, 5u);
    EXPECT_EQ(IsSoundBufferPlaying(b), 0);
    // Ending exactly with the block also stops it.
    SOUNDBUFFER* c = Make16(1, 44100, {1, 2});
    ASSERT_EQ(PlaySoundBuffer(c, 0), 0);
    Mix16(2);
    EXPECT_EQ(c->playing, 0);
    // Played again from its end without a new position: it ends at once, reading nothing behind the data.
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    EXPECT_EQ(Mix16(2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(b->playing, 0);
}

TEST_F(SoundMixer, LoopingDataWrapsWithoutAGap) {
    SOUNDBUFFER* b = Make16(1, 44100, {1, 2, 3, 4, 5});
    // Byte 6 is frame 3, so play starts at the value 4.
    ASSERT_EQ(SetSoundBufferPosition(b, 3 * 2), 0);
    ASSERT_EQ(PlaySoundBuffer(b, 1), 0);
    const std::vector<int> out = Mix16(9);
    const int expected[] = {4, 5, 1, 2, 3, 4, 5, 1, 2};
    for (int f = 0; f < 9; ++f) EXPECT_EQ(out[2 * f], expected[f]) << f;
    // After 9 frames the next frame is index 2. Three more frames (3, 4, 5) end exactly at the
    // data's end, so the position wraps to 0.
    EXPECT_EQ(b->playPosition, 2u);
    EXPECT_EQ(b->playing, 1);
    Mix16(3);  // a loop that ends exactly at a block's end starts the next block at frame 0
    EXPECT_EQ(b->playPosition, 0u);
    EXPECT_EQ(Mix16(1)[0], 1);
}

TEST_F(SoundMixer, ResamplingInterpolatesAndTheLastFrameLeansTowardFrameZeroOrSilence) {
    struct Case {
        int loop;
        std::vector<int> expected;
    };
    // Output frames sit at data positions 0, 0.5, ..., 4.5. At 3.5 the loop mixes 3000 with frame
    // 0's 400, giving 1700, while the one-shot case mixes it with silence, giving 1500. At 4.0 and
    // 4.5 the loop goes on with 400 and 700 and the one-shot case is silent.
    const Case cases[] = {
        {1, {400, 700, 1000, 1500, 2000, 2500, 3000, 1700, 400, 700}},
        {0, {400, 700, 1000, 1500, 2000, 2500, 3000, 1500, 0, 0}},
    };
    for (const Case& c : cases) {
        SOUNDBUFFER* b = Make16(1, 22050, {400, 1000, 2000, 3000});  // half the output rate: step 0.5
        ASSERT_EQ(PlaySoundBuffer(b, c.loop), 0);
        const std::vector<int> out = Mix16(10);
        for (int f = 0; f < 10; ++f) {
            EXPECT_EQ(out[2 * f], c.expected[f]) << "loop " << c.loop << " frame " << f;
            EXPECT_EQ(out[2 * f + 1], c.expected[f]);
        }
        EXPECT_EQ(b->resampling, 1);
        EXPECT_EQ(b->playing, c.loop);
        if (c.loop) {
            // When looping, the next position after 4.5 is 5.0, which wraps to frame 1 of the
            // four.
            EXPECT_EQ(b->feedPosition, 1u);
            EXPECT_EQ(b->resamplePosition, 1.0);
        } else {
            EXPECT_EQ(b->playPosition, 4u);
            EXPECT_EQ(b->resamplePosition, 4.0);
        }
        ReleaseSoundBuffer(b);
    }
}

TEST_F(SoundMixer, OnceResamplingItInterpolatesEvenAtStepOne) {
    SOUNDBUFFER* b = Make16(1, 44100, {0, 100, 200, 300, 400, 500, 600, 700});
    // 22050 on 44100 data gives a step of 0.5: 0, 50 and 100, leaving the position at 1.5.
    ASSERT_EQ(SetSoundBufferFrequency(b, 22050), 0);
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    std::vector<int> out = Mix16(3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 50);
    EXPECT_EQ(out[4], 100);
    EXPECT_DOUBLE_EQ(b->resamplePosition, 1.5);
    // Back at step 1 the position is still between frames, so interpolation goes on: 150, 250,
    // 350.
    ASSERT_EQ(SetSoundBufferFrequency(b, 44100), 0);  // back to the data's rate, between two frames
    EXPECT_EQ(b->resampling, 1);
    out = Mix16(3);
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(out[2], 250);
    EXPECT_EQ(out[4], 350);
}

// A stereo loop at three quarters of the output rate, over several loops: every frame is the plain interpolation
// between its two data frames (the one after the last is frame 0), wherever the step lands.
TEST_F(SoundMixer, ResampledStereoFramesAreThePlainInterpolationAcrossLoops) {
    const std::vector<int> left = {-3000, 1200, 700, 5000, -800, 0, 2600, -4100};
    const std::vector<int> right = {900, -2500, 3300, 100, 4700, -600, -1900, 250};
    std::vector<int> samples;
    for (std::size_t i = 0; i < left.size(); ++i) {
        samples.push_back(left[i]);
        samples.push_back(right[i]);
    }
    // 33075 / 44100 = 0.75. The expected values truncate toward zero, as the cast does. 40 frames
    // reach position 29.25, almost four passes over the 8 frames.
    SOUNDBUFFER* b = Make16(2, 33075, samples);  // step 0.75: every position is exact in binary
    ASSERT_EQ(PlaySoundBuffer(b, 1), 0);
    const std::uint32_t frames = 40;
    const std::vector<int> out = Mix16(frames);
    const std::size_t n = left.size();
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double p = 0.75 * f;
        const std::size_t k = static_cast<std::size_t>(p);
        const double t = p - static_cast<double>(k);
        const std::size_t a = k % n, c = (k + 1) % n;
        EXPECT_EQ(out[2 * f], static_cast<int>((left[c] - left[a]) * t + left[a])) << "frame " << f;
        EXPECT_EQ(out[2 * f + 1], static_cast<int>((right[c] - right[a]) * t + right[a])) << "frame " << f;
    }
}

TEST_F(SoundMixer, LargeStepsSkipWholeFramesAndWrap) {
    SOUNDBUFFER* b = Make16(1, 44100, {0, 10, 20, 30, 40});
    // A step of 3 reads positions 0, 3, 6 and 9, that is frames 0, 3, 1 and 4 of five. The next
    // position, 12, is frame 2.
    ASSERT_EQ(SetSoundBufferFrequency(b, 44100 * 3), 0);
    ASSERT_EQ(PlaySoundBuffer(b, 1), 0);
    const std::vector<int> out = Mix16(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 30);
    EXPECT_EQ(out[4], 10);  // 6 wraps to 1
    EXPECT_EQ(out[6], 40);
    EXPECT_EQ(b->feedPosition, 2u);
}

TEST_F(SoundMixer, MonoOutputAveragesBothSides) {
    SetOutput(1, 44100, 16, 16, 0);
    SOUNDBUFFER* b = Make16(2, 44100, {1001, 2000, -3, 0});
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    std::int16_t out[3] = {0x55, 0x55, 0x55};
    // A stride of 2 bytes, and no right pointer for mono output. Only two frames are written, so
    // out[2] keeps its value.
    ASSERT_EQ(MixSoundBuffers(out, nullptr, 2, 2), 0);
    // (1001 + 2000) >> 1 = 1500 and (-3 + 0) >> 1 = -2.
    EXPECT_EQ(out[0], 1500);
    EXPECT_EQ(out[1], -2);  // arithmetic shift
    EXPECT_EQ(out[2], 0x55);

    SetOutput(1, 44100, 32, 32, 1);
    ASSERT_EQ(SetupMixBuffer(1, 16), 0);
    SOUNDBUFFER* c = Make16(2, 44100, {16384, -8192});
    ASSERT_EQ(PlaySoundBuffer(c, 0), 0);
    float f[1] = {};
    ASSERT_EQ(MixSoundBuffers(f, nullptr, 4, 1), 0);
    // (16384 - 8192) / 2 = 4096, and 4096 / 32768 = 0.125.
    EXPECT_FLOAT_EQ(f[0], 0.125f);
}

TEST_F(SoundMixer, OnlyTheFirstTwoOutputChannelsAreWritten) {
    SetOutput(4, 44100, 16, 16, 0);
    SOUNDBUFFER* b = Make16(2, 44100, {5, 6, 7, 8});
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    std::vector<std::int16_t> out(8, 0x5555);
    // An 8-byte stride skips channels 2 and 3, which keep 0x5555.
    ASSERT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 8, 2), 0);
    EXPECT_EQ(out, (std::vector<std::int16_t>{5, 6, 0x5555, 0x5555, 7, 8, 0x5555, 0x5555}));
}

TEST_F(SoundMixer, ZeroFramesChangeNothing) {
    SOUNDBUFFER* b = Make16(1, 22050, {1, 2, 3});
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    MixedFrameCount = 77;
    LimiterActive = 1;
    LimiterCounter = 3;
    std::int16_t out[2] = {9, 9};
    // Zero frames leave the output, the buffer's position, the frame clock and the limiter
    // untouched, and the buffer stays on the list.
    ASSERT_EQ(MixSoundBuffers(out, out + 1, 4, 0), 0);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(b->feedPosition, 0u);
    EXPECT_EQ(MixedFrameCount, 77u);
    EXPECT_EQ(LimiterCounter, 3);
    EXPECT_TRUE(OnList(b));
}

TEST_F(SoundMixer, AddsTheMixedFramesToTheClockAndGrowsItsBuffer) {
    SOUNDBUFFER* b = Make16(1, 44100, std::vector<int>(1000, 3));
    ASSERT_EQ(PlaySoundBuffer(b, 0), 0);
    MixedFrameCount = 0;
    // 600 frames exceed the 256 the fixture sets up, so the mix buffer grows to 600 frames. The
    // frame clock and the feed position both advance by 600.
    const std::vector<int> out = Mix16(600);  // more than the 256 frames set up
    EXPECT_EQ(MixBufferFrames, 600u);
    EXPECT_EQ(out[2 * 599], 3);
    EXPECT_EQ(MixedFrameCount, 600u);
    EXPECT_EQ(b->feedPosition, 600u);
}

TEST_F(SoundMixer, NewestBufferIsFirstOnTheList) {
    SOUNDBUFFER* a = Make16(1, 44100, {1});
    SOUNDBUFFER* b = Make16(1, 44100, {2});
    PlaySoundBuffer(a, 1);
    PlaySoundBuffer(b, 1);
    EXPECT_EQ(MixerPlayList.Head.Next->Data, b);
    EXPECT_EQ(MixerPlayList.Head.Next->Next->Data, a);
    // A second play of a buffer already on the list leaves the order alone.
    PlaySoundBuffer(a, 1);  // already on the list: stays where it is, keeps its anchor
    EXPECT_EQ(MixerPlayList.Head.Next->Data, b);
    StopSoundBuffer(b, 0);
    EXPECT_EQ(MixerPlayList.Head.Next->Data, a);
    // With b stopped, only a's single value is mixed, on both sides.
    EXPECT_EQ(Mix16(1), (std::vector<int>{1, 1}));
}

// Two in-phase sounds: 30000 each in frame 0, then 10000 each. The first frame is brought to full scale, then
// the gain climbs back to 1 over LimiterReleaseFrames frames, across mix calls.
TEST_F(SoundMixer, LimiterScalesAnOverloadAndReleasesOverHalfASecond) {
    for (int isFloat = 0; isFloat < 2; ++isFloat) {
        // At 1000 Hz, 500 release frames are half a second. Both the 16-bit and the float paths
        // are checked.
        SetOutput(2, 1000, 32, isFloat ? 32 : 16, isFloat);
        LimiterReleaseFrames = 500;
        LimiterActive = 0;
        LimiterCounter = 0;
        ASSERT_EQ(SetupMixBuffer(isFloat, 128), 0);
        std::vector<int> data(1200, 10000);
        data[0] = 30000;
        SOUNDBUFFER* a = Make16(1, 1000, data);
        SOUNDBUFFER* b = Make16(1, 1000, data);
        PlaySoundBuffer(a, 0);
        PlaySoundBuffer(b, 0);
        std::vector<double> left;
        for (int block = 0; block < 6; ++block) {
            if (isFloat) {
                for (float v : MixFloat(128)) left.push_back(v * 32768.0);
            } else {
                for (int v : Mix16(128)) left.push_back(v);
            }
        }
        std::vector<double> l;
        for (std::size_t i = 0; i < left.size(); i += 2) l.push_back(left[i]);
        // Full scale is 32767 for 16-bit output and 32768 after scaling float output back up.
        const double full = isFloat ? 32768.0 : 32767.0;
        EXPECT_NEAR(l[0], full, 1.0) << isFloat;
        // Frame 0 sums to 60000, so the gain becomes full / 60000. It then climbs in a straight
        // line: frame f of the 20000 sum gives 20000 × (gain + (1 - gain) × f / 500).
        const double gain = full / 60000.0;
        for (int f : {1, 100, 250, 400, 499}) {
            EXPECT_NEAR(l[f], 20000.0 * (gain + (1.0 - gain) * f / 500.0), 2.0) << isFloat << " frame " << f;
            EXPECT_LT(l[f], 20000.0);
        }
        // 6 blocks × 128 = 768 frames. From frame 500 on the gain is 1 and the limiter has turned
        // off.
        for (int f = 500; f < 768; ++f) ASSERT_EQ(l[f], 20000.0) << isFloat << " frame " << f;
        EXPECT_EQ(LimiterActive, 0);
        ReleaseSoundBuffer(a);
        ReleaseSoundBuffer(b);
    }
}

TEST_F(SoundMixer, QuietMixesPassTheLimiterUntouched) {
    SOUNDBUFFER* a = Make16(1, 44100, {32767, -32768, 20000});
    PlaySoundBuffer(a, 0);
    // The sum never passes full scale, so the extremes 32767 and -32768 pass unchanged and the
    // limiter stays off.
    EXPECT_EQ(Mix16(3), (std::vector<int>{32767, 32767, -32768, -32768, 20000, 20000}));
    EXPECT_EQ(LimiterActive, 0);
}

TEST_F(SoundMixer, OutputWithoutARateIsSilence) {
    SetOutput(2, 0, 16, 16, 0);
    SOUNDBUFFER* a = Make16(1, 44100, {5, 5});
    PlaySoundBuffer(a, 0);
    // With an output rate of 0 the mix is silent and the buffer does not advance.
    EXPECT_EQ(Mix16(2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(a->feedPosition, 0u);
}

TEST_F(SoundMixer, EmptyBufferEndsAtOnce) {
    const Win32::WAVEFORMATEX f = Format(2, 44100, 16);
    SOUNDBUFFER* a = Blank();
    // 3 bytes are less than one 4-byte frame, so the buffer holds 0 frames, and even a looping
    // play ends on the first mix.
    ASSERT_EQ(InitSoundBuffer(a, 3, &f, nullptr, 0), 0);
    EXPECT_EQ(a->sampleCount, 0);
    PlaySoundBuffer(a, 1);
    EXPECT_EQ(Mix16(2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(a->playing, 0);
}

TEST(SoundMixerTable, EightBitTableIsUTimes257Minus32768) {
    // 0 × 257 - 32768 = -32768, 128 × 257 - 32768 = 128, and 255 × 257 - 32768 = 32767.
    EXPECT_EQ(RaZod::U8ToS16Table[0], -32768);
    EXPECT_EQ(RaZod::U8ToS16Table[128], 128);
    EXPECT_EQ(RaZod::U8ToS16Table[255], 32767);
}

}  // namespace
