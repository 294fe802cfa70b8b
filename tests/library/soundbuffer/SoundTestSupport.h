// Shared set-up of the sound-buffer and mixer tests: an own-mixer output without a device, buffers from samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxSound.h"
#include "Library/Main/Windows/DxSoundWin.h"

namespace soundtest {

using namespace RaZod;

// Builds a PCM format; a blockAlign of 0 means it is derived as channels * bits / 8, so 2 channels
// of 16 bits give 4, and nAvgBytesPerSec is the rate times that, 44100 * 4 = 176400.
inline Win32::WAVEFORMATEX Format(int channels, int rate, int bits, int blockAlign = 0) {
    Win32::WAVEFORMATEX f{};
    f.wFormatTag = Win32::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<Win32::WORD>(channels);
    f.nSamplesPerSec = static_cast<Win32::DWORD>(rate);
    f.wBitsPerSample = static_cast<Win32::WORD>(bits);
    f.nBlockAlign = static_cast<Win32::WORD>(blockAlign ? blockAlign : channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

// Each sample is stored as 16-bit little-endian two's complement: -1 becomes 0xFFFF (bytes FF FF)
// and 300 becomes 0x012C (bytes 2C 01). Values outside the 16-bit range wrap through the int16
// cast.
inline std::vector<unsigned char> Pcm16(const std::vector<int>& samples) {
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(samples[i]));
        bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return bytes;
}

// The own mixer running at `rate` Hz into 16-bit stereo (or as set by the test), no device behind it.
class OwnMixerTest : public ::testing::Test {
protected:
    // The own mixer is switched on before it is initialised, and the output format and limiter
    // release are set before SetupMixBuffer runs. The release is half a second of frames at 44100
    // Hz.
    void SetUp() override {
        OwnMixerActive = 1;
        ASSERT_EQ(InitializeSoundMixer(), 0);
        SetOutput(2, 44100, 16, 16, 0);
        LimiterReleaseFrames = 44100 / 2;
        ASSERT_EQ(SetupMixBuffer(0, 256), 0);
    }
    void TearDown() override {
        // Only buffers still marked valid are released; blank buffers and those a test has already
        // released are just deleted.
        for (SOUNDBUFFER* b : buffers_) {
            if (b->valid) ReleaseSoundBuffer(b);
            delete b;
        }
        buffers_.clear();
        // Resets the output clock to null before the mixer is terminated, so a clock set by one
        // test does not carry into the next.
        SetPlatformOutputClock(nullptr);
        TerminateSoundMixer();
        OwnMixerActive = 0;
    }

    // Writes the mixer's output format fields directly; SetUp uses it for 16-bit stereo at 44100
    // Hz with 16 valid bits and integer samples.
    static void SetOutput(int channels, int rate, int containerBits, int validBits, int isFloat) {
        MixerOutputFormat.Channels = static_cast<std::uint16_t>(channels);
        MixerOutputFormat.SampleRate = static_cast<std::uint32_t>(rate);
        MixerOutputFormat.ContainerBits = static_cast<std::uint16_t>(containerBits);
        MixerOutputFormat.ValidBits = validBits;
        MixerOutputFormat.Float = isFloat;
    }

    // A valid buffer holding these bytes.
    SOUNDBUFFER* Make(const Win32::WAVEFORMATEX& format, const std::vector<unsigned char>& bytes) {
        auto* b = new SOUNDBUFFER{};
        // The buffer is recorded before InitSoundBuffer runs, so TearDown deletes it even when the
        // EXPECT fails.
        buffers_.push_back(b);
        EXPECT_EQ(InitSoundBuffer(b, static_cast<std::int64_t>(bytes.size()), &format, nullptr, 0), 0);
        if (!bytes.empty()) std::memcpy(b->waveData->Data, bytes.data(), bytes.size());
        return b;
    }
    SOUNDBUFFER* Make16(int channels, int rate, const std::vector<int>& samples) {
        return Make(Format(channels, rate, 16), Pcm16(samples));
    }
    SOUNDBUFFER* Blank() {
        auto* b = new SOUNDBUFFER{};
        buffers_.push_back(b);
        return b;
    }

    // Mixes frames of 16-bit stereo output; returns left, right interleaved.
    static std::vector<int> Mix16(std::uint32_t frames) {
        // Prefilled with 0x5555 so that samples the mixer leaves unwritten stand out from silence.
        std::vector<std::int16_t> out(frames * 2, 0x5555);
        // The right pointer is one sample after the left, and the 4 matches one interleaved frame
        // of two 16-bit samples, as the 8 in MixFloat matches two floats.
        EXPECT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 4, frames), 0);
        return std::vector<int>(out.begin(), out.end());
    }
    static std::vector<float> MixFloat(std::uint32_t frames) {
        std::vector<float> out(frames * 2, 99.0f);
        EXPECT_EQ(MixSoundBuffers(out.data(), out.data() + 1, 8, frames), 0);
        return out;
    }

    // Every buffer made by Make or Blank; the fixture owns them until TearDown.
    std::vector<SOUNDBUFFER*> buffers_;
};

}  // namespace soundtest
