// The sound synthesiser: sine tones, chords, sweeps, soft noise and two looping tunes.
#include "tools/sound/SoundSynth.h"

#include <algorithm>
#include <cmath>

namespace SoundTools {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rounds to the nearest frame, and zero or negative lengths give no frames: 0.5 s at 44100 Hz is
// 22050 frames.
std::size_t FramesOf(double seconds, int rate) {
    return seconds > 0 ? static_cast<std::size_t>(std::llround(seconds * rate)) : 0;
}

// Gain of a 5 ms fade in and out at frame i of n.
double FadeGain(std::size_t i, std::size_t n, int rate) {
    // The fade spans 5 ms of frames, 220.5 at 44100 Hz. The half-frame offsets give the first and
    // last frames a small gain of 0.5 / 220.5 rather than zero. The smaller ramp wins, so a sound
    // shorter than 10 ms never reaches full level.
    const double fade = 0.005 * rate;
    const double in = std::min(1.0, (static_cast<double>(i) + 0.5) / fade);
    const double out = std::min(1.0, (static_cast<double>(n - i) - 0.5) / fade);
    return std::max(0.0, std::min(in, out));
}

// Copies one mix into every channel, clamped to -1..1. With `right` given, channel 1 takes it
// instead, so mono output gets only `mono`, and any channels past 1 repeat `mono`.
Pcm FromMono(const std::vector<double>& mono, int rate, int channels, const std::vector<double>* right = nullptr) {
    Pcm pcm;
    pcm.Rate = rate;
    pcm.Channels = channels;
    pcm.Samples.resize(mono.size() * channels);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const double v = (ch == 1 && right != nullptr) ? (*right)[i] : mono[i];
            pcm.Samples[i * channels + ch] = static_cast<float>(std::clamp(v, -1.0, 1.0));
        }
    }
    return pcm;
}

// Equal temperament around key 69 at 440 Hz: key 81 gives 880 Hz and key 60 about 261.6 Hz.
double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A plucked note: quick attack, falling level, a short release at its end; added into both channel mixes.
void AddNote(std::vector<double>& left, std::vector<double>& right, std::size_t start, std::size_t length,
             int note, double amplitude, double pan, int rate) {
    const double hz = MidiHz(note);
    const double seconds = static_cast<double>(length) / rate;
    const std::size_t release = static_cast<std::size_t>(0.01 * rate);
    // Stops at the end of the mix, so a note that runs past it is cut short.
    for (std::size_t i = 0; i < length && start + i < left.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The level rises linearly over 10 ms, then decays to exp(-2.5), about 0.08, by the note's
        // end whatever its length. The last 10 ms then ramp it to zero, so the note ends without a
        // click.
        double env = std::min(1.0, t / 0.01) * std::exp(-2.5 * t / seconds);
        if (length - i < release) env *= static_cast<double>(length - i) / release;
        const double v = amplitude * env * (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(2 * kTwoPi * hz * t));
        // Pan moves weight between the mixes: -0.3 gives the left 1.3 and the right 0.7 of the
        // value.
        left[start + i] += v * (1.0 - pan);
        right[start + i] += v * (1.0 + pan);
    }
}

}  // namespace

Pcm Tone(double hz, double seconds, int rate, int channels, double amplitude, bool fades) {
    const std::size_t n = FramesOf(seconds, rate);
    std::vector<double> mono(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double gain = fades ? FadeGain(i, n, rate) : 1.0;
        mono[i] = amplitude * gain * std::sin(kTwoPi * hz * static_cast<double>(i) / rate);
    }
    return FromMono(mono, rate, channels);
}

Pcm Chord(const std::vector<double>& hz, double seconds, int rate, int channels, double amplitude) {
    const std::size_t n = FramesOf(seconds, rate);
    std::vector<double> mono(n);
    // Each tone gets an equal share of the amplitude, so their sum stays within it; an empty list
    // gives silence of the full length.
    const double each = hz.empty() ? 0.0 : amplitude / static_cast<double>(hz.size());
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0;
        for (double f : hz) v += std::sin(kTwoPi * f * static_cast<double>(i) / rate);
        mono[i] = each * FadeGain(i, n, rate) * v;
    }
    return FromMono(mono, rate, channels);
}

Pcm Sweep(double fromHz, double toHz, double seconds, int rate, int channels, double amplitude) {
    const std::size_t n = FramesOf(seconds, rate);
    std::vector<double> mono(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The frequency moves linearly and, since i stops at n - 1, ends one step short of toHz.
        // The phase is summed frame by frame, so the wave never jumps as the frequency changes.
        const double hz = fromHz + (toHz - fromHz) * static_cast<double>(i) / std::max<std::size_t>(n, 1);
        mono[i] = amplitude * FadeGain(i, n, rate) * std::sin(phase);
        phase += kTwoPi * hz / rate;
    }
    return FromMono(mono, rate, channels);
}

Pcm Noise(double seconds, std::uint32_t seed, int rate, int channels, double amplitude) {
    const std::size_t n = FramesOf(seconds, rate);
    std::vector<double> left(n), right(n);
    // xorshift stays at zero forever from a zero state, so seed 0 is taken as 1.
    std::uint32_t state = seed ? seed : 1;
    auto next = [&state] {  // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    };
    double l = 0, r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The filter opens and closes slowly: gusts.
        const double k = 0.02 + 0.03 * (0.5 + 0.5 * std::sin(kTwoPi * 0.15 * t));
        l += k * (next() - l);
        r += k * (next() - r);
        // The filter leaves the noise much quieter, so the level is raised fourfold; FromMono
        // clamps any peak past 1.
        left[i] = amplitude * 4.0 * l;
        right[i] = amplitude * 4.0 * r;
    }
    return FromMono(left, rate, channels, &right);
}

Tune LoopingTune(int variant, int rate, int channels) {
    // Introduction: one bar of a rising chord; then four bars that loop. 0 is a rest.
    static const int kIntro[3][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {50, 57, 62, 65}};
    static const int kMelody[3][16] = {
        {64, 67, 69, 67, 64, 62, 60, 62, 64, 64, 67, 69, 67, 64, 62, 0},
        {72, 71, 69, 67, 69, 71, 72, 74, 76, 74, 72, 71, 69, 67, 69, 0},
        {62, 65, 69, 0, 67, 65, 64, 0, 62, 64, 65, 67, 65, 64, 62, 0},
    };
    static const int kBass[3][4] = {{48, 45, 41, 43}, {45, 50, 43, 40}, {38, 41, 43, 45}};
    static const double kTempo[3] = {90.0, 132.0, 76.0};
    // Variants outside 0..2 fall back to 0. At variant 0's 90 beats per minute and 44100 Hz, a
    // beat is 29400 frames, the introduction 117600 and the loop 470400.
    const int v = variant >= 0 && variant <= 2 ? variant : 0;
    const double beatSeconds = 60.0 / kTempo[v];
    const std::size_t beat = FramesOf(beatSeconds, rate);
    const std::size_t introFrames = 4 * beat;
    const std::size_t loopFrames = 16 * beat;
    std::vector<double> left(introFrames + loopFrames), right(introFrames + loopFrames);
    // Intro note b starts on beat b and lasts to the end of the bar, so the four notes pile up
    // into a held chord.
    for (int b = 0; b < 4; ++b) AddNote(left, right, b * beat, 4 * beat - b * beat, kIntro[v][b], 0.18, 0.0, rate);
    for (int b = 0; b < 16; ++b) {
        if (kMelody[v][b] != 0) AddNote(left, right, introFrames + b * beat, beat, kMelody[v][b], 0.3, -0.3, rate);
    }
    // One bass note per four-beat bar, panned opposite the melody.
    for (int bar = 0; bar < 4; ++bar) {
        AddNote(left, right, introFrames + bar * 4 * beat, 4 * beat, kBass[v][bar], 0.25, 0.3, rate);
    }
    Tune tune;
    tune.Sound = FromMono(left, rate, channels, &right);
    // FromMono gives a mono output only the left mix, so a mono tune is rewritten as the average
    // of both mixes.
    if (channels == 1) {
        for (std::size_t i = 0; i < left.size(); ++i)
            tune.Sound.Samples[i] = static_cast<float>(std::clamp(0.5 * (left[i] + right[i]), -1.0, 1.0));
    }
    // The loop covers every frame after the introduction, to the end of the sound.
    tune.LoopStart = static_cast<std::int64_t>(introFrames);
    tune.LoopLength = static_cast<std::int64_t>(loopFrames);
    return tune;
}

}  // namespace SoundTools
