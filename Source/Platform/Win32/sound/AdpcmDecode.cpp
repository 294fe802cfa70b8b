// The standard IMA ADPCM and Microsoft ADPCM block decoders: IMA by its step table and shift-and-add difference,
// Microsoft ADPCM by its coefficient pairs, predictor / 256 and delta adaptation with a floor of 16.
#include "Platform/Win32/sound/AdpcmDecode.h"

#include <algorithm>
#include <cstdint>

namespace Win32 {

namespace {

// Step sizes for indexes 0 to 88; every index is clamped into that range before it is used.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Index change for each nibble. Bit 3 is only the sign, so entries 8–15 repeat 0–7.
constexpr int kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Microsoft ADPCM factor for each nibble, in 1/256 units: delta is multiplied by it and then
// divided by 256.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// Works in 64 bits, so a sum of two scaled 16-bit terms cannot wrap before the clamp.
std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// Little-endian signed 16-bit value: bytes FF 7F give 32767, and bytes 00 80 give -32768.
std::int16_t Le16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// Interleaved frames, written into `out` once the block is decoded.
struct Frames {
    // Samples start at 0, so any frame a short block never reaches comes out as silence.
    Frames(int channels, int count) : channels(channels), samples(static_cast<std::size_t>(channels) * count) {}
    std::int16_t& At(int frame, int channel) {
        return samples[static_cast<std::size_t>(frame) * channels + static_cast<std::size_t>(channel)];
    }
    // Writes each sample little-endian, frame by frame with the channels interleaved; `out` is
    // appended to, never cleared.
    void AppendTo(std::vector<std::uint8_t>* out) const {
        for (std::int16_t v : samples) {
            out->push_back(static_cast<std::uint8_t>(v & 0xFF));
            out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    int channels;
    std::vector<std::int16_t> samples;
};

struct ImaChannel {
    int predictor = 0;
    int index = 0;

    // Example: at index 0 (step 7), nibble 5 gives a difference of 0 + 7 + 1 = 8, so predictor
    // rises by 8 and index moves to 4. Nibble 13 has the sign bit set, so predictor falls by 8
    // instead.
    std::int16_t Next(int nibble) {
        const int step = kImaSteps[index];
        int difference = step >> 3;
        if (nibble & 4) difference += step;
        if (nibble & 2) difference += step >> 1;
        if (nibble & 1) difference += step >> 2;
        predictor = Clamp16(nibble & 8 ? predictor - difference : predictor + difference);
        index = std::clamp(index + kImaIndexMoves[nibble], 0, 88);
        return static_cast<std::int16_t>(predictor);
    }
};

struct MsChannel {
    int coefficient1 = 0, coefficient2 = 0;
    std::int64_t delta = 0;
    int sample1 = 0, sample2 = 0;
    bool silent = false;

    std::int16_t Next(int nibble) {
        if (silent) return 0;
        // Example: the pair {512, -256} with sample1 100 and sample2 90 predicts (51200 - 23040) /
        // 256 = 110.
        const std::int64_t predicted =
            (static_cast<std::int64_t>(sample1) * coefficient1 + static_cast<std::int64_t>(sample2) * coefficient2) / 256;
        // Nibbles 8–15 stand for -8 to -1.
        const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        const std::int16_t sample = Clamp16(predicted + signedNibble * delta);
        sample2 = sample1;
        sample1 = sample;
        // The reference keeps the delta in 32 bits; a sound stream never comes near that, a broken one stops there.
        delta = std::min<std::int64_t>(delta * kMsAdaptation[nibble] / 256, 0x7FFFFFFF);
        // Example: delta 16 with nibble 4 gives 16 * 307 / 256 = 19. A result under 16 is raised
        // to 16.
        if (delta < 16) delta = 16;
        return sample;
    }
};

}  // namespace

void DecodeImaAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                         std::vector<std::uint8_t>* out) {
    // Each channel's header is 4 bytes: its first sample, its step index and a byte that is not
    // read. A block shorter than the headers adds nothing to `out`.
    if (channels <= 0 || samplesPerBlock <= 0 || size < static_cast<std::size_t>(4 * channels)) return;
    Frames frames(channels, samplesPerBlock);
    std::vector<ImaChannel> state(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const std::uint8_t* header = block + 4 * c;
        state[static_cast<std::size_t>(c)].predictor = Le16(header);
        // An index above 88 in a damaged header is held at 88.
        state[static_cast<std::size_t>(c)].index = std::min<int>(header[2], 88);
        frames.At(0, c) = Le16(header);
    }
    // Groups of 8 samples: 4 bytes of each channel in turn.
    const std::uint8_t* data = block + 4 * channels;
    const std::size_t dataBytes = size - static_cast<std::size_t>(4 * channels);
    for (int frame = 1; frame < samplesPerBlock; ++frame) {
        const std::size_t k = static_cast<std::size_t>(frame - 1);
        const std::size_t group = k / 8, within = k % 8;
        for (int c = 0; c < channels; ++c) {
            // Example, stereo, frame 10: k = 9, group 1, within 1, so the left channel reads byte
            // 8 and the right byte 12, each taking its high nibble. Within each 4-byte run the low
            // nibble comes first.
            const std::size_t at = group * 4 * static_cast<std::size_t>(channels) + static_cast<std::size_t>(4 * c) + within / 2;
            // A block shorter than samplesPerBlock needs still yields every frame; frames not
            // decoded stay 0.
            if (at >= dataBytes) return frames.AppendTo(out);
            const int nibble = within % 2 == 0 ? data[at] & 0x0F : data[at] >> 4;
            frames.At(frame, c) = state[static_cast<std::size_t>(c)].Next(nibble);
        }
    }
    frames.AppendTo(out);
}

// The seven predictor pairs in 1/256 units, indexed by the predictor byte in each channel's
// header.
const std::vector<std::pair<int, int>>& StandardMsAdpcmCoefficients() {
    static const std::vector<std::pair<int, int>> pairs = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                                           {240, 0}, {460, -208}, {392, -232}};
    return pairs;
}

void DecodeMsAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                        const std::vector<std::pair<int, int>>& coefficients, std::vector<std::uint8_t>* out) {
    // The header is 7 bytes per channel, grouped by field: all predictor indexes first, then all
    // deltas, then all sample1 values, then all sample2 values.
    if (channels <= 0 || samplesPerBlock < 2 || size < static_cast<std::size_t>(7 * channels)) return;
    std::vector<MsChannel> state(static_cast<std::size_t>(channels));
    const std::uint8_t* p = block;
    for (MsChannel& s : state) {
        const std::size_t predictor = *p++;
        if (predictor < coefficients.size()) {
            s.coefficient1 = coefficients[predictor].first;
            s.coefficient2 = coefficients[predictor].second;
        } else {
            // A predictor index past the table's end makes the channel silent: all of its frames
            // stay 0.
            s.silent = true;
        }
    }
    for (MsChannel& s : state) s.delta = Le16(p), p += 2;
    for (MsChannel& s : state) s.sample1 = Le16(p), p += 2;
    for (MsChannel& s : state) s.sample2 = Le16(p), p += 2;
    Frames frames(channels, samplesPerBlock);
    for (int c = 0; c < channels; ++c) {
        const MsChannel& s = state[static_cast<std::size_t>(c)];
        // sample2 is the older of the two header samples, so it becomes frame 0 and sample1
        // becomes frame 1.
        frames.At(0, c) = s.silent ? 0 : static_cast<std::int16_t>(s.sample2);
        frames.At(1, c) = s.silent ? 0 : static_cast<std::int16_t>(s.sample1);
    }
    // The nibbles in order, high one first, the channels taking turns.
    const std::size_t nibbles = (size - static_cast<std::size_t>(7 * channels)) * 2;
    std::size_t n = 0;
    for (int frame = 2; frame < samplesPerBlock; ++frame) {
        for (int c = 0; c < channels; ++c, ++n) {
            // n counts nibbles across the channels: in stereo, frame 2 takes byte 0's high nibble
            // for the left channel and its low nibble for the right.
            if (n >= nibbles) return frames.AppendTo(out);
            const std::uint8_t byte = p[n / 2];
            const int nibble = n % 2 == 0 ? byte >> 4 : byte & 0x0F;
            frames.At(frame, c) = state[static_cast<std::size_t>(c)].Next(nibble);
        }
    }
    frames.AppendTo(out);
}

}  // namespace Win32
