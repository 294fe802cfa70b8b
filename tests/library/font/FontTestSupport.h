// Shared set-up of the font tests: the software renderer started on this thread (which starts the font manager),
// a fake platform glyph source in the font back-end table, FNTF fixtures, cache-pixel readers and the log caught.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "tools/font/FontWriter.h"

namespace FontTestSupport {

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
inline int LogCount(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(g_logLock);
    int n = 0;
    for (std::size_t at = g_log.find(text); at != std::u16string::npos; at = g_log.find(text, at + 1)) ++n;
    return n;
}

// ---- the fake platform glyph source ----
// Fonts report cell size g_cell and height g_height; glyphs are full-ink squares of g_glyph x g_glyph pixels
// (times the oversampling of the font type) one pixel below the line top; the space has no image; code 0xFFFD
// has no glyph. Every source kind of the font type is handed out: 0 for types 0 and 1, 1 to 3 for the
// oversampled types, 6 (memory) or 7 (32-bit texture) for types 2 and 3.
inline std::atomic<int> g_cell{21}, g_height{17}, g_glyph{6};
inline std::atomic<int> g_lastCheck{-1}, g_platformFails{0}, g_created{0}, g_batches{0};

inline int Oversampling(int type) {
    const int grade = (type >> 4) & 3;
    return grade == 1 ? 4 : grade == 2 ? 8 : grade == 3 ? 16 : 1;
}
inline int KindOf(const RaZod::FontHandleRecord* r) {
    const int s = Oversampling(r->Type);
    if (s == 4) return 1;
    if (s == 8) return 2;
    if (s == 16) return 3;
    if (r->Type & RaZod::FontTypeAntialiasBit) return r->TextureCache && r->TextureColorDepth == 32 ? 7 : 6;
    return 0;
}

inline int FakeCreate(const RaZod::FontCreateParams*, RaZod::FontHandleRecord* r, int check) {
    g_lastCheck = check;
    if (g_platformFails) return -1;
    if (r->FaceNameW[0] == 0) std::memcpy(r->FaceNameW, u"Fake Gothic", sizeof u"Fake Gothic");
    r->Metrics.CellSize = static_cast<std::uint16_t>(g_cell.load());
    r->Metrics.Height = static_cast<std::uint16_t>(g_height.load());
    r->Metrics.Ascent = static_cast<std::int16_t>(g_height.load() - 3);
    ++g_created;
    return 0;
}
inline int FakeBegin(RaZod::FontHandleRecord*) {
    ++g_batches;
    return 0;
}
inline int FakeEnd(RaZod::FontHandleRecord*) { return 0; }
inline int FakeRender(RaZod::FontHandleRecord* r, RaZod::GlyphCacheEntry* slot, std::uint32_t code,
                      std::uint32_t selector, int update) {
    if (code == 0xFFFD) return -1;
    const int kind = KindOf(r);
    const int s = Oversampling(r->Type);
    if (code == 0x20)
        return RaZod::Font_StoreGlyphInCache(r, slot, code, selector, 1, kind, nullptr, 0, 0, 0, 0, 0, 8 * s, 0);
    const int w = g_glyph * s, h = g_glyph * s;
    const bool bits = kind <= 3;
    const int pitch = bits ? ((w + 7) / 8 + 3) / 4 * 4 : (w + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * pitch;
            if (bits) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            else row[x] = kind == 6 ? 16 : 64;
        }
    return RaZod::Font_StoreGlyphInCache(r, slot, code, selector, 0, kind, pixels.data(), w, h, pitch, 0, s, (g_glyph + 1) * s,
                                         update);
}

inline void InstallFakePlatform() {
    RaZod::FontPlatform = RaZod::FontPlatformOps{};
    RaZod::FontPlatform.CreatePlatformFont = FakeCreate;
    RaZod::FontPlatform.BeginGlyphBatch = FakeBegin;
    RaZod::FontPlatform.RenderGlyph = FakeRender;
    RaZod::FontPlatform.EndGlyphBatch = FakeEnd;
}

// ---- cache pixels ----

// Memory cache: pixel (x, y) of an entry's cell (a bit for the normal type, else a byte).
inline int MemPixel(const RaZod::FontHandleRecord* r, const RaZod::GlyphCacheEntry* e, int x, int y) {
    const int c = r->Metrics.CellSize;
    const std::uint8_t* row = r->MemPixels + static_cast<std::ptrdiff_t>(e->Row * c + y) * r->MemPitch;
    if (r->MemBitsPerPixel == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    return row[x];
}
// Texture cache image: pixel (x, y) of an entry's cell, in the right half when edgeHalf.
inline std::uint32_t TexPixel(const RaZod::FontHandleRecord* r, const RaZod::GlyphCacheEntry* e, int x, int y,
                              bool edgeHalf = false) {
    const int c = r->Metrics.CellSize;
    const int px = e->Column * c + x + (edgeHalf ? r->CellWidth : 0), py = e->Row * c + y;
    const RaZod::BASEIMAGE& im = r->CacheImage;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(im.pixels) + static_cast<std::ptrdiff_t>(py) * im.pitch +
                        px * im.format.bytesPerPixel,
                static_cast<std::size_t>(im.format.bytesPerPixel));
    return v;
}
inline int Alpha(const RaZod::FontHandleRecord* r, std::uint32_t pixel) {
    return static_cast<int>((pixel & r->CacheImage.format.alphaMask) >> r->CacheImage.format.alphaShift);
}

// Puts a font's glyph cache into texture mode on its cache image alone (no texture graph), as a hardware back
// end would have it: the test sees the pixels the upload would send.
inline void PutInTextureMode(RaZod::FontHandleRecord* r, int depth) {
    r->TextureCache = 1;
    r->TextureColorDepth = depth;
    const int c = r->Metrics.CellSize;
    const bool edge = (r->Type & RaZod::FontTypeEdgeBit) != 0;
    int w = 0, h = 0;
    const int n = RaZod::Font_ComputeTextureCacheSize(c, edge, 40, 640, 480, 2048, &w, &h);
    ASSERT_GT(n, 0);
    r->Capacity = n;
    r->CellWidth = w;
    r->CacheHeight = h;
    r->CellsPerColumn = h / c;
    ASSERT_EQ(RaZod::Font_AllocCacheImage(r, edge ? 2 * w : w, h), 0);
    RaZod::Font_ClearGlyphCache(r);
}

// ---- FNTF fixtures ----

inline FontWriter::FntfGlyph Glyph(std::uint32_t code, int w, int h, std::uint8_t value, bool compressed = false) {
    FontWriter::FntfGlyph g;
    g.code = code;
    g.width = static_cast<std::uint16_t>(w);
    g.height = static_cast<std::uint16_t>(h);
    g.offsetX = 1;
    g.offsetY = 3;
    g.advance = static_cast<std::int16_t>(w + 2);
    g.compressed = compressed;
    g.pixels.assign(static_cast<std::size_t>(w) * h, value);
    return g;
}

class FontTest : public ::testing::Test {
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
        RaZod::SetFontCacheCharCount(0);
        g_cell = 21;
        g_height = 17;
        g_glyph = 6;
        g_lastCheck = -1;
        g_platformFails = 0;
        g_created = 0;
        g_batches = 0;
        RaZod::FontPlatform = RaZod::FontPlatformOps{};
    }
    // Starts the software renderer (and with it the font manager), with or without the fake platform.
    void Start(bool platform = true, int depth = 32) {
        if (platform) InstallFakePlatform();
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = depth;
        ASSERT_EQ(RaZod::StartGraphicsSystem(), 0);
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
        RaZod::FontPlatform = RaZod::FontPlatformOps{};
        RaZod::SetFontCacheCharCount(0);
    }
    // A platform font of the given type (sizes as asked, face "Fake Gothic").
    static int Make(int type, int edge = -1, int size = 16) {
        return RaZod::CreateFontHandle(nullptr, size, -1, type, 0, edge, 0, -1);
    }
    static RaZod::FontHandleRecord* Rec(int handle) { return RaZod::Font_GetRecord(handle); }
    bool threads_ = false;
};

}  // namespace FontTestSupport
