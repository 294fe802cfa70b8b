// Benchmark of string drawing: a 40-character Japanese and English line in IPAGothic at 22 pixels (anti-aliased,
// type 34) drawn with DrawStringWithFontW onto the 640 x 480 32-bit software screen with the glyph cache warm,
// against FreeType loading and rendering the same 40 glyphs.
//
// The font is made from FNTF data whose 8-bit glyph images FreeType renders from the IPAGothic face that
// fontconfig finds: the same glyphs and metrics, and the same cache and drawing path as a system font of that type.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "bench/BenchRatio.h"
#include "tools/font/FontWriter.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

constexpr int PixelSize = 22;
// 40 characters: 日本語とEnglish (11), を混ぜた四十文字の行です。(13), Draw text 123456 (16).
const char16_t Line[] = u"日本語とEnglishを混ぜた四十文字の行です。Draw text 123456";

std::string FindFace() {
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(family)).find("IPA") != std::string::npos)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

struct Scene {
    bool ready = false;
    std::string error = "IPAGothic was not found (fonts-ipafont-gothic)";
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int font = -1;
    std::uint32_t white = 0xFFFFFF;
    Scene() {
        if (std::char_traits<char16_t>::length(Line) != 40) {
            error = "the line is not 40 characters";
            return;
        }
        const std::string path = FindFace();
        if (path.empty()) return;
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
            FT_Set_Pixel_Sizes(face, 0, PixelSize) != 0) {
            error = "FreeType could not open " + path;
            return;
        }
        // the font data: every character of the line rendered by FreeType in 8 bits
        FontWriter::FntfSpec spec;
        spec.face = u"IPAGothic";
        spec.size = PixelSize;
        spec.imageFormat = 2;
        const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        const int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
        spec.ascent = static_cast<std::int16_t>(ascent);
        spec.height = static_cast<std::uint16_t>(ascent + descent);
        spec.cellSize = static_cast<std::uint16_t>(ascent + descent + 2);
        std::vector<char16_t> seen;
        for (const char16_t* c = Line; *c != 0; ++c) {
            bool known = false;
            for (char16_t s : seen) known |= s == *c;
            if (known) continue;
            seen.push_back(*c);
            if (FT_Load_Char(face, *c, FT_LOAD_RENDER) != 0) {
                error = "FreeType could not render a character of the line";
                return;
            }
            const FT_GlyphSlot g = face->glyph;
            FontWriter::FntfGlyph glyph;
            glyph.code = *c;
            glyph.width = static_cast<std::uint16_t>(g->bitmap.width);
            glyph.height = static_cast<std::uint16_t>(g->bitmap.rows);
            glyph.offsetX = static_cast<std::int16_t>(g->bitmap_left);
            glyph.offsetY = static_cast<std::int16_t>(ascent - g->bitmap_top);
            glyph.advance = static_cast<std::int16_t>(g->advance.x >> 6);
            for (unsigned y = 0; y < g->bitmap.rows; ++y)
                for (unsigned x = 0; x < g->bitmap.width; ++x)
                    glyph.pixels.push_back(g->bitmap.buffer[static_cast<std::ptrdiff_t>(y) * g->bitmap.pitch + x]);
            spec.glyphs.push_back(std::move(glyph));
        }
        const FontWriter::Bytes data = FontWriter::WriteFntf(spec);
        ASyncLoad_Initialize(System_GetCurrentThreadId());
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        if (StartGraphicsSystem() != 0) {
            error = "the software renderer could not start";
            return;
        }
        font = CreateFontHandleFromData(nullptr, data.data(), static_cast<int>(data.size()), 0, -1, 0);
        const FontHandleRecord* record = Font_GetRecord(font);
        if (record == nullptr || record->Type != RU_ZEZEVODA_ANTIALIASING_8X8) {
            error = "the font could not be made";
            return;
        }
        // the cache warm, and the line really drawn
        FillMemImgRect(&GraphicsSys.MainScreenImage, nullptr, 0);
        DrawStringWithFontW(10, 200, Line, -1, white, font, 0, 0);
        int ink = 0;
        const MEMIMG& screen = GraphicsSys.MainScreenImage;
        for (int y = 190; y < 240; ++y)
            for (int x = 0; x < screen.width; ++x)
                ink += screen.pixels[static_cast<std::ptrdiff_t>(y) * screen.base->pitch + x * 4] != 0;
        if (ink < 400) {
            error = "the line did not draw";
            return;
        }
        ready = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

double Fastest(const std::vector<double>& times) {
    double best = times.empty() ? 0.0 : times[0];
    for (double t : times) best = t < best ? t : best;
    return best;
}

void Repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", Fastest)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

void BM_DrawStringCached(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        DrawStringWithFontW(10, 200, Line, -1, s.white, s.font, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_DrawStringCached)->Apply(Repeated);

void BM_FreeTypeRenderString(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        for (const char16_t* c = Line; *c != 0; ++c) {
            FT_Load_Char(s.face, *c, FT_LOAD_DEFAULT);
            FT_Render_Glyph(s.face->glyph, FT_RENDER_MODE_NORMAL);
        }
        benchmark::DoNotOptimize(s.face->glyph->bitmap.buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_FreeTypeRenderString)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    PrintRatio(reporter, "BM_DrawStringCached", "BM_FreeTypeRenderString", 0.5);
    return 0;
}
