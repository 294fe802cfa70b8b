// The sound synthesiser of our tools: tones, chords, soft noise and looping tunes as float PCM.
//
// Everything here is deterministic (noise from a fixed seed), so files written from it are the same on every
// build. Samples are interleaved floats in -1..1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SoundTools {

struct Pcm {
    int Channels = 2;
    int Rate = 44100;
    std::vector<float> Samples;  // interleaved
    std::size_t Frames() const { return Channels > 0 ? Samples.size() / Channels : 0; }
};

// A sine tone with 5 ms fades at both ends (none with `fades` off, so that it loops without a gap).
Pcm Tone(double hz, double seconds, int rate = 44100, int channels = 2, double amplitude = 0.5, bool fades = true);
// Sine tones of the given frequencies together, with fades.
Pcm Chord(const std::vector<double>& hz, double seconds, int rate = 44100, int channels = 2,
          double amplitude = 0.5);
// A tone sliding from one frequency to another, with fades.
Pcm Sweep(double fromHz, double toHz, double seconds, int rate = 44100, int channels = 2, double amplitude = 0.5);
// Noise softened by a one-pole low-pass filter whose strength wanders slowly, like wind.
Pcm Noise(double seconds, std::uint32_t seed, int rate = 44100, int channels = 2, double amplitude = 0.4);

// A tune of an introduction and a part that loops: the loop area is given in samples (frames).
struct Tune {
    Pcm Sound;
    std::int64_t LoopStart = 0;
    std::int64_t LoopLength = 0;
};
// Variant 0 is slow and calm (a title theme), variant 1 quicker (a field theme), variant 2 slow and in minor
// (a forest theme).
Tune LoopingTune(int variant, int rate = 44100, int channels = 2);

}  // namespace SoundTools
