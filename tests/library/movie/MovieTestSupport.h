// Shared set-up of the movie tests: the library layers a movie needs, clips from the movie writer, log capture and Ogg page patching.
#pragma once

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSoundConvert.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tools/movie/MovieWriter.h"

namespace MovieTestSupport {

using Bytes = std::vector<std::uint8_t>;

inline std::mutex g_logLock;
inline std::u16string g_log;
inline void CatchLog(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}
inline std::size_t LogCount(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::size_t n = 0;
    for (std::size_t at = g_log.find(text); at != std::u16string::npos; at = g_log.find(text, at + 1)) ++n;
    return n;
}
inline bool LogEmpty() {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log.empty();
}

inline Bytes Clip(int frames, bool allKeys = false, int droppedPacket = -1, bool sound = false, int width = 64,
                  int height = 48, bool sideBySide = false) {
    MovieTools::MovieWriteOptions o;
    o.frames = frames;
    o.allKeyFrames = allKeys;
    o.droppedPacket = droppedPacket;
    o.sound = sound;
    o.width = width;
    o.height = height;
    o.sideBySideAlpha = sideBySide;
    return MovieTools::WriteMovie(o);
}

inline void WriteFile(const char* name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Start offsets of the Ogg pages of a file.
inline std::vector<std::size_t> PageOffsets(const Bytes& bytes) {
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        offsets.push_back(at);
        const std::size_t segments = bytes[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
        at += 27 + segments + body;
    }
    return offsets;
}

// Lets `change` edit the page at `offset` (header and body in place), then puts its checksum right.
inline void PatchPage(Bytes& bytes, std::size_t offset, const std::function<void(std::uint8_t* header, std::uint8_t* body)>& change) {
    const std::size_t segments = bytes[offset + 26];
    std::size_t bodyLength = 0;
    for (std::size_t i = 0; i < segments; ++i) bodyLength += bytes[offset + 27 + i];
    ogg_page page;
    page.header = &bytes[offset];
    page.header_len = static_cast<long>(27 + segments);
    page.body = &bytes[offset + 27 + segments];
    page.body_len = static_cast<long>(bodyLength);
    change(page.header, page.body);
    ogg_page_checksum_set(&page);
}

// The grey that a frame's upper part shows once decoded (the writer's level through BT.601).
inline int FrameGrey(int frame) { return static_cast<int>(1.164 * (MovieTools::MovieFrameLevel(frame) - 16) + 0.5); }

// The frame (0..15) whose grey is nearest to the pixel's green, or -1 when none is within 5.
inline int FrameOfGrey(int grey) {
    for (int f = 0; f < 16; ++f)
        if (std::abs(FrameGrey(f) - grey) <= 5) return f;
    return -1;
}

inline int GreenAt(const RaZod::BASEIMAGE* image, int x, int y) {
    return static_cast<const std::uint8_t*>(image->pixels)[static_cast<std::ptrdiff_t>(y) * image->pitch + 4 * x + 1];
}

// The library layers a movie needs: the loader's main thread, the image tables, the silent sound output and
// the movie handle type; log lines are caught.
// The movie clock the tests move by hand (microseconds), installed by MovieTest::UseFakeClock.
inline std::uint64_t g_now = 0;
inline std::uint64_t FakeClock() { return g_now; }

class MovieTest : public ::testing::Test {
protected:
    static void UseFakeClock() {
        g_now = 1000000;
        RaZod::Movie_SetClockFunction(FakeClock);
    }
    void SetUp() override {
        RaZod::WinAPI_EnsureLoaded();
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_log.clear();
        }
        Win32::Stub_SetDebugOutputHook(CatchLog);
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
        RaZod::BaseImage_Initialize();
        setenv("RAZOD_AUDIO", "null", 1);
        RaZod::SoundWin_SetNullOutputThread(1);
        RaZod::StartSoundConversionSystem();
        ASSERT_EQ(RaZod::StartSoundSystem(), 0);
        ASSERT_EQ(RaZod::StartMovieSystem(), 0);
    }
    void TearDown() override {
        RaZod::Movie_SetClockFunction(nullptr);
        if (graphics_) RaZod::ShutDownGraphicsSystem();
        RaZod::EndMovieSystem();
        RaZod::ShutdownSoundSystem();
        RaZod::EndSoundConversionSystem();
        unsetenv("RAZOD_AUDIO");
        RaZod::ASyncLoad_Terminate();
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
    void StartSoftware() {
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        graphics_ = true;
    }
    bool graphics_ = false;
};

}  // namespace MovieTestSupport
