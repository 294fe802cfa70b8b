// Compressed sound files of our tools: MP3 (libmp3lame) with ID3 tags, WAVE with ADPCM, mu-law or A-law data
// and AAC in an .m4a (libavcodec and libavformat), each into memory.
//
// MP3 frames are written bare (no Xing/LAME header frame), so files with a change of rate or channels are made
// by appending the frames of two encodings.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sound/SoundWriter.h"

namespace SoundTools {

// Bare MPEG Layer-3 frames of the sound at `kbps` (constant bit rate); empty when the encoder refuses.
Bytes EncodeMp3Frames(const Pcm& pcm, int kbps);
// An ID3v2 tag of `version` (3 or 4) whose body holds `bodyBytes` bytes of padding; with `footer`, the v2.4
// footer follows the body.
Bytes Id3v2Tag(int version, bool footer, std::uint32_t bodyBytes);
// The 128-byte ID3v1 tag ("TAG", title, artist, ...).
Bytes Id3v1Tag(const std::string& title);

enum class WaveCodec { ImaAdpcm, MsAdpcm, MuLaw, ALaw };
struct CompressedWaveOptions {
    WaveCodec Codec = WaveCodec::ImaAdpcm;
    bool Bext = false;  // a "bext" chunk in front of "fmt "
};
// Empty when the encoder refuses the sound.
Bytes WriteCompressedWave(const Pcm& pcm, const CompressedWaveOptions& options = {});

// AAC-LC in an MPEG-4 (.m4a) file; empty when the encoder or the muxer refuses.
Bytes WriteM4a(const Pcm& pcm, int bitrate = 128000);

}  // namespace SoundTools
