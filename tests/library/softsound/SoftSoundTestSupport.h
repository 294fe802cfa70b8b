// Shared set-up of the soft-sound tests: the sound layer on the null output (from the sound-handle tests),
// float soft sounds built from sample vectors, tones and a frequency meter.
#pragma once

#include <cmath>
#include <vector>

#include "Library/Main/DxSoftSound.h"
#include "tests/library/soundhandle/SoundHandleTestSupport.h"

namespace softsoundtest {

using namespace RaZod;
using soundhandletest::SoundHandleTest;

inline SoftSoundRecord* Soft(int handle) { return reinterpret_cast<SoftSoundRecord*>(Handle_GetRecord(handle)); }

// A plain float soft sound holding the interleaved samples.
inline int FloatSound(const std::vector<float>& samples, int channels = 1, int rate = 44100) {
    const int h = MakeSoftSound(0, channels, 32, rate, static_cast<std::int64_t>(samples.size()) / channels, 1, -1, 0);
    if (h >= 0 && !samples.empty()) std::memcpy(Soft(h)->samples, samples.data(), samples.size() * sizeof(float));
    return h;
}

// A float soft sound of the given frames, every sample set to fill.
inline int FilledSound(std::int64_t frames, float fill, int channels = 1, int rate = 44100) {
    return FloatSound(std::vector<float>(static_cast<std::size_t>(frames * channels), fill), channels, rate);
}

inline std::vector<float> Samples(int handle) {
    SoftSoundRecord* r = Soft(handle);
    const auto* p = static_cast<const float*>(r->samples);
    return std::vector<float>(p, p + r->sampleCount * r->format.nChannels);
}

// One channel of interleaved samples.
inline std::vector<float> ChannelOf(const std::vector<float>& samples, int channels, int channel) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += static_cast<std::size_t>(channels))
        out.push_back(samples[i]);
    return out;
}

// A sine of the given frequency.
inline std::vector<float> Sine(double hz, std::size_t frames, int rate = 44100, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return out;
}

// Frequency from the rising zero crossings between frames [from, to): crossings found by linear
// interpolation, counted from the first to the last. 0 when fewer than two.
inline double MeasureHz(const std::vector<float>& x, std::size_t from, std::size_t to, int rate = 44100) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
}

}  // namespace softsoundtest
