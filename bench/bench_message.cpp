// The draw pass of a four-line, 100-character Japanese and English message in the default game font (type 34,
// shadow on) onto the 640 x 480 software screen, against FreeType rendering the same 100 characters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Library/Main/DxGraphics.h"
#include "bench/BenchRatio.h"
#include "Library/Main/RoDizOdu.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/data/TextHelpers.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/ScreenState.h"

namespace {

// Read only by BM_FreeTypeRenderChars. If the file cannot be opened, that benchmark is skipped
// with an error.
const char* const GothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// Four lines of 25 characters each (100 in all).
const char* const Lines[4] = {
    "日本語とEnglishを混ぜたメッセージの一行目。",  // 25
    "Second line of the text!!",                // 25
    "三行目はかなとカナと漢字でできています。ここまでだ",  // 25
    "The fourth line ends here",                // 25
};

// Joins the four lines with a newline between each and none after the last, as one source string
// for FormattedText.
std::string Message() {
    std::string text;
    for (int i = 0; i < 4; ++i) text += std::string(Lines[i]) + (i < 3 ? "\n" : "");
    return text;
}

// One code per UTF-16 unit of each line, newlines excluded: the characters FreeType renders.
std::vector<std::uint32_t> Codes() {
    std::vector<std::uint32_t> codes;
    for (const char* line : Lines)
        for (char16_t c : Game::Utf8ToUtf16String(line)) codes.push_back(c);
    return codes;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b);
}

}  // namespace

// A static initialiser starts the graphics system once per process. Later runs reuse its result,
// and a failed start skips every run.
void BM_MessageDrawPass(benchmark::State& state) {
    static const bool started = [] {
        RaZod::ASyncLoad_Initialize(RaZod::System_GetCurrentThreadId());
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::GraphicsSys.ColorBitDepth = 32;
        return RaZod::StartGraphicsSystem() == 0;
    }();
    if (!started) {
        state.SkipWithError("the software screen could not start");
        return;
    }
    // The screen globals are set on every run, so the draw pass sees the same 640 by 480, scale-1
    // screen and shadow setting whatever ran before.
    Game::ScreenScale = 1;
    Game::ScreenWidth = 640;
    Game::ScreenHeight = 480;
    Game::LiveScreenState().MessageTextValue = 1;  // shadow on
    Game::MessageFontSettings = Game::MessageFontSettingsRecord();
    Game::ChooseFallbackFont();  // smoothing byte 0: type 34
    Game::FormattedText text;
    text.source = Message();
    text.showAll = true;
    text.colorsStale = false;
    text.colors = {0xFFFFFF};
    text.x = 20;
    text.y = 300;
    // Two passes before timing; only the one with 1 as the third argument is repeated in the loop.
    text.DrawMessageText(1.0, 1.0, 0, 0.0);
    text.DrawMessageText(1.0, 1.0, 1, 0.0);  // the glyph cache warm
    for (auto _ : state) {
        text.DrawMessageText(1.0, 1.0, 1, 0.0);
        benchmark::ClobberMemory();
    }
    // 100 characters per pass, matching the 100 FreeType renders.
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_FreeTypeRenderChars(benchmark::State& state) {
    const std::vector<std::uint32_t> codes = Codes();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, GothicFile, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 22) != 0) {
        state.SkipWithError("the IPAGothic file could not be opened");
        // FT_Done_FreeType also frees a face already opened, so this one call cleans up after
        // either failure.
        if (library != nullptr) FT_Done_FreeType(library);
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t code : codes) {
            // A glyph that fails to load is not rendered but is still counted in the items.
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(codes.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_MessageDrawPass)->Apply(Repeated);
BENCHMARK(BM_FreeTypeRenderChars)->Apply(Repeated);

int main(int argc, char** argv) {
    // Hands BenchSupport the two benchmark names and the figure 1.5.
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_MessageDrawPass", "BM_FreeTypeRenderChars", 1.5}});
}
