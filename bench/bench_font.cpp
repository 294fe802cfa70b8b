// Glyph-cache misses through the system font back end against FreeType's own rendering of the same 88 glyphs; and
// a 40-character line drawn with a warm cache onto the 640 x 480 32-bit software screen against FreeType rendering
// the same 40 glyphs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "bench/BenchRatio.h"

namespace {

// The installed face of fonts-ipafont-gothic that "ＭＳ ゴシック" and "IPAGothic" choose.
const char* const GothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int PixelSize = 22;

// 88 characters: 40 ASCII letters, 24 kana and 24 kanji.
std::vector<std::uint32_t> Codes() {
    std::vector<std::uint32_t> codes;
    for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(static_cast<std::uint32_t>(c));
    for (char c = 'a'; c <= 'n'; ++c) codes.push_back(static_cast<std::uint32_t>(c));
    // Every second code point from U+3042, twelve in all, so the last is 0x3042 + 2 × 11 = 0x3058;
    // the katakana loop below steps the same way from U+30A2.
    for (int i = 0; i < 12; ++i) codes.push_back(0x3042 + 2 * i);  // hiragana
    for (int i = 0; i < 12; ++i) codes.push_back(0x30A2 + 2 * i);  // katakana
    // Each character becomes one UTF-16 unit, so a character outside the Basic Multilingual Plane
    // would be pushed as two surrogate halves; every one in this string is a single unit.
    for (char16_t c : std::u16string(u"日本語漢字一二三四五六七八九十人大小山川田中上下左"))
        codes.push_back(c);
    return codes;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b);
}

bool StartFonts() {
    // The lambda runs once per process; every later call returns its stored result, so a failed
    // start is never retried and all font benchmarks skip after it.
    static const bool started = [] {
        RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        return RaZod::StartGraphicsSystem() == 0;
    }();
    return started;
}

// Every iteration empties the cache and renders the 88 glyphs into it in one batch.
void GlyphMisses(benchmark::State& state, int type) {
    const std::vector<std::uint32_t> codes = Codes();
    RaZod::FontHandleRecord* r = nullptr;
    // Font_GetRecord turns the handle into its record; r stays null when the graphics system did
    // not start.
    if (StartFonts()) r = RaZod::Font_GetRecord(RaZod::CreateFontHandleWithParams(
                          nullptr, u"IPAGothic", PixelSize, 4, type, 1, -1, 0, -1, 0));
    // The cache's Capacity must be at least the number of codes for the one-batch fill below, so a
    // smaller cache skips the benchmark.
    if (r == nullptr || r->Capacity < static_cast<int>(codes.size())) {
        state.SkipWithError("IPAGothic could not be made");
        return;
    }
    for (auto _ : state) {
        // Emptying the cache first makes every glyph in the batch a miss, so each iteration pays
        // the full render cost of all the codes.
        RaZod::Font_ClearGlyphCache(r);
        benchmark::DoNotOptimize(
            RaZod::Font_AddGlyphsToCache(static_cast<int>(codes.size()), codes.data(), nullptr, r, 0));
    }
    // Counting items per glyph gives a per-glyph rate that lines up with BM_FreeTypeRenderGray,
    // which renders the same codes.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(codes.size()));
}

void BM_GlyphMissGray(benchmark::State& state) { GlyphMisses(state, RaZod::RU_ZEZEVODA_ANTIALIASING); }
void BM_GlyphMiss8x8(benchmark::State& state) { GlyphMisses(state, RaZod::RU_ZEZEVODA_ANTIALIASING_8X8); }

void BM_FreeTypeRenderGray(benchmark::State& state) {
    const std::vector<std::uint32_t> codes = Codes();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, GothicFile, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, PixelSize) != 0) {
        state.SkipWithError("the IPAGothic file could not be opened");
        if (library != nullptr) FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t code : codes) {
            // A glyph FreeType cannot load is not rendered, but the buffer is still read, so the
            // loop's work cannot be dropped.
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(codes.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// 40 characters of Japanese and English: 日本語とEnglish (11), を混ぜた四十文字の行です。(13), Draw text 123456 (16).
const char16_t Line[] = u"日本語とEnglishを混ぜた四十文字の行です。Draw text 123456";
static_assert(sizeof Line / sizeof Line[0] == 41, "a line of 40 characters");

// Every iteration draws the line with IPAGothic type 34 at 22 pixels, every glyph already in the cache.
void BM_DrawStringCached(benchmark::State& state) {
    int font = -1;
    if (StartFonts())
        font = RaZod::CreateFontHandleWithParams(nullptr, u"IPAGothic", PixelSize, 4,
                                                 RaZod::RU_ZEZEVODA_ANTIALIASING_8X8, 1, -1, 0, -1, 0);
    RaZod::MEMIMG& screen = RaZod::GraphicsSys.MainScreenImage;
    // The ink count below reads bytes at x * 4 from screen.pixels, so the target must be the main
    // screen in X8R8G8B8.
    if (font < 0 || RaZod::GraphicsSys.DrawImage != &screen || screen.base->pixelType != RaZod::MemImgType_X8R8G8B8) {
        state.SkipWithError("IPAGothic could not be made");
        return;
    }
    // Clearing to 0 first means any nonzero byte afterwards was written by the line.
    RaZod::FillMemImgRect(&screen, nullptr, 0);
    // This first draw fills the cache, so the timed draws below are all cache hits.
    RaZod::DrawStringWithFontW(10, 200, Line, -1, 0xFFFFFF, font, 0, 0);  // the cache warm
    int ink = 0;
    // Rows 180 to 239 span the band around the baseline at y = 200; only the first byte of each
    // pixel is tested.
    for (int y = 180; y < 240; ++y)
        for (int x = 0; x < screen.width; ++x)
            ink += screen.pixels[static_cast<std::ptrdiff_t>(y) * screen.base->pitch + x * 4] != 0;
    // Fewer than 400 inked pixels in that band is taken as the line not having drawn.
    if (ink < 400) {
        state.SkipWithError("the line did not draw");
        return;
    }
    for (auto _ : state) {
        RaZod::DrawStringWithFontW(10, 200, Line, -1, 0xFFFFFF, font, 0, 0);
        benchmark::ClobberMemory();
    }
    // 40 is the number of characters in Line without its terminator, as the static_assert above
    // holds.
    state.SetItemsProcessed(state.iterations() * 40);
}

void BM_FreeTypeRenderString(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, GothicFile, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, PixelSize) != 0) {
        state.SkipWithError("the IPAGothic file could not be opened");
        if (library != nullptr) FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        // The walk stops at the terminating zero and passes each UTF-16 unit to FT_Load_Char as a
        // code point, which holds because every character of Line is one unit.
        for (const char16_t* c = Line; *c != 0; ++c) {
            if (FT_Load_Char(face, *c, FT_LOAD_DEFAULT) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * 40);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_GlyphMissGray)->Apply(Repeated);
BENCHMARK(BM_GlyphMiss8x8)->Apply(Repeated);
BENCHMARK(BM_FreeTypeRenderGray)->Apply(Repeated);
BENCHMARK(BM_DrawStringCached)->Apply(Repeated);
BENCHMARK(BM_FreeTypeRenderString)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    // Each entry names a benchmark, the one it is compared with and a number for that comparison.
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_GlyphMissGray", "BM_FreeTypeRenderGray", 1.5},
                                             {"BM_GlyphMiss8x8", "BM_FreeTypeRenderGray", 5.0},
                                             {"BM_DrawStringCached", "BM_FreeTypeRenderString", 0.5}});
}
