// Benchmark of one map frame: a 640 x 480 view at chip 16 with every cell an autotile, drawn in the tile
// renderer's three passes, plus 40 character sprites, on the software renderer; against pixman compositing the
// same quarter pieces and sprite cells at the same places. And the demo game's village drawn as the map scene
// draws it (its dusk tone as the draw colour, 32 bits), against pixman compositing the same pieces untoned.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "bench/BenchRatio.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/data/TileSet.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/map/TileMapRenderer.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/MapShellFlags.h"

using namespace RaZod;
using BenchSupport::PrintRatio;
using BenchSupport::RatioReporter;

namespace {

// Chip size in pixels; the 640 x 480 view is 40 columns by 30 rows, 1200 cells.
constexpr int Chip = 16;
constexpr int Columns = 640 / Chip, Rows = 480 / Chip;
constexpr int SpriteCount = 40;
// Animation frames of the autotile image, one 16-pixel column each.
constexpr int Frames = 3;

// Pixels of an image with a little variation, opaque.
std::vector<std::uint32_t> Paint(int w, int h, std::uint32_t seed, bool soft) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = 255;
            // The test uses the whole image width, so for the 192-wide character sheet only
            // columns 0 to 3 and 188 to 191 are transparent.
            if (soft && (x < 4 || x >= w - 4)) a = 0;  // sprites: transparent sides
            // Packed as ARGB: alpha in the top byte, 24 random colour bits below.
            p[static_cast<std::size_t>(y) * w + x] = a << 24 | (rng() & 0xFFFFFF);
        }
    return p;
}

// A cached image in the graphic cache: the whole graph and its cells of cw x ch.
int CacheImage(const char* name, const std::vector<std::uint32_t>& pixels, int w, int h, int cw, int ch) {
    BASEIMAGE image{};
    if (AllocBaseImageARGB8(w, h, &image) < 0) return -1;
    // Copied row by row because the image's pitch can be wider than w * 4 bytes.
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<std::uint8_t*>(image.pixels) + row * image.pitch, &pixels[static_cast<std::size_t>(row) * w], w * 4u);
    const int whole = CreateGraphFromBitmap(&image, nullptr, 1, 0);
    ReleaseBaseImage(&image);
    if (whole < 0) return -1;
    std::vector<int> list{whole};
    // The list holds the whole graph at element 0, then the cells left to right, top to bottom:
    // the 48 x 80 water image in 8 x 8 cells gives 6 x 10 = 60 cells, the hero sheet in 32 x 48
    // cells 6 x 4 = 24.
    for (int y = 0; y + ch <= h; y += ch)
        for (int x = 0; x + cw <= w; x += cw) list.push_back(CreateGraphFromRegion(x, y, cw, ch, whole));
    // The entry number is the list's place in HandleLists; EntryIndex, ColumnCounts and RowCounts
    // are filled at that same place, keeping the containers parallel.
    const int entry = static_cast<int>(Game::GraphicCache.HandleLists.size());
    Game::GraphicCache.EntryIndex[name] = entry;
    Game::GraphicCache.HandleLists.push_back(list);
    Game::GraphicCache.ColumnCounts.push_back(w / cw);
    Game::GraphicCache.RowCounts.push_back(h / ch);
    return entry;
}

// Built once through TheScene; ready stays false if any step fails, and every benchmark in this
// file checks it before timing.
struct Scene {
    bool ready = false;
    std::vector<std::uint32_t> autotile, character;
    std::unique_ptr<Game::TileMapRenderer> renderer;
    std::vector<std::unique_ptr<Game::Game_Character>> characters;
    std::vector<std::unique_ptr<Game::CharacterSprite>> sprites;
    Scene() {
        BaseImage_Initialize();
        ASyncLoad_Initialize(System_GetCurrentThreadId());
        // The software renderer and 32-bit colour must be asked for before StartGraphicsSystem; a
        // failed start leaves ready false.
        GraphicsSys.SoftwareRequest = 1;
        GraphicsSys.ColorBitDepth = 32;
        if (StartGraphicsSystem() != 0) return;
        SetDrawTarget(DrawTarget_BackScreen);
        Game::ChipSize = Chip;
        Game::ScreenWidth = 640;
        Game::ScreenHeight = 480;
        Game::ScreenScale = 1;
        Game::GameInfo.ByteSettings[5] = 0;  // no shadows: this game has no shadow images
        // The autotile image is 48 x 80, three 16-pixel frame columns by five 16-pixel patterns;
        // the character sheet is 192 x 192.
        autotile = Paint(Frames * Chip, 5 * Chip, 5, false);
        character = Paint(6 * 32, 4 * 48, 9, true);
        if (CacheImage("water.png", autotile, Frames * Chip, 5 * Chip, Chip / 2, Chip / 2) < 0) return;
        if (CacheImage("hero.png", character, 6 * 32, 4 * 48, 32, 48) < 0) return;
        Game::MapState& m = Game::LiveMapState();
        m.map.settings.width = Columns;
        m.map.settings.height = Rows;
        // Layers are indexed [column][row], every cell starting at 100000.
        m.map.layers.assign(3, std::vector<std::vector<std::int32_t>>(Columns, std::vector<std::int32_t>(Rows, 100000)));
        std::mt19937 rng(3);
        // Layer 0 cells become 200000 plus four digits of 0 to 4, one per quarter, as
        // BM_PixmanTiles reads them; 201234 gives quarters 1, 2, 3 and 4.
        for (auto& column : m.map.layers[0])
            for (auto& v : column) v = 200000 + static_cast<int>(rng() % 5) * 1000 + static_cast<int>(rng() % 5) * 100 +
                                       static_cast<int>(rng() % 5) * 10 + static_cast<int>(rng() % 5);
        m.passageFlags.assign(64, 0);
        m.viewScale = 100;
        m.tileImageNames[1] = "water.png";
        renderer = std::make_unique<Game::TileMapRenderer>();
        for (int i = 0; i < SpriteCount; ++i) {
            auto c = std::make_unique<Game::Game_Character>();
            c->SetGraphicName("hero.png");
            // x and y count half cells, up to 79 and 59; fineX and fineY are 32 units per half
            // cell, and BM_PixmanTiles takes fineX / 4 as pixels.
            c->x = static_cast<int>(rng() % (2 * Columns));
            c->y = static_cast<int>(rng() % (2 * Rows));
            c->fineX = c->x * Chip * 2;
            c->fineY = c->y * Chip * 2;
            // Directions 2, 4, 6 or 8, which BM_PixmanTiles maps to sheet rows 0 to 3.
            c->direction = 2 + 2 * static_cast<int>(rng() % 4);
            characters.push_back(std::move(c));
            // The sprite keeps a raw pointer to its character; the characters stay put as the
            // vector of unique_ptr grows, since only the pointers move.
            sprites.push_back(std::make_unique<Game::CharacterSprite>(characters.back().get()));
        }
        Game::characterGraphicsChanged = 0;  // the frame step clears it after each drawn frame
        // Readiness also needs the renderer's frameCounts[2] to equal Frames, so a renderer that
        // saw a different frame count is skipped rather than timed.
        ready = renderer->frameCounts[2] == Frames;
    }
};

// Function-local static: built by the first benchmark that asks and shared by both map benchmarks
// and by Village.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Repeated(benchmark::internal::Benchmark* b) {
    BenchSupport::Repeat(b)->Unit(benchmark::kMicrosecond);
}

void BM_DrawMapFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the images could not be made");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        // The frame counter advances every iteration, so frame-dependent pieces are drawn as the
        // game would over successive frames.
        Game::LiveMapState().frameCounter = frame++;
        Game::ResetTileDrawRange();
        s.renderer->scrollX = s.renderer->scrollY = 0;
        // Passes in order: layer 0 whole, layer 1 row by row over the 30 rows, layer 2 whole, then
        // the 40 sprites.
        s.renderer->Draw(0, -1);
        for (int row = 0; row < Rows; ++row) s.renderer->Draw(1, row);
        s.renderer->Draw(2, -1);
        for (auto& sprite : s.sprites) sprite->Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawMapFrame)->Apply(Repeated);

void BM_PixmanTiles(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ready) {
        state.SkipWithError("the software renderer or the images could not be made");
        return;
    }
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    // Wraps the main screen's pixels in place with their own pitch, so pixman writes to the same
    // buffer the renderer draws to; x8r8g8b8 ignores the destination's top byte.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, screen.width, screen.height,
                                                   reinterpret_cast<std::uint32_t*>(screen.pixels), screen.base->pitch);
    // The sources wrap the Scene's pixel vectors directly, with strides of 48 * 4 and 192 * 4
    // bytes.
    pixman_image_t* tiles = pixman_image_create_bits(PIXMAN_a8r8g8b8, Frames * Chip, 5 * Chip, s.autotile.data(), Frames * Chip * 4);
    pixman_image_t* chara = pixman_image_create_bits(PIXMAN_a8r8g8b8, 6 * 32, 4 * 48, s.character.data(), 6 * 32 * 4);
    const auto& layer = Game::LiveMapState().map.layers[0];
    int frame = 0;
    const int half = Chip / 2;
    for (auto _ : state) {
        // Animation frame changes every 20 iterations: 0 to 19 use frame 0, 20 to 39 frame 1, and
        // 60 wraps back to 0.
        const int f = (frame++ / 20) % Frames;
        for (int x = 0; x < Columns; ++x)
            for (int y = 0; y < Rows; ++y) {
                const int v = layer[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
                const int q[4] = {v / 1000 % 10, v / 100 % 10, v / 10 % 10, v % 10};
                for (int k = 0; k < 4; ++k) {
                    // Bit 0 of k picks the right half and bit 1 the bottom half; for k = 3, frame
                    // 2 and pattern 4 the source corner is (40, 72), drawn at (x * 16 + 8, y * 16
                    // + 8).
                    const int sx = f * Chip + (k & 1) * half, sy = q[k] * Chip + (k >> 1) * half;
                    pixman_image_composite32(PIXMAN_OP_OVER, tiles, nullptr, dst, sx, sy, 0, 0, x * Chip + (k & 1) * half,
                                             y * Chip + (k >> 1) * half, half, half);
                }
            }
        for (auto& c : s.characters) {
            // The 32-wide cell is centred on the half-chip point and its 48-pixel height ends 16
            // pixels below; fineX = 320 gives px = 80 + 8 - 16 = 72.
            const int px = c->fineX / 4 + Chip / 2 - 16, py = c->fineY / 4 + Chip - 48;
            // Source column 32 is each sheet row's second cell; the direction picks the row, so
            // direction 6 reads from y = 96.
            pixman_image_composite32(PIXMAN_OP_OVER, chara, nullptr, dst, 32, ((c->direction - 2) / 2) * 48, 0, 0, px, py, 32, 48);
        }
        benchmark::ClobberMemory();
    }
    // The wrappers are released after timing; the pixels stay owned by the screen and the Scene.
    pixman_image_unref(chara);
    pixman_image_unref(tiles);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanTiles)->Apply(Repeated);

// The demo's first map (the village), entered as the shell's transfer does, with a renderer over it. The tone
// the village is played in (blue -40) reaches the draws as the colour (255, 255, 215).
struct Village {
    // Stays false unless the map was entered and at least one piece was found.
    bool ready = false;
    std::unique_ptr<Game::TileMapRenderer> renderer;
    // The pieces the renderer draws, walked from the same cells in the same layer order: graph handle and place.
    struct Piece {
        int handle, x, y;
    };
    std::vector<Piece> pieces;

    Village() {
        if (!TheScene().ready) return;  // the software screen
        // Moves the process's working directory to the demo, so the relative Data/ paths resolve
        // from here on.
        std::filesystem::current_path(RAZOD_DEMO_DIR);
        Game::DataFolder = "Data/";
        Game::GameFolder = "Data/";
        // A return of 0 is taken as a failed load.
        if (Game::LoadGameInfoFile(Game::DataFolder + "BasicData/Game.dat", false) == 0) return;
        Game::ChipSize = Game::GameInfo.ChipSize();
        Game::LoadAllDatabases(false);
        Game::LinkDatabases();
        Game::MapState& m = Game::LiveMapState();
        // The synthetic map Scene filled is replaced here, for every benchmark that draws after
        // this.
        m = Game::MapState();
        Game::LoadTileSetFile(m.tileSets);
        Game::SceneMode = 1;  // the map scene; a map that cannot be entered ends it
        Game::CreateMapEvents(m, Game::SystemDatabase.GetDatabaseNumber(7, 0, 0));
        // CreateMapEvents changing SceneMode means the map could not be entered.
        if (Game::SceneMode != 1 || m.GetWidth() <= 0) return;
        renderer = std::make_unique<Game::TileMapRenderer>();
        DrawFrame(0);  // loads the images
        const int chip = Game::ChipSize;
        // Rounded-up cell counts, clamped to the map: chip 16 gives 40 columns and 30 rows.
        const int columns = std::min(m.GetWidth(), (640 + chip - 1) / chip);
        const int rows = std::min(m.GetHeight(), (480 + chip - 1) / chip);
        // Looks up a graph handle by cache entry and element, giving -1 for any entry or element
        // out of range.
        const auto handle = [](int entry, int element) {
            const auto& lists = Game::GraphicCache.HandleLists;
            if (entry < 0 || entry >= static_cast<int>(lists.size()) || element < 0) return -1;
            const auto& list = lists[static_cast<std::size_t>(entry)];
            return element < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(element)] : -1;
        };
        for (int ty = 0; ty < rows; ++ty)
            for (int tx = 0; tx < columns; ++tx)
                for (int layer = 0; layer < 3; ++layer) {
                    const int v = m.map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)];
                    // Values below 100000 are plain tiles, taken as element v + 1 of tile image
                    // entry 1; negative values and missing handles add nothing.
                    if (v < 100000) {
                        const int h = handle(renderer->imageEntries[1], v + 1);
                        if (v >= 0 && h >= 0) pieces.push_back({h, tx * chip, ty * chip});
                        continue;
                    }
                    // The hundred-thousands digit picks the autotile: 2 to 32, with autotileLoaded
                    // at a - 2, so 201234 checks slot 0.
                    const int a = v / 100000;
                    if (a < 2 || a > 32 || !renderer->autotileLoaded[static_cast<std::size_t>(a - 2)]) continue;
                    for (int q = 0; q < 4; ++q) {
                        // Each quarter is asked for in half-cell coordinates 2 * tx + (q & 1), 2 *
                        // ty + (q >> 1).
                        const int element = renderer->QueryTile(3, 0, 2 * tx + (q & 1), 2 * ty + (q >> 1), layer, 1);
                        const int h = handle(renderer->imageEntries[static_cast<std::size_t>(a)], element);
                        if (h >= 0) pieces.push_back({h, tx * chip + (q & 1) * chip / 2, ty * chip + (q >> 1) * chip / 2});
                    }
                }
        ready = !pieces.empty();
    }

    // The map scene's tile passes: layer 0, each row, layer 2; with the village's tone.
    void DrawFrame(int frame) {
        Game::LiveMapState().frameCounter = frame;
        Game::ResetTileDrawRange();
        renderer->scrollX = renderer->scrollY = 0;
        // The village's tone reaches every tile draw as this colour; setting it back to white
        // afterwards keeps it off any later draw.
        SetDrawColorModulation(255, 255, 215);
        renderer->Draw(0, -1);
        // Layer 1 goes over every map row, not only the 30 on screen.
        for (int row = 0; row < Game::LiveMapState().GetHeight(); ++row) renderer->Draw(1, row);
        renderer->Draw(2, -1);
        SetDrawColorModulation(255, 255, 255);
    }
};

Village& TheVillage() {
    static Village village;
    return village;
}

void BM_DrawVillageFrame(benchmark::State& state) {
    Village& v = TheVillage();
    if (!v.ready) {
        state.SkipWithError("the demo's village could not be entered");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        v.DrawFrame(frame++);
        benchmark::ClobberMemory();
    }
    // Reports how many pieces the pixman pair composites, so the time per piece can be worked out.
    state.counters["pieces"] = static_cast<double>(v.pieces.size());
}
BENCHMARK(BM_DrawVillageFrame)->Apply(Repeated);

void BM_PixmanVillageFrame(benchmark::State& state) {
    Village& v = TheVillage();
    if (!v.ready) {
        state.SkipWithError("the demo's village could not be entered");
        return;
    }
    MEMIMG& screen = GraphicsSys.MainScreenImage;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, screen.width, screen.height,
                                                   reinterpret_cast<std::uint32_t*>(screen.pixels), screen.base->pitch);
    // One pixman image per piece, over the piece's own pixels.
    std::vector<pixman_image_t*> images;
    // One wrapper per piece over its graph's software image pixels, with that image's pitch;
    // pieces that share a graph each get their own wrapper.
    for (const Village::Piece& p : v.pieces) {
        GraphRecord* graph = GetGraphRecord(p.handle);
        MEMIMG& image = graph->Draw.SoftImage;
        images.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height,
                                                  reinterpret_cast<std::uint32_t*>(image.pixels), image.base->pitch));
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < v.pieces.size(); ++i) {
            const Village::Piece& p = v.pieces[i];
            // Each piece is composited whole from its corner, untoned, in the order the
            // constructor collected them.
            pixman_image_composite32(PIXMAN_OP_OVER, images[i], nullptr, dst, 0, 0, 0, 0, p.x, p.y,
                                     pixman_image_get_width(images[i]), pixman_image_get_height(images[i]));
        }
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* image : images) pixman_image_unref(image);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanVillageFrame)->Apply(Repeated);

}  // namespace

// Each pair sets one of our draws against the pixman run over the same pieces, as the
// registrations above name them.
int main(int argc, char** argv) {
    return BenchSupport::RunRatioBenchmarks(argc, argv,
                                            {{"BM_DrawMapFrame", "BM_PixmanTiles", 1.5},
                                             {"BM_DrawVillageFrame", "BM_PixmanVillageFrame", 1.5}});
}
