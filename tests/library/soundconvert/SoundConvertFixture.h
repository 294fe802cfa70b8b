// Helpers of the sound-conversion tests: a sound image in memory behind a StreamData, and whole decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/VeVovori.h"
#include "tools/sound/SoundWriter.h"

namespace SoundConvertTest {

using Bytes = std::vector<std::uint8_t>;

// A file image read through a memory stream; the stream is closed with the image.
class MemorySound {
public:
    explicit MemorySound(Bytes image) : m_image(std::move(image)) {
        m_stream = RaZod::File_CreateMemoryStream(m_image.data(), static_cast<std::uint32_t>(m_image.size()));
        m_data.Functions = *RaZod::File_GetMemoryStreamFunctions();
        m_data.Stream = reinterpret_cast<RaZod::StreamValue>(m_stream);
    }
    ~MemorySound() { RaZod::File_MemoryStreamClose(m_data.Stream); }
    MemorySound(const MemorySound&) = delete;
    MemorySound& operator=(const MemorySound&) = delete;

    const RaZod::StreamData* Data() const { return &m_data; }
    std::int64_t Tell() const { return RaZod::File_MemoryStreamTell(m_data.Stream); }
    const Bytes& Image() const { return m_image; }

private:
    Bytes m_image;
    RaZod::MemoryStream* m_stream = nullptr;
    RaZod::StreamData m_data{};
};

// An open conversion over a memory image, closed at the end of the scope.
class OpenSound {
public:
    explicit OpenSound(Bytes image, int skipMask = 0, int width = 2, int option = 0) : m_sound(std::move(image)) {
        m_result = RaZod::SoundConvert_Open(&m_convert, m_sound.Data(), skipMask, width, option);
    }
    ~OpenSound() {
        if (m_convert.InitializeFlag) RaZod::SoundConvert_Close(&m_convert);
    }
    bool Ok() const { return m_result == 0; }
    RaZod::SoundConvert* operator->() { return &m_convert; }
    RaZod::SoundConvert* Get() { return &m_convert; }
    MemorySound& Sound() { return m_sound; }

    // Every remaining output byte through the pump, in pieces of `piece` bytes.
    Bytes ReadRest(std::int64_t piece = 1000) {
        Bytes out;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
        for (;;) {
            const std::int64_t n = RaZod::SoundConvert_Read(&m_convert, buffer.data(), piece);
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }
    // The whole conversion's bytes.
    Bytes ConvertAll(Win32::WAVEFORMATEX* format = nullptr) {
        void* block = nullptr;
        std::int64_t count = -1;
        Win32::WAVEFORMATEX f{};
        EXPECT_EQ(RaZod::SoundConvert_ConvertAll(&m_convert, &f, &block, &count), 0);
        if (format != nullptr) *format = f;
        if (block == nullptr) return {};
        Bytes out(static_cast<const std::uint8_t*>(block), static_cast<const std::uint8_t*>(block) + count);
        DXFREE(block);
        return out;
    }
    Win32::WAVEFORMATEX Format() {
        Win32::WAVEFORMATEX f{};
        RaZod::SoundConvert_GetFormat(&m_convert, &f);
        return f;
    }

private:
    MemorySound m_sound;
    RaZod::SoundConvert m_convert{};
    int m_result = -1;
};

}  // namespace SoundConvertTest
