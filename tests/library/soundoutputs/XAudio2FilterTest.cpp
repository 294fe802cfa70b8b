// The XAudio2 stand-in's output filter on mixed data: the low-pass that X3DAudio's coefficient asks for takes
// the high frequencies down and leaves the low ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/Win32/sound/XAudio2.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate;
constexpr double kPi = 3.14159265358979;

// A mono 16-bit voice sending through its filter to the mastering voice of an engine that renders by hand.
class FilteredVoice : public ::testing::Test {
protected:
    void SetUp() override {
        Win32::Stub_XAudio2ManualRender(true);
        ASSERT_EQ(Win32::XAudio2Create(&engine_, 0, 0xFFFFFFFFu), Win32::S_OK);
        ASSERT_EQ(engine_->CreateMasteringVoice(&master_, 0, kRate, 0, nullptr, nullptr, Win32::AudioCategory_GameEffects),
                  Win32::S_OK);
    }
    void TearDown() override {
        if (source_) source_->DestroyVoice();
        if (master_) master_->DestroyVoice();
        if (engine_) engine_->Release();
        Win32::Stub_XAudio2ManualRender(false);
    }

    // Plays `samples` through a new voice (sending with or without the filter flag) and answers the RMS of the
    // mixed left channel over a tenth of a second, its first hundredth (one period of the low tone) left out
    // while the filter settles.
    void Start(std::vector<std::int16_t> samples, Win32::UINT32 sendFlags) {
        if (source_) source_->DestroyVoice();
        source_ = nullptr;
        samples_ = std::move(samples);
        const Win32::WAVEFORMATEX format{Win32::WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
        Win32::XAUDIO2_SEND_DESCRIPTOR send{sendFlags, master_};
        Win32::XAUDIO2_VOICE_SENDS sends{1, &send};
        ASSERT_EQ(engine_->CreateSourceVoice(&source_, &format, 0, 2.0f, nullptr, &sends, nullptr), Win32::S_OK);
        Win32::XAUDIO2_BUFFER buffer{};
        buffer.AudioBytes = static_cast<Win32::UINT32>(samples_.size() * 2);
        buffer.pAudioData = reinterpret_cast<const Win32::BYTE*>(samples_.data());
        ASSERT_EQ(source_->SubmitSourceBuffer(&buffer, nullptr), Win32::S_OK);
        ASSERT_EQ(source_->Start(0, 0), Win32::S_OK);
    }
    double MixedRms() {
        std::vector<float> out(2 * 4410);
        Win32::Stub_XAudio2Render(out.data(), 4410);
        double sum = 0.0;
        for (int f = 441; f < 4410; ++f) sum += static_cast<double>(out[2 * f]) * out[2 * f];
        return std::sqrt(sum / (4410 - 441));
    }
    void SetLowPass(float coefficient) {
        // The filter the library builds from X3DAudio's coefficient.
        const Win32::XAUDIO2_FILTER_PARAMETERS filter{Win32::LowPassFilter,
                                                      2.0f * std::sin(static_cast<float>(kPi) / 6.0f * coefficient), 1.0f};
        ASSERT_EQ(source_->SetOutputFilterParameters(master_, &filter, 0), Win32::S_OK);
    }

    static std::vector<std::int16_t> Alternating() {  // the highest frequency there is
        std::vector<std::int16_t> s(kFrames);
        for (int i = 0; i < kFrames; ++i) s[i] = static_cast<std::int16_t>(i % 2 ? -16000 : 16000);
        return s;
    }
    static std::vector<std::int16_t> Low() {  // 100 Hz
        std::vector<std::int16_t> s(kFrames);
        for (int i = 0; i < kFrames; ++i) s[i] = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * kPi * 100.0 * i / kRate));
        return s;
    }

    Win32::IXAudio2* engine_ = nullptr;
    Win32::IXAudio2MasteringVoice* master_ = nullptr;
    Win32::IXAudio2SourceVoice* source_ = nullptr;
    std::vector<std::int16_t> samples_;  // what the voice plays
};

// X3DAudio's direct-path low-pass coefficient for an emitter straight ahead at `distance` (scaler 14, no curve).
float DirectCoefficient(float distance) {
    Win32::X3DAUDIO_HANDLE instance{};
    Win32::X3DAudioInitialize(0x3, 343.5f, instance);
    Win32::X3DAUDIO_LISTENER listener{};
    listener.OrientFront = {0.0f, 0.0f, 1.0f};
    listener.OrientTop = {0.0f, 1.0f, 0.0f};
    Win32::X3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0.0f, 0.0f, 1.0f};
    emitter.OrientTop = {0.0f, 1.0f, 0.0f};
    emitter.Position = {0.0f, 0.0f, distance};
    emitter.ChannelCount = 1;
    emitter.CurveDistanceScaler = 14.0f;
    Win32::X3DAUDIO_DSP_SETTINGS settings{};
    settings.SrcChannelCount = 1;
    settings.DstChannelCount = 2;
    Win32::X3DAudioCalculate(instance, &listener, &emitter, Win32::X3DAUDIO_CALCULATE_LPF_DIRECT, &settings);
    return settings.LPFDirectCoefficient;
}

TEST(X3DAudioLowPass, TheDirectCoefficientFallsWithDistanceToItsDefaultFloor) {
    EXPECT_FLOAT_EQ(DirectCoefficient(0.0f), 1.0f);
    EXPECT_NEAR(DirectCoefficient(7.0f), 0.875f, 1e-5f);
    EXPECT_NEAR(DirectCoefficient(14.0f), 0.75f, 1e-5f);
    EXPECT_NEAR(DirectCoefficient(40.0f), 0.75f, 1e-5f);
}

TEST_F(FilteredVoice, HighFrequenciesDropAsTheCoefficientSaysAndLowOnesStay) {
    Start(Alternating(), Win32::XAUDIO2_SEND_USEFILTER);
    const double open = MixedRms();
    ASSERT_NEAR(open, 16000.0 / 32768.0, 1e-3);
    // Coefficient 1 (at the emitter) passes everything.
    SetLowPass(DirectCoefficient(0.0f));
    EXPECT_NEAR(MixedRms(), open, 1e-3);
    // Farther away each coefficient gives the one-pole's gain at the top frequency: F / (2 - F).
    double previous = open;
    for (float distance : {7.0f, 14.0f}) {
        const float coefficient = DirectCoefficient(distance);
        SetLowPass(coefficient);
        const double f = 2.0 * std::sin(kPi / 6.0 * coefficient);
        const double filtered = MixedRms();
        EXPECT_NEAR(filtered / open, f / (2.0 - f), 0.01) << distance;
        EXPECT_LT(filtered, previous * 0.95) << distance;
        previous = filtered;
    }

    // A 100 Hz tone keeps its level through the same filter.
    Start(Low(), Win32::XAUDIO2_SEND_USEFILTER);
    SetLowPass(DirectCoefficient(14.0f));
    EXPECT_NEAR(MixedRms(), 16000.0 / 32768.0 / std::sqrt(2.0), 0.01);

    // A send made without the filter flag is not filtered.
    Start(Alternating(), 0);
    SetLowPass(DirectCoefficient(14.0f));
    EXPECT_NEAR(MixedRms(), open, 1e-3);
}

}  // namespace
