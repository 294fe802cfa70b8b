// Fuzz target: any format and PCM bytes through a sound buffer, its lock, its controls and the own mixer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxSound.h"

using namespace RaZod;

namespace {

// Next assembles bytes little-endian, so {0x34, 0x12} read as Next(2) gives 0x1234. Past the end
// it supplies zeros without advancing, so any input, however short, yields every field.
struct Reader {
    const std::uint8_t* Data;
    std::size_t Size;
    std::uint32_t Next(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint32_t>(Size ? *Data : 0) << (8 * i);
            if (Size) {
                ++Data;
                --Size;
            }
        }
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        OwnMixerActive = 1;
        InitializeSoundMixer();
        return true;
    }();
    (void)ready;
    Reader in{data, size};

    // Output: channels 1-4, one of the writers, a rate, the device block.
    static const int kValidBits[] = {16, 24, 24, 32, 20, 32};
    static const int kContainer[] = {16, 32, 24, 32, 32, 32};
    // The value mod 6 picks the writer, and bits 4 and up (mod 4) pick the channels. For example,
    // 0x35 = 53 gives writer 5 (float) and 1 + 3 = 4 channels.
    const std::uint32_t outputChoice = in.Next(1);
    const int writer = static_cast<int>(outputChoice % 6);
    const int isFloat = writer == 5;
    MixerOutputFormat.Channels = static_cast<std::uint16_t>(1 + (outputChoice >> 4) % 4);
    // Rates range from 0 to 96000, zero included.
    MixerOutputFormat.SampleRate = in.Next(2) % 96001;
    MixerOutputFormat.ContainerBits = static_cast<std::uint16_t>(kContainer[writer]);
    MixerOutputFormat.ValidBits = kValidBits[writer];
    MixerOutputFormat.Float = isFloat;
    LimiterReleaseFrames = static_cast<int>(in.Next(2));
    if (SetupMixBuffer(isFloat, in.Next(1) % 300) != 0) return 0;

    // The sound: format fields as they come, then its bytes.
    Win32::WAVEFORMATEX format{};
    // Only the tag is fixed as PCM. Channels are 0 to 8, bits per sample and block alignment are
    // raw bytes, and the rate takes up to 24 bits.
    format.wFormatTag = 1;
    format.nChannels = static_cast<Win32::WORD>(in.Next(1) % 9);
    format.wBitsPerSample = static_cast<Win32::WORD>(in.Next(1));
    format.nBlockAlign = static_cast<Win32::WORD>(in.Next(1));
    format.nSamplesPerSec = in.Next(3);
    const std::uint32_t loop = in.Next(1) % 3;
    const int frequency = static_cast<int>(in.Next(4));
    // Volume ranges from -10000 to 2000, and pan from -15000 to 15000.
    const int volume = static_cast<int>(in.Next(2) % 12001) - 10000;
    const int pan = static_cast<int>(in.Next(2) % 30001) - 15000;
    const std::int64_t position = in.Next(2);
    const std::int64_t lockOffset = in.Next(2);
    const std::int64_t lockCount = in.Next(2);
    const std::uint32_t blocks = 1 + in.Next(1) % 4;
    const std::uint32_t frames = in.Next(2) % 700;

    SOUNDBUFFER buffer{};
    // The buffer's size is whatever input remains after all the fields were taken, and those
    // remaining bytes become its data.
    if (InitSoundBuffer(&buffer, static_cast<std::int64_t>(in.Size), &format, nullptr, 0) == 0) {
        if (in.Size) std::memcpy(buffer.waveData->Data, in.Data, in.Size);
        void* first = nullptr;
        void* second = nullptr;
        std::int64_t firstLength = 0;
        std::int64_t secondLength = 0;
        if (LockSoundBuffer(&buffer, lockOffset, lockCount, &first, &firstLength, &second, &secondLength) == 0) {
            // Each locked region is filled with its own byte pattern.
            if (firstLength) std::memset(first, 0x11, static_cast<std::size_t>(firstLength));
            if (secondLength) std::memset(second, 0x22, static_cast<std::size_t>(secondLength));
        }
        SetSoundBufferPosition(&buffer, position);
        // frequency is a signed int, so after % 400000 it ranges from -399999 to 399999.
        SetSoundBufferFrequency(&buffer, frequency % 400000);
        SetSoundBufferVolume(&buffer, volume);
        SetSoundBufferPan(&buffer, pan);
        SOUNDBUFFER copy{};
        DuplicateSoundBuffer(&copy, &buffer, 0);
        PlaySoundBuffer(&buffer, static_cast<int>(loop));
        PlaySoundBuffer(&copy, 1);
        // bytes is the size of one output sample and stride the size of one frame. For example,
        // writer 1 with 2 channels gives 4 and 8, so 700 frames need 5600 bytes plus one more. The
        // second channel's pointer starts bytes after the first.
        const int bytes = isFloat ? 4 : kContainer[writer] / 8;
        const int stride = bytes * MixerOutputFormat.Channels;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * stride + 1);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            MixSoundBuffers(out.data(), out.data() + bytes, stride, frames);
            std::int64_t play = 0;
            // The play position is read back after every mixed block.
            GetSoundBufferPosition(&buffer, &play, nullptr);
        }
        // The duplicate is released before the buffer it was made from.
        ReleaseSoundBuffer(&copy);
        ReleaseSoundBuffer(&buffer);
    }
    return 0;
}
