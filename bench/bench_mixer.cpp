// Benchmark of the own mixer against plain float loops and the DirectSound and XAudio2 stand-in paths over the same voices.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxLog.h"
#include "Library/Main/DxSound.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Platform/Win32/sound/DirectSound.h"
#include "Platform/Win32/sound/XAudio2.h"

using namespace RaZod;

namespace {

using BenchSupport::RatioReporter;

constexpr std::uint32_t kOutputRate = 48000;
constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kDataFrames = 48000;

// Stereo 16-bit voices: a sine per side, quiet enough that 32 of them never reach the limiter.
struct Voices {
    std::vector<std::vector<std::int16_t>> Samples;
    std::vector<float> GainLeft, GainRight;
    explicit Voices(int count) {
        for (int v = 0; v < count; ++v) {
            std::vector<std::int16_t> s(2 * kDataFrames);
            for (std::uint32_t f = 0; f < kDataFrames; ++f) {
                s[2 * f] = static_cast<std::int16_t>(9000.0 * std::sin(f * (0.01 + 0.001 * v)));
                s[2 * f + 1] = static_cast<std::int16_t>(9000.0 * std::sin(f * (0.013 + 0.0007 * v)));
            }
            Samples.push_back(std::move(s));
            GainLeft.push_back(0.0f);
            GainRight.push_back(0.0f);
        }
    }
};

// Makes `buffers` the library's buffers over the voices' samples at `rate`, with gain and pan, all playing in a loop;
// the samples go through the buffers' lock when `locked`, else straight into their wave data.
void StartVoices(std::vector<SOUNDBUFFER>& buffers, const Voices& voices, std::uint32_t rate, bool locked) {
    Win32::WAVEFORMATEX format{};
    format.wFormatTag = Win32::WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = rate * 4;
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> pan(-10000, 10000);
    for (std::size_t v = 0; v < buffers.size(); ++v) {
        SOUNDBUFFER* b = &buffers[v];
        const std::int64_t bytes = 4 * static_cast<std::int64_t>(kDataFrames);
        InitSoundBuffer(b, bytes, &format, nullptr, 0);
        if (locked) {
            void* first = nullptr;
            std::int64_t length = 0;
            LockSoundBuffer(b, 0, bytes, &first, &length, nullptr, nullptr);
            if (first) std::memcpy(first, voices.Samples[v].data(), static_cast<std::size_t>(length));
            UnlockSoundBuffer(b, first, length, nullptr, 0);
        } else {
            std::memcpy(b->waveData->Data, voices.Samples[v].data(), static_cast<std::size_t>(bytes));
        }
        SetSoundBufferVolume(b, -2000);
        SetSoundBufferPan(b, pan(random));
        PlaySoundBuffer(b, 1);
    }
}

// The library's own mixer over those buffers.
struct MixerSetup {
    std::vector<SOUNDBUFFER> Buffers;
    std::vector<float> Out;
    MixerSetup(const Voices& voices, std::uint32_t dataRate) : Buffers(voices.Samples.size()), Out(2 * kBlock) {
        OwnMixerActive = 1;
        InitializeSoundMixer();
        MixerOutputFormat = {2, kOutputRate, 32, 32, 1};
        LimiterReleaseFrames = kOutputRate / 2;
        SetupMixBuffer(1, kBlock);
        StartVoices(Buffers, voices, dataRate, false);
    }
    ~MixerSetup() {
        for (SOUNDBUFFER& b : Buffers) ReleaseSoundBuffer(&b);
        TerminateSoundMixer();
        OwnMixerActive = 0;
    }
    // The gains the mixer applies, for the plain loops to use the same.
    void CopyGains(Voices& voices) const {
        for (std::size_t v = 0; v < Buffers.size(); ++v) {
            const float volume = Buffers[v].volumeFactor;
            const float pan = Buffers[v].panFactor;
            voices.GainLeft[v] = (pan > 0.0f ? volume * (1.0f - pan) : volume) / 32768.0f;
            voices.GainRight[v] = (pan < 0.0f ? volume * (1.0f + pan) : volume) / 32768.0f;
        }
    }
};

void RunMixer(benchmark::State& state, std::uint32_t dataRate) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count);
    MixerSetup setup(voices, dataRate);
    for (auto _ : state) {
        MixSoundBuffers(setup.Out.data(), setup.Out.data() + 1, 8, kBlock);
        benchmark::DoNotOptimize(setup.Out.data());
        benchmark::ClobberMemory();
    }
    if (LimiterActive) state.SkipWithError("the limiter was reached");
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

void BM_MixSoundBuffers(benchmark::State& state) { RunMixer(state, kOutputRate); }

// The library started on DirectSound or XAudio2 with the stand-in rendering by hand (no device thread), the same
// voices as platform buffers or source voices at the device's rate (44100 Hz: no rate conversion on either side,
// as in BM_MixSoundBuffers), each block mixed by the stand-in; under XAudio2 the library's voice callbacks feed
// the voices as they go.
struct PlatformSetup {
    static constexpr std::uint32_t kDeviceRate = 44100;
    std::vector<SOUNDBUFFER> Buffers;
    std::vector<float> Out;
    bool Running = false;
    PlatformSetup(const Voices& voices, bool xaudio2) : Buffers(voices.Samples.size()), Out(2 * kBlock) {
        Log_SetApplicationLogEnable(0);
        Win32::Stub_DirectSoundManualRender(true);
        Win32::Stub_XAudio2ManualRender(true);
        WasapiRefusedFlag = 1;
        XAudio2RequestFlag = xaudio2 ? 1 : 0;
        SoundOutputSampleRate = kDeviceRate;
        Running = StartSoundSystem() == 0 && (xaudio2 ? SoundWin_IsXAudio2Running() : SoundWin_IsDirectSoundRunning()) == 1;
        if (Running) StartVoices(Buffers, voices, kDeviceRate, true);
    }
    ~PlatformSetup() {
        for (SOUNDBUFFER& b : Buffers) ReleaseSoundBuffer(&b);
        ShutdownSoundSystem();
        XAudio2RequestFlag = 0;
        WasapiRefusedFlag = 0;
        SoundOutputSampleRate = 0;
        Win32::Stub_DirectSoundManualRender(false);
        Win32::Stub_XAudio2ManualRender(false);
    }
};

void RunPlatform(benchmark::State& state, bool xaudio2, void (*render)(float*, int)) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count);
    PlatformSetup setup(voices, xaudio2);
    if (!setup.Running) {
        state.SkipWithError("the output does not start");
        return;
    }
    for (auto _ : state) {
        render(setup.Out.data(), static_cast<int>(kBlock));
        benchmark::DoNotOptimize(setup.Out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

void BM_DirectSoundMix(benchmark::State& state) { RunPlatform(state, false, Win32::Stub_DirectSoundRender); }
void BM_XAudio2Mix(benchmark::State& state) { RunPlatform(state, true, Win32::Stub_XAudio2Render); }
void BM_MixResampled(benchmark::State& state) { RunMixer(state, 22050); }

// Each sample to float, times its side's gain, added; the read position wraps at the data's end.
void BM_PlainFloatMix(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count);
    {
        MixerSetup setup(voices, kOutputRate);
        setup.CopyGains(voices);
    }
    MixerSetup setup(voices, kOutputRate);  // the same sample memory as the mixer reads
    std::vector<float> out(2 * kBlock);
    std::vector<std::uint32_t> position(count, 0);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < count; ++v) {
            if (position[v] + kBlock > kDataFrames) position[v] = 0;
            const std::int16_t* s = static_cast<const std::int16_t*>(setup.Buffers[v].waveData->Data) + 2 * position[v];
            const float gl = voices.GainLeft[v];
            const float gr = voices.GainRight[v];
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                out[2 * i] += static_cast<float>(s[2 * i]) * gl;
                out[2 * i + 1] += static_cast<float>(s[2 * i + 1]) * gr;
            }
            position[v] += kBlock;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

// Plain resampling by linear interpolation in double, as the mixer's resampler computes it, mixed in float.
void BM_PlainDoubleLerp(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count);
    {
        MixerSetup setup(voices, 22050);
        setup.CopyGains(voices);
    }
    std::vector<float> out(2 * kBlock);
    std::vector<double> position(count, 0.0);
    const double step = 22050.0 / kOutputRate;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < count; ++v) {
            if (position[v] + step * kBlock + 2.0 > kDataFrames) position[v] = 0.0;
            const std::int16_t* s = voices.Samples[v].data();
            const float gl = voices.GainLeft[v];
            const float gr = voices.GainRight[v];
            double p = position[v];
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                const std::size_t k = static_cast<std::size_t>(p);
                const double t = p - static_cast<double>(k);
                const double a = s[2 * k], b = s[2 * k + 2];
                const double c = s[2 * k + 1], d = s[2 * k + 3];
                out[2 * i] += static_cast<float>(a + (b - a) * t) * gl;
                out[2 * i + 1] += static_cast<float>(c + (d - c) * t) * gr;
                p += step;
            }
            position[v] = p;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count * kBlock);
}

// The machine is shared: each benchmark runs several times and the ratios use its fastest run.
void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b->Arg(32));
}

BENCHMARK(BM_MixSoundBuffers)->Apply(Repeated);
BENCHMARK(BM_PlainFloatMix)->Apply(Repeated);
BENCHMARK(BM_MixResampled)->Apply(Repeated);
BENCHMARK(BM_PlainDoubleLerp)->Apply(Repeated);
BENCHMARK(BM_DirectSoundMix)->Apply(Repeated);
BENCHMARK(BM_XAudio2Mix)->Apply(Repeated);

// Shows the runs as usual and keeps each benchmark's fastest CPU time per iteration for the ratios.
// Voices times frames per iteration, over the fastest time per iteration (in nanoseconds).
double VoicesPerSecond(double nanoseconds) { return nanoseconds > 0.0 ? 32.0 * kBlock * 1e9 / nanoseconds : 0.0; }

void PrintMixerRatio(const RatioReporter& reporter, const char* ours, const char* theirs, double goal) {
    const double a = reporter.Time(ours), b = reporter.Time(theirs);
    if (a <= 0.0 || b <= 0.0) return;
    std::fprintf(reporter.RatioStream(), "%s: %.3g voice frames mixed per second; %s: %.3g\n", ours, VoicesPerSecond(a), theirs,
                VoicesPerSecond(b));
    BenchSupport::PrintRatio(reporter, ours, theirs, goal);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    PrintMixerRatio(reporter, "BM_MixSoundBuffers", "BM_PlainFloatMix", 1.1);
    PrintMixerRatio(reporter, "BM_MixResampled", "BM_PlainDoubleLerp", 1.25);
    PrintMixerRatio(reporter, "BM_DirectSoundMix", "BM_MixSoundBuffers", 1.5);
    PrintMixerRatio(reporter, "BM_XAudio2Mix", "BM_MixSoundBuffers", 1.5);
    return 0;
}
