// Benchmark of the picture layer: 1,000 image pictures mid-move with zoom (a quarter of them turning, some
// coloured) drawn by DrawPictureLayer through the software renderer at 640 x 480, against the same draw calls
// made directly at places worked out beforehand (the picture layer's own cost is the difference).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "bench/BenchRatio.h"
#include "game/data/GameInfo.h"
#include "game/pictures/PictureDraw.h"
#include "game/pictures/PicturePlacement.h"
#include "game/pictures/PictureTable.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

constexpr int PictureCount = 1000;

// One library call of the frame, made straight into the library.
struct Op {
    // Each kind is replayed by the switch in BM_DirectDraw. Blend uses i[0] and i[1], and Modulate
    // uses i[0..2]. Stretched takes four corners in i[0..3] and the cell graph in i[4]. AboutPoint
    // takes the point in i[0..1], the centre in i[2..3] and the graph in i[4], with x zoom, y zoom
    // and angle in f[0..2].
    enum Kind { Blend, Modulate, Stretched, AboutPoint } kind;
    int i[6];
    float f[3];
};

// The constructor sets up the library, the image, the picture table and the precomputed calls, in
// that order. Any failed step returns early and leaves ready false, and both benchmarks then skip.
struct Scene {
    bool ready = false;
    std::vector<Op> ops;
    Scene() {
        using namespace RaZod;
        BaseImage_Initialize();
        ASyncLoad_Initialize(System_GetCurrentThreadId());
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        // A nonzero result means no software renderer, so nothing after this can draw.
        if (StartGraphicsSystem() != 0) return;
        SetDrawTarget(DrawTarget_BackScreen);

        // A 64 x 64 image with alpha, cut into four cells of 32 x 32.
        BASEIMAGE image{};
        if (AllocBaseImageARGB8(64, 64, &image) < 0) return;
        // A fixed seed keeps the scene identical from run to run. The same generator goes on to
        // place the records below.
        std::mt19937 rng(0x67);
        for (int y = 0; y < 64; ++y) {
            // Rows are reached through pitch, not 64 * 4, so padding at the end of a row is
            // respected.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch);
            // The first two rows and columns of each 32-pixel cell get alpha 0x80, and the rest
            // get 0xFF. For example, x = 33 gives 33 % 32 = 1, so that column is half alpha. The
            // colour bits are random.
            for (int x = 0; x < 64; ++x) row[x] = (x % 32 < 2 || y % 32 < 2 ? 0x80u : 0xFFu) << 24 | (rng() & 0xFFFFFF);
        }
        const int graph = CreateGraphFromBitmap(&image, nullptr, 1, 0);
        ReleaseBaseImage(&image);
        if (graph < 0) return;
        std::vector<int> cells;
        // c = 0..3 cuts cells at (0,0), (32,0), (0,32) and (32,32).
        for (int c = 0; c < 4; ++c) cells.push_back(CreateGraphFromRegion(c % 2 * 32, c / 2 * 32, 32, 32, graph));

        Game::ScreenScale = 1;
        Game::ScreenWidth = 640;
        Game::ScreenHeight = 480;
        Game::SoftModeFlag = 1;
        // The vector is only resized when index 15 would be out of range.
        if (Game::GameInfo.WordSettings.size() < 16) Game::GameInfo.WordSettings.resize(23);
        Game::GameInfo.WordSettings[15] = 330;
        Game::PictureTable& table = Game::LivePictureTable();
        // Clearing first leaves only the bench records in the live table.
        table.records.clear();
        for (int n = 0; n < PictureCount; ++n) {
            Game::PictureRecord rec;
            rec.number = n;
            rec.notLoaded = 0;
            rec.graph = graph;
            rec.cellGraphs = cells;
            // Pattern runs 1..4 and later selects cellGraphs[pattern - 1].
            rec.pattern = 1 + n % 4;
            rec.width = rec.startWidth = 32;
            rec.height = rec.startHeight = 32;
            // The x values fall in -40..639, so some pictures lie partly or wholly off the
            // 640-wide screen.
            rec.x = static_cast<double>(rng() % 680) - 40;
            rec.startX = static_cast<double>(rng() % 680) - 40;
            rec.y = static_cast<double>(rng() % 520) - 40;
            rec.startY = static_cast<double>(rng() % 520) - 40;
            // Zoom ends in 100..159 and starts in 80..139.
            rec.zoomX = rec.zoomY = 100 + static_cast<double>(rng() % 60);
            rec.startZoomX = rec.startZoomY = 80 + static_cast<double>(rng() % 60);
            rec.opacity = 255;
            rec.startOpacity = 160;
            rec.totalFrames = 30;
            // Each record is 15 of 30 frames into its move, so every value is midway between start
            // and end.
            rec.remainingFrames = 15;
            rec.anchor = rec.startAnchor = 1;
            // n = 0, 4, 8, ... gives every fourth record an angle, which the placement reports as
            // Rotated.
            if (n % 4 == 0) rec.angle = 450;  // turning
            // Multiples of 10 get a positive red and so a second pass. Other multiples of 5 get a
            // negative blue, which only darkens the first pass.
            if (n % 10 == 0) rec.colorR = rec.startColorR = 40;      // a second, additive pass
            else if (n % 5 == 0) rec.colorB = rec.startColorB = -80;  // darkened
            table.records.push_back(rec);
        }
        // The index is rebuilt after all records are pushed, so it covers the full table.
        table.RebuildIndex();
        Game::pictureOrderKeysInUse = false;

        // The calls one frame makes, at the places the placement works out: the opacity and colour passes of
        // each picture that reaches the screen, stretched or turned about its point.
        for (Game::PictureRecord& rec : table.records) {
            const std::optional<Game::PicturePlacement> placed = Game::ComputePicturePlacement(rec);
            if (!placed) continue;
            const Game::PicturePlacement& p = *placed;
            const bool turned = p.kind == Game::PictureKind::Rotated;
            // Unrotated pictures wholly outside the screen are dropped, with -10 as the upper
            // edge. Rotated pictures are always kept.
            if (!turned && (std::min(p.left, p.right) > 640.0f || std::min(p.top, p.bottom) > 480.0f ||
                            std::max(p.left, p.right) < 0.0f || std::max(p.top, p.bottom) < -10.0f))
                continue;
            // The opacity is interpolated by remaining frames. With 255, 160 and 15 of 30 frames,
            // 255 + (160 - 255) * 15 / 30 comes to about 208.
            const int o = p.targetOpacity + (p.startOpacity - p.targetOpacity) * p.remaining / p.total;
            const int cell = rec.cellGraphs[static_cast<std::size_t>(rec.pattern - 1)];
            const int colour[3] = {rec.colorR, rec.colorG, rec.colorB};
            int first[3], second[3];
            for (int c = 0; c < 3; ++c) {
                // Negative channels lower the first pass and positive ones clamp to 255. For
                // example, blue -80 gives 175.
                first[c] = std::min(colour[c] + 255, 255);
                // Only the positive part goes to the second pass. For example, red 40 gives (40,
                // 0, 0).
                second[c] = std::max(0, colour[c]);
            }
            // Rotated pictures turn about 16, 16, the middle of a 32-pixel cell. Zoom in percent
            // is scaled by 0.01, and the angle by 0.0017453292, so 450 gives about 0.785.
            const Op draw = turned ? Op{Op::AboutPoint, {static_cast<int>(p.left), static_cast<int>(p.top), 16, 16, cell},
                                        {static_cast<float>(p.zoomX * 0.01), static_cast<float>(p.zoomY * 0.01),
                                         static_cast<float>(p.angle) * 0.0017453292f}}
                                   : Op{Op::Stretched, {static_cast<int>(p.left), static_cast<int>(p.top),
                                                        static_cast<int>(p.right), static_cast<int>(p.bottom), cell}, {}};
            ops.push_back({Op::Blend, {1, o}, {}});
            ops.push_back({Op::Modulate, {first[0], first[1], first[2]}, {}});
            ops.push_back(draw);
            // The second pass, with blend mode 2, is added only when some channel is positive.
            if (second[0] + second[1] + second[2] > 0) {
                ops.push_back({Op::Modulate, {second[0], second[1], second[2]}, {}});
                ops.push_back({Op::Blend, {2, o}, {}});
                ops.push_back(draw);
            }
            // Resetting blend and modulation after each picture means the next picture starts from
            // the same state.
            ops.push_back({Op::Blend, {0, 255}, {}});
            ops.push_back({Op::Modulate, {255, 255, 255}, {}});
        }
        // Each drawn picture adds 5 or 8 calls, so at least 201 pictures must be drawn to pass
        // this check.
        ready = ops.size() > PictureCount;
    }
};

// The function-local static is built on first use and shared by both benchmarks, so both draw the
// same scene.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMicrosecond);
}

void BM_PictureLayer(benchmark::State& state) {
    if (!TheScene().ready) {
        state.SkipWithError("the software renderer or the pictures could not be made");
        return;
    }
    for (auto _ : state) {
        Game::DrawPictureLayer(0);
        benchmark::ClobberMemory();
    }
    // Items count every picture, including those culled, so the two benchmarks stay comparable per
    // item.
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_PictureLayer)->Apply(Repeated);

// This replays only the library calls, so placement and culling cost is excluded.
void BM_DirectDraw(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the pictures could not be made");
        return;
    }
    for (auto _ : state) {
        for (const Op& op : s.ops) {
            switch (op.kind) {
            case Op::Blend: RaZod::SetDrawingBlendMode(op.i[0], op.i[1]); break;
            case Op::Modulate: RaZod::SetDrawColorModulation(op.i[0], op.i[1], op.i[2]); break;
            case Op::Stretched: RaZod::DrawGraphStretched(op.i[0], op.i[1], op.i[2], op.i[3], op.i[4], 1); break;
            case Op::AboutPoint:
                // The positions were truncated to int when the calls were recorded, so they are
                // whole numbers here.
                RaZod::DrawGraphRotatedAboutPointFast(static_cast<float>(op.i[0]), static_cast<float>(op.i[1]),
                                                      static_cast<float>(op.i[2]), static_cast<float>(op.i[3]),
                                                      op.f[0], op.f[1], op.f[2], op.i[4], 1, 0, 0);
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_DirectDraw)->Apply(Repeated);

}  // namespace

int main(int argc, char** argv) {
    // The picture layer is compared with the direct draw, with 1.3 passed as the bound for their
    // ratio.
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_PictureLayer", "BM_DirectDraw", 1.3}});
}
