// sound_play into SDL's disk driver: the looping test tone, the run, and reading what the driver captured (the
// first channel of an interleaved stereo file, as floats).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace soundplaytest
