// The standard IMA ADPCM and Microsoft ADPCM block decoders of the audio compression manager stand-in.
//
// Each call decodes one whole block of a WAVE data chunk (the format's block align in bytes) into interleaved
// signed 16-bit PCM, appended little-endian to `out`. A block shorter than its header decodes to nothing.
// Used only inside Source/Platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Win32 {

// IMA ADPCM (format tag 0x11): per channel a 4-byte header (first sample, step index, a reserved byte), then
// groups of 4 bytes per channel in turn, each byte two samples, low nibble first. Gives `samplesPerBlock`
// frames: the header sample and then the nibbles' samples.
void DecodeImaAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                         std::vector<std::uint8_t>* out);

// The coefficient pairs of Microsoft ADPCM when the format brings none of its own.
const std::vector<std::pair<int, int>>& StandardMsAdpcmCoefficients();

// Microsoft ADPCM (format tag 2): per channel in turn a predictor index byte, then per channel the 16-bit
// delta, the first and the second sample; the second sample is the first one out, then the first; then bytes
// of two samples, high nibble first (in stereo the high nibble is the first channel's). Gives
// `samplesPerBlock` frames. A predictor index outside `coefficients` makes that channel silent for the block.
void DecodeMsAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                        const std::vector<std::pair<int, int>>& coefficients, std::vector<std::uint8_t>* out);

}  // namespace Win32
