// The sound-file writers of our tools: WAVE in its many forms, Ogg Vorbis and Ogg Opus, each into memory.
//
// The writers know nothing of the runtime's readers. WAVE files are written field by field, little-endian;
// Ogg Vorbis through libvorbisenc and Opus through libopusenc. Comments are whole "NAME=value" texts, written
// as given (any case, any repetition), so files with unusual tags can be made on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sound/SoundSynth.h"

namespace SoundTools {

using Bytes = std::vector<std::uint8_t>;

enum class WaveSampleFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32 };
enum class SmplPlace { None, BeforeData, AfterData };

struct WaveOptions {
    WaveSampleFormat Format = WaveSampleFormat::Pcm16;
    bool ShortFmt = false;  // a 16-byte "fmt " chunk (no extra-size field); PCM only
    bool Rf64 = false;      // "RF64" with a "ds64" chunk holding the sizes
    SmplPlace Smpl = SmplPlace::None;
    std::uint32_t LoopStart = 0;  // the first sampler loop, in samples
    std::uint32_t LoopEnd = 0;
    std::uint32_t SmplBytes = 60;  // size of the "smpl" chunk: 36 header bytes and one 24-byte loop; less cuts it
    bool ExtraChunk = false;       // an odd-sized "LIST" chunk ahead of "fmt " (with its pad byte)
    Bytes DataTail;                // bytes appended to the audio data (a partial frame, for instance)
};

// The samples as the WAVE data chunk holds them: unsigned 8-bit, signed 16/24/32-bit, or 32-bit float.
Bytes EncodeSamples(const Pcm& pcm, WaveSampleFormat format);
Bytes WriteWave(const Pcm& pcm, const WaveOptions& options = {});

struct OggOptions {
    float Quality = 0.4f;               // Vorbis quality, -0.1 .. 1.0
    int Bitrate = 96000;                // Opus bits per second
    std::vector<std::string> Comments;  // "NAME=value"
};
// Empty when the encoder refuses the input (an empty sound still gives a valid file).
Bytes WriteOggVorbis(const Pcm& pcm, const OggOptions& options = {});
Bytes WriteOpus(const Pcm& pcm, const OggOptions& options = {});

// The loop tags of a sound that loops from `start` for `length` samples.
std::vector<std::string> LoopComments(std::int64_t start, std::int64_t length);

bool SaveFile(const std::string& path, const Bytes& bytes);

}  // namespace SoundTools
