// Shared set-up of the sound-handle tests: the layer on the null output with the test mixing by itself, the
// log captured, and sounds whose frame i holds i (left: the low 16 bits, right: the high ones), so that every
// mixed frame tells which frame of the sound it came from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace soundhandletest {

using namespace RaZod;
using Bytes = std::vector<std::uint8_t>;

inline std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}
inline std::u16string& LogText() {
    static std::u16string text;
    return text;
}
inline void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> hold(LogLock());
    LogText() += text;
}
inline bool LogHas(const std::u16string& wanted) {
    std::lock_guard<std::mutex> hold(LogLock());
    return LogText().find(wanted) != std::u16string::npos;
}

inline void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PCM WAVE file of the given frames; `data` holds them as they are stored.
inline Bytes WaveFile(int channels, int rate, int bits, const Bytes& data) {
    Bytes b;
    const int blockAlign = channels * bits / 8;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(b, static_cast<std::uint32_t>(36 + data.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(channels));
    Put32(b, static_cast<std::uint32_t>(rate));
    Put32(b, static_cast<std::uint32_t>(rate * blockAlign));
    Put16(b, static_cast<std::uint32_t>(blockAlign));
    Put16(b, static_cast<std::uint32_t>(bits));
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// 44100 Hz 16-bit stereo whose frame i holds base + i.
inline Bytes CountingWave(std::uint32_t frames, std::uint32_t base = 0, int rate = 44100) {
    Bytes data;
    data.reserve(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t v = base + i;
        Put16(data, v & 0xFFFF);
        Put16(data, v >> 16);
    }
    return WaveFile(2, rate, 16, data);
}

inline SoundHandleRecord* Record(int handle) {
    return reinterpret_cast<SoundHandleRecord*>(Handle_GetRecord(handle));
}

class SoundHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinAPI_EnsureLoaded();
        {
            std::lock_guard<std::mutex> hold(LogLock());
            LogText().clear();
        }
        Win32::Stub_SetDebugOutputHook(CaptureLog);
        setenv("RAZOD_AUDIO", "null", 1);
        WindowData.ProcessorCount = processors_;
        SoundWin_SetNullOutputThread(nullThread_);
        WasapiRefusedFlag = 0;
        SoundOutputSampleRate = 0;
        StartSoundConversionSystem();
        ASSERT_EQ(StartSoundSystem(), 0);
        SetSoundVolumeCurve(0);
    }
    void TearDown() override {
        ShutdownSoundSystem();
        EndSoundConversionSystem();
        SoundWin_SetNullOutputThread(1);
        WindowData.ProcessorCount = 1;
        unsetenv("RAZOD_AUDIO");
        Win32::Stub_SetDebugOutputHook(nullptr);
    }

    // Mixes frames of output and answers, per frame, the sound frame it carries (or its raw left/right).
    std::vector<std::uint32_t> Mix(std::uint32_t frames) {
        std::vector<std::int16_t> out(frames * 2);
        MixSoundBuffers(out.data(), out.data() + 1, 4, frames);
        std::vector<std::uint32_t> values(frames);
        for (std::uint32_t f = 0; f < frames; ++f)
            values[f] = static_cast<std::uint16_t>(out[2 * f]) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(out[2 * f + 1])) << 16);
        return values;
    }
    // Mixes in 10 ms steps with a refill pass after each, as the timer thread would.
    std::vector<std::uint32_t> Run(std::uint32_t frames, std::uint32_t step = 441) {
        std::vector<std::uint32_t> all;
        while (frames > 0) {
            const std::uint32_t n = frames < step ? frames : step;
            const auto part = Mix(n);
            all.insert(all.end(), part.begin(), part.end());
            RefillStreamSoundsAndBeeps();
            frames -= n;
        }
        return all;
    }

    int LoadImage(const Bytes& image, int buffers = 1) {
        return LoadSoundFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), buffers, -1);
    }

    int processors_ = 1;
    int nullThread_ = 0;
};

}  // namespace soundhandletest
