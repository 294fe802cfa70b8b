// The time stretch and the length conversion of float soft sounds: refused pairs, silence, whole periods
// kept, stereo channels apart, short and empty sources, the weights, and the edge inputs of their faults.
#include "tests/library/softsound/SoftSoundTestSupport.h"

using namespace softsoundtest;

namespace {

class StretchTest : public SoundHandleTest {};

constexpr float kUnwritten = 1234.5f;

// Stretches (or resamples) source samples into a destination of the given frames that starts unwritten.
std::vector<float> Rewrite(bool stretch, const std::vector<float>& source, std::int64_t frames, int channels = 1,
                       int rate = 44100) {
    const int s = FloatSound(source, channels, rate);
    const int d = FilledSound(frames, kUnwritten, channels, rate);
    EXPECT_GE(s, 0);
    EXPECT_GE(d, 0);
    EXPECT_EQ(stretch ? StretchSoftSoundToLength(s, d) : ResampleSoftSoundToLength(s, d), 0);
    std::vector<float> out = Samples(d);
    Handle_Delete(s, 0, 0);
    Handle_Delete(d, 0, 0);
    return out;
}

bool AllWritten(const std::vector<float>& x) {
    for (float v : x)
        if (v == kUnwritten || !std::isfinite(v)) return false;
    return true;
}

TEST_F(StretchTest, RefusedPairs) {
    const int a = FilledSound(100, 0.5f);
    const int same = FilledSound(100, 0.0f);
    const int otherRate = FilledSound(50, 0.0f, 1, 22050);
    const int stereo = FilledSound(50, 0.0f, 2);
    const int integer = MakeSoftSound(0, 1, 32, 44100, 50, 0, -1, 0);  // 32-bit integer PCM
    const int player = MakeSoftSound(1, 1, 32, 44100, 0, 1, -1, 0);
    for (int d : {same, otherRate, stereo, integer, player, -1}) {
        EXPECT_EQ(StretchSoftSoundToLength(a, d), -1) << d;
        EXPECT_EQ(ResampleSoftSoundToLength(a, d), -1) << d;
    }
    EXPECT_EQ(Samples(same), std::vector<float>(100, 0.0f));  // untouched
    // Three channels: the stretch writes nothing, the length conversion only clears.
    const int three = FilledSound(10, 0.5f, 3);
    const int threeOut = FilledSound(20, kUnwritten, 3);
    EXPECT_EQ(StretchSoftSoundToLength(three, threeOut), 0);
    EXPECT_EQ(Samples(threeOut), std::vector<float>(60, kUnwritten));
    EXPECT_EQ(ResampleSoftSoundToLength(three, threeOut), 0);
    EXPECT_EQ(Samples(threeOut), std::vector<float>(60, 0.0f));
}

TEST_F(StretchTest, SilenceStaysSilent) {
    for (std::int64_t frames : {2205, 8820, 4411}) {
        const std::vector<float> out = Rewrite(true, std::vector<float>(4410, 0.0f), frames);
        EXPECT_EQ(out, std::vector<float>(static_cast<std::size_t>(frames), 0.0f)) << frames;
    }
}

TEST_F(StretchTest, SteadyTonesKeepTheirPeriod) {
    struct Case {
        double hz;
        std::int64_t frames;
    } cases[] = {{100, 11025}, {100, 44100}, {60, 11025}, {60, 44100}, {180, 11025}, {180, 44100}};
    for (const Case& c : cases) {
        const std::vector<float> out = Rewrite(true, Sine(c.hz, 22050), c.frames);
        ASSERT_TRUE(AllWritten(out)) << c.hz << " " << c.frames;
        EXPECT_NEAR(MeasureHz(out, 0, out.size() - 1000), c.hz, c.hz * 0.01) << c.hz << " " << c.frames;
    }
}

TEST_F(StretchTest, StereoChannelsChooseTheirPeriodsApart) {
    const std::vector<float> left = Sine(100, 22050);
    const std::vector<float> right = Sine(147, 22050);
    std::vector<float> both;
    for (std::size_t i = 0; i < left.size(); ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    for (std::int64_t frames : {11025, 33075}) {
        const std::vector<float> out = Rewrite(true, both, frames, 2);
        ASSERT_TRUE(AllWritten(out));
        const std::vector<float> l = ChannelOf(out, 2, 0);
        const std::vector<float> r = ChannelOf(out, 2, 1);
        EXPECT_NEAR(MeasureHz(l, 0, l.size() - 1000), 100.0, 1.0) << frames;
        EXPECT_NEAR(MeasureHz(r, 0, r.size() - 1000), 147.0, 1.5) << frames;
    }
}

TEST_F(StretchTest, ShortAndEmptySources) {
    // Sources of at most 40 ms skip the fast phase; a source of 0 frames gives silence.
    struct Case {
        std::size_t sourceFrames;
        std::int64_t frames;
    } cases[] = {{1764, 882}, {1764, 3528}, {1000, 999}, {300, 150}, {200, 600}, {1, 7}, {0, 100}};
    for (const Case& c : cases) {
        const std::vector<float> source = Sine(100, c.sourceFrames);
        const std::vector<float> out = Rewrite(true, source, c.frames);
        ASSERT_TRUE(AllWritten(out)) << c.sourceFrames << " -> " << c.frames;
        if (c.sourceFrames == 0) {
            EXPECT_EQ(out, std::vector<float>(100, 0.0f));
        }
        const std::vector<float> resampled = Rewrite(false, source, c.frames);
        ASSERT_TRUE(AllWritten(resampled)) << c.sourceFrames << " -> " << c.frames;
        if (c.sourceFrames == 0) {
            EXPECT_EQ(resampled, std::vector<float>(100, 0.0f));
        }
    }
    // An empty destination is left as it is (the length conversion divided by its length).
    EXPECT_TRUE(Rewrite(true, Sine(100, 300), 0).empty());
    EXPECT_TRUE(Rewrite(false, Sine(100, 300), 0).empty());
}

TEST_F(StretchTest, AShortEndCycleKeepsWhatItWrote) {
    // 300 frames are less than two of the shortest periods: the one cycle has no copy. It used to move by
    // the previous cycle's advance (0 here), and the end filled everything with silence.
    std::vector<float> source(300);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0.25f + 0.001f * static_cast<float>(i);
    const std::vector<float> out = Rewrite(true, source, 150);
    EXPECT_EQ(out[0], source[0]);
    EXPECT_NE(out[149], 0.0f);
}

TEST_F(StretchTest, ARatioJustAboveOneCutsOnePeriod) {
    // 10000 to 9995 frames: ratio512 is 512, whose divisor used to be 0.
    const std::vector<float> source = Sine(100, 10000);
    const std::vector<float> out = Rewrite(true, source, 9995);
    ASSERT_TRUE(AllWritten(out));
    EXPECT_NEAR(MeasureHz(out, 0, out.size() - 500), 100.0, 1.0);
}

TEST_F(StretchTest, RatesBelow200HzStillAdvance) {
    for (int rate : {100, 50, 1}) {
        const std::vector<float> source = Sine(3, 400, rate);
        for (std::int64_t frames : {200, 900}) {
            const std::vector<float> out = Rewrite(true, source, frames, 1, rate);
            EXPECT_TRUE(AllWritten(out)) << rate << " -> " << frames;
        }
    }
}

TEST_F(StretchTest, Weights) {
    EXPECT_EQ(SoftSoundResampleWeight(0), 16384);
    EXPECT_EQ(SoftSoundSincPart(0), 16384);
    for (int k = 1; k <= 64; ++k) {
        EXPECT_EQ(SoftSoundSincPart(128 * k), 0) << k;
        EXPECT_EQ(SoftSoundSincPart(-128 * k), 0) << -k;
        EXPECT_EQ(SoftSoundResampleWeight(128 * k), 0) << k;
    }
    // Negative distances read the tables inside, and the weights are even.
    for (std::int64_t x : {1, 64, 100, 127, 129, 1000, 4097, 8191, 8319}) {
        EXPECT_NEAR(SoftSoundResampleWeight(-x), SoftSoundResampleWeight(x), 2) << x;
        EXPECT_NEAR(SoftSoundSincPart(-x), SoftSoundSincPart(x), 1) << x;
    }
    // Half a frame: 2/pi of the full weight, the window still near 1.
    EXPECT_NEAR(SoftSoundResampleWeight(64), 16384 * 2 / M_PI, 20);
    // At the edge of the taps the window is down to about one half.
    EXPECT_NEAR(SoftSoundResampleWeight(64 * 128 + 64) / static_cast<double>(SoftSoundSincPart(64 * 128 + 64)), 0.5,
                0.02);
}

TEST_F(StretchTest, LengthConversionInterpolatesHalfway) {
    std::vector<float> impulse(200, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = Rewrite(false, impulse, 400);
    EXPECT_EQ(out[0], 1.0f);  // frame 0 is built around source frame 0
    EXPECT_EQ(out[2], 0.0f);  // a whole frame away the sinc is 0
    EXPECT_FLOAT_EQ(out[1], SoftSoundResampleWeight(64) / 16384.0f);
    EXPECT_FLOAT_EQ(out[3], SoftSoundResampleWeight(64 + 128) / 16384.0f);
    // A source of at most 64 frames: every destination frame reaches every source frame.
    std::vector<float> last(40, 0.0f);
    last[39] = 1.0f;
    const std::vector<float> wide = Rewrite(false, last, 80);
    EXPECT_NE(wide[1], 0.0f);
    EXPECT_FLOAT_EQ(wide[1], SoftSoundResampleWeight(64 - 39 * 128) / 16384.0f);
    // A steady level stays near its level inside the data.
    const std::vector<float> level = Rewrite(false, std::vector<float>(1000, 0.5f), 1500);
    for (std::size_t k = 200; k < 1300; ++k) ASSERT_NEAR(level[k], 0.5f, 0.01f) << k;
}

}  // namespace
