// Shared set-up of the graph-loading tests: the software renderer started on this thread, image files written
// to the working folder, pixels read back from graphs, and the log caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tests/common/GraphPixels.h"
#include "tests/library/imageload/ImageFileBuilders.h"

namespace GraphLoadSupport {

using ImageFileBuilders::Bytes;

inline std::mutex g_logLock;
inline std::u16string g_log;
inline void CatchLog(const char16_t* text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log += text;
}
inline bool LogHas(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log.find(text) != std::u16string::npos;
}

inline void WriteFile(const char* name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A 24-bit bottom-up BMP of 0xRRGGBB pixels given top row first.
inline Bytes Bmp24(int width, int height, const std::vector<std::uint32_t>& pixels) {
    Bytes data;
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixels[static_cast<std::size_t>(y * width + x)];
            data.push_back(static_cast<std::uint8_t>(c));
            data.push_back(static_cast<std::uint8_t>(c >> 8));
            data.push_back(static_cast<std::uint8_t>(c >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad) data.push_back(0);
    }
    return ImageFileBuilders::Bmp(width, height, 24, 0, {}, data);
}

// An 8-bit BMP with the given palette (0xRRGGBB) and indices, top row first.
inline Bytes Bmp8(int width, int height, const std::vector<std::uint32_t>& palette, const std::vector<int>& indices) {
    Bytes data;
    const int stride = (width + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) data.push_back(static_cast<std::uint8_t>(indices[static_cast<std::size_t>(y * width + x)]));
        for (int pad = width; pad < stride; ++pad) data.push_back(0);
    }
    std::vector<std::uint32_t> table = palette;
    table.resize(256, 0x000001);  // a full table: the header names no colour count
    return ImageFileBuilders::Bmp(width, height, 8, 0, table, data);
}

// An RGB PNG of 0xRRGGBB pixels, top row first.
inline Bytes PngRgb(int width, int height, const std::vector<std::uint32_t>& pixels) {
    ImageFileBuilders::PngSpec file;
    file.width = width;
    file.height = height;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixels[static_cast<std::size_t>(y * width + x)];
            row.push_back(static_cast<std::uint8_t>(c >> 16));
            row.push_back(static_cast<std::uint8_t>(c >> 8));
            row.push_back(static_cast<std::uint8_t>(c));
        }
        file.rows.push_back(row);
    }
    return ImageFileBuilders::Png(file);
}

// A 32-bit top-down TGA of 0xAARRGGBB pixels.
inline Bytes Tga32(int width, int height, const std::vector<std::uint32_t>& pixels) {
    ImageFileBuilders::TgaSpec file;
    file.width = width;
    file.height = height;
    for (std::uint32_t c : pixels)
        for (int i = 0; i < 4; ++i) file.data.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
    return ImageFileBuilders::Tga(file);
}

// The graph's pixel (x, y) as 0xAARRGGBB (software renderer, 32-bit screen; palette graphs give the index).
inline std::uint32_t Pixel(int handle, int x, int y) { return TestSupport::GraphStoredPixel(handle, x, y); }
inline std::uint32_t Rgb(int handle, int x, int y) { return Pixel(handle, x, y) & 0xFFFFFF; }

// Every pixel of the graph's whole image set to 0, as a lost device leaves textures.
inline void ClearImage(int handle) {
    RaZod::GraphRecord* r = RaZod::GetGraphRecord(handle);
    ASSERT_NE(r, nullptr);
    RaZod::MemImgBase* body = r->Image->MemImg.base;
    std::memset(body->pixelBuffer, 0, static_cast<std::size_t>(body->pitch) * static_cast<std::size_t>(body->height));
}

class GraphLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId()), 0);
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        for (RaZod::GraphicsBackEnd& b : RaZod::GraphicsBackEnds) b = RaZod::GraphicsBackEnd{};
        {
            std::lock_guard<std::mutex> guard(g_logLock);
            g_log.clear();
        }
        Win32::Stub_SetDebugOutputHook(CatchLog);
        RaZod::ASyncLoad_SetUseFlag(0);
    }
    void StartSoftware() {
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
        ASSERT_EQ(RaZod::GraphicsSys.HardwareFlag, 0);
    }
    void StartThreads() {
        ASSERT_EQ(RaZod::ASyncLoad_SetupThreads(4), 0);
        threads_ = true;
    }
    void TearDown() override {
        RaZod::ASyncLoad_SetUseFlag(0);
        if (threads_) {
            EXPECT_EQ(RaZod::ASyncLoad_WaitAllDataProcessed(10000), 0);
            RaZod::Handle_ProcessDeferredDeletes(1);
        }
        RaZod::ShutDownGraphicsSystem();
        if (threads_) RaZod::ASyncLoad_CloseThreads();
        RaZod::ASyncLoad_Terminate();
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
    bool threads_ = false;
};

}  // namespace GraphLoadSupport
