// sound_play into SDL's disk driver: the looping test tone, the run, reading what the driver captured (the
// first channel of an interleaved stereo file, as floats) and judging the tone the mix produced.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/sound/SoundSynth.h"
#include "tools/sound/SoundWriter.h"

namespace soundplaytest {

// Float samples, or 16-bit integers scaled to -1..1.
inline std::vector<float> LeftChannel(const std::filesystem::path& path, bool floatSamples = true) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = floatSamples ? 8 : 4;
    std::vector<float> left(bytes.size() / frameBytes);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (floatSamples) {
            std::memcpy(&left[i], bytes.data() + frameBytes * i, 4);
        } else {
            std::int16_t s = 0;
            std::memcpy(&s, bytes.data() + frameBytes * i, 2);
            left[i] = static_cast<float>(s) / 32768.0f;
        }
    }
    return left;
}

// A 1-second 441 Hz stereo Ogg tone that loops from its start.
inline bool WriteLoopingTone(const std::filesystem::path& path) {
    SoundTools::OggOptions options;
    options.Comments = SoundTools::LoopComments(0, 44100);
    return SoundTools::SaveFile(path.string(),
                                SoundTools::WriteOggVorbis(SoundTools::Tone(441, 1.0, 44100, 2, 0.5, false), options));
}

// Runs sound_play with `arguments` (already quoted) into the disk driver, which writes `capture`; the program's own
// output goes to `out`. The shell's status.
inline int RunSoundPlay(const std::filesystem::path& capture, const std::string& arguments,
                        const std::filesystem::path& out) {
    std::filesystem::remove(capture);
    const std::string command = std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='") + capture.string() +
                                "' SDL_DISKAUDIODELAY=20 RAZOD_AUDIO= '" + SOUND_PLAY_PATH + "' " + arguments +
                                " > '" + out.string() + "' 2>&1";
    return std::system(command.c_str());
}

// The first and last samples louder than the silence level (both 0 when none is).
inline std::pair<std::size_t, std::size_t> SoundingSpan(const std::vector<float>& samples) {
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.05f) {
            if (!first) first = i;
            last = i;
        }
    return {first, last};
}

// The capture with the device's waits taken out. A device period for which the mix had nothing ready yet (its
// thread did not run in time on a busy machine) is filled up with exact zeros, and the mix goes on where it was
// when its data comes. A run of exact zeros is such a wait when it is longer than one sample or stands beside a
// sample above `steepest` (the tone's largest step between two samples), which a zero of the tone itself, where
// it crosses zero, never does; those runs are dropped.
inline std::vector<float> WithoutDeviceWaits(const std::vector<float>& samples, float steepest, std::size_t& waits) {
    std::vector<float> out;
    out.reserve(samples.size());
    waits = 0;
    for (std::size_t i = 0; i < samples.size();) {
        if (samples[i] != 0.0f) {
            out.push_back(samples[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < samples.size() && samples[end] == 0.0f) ++end;
        const bool besideLoud = (i > 0 && std::fabs(samples[i - 1]) > steepest) ||
                                (end < samples.size() && std::fabs(samples[end]) > steepest);
        if (end - i >= 2 || besideLoud)
            ++waits;
        else
            out.insert(out.end(), end - i, 0.0f);
        i = end;
    }
    return out;
}

// Judges the captured left channel of the looping 441 Hz tone at `rate`, by the mixed data rather than its
// wall-clock delivery: with the device's waits taken out, the tone sounds for more than `leastSeconds` (past its
// loop point at 1 s) and less than `mostSeconds`, at 441 Hz, every 10 ms of it at its level, and no step between
// two samples is larger than the tone's own steepest (a cut, where it loops back or where a wait was, shows as
// one). "" when it holds, else what failed.
inline std::string JudgeLoopingTone(const std::vector<float>& captured, int rate, double leastSeconds, double mostSeconds) {
    // The tone's steepest step is 0.5 * 2 pi * 441 / rate (0.029 at 48 kHz); the coding and the rate conversion
    // make some steps a third larger: twice that is the bound.
    const float steepest = static_cast<float>(0.5 * 2.0 * 3.14159265358979 * 441.0 / rate * 2.0);
    std::size_t waits = 0;
    const std::vector<float> left = WithoutDeviceWaits(captured, steepest, waits);
    const auto [first, last] = SoundingSpan(left);
    std::ostringstream out;
    if (last <= first) return "silent";
    const double seconds = static_cast<double>(last - first) / rate;
    const auto at = [&](std::size_t i) { return static_cast<double>(i - first) / rate; };
    if (seconds <= leastSeconds || seconds >= mostSeconds) out << "sounds for " << seconds << " s; ";
    int crossings = 0;
    for (std::size_t i = first + 1; i <= last; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) ++crossings;
    if (std::fabs(crossings / seconds - 441.0) > 3.0) out << "at " << crossings / seconds << " Hz; ";
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    for (std::size_t from = first; from + window < last; from += window) {
        float peak = 0.0f;
        for (std::size_t i = from; i < from + window; ++i) peak = std::max(peak, std::fabs(left[i]));
        if (peak <= 0.45f || peak >= 0.56f) {
            out << "peak " << peak << " at " << at(from) << " s; ";
            break;
        }
    }
    for (std::size_t i = first + 1; i <= last; ++i)
        if (std::fabs(left[i] - left[i - 1]) > steepest) {
            out << "a cut at " << at(i) << " s (" << left[i - 1] << " to " << left[i] << "); ";
            break;
        }
    if (out.tellp() > 0) out << waits << " device waits taken out";
    return out.str();
}

}  // namespace soundplaytest
