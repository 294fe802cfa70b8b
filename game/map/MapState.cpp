// The map state: construction and reset, tile queries, camera, screen scroll, shake, view zoom and the save block.
#include "game/map/MapState.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/DataStream.h"
#include "game/data/GameInfo.h"
#include "game/map/MapEntry.h"
#include "game/map/MapSaveItems.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/CharacterMath.h"
#include "game/state/MapShellFlags.h"

namespace Game {

using namespace MapSave;


// A function-local static, built on the first call; its constructor calls ResetRuntime, so it
// starts with mapId -1 and no map entered.
MapState& LiveMapState() {
    static MapState live;
    return live;
}

namespace {

using CharacterMath::Clamp32;

// Game-screen size in game pixels.
int ScreenPixelsW() { return ScreenWidth / (ScreenScale > 0 ? ScreenScale : 1); }
int ScreenPixelsH() { return ScreenHeight / (ScreenScale > 0 ? ScreenScale : 1); }
// FrameMultiplier below 1 counts as 1, so the shake's per-tick division never divides by zero;
// ScreenScale below 1 is treated the same way for the screen size.
int FrameStep() { return FrameMultiplier > 0 ? FrameMultiplier : 1; }

// trunc(2 to the power e) as an int, saturated: exponents above 30 give the largest int.
std::int32_t PowerOfTwo(int e) {
    // Negative exponents give 0 and exponents above 30 give INT32_MAX, because 1 << 31 does not
    // fit in an int32. Example: 3 gives 8.
    if (e < 0) return 0;
    if (e > 30) return INT32_MAX;
    return static_cast<std::int32_t>(1) << e;
}

}  // namespace

int DirectionBit(int dir) {
    switch (dir) {
        case 2: return PassDown;
        case 4: return PassLeft;
        case 6: return PassRight;
        case 8: return PassUp;
        default: return 0;
    }
}

// The tile set list is built before ResetRuntime runs, and ResetRuntime does not touch it.
MapState::MapState() : tileSets(MakeTileSetList()) { ResetRuntime(); }

void MapState::ResetRuntime() {
    mapId = -1;
    cameraX = cameraY = 0;
    viewTargetX = viewStartX = viewTargetY = viewStartY = 0;
    viewFrames = viewFramesLeft = 0;
    viewX = viewY = 0;
    // 100 is the unzoomed scale. StartViewZoom tests for it when it chooses the start position.
    viewTargetScale = viewStartScale = viewScale = 100;
    refreshRequested = 0;
    frameCounter = 0;
    // Each shake axis is reset to a default-constructed axis: zero strength, frames, phase and
    // direction.
    shakeX = ScreenShakeAxis();
    shakeY = ScreenShakeAxis();
    events.clear();
    commonEventTriggers.clear();
    reservedValues.clear();
}

// ---- tile queries ----

int MapState::GetTileChip(int x, int y, int layer) const {
    const std::int64_t w2 = 2LL * GetWidth();
    const std::int64_t h2 = 2LL * GetHeight();
    if (w2 <= 0 || h2 <= 0 || layer < 0 || layer >= static_cast<int>(map.layers.size())) return 0;
    // Wraps negative coordinates as well. Example: width 10 gives w2 = 20, and x = -3 gives (20 +
    // -3) % 20 = 17, which is half tile 17 of tile column 8.
    const std::int64_t wx = (w2 + x % w2) % w2;
    const std::int64_t wy = (h2 + y % h2) % h2;
    const auto& columns = map.layers[static_cast<std::size_t>(layer)];
    const std::size_t tx = static_cast<std::size_t>(wx / 2);
    const std::size_t ty = static_cast<std::size_t>(wy / 2);
    if (tx >= columns.size() || ty >= columns[tx].size()) return 0;
    const std::int32_t v = columns[tx][ty];
    // A stored value below EmptyTileValue becomes chip v + 32, computed in 64 bits so it cannot
    // overflow. Any other value becomes v / EmptyTileValue - 1, so EmptyTileValue itself reads as
    // the empty chip 0.
    return v < EmptyTileValue ? static_cast<int>(static_cast<std::int64_t>(v) + 32) : v / EmptyTileValue - 1;
}

int MapState::TopmostChip(int x, int y, int& layer) const {
    int c = GetTileChip(x, y, layer);
    while (c == 0 && layer > 0) c = GetTileChip(x, y, --layer);
    return c;
}

namespace {
// The quarter rule: whether the quarter (qx, qy) of a quarter-mode chip is blocked.
bool QuarterBlocked(std::int32_t f, int qx, int qy) {
    // The quarter bits: PassUp blocks the upper-left quarter, PassRight the upper-right, PassLeft
    // the lower-left and PassDown the lower-right, as the half-tile parity (qx, qy) selects.
    return (qx == 0 && qy == 0 && (f & PassUp)) || (qx == 1 && qy == 0 && (f & PassRight)) ||
           (qx == 0 && qy == 1 && (f & PassLeft)) || (qx == 1 && qy == 1 && (f & PassDown));
}
}  // namespace

// Tests one of the two half-tile columns a character covers, at row py (one row below y). It
// starts at the topmost non-empty layer from 2, and a chip index without a flag entry blocks.
bool MapState::ColumnPasses(int px, int py, int x, int y, int column, int dir, int stepWidth) const {
    int layer = 2;
    for (;;) {
        int c = TopmostChip(px, py, layer);
        if (c < 0 || static_cast<std::size_t>(c) >= passageFlags.size()) return false;
        const std::int32_t f = passageFlags[static_cast<std::size_t>(c)];
        if (f & PassQuarterMode) {
            // A character with step width 2 covers the whole chip, so any blocked quarter stops
            // it. Otherwise only the quarter under (px, py) counts.
            if (stepWidth == 2 && (f & PassBlocked) != 0) return false;
            if (QuarterBlocked(f, px % 2, py % 2)) return false;
        } else {
            // These two checks ignore the DirectionBit test. Example: x = 3 moving right, where
            // column 0 sits on a chip with PassRight, is blocked.
            if (dir == 6 && column == 0 && (f & PassRight) && x % 2 == 1) return false;
            if (dir == 4 && column == 1 && (f & PassLeft) && x % 2 == 1) return false;
            if (f & DirectionBit(dir)) {
                if (stepWidth == 1) {
                    if (dir == 6 && column == 0 && (f & PassRight) && x % 2 == 0) return false;
                    if (dir == 4 && column == 0 && (f & PassLeft) && x % 2 == 0) return false;
                    if (dir == 2 && y % 2 == 0) return false;
                    if (dir == 8 && y % 2 == 1) return false;
                } else if (stepWidth == 2) {
                    // With step width 2, any chip whose bit for the moving direction is set
                    // blocks.
                    return false;
                }
            }
            // A chip with all four direction bits set blocks every direction, including dir 0
            // (standing only).
            if ((f & PassBlocked) == PassBlocked) return false;
        }
        // The chip defers to the layers below, and the same rules run again on the next lower
        // non-empty layer.
        if ((f & PassLayerBelow) && layer > 0) {
            --layer;
            continue;
        }
        return true;
    }
}

bool MapState::CheckPassage(int x, int y, int dir, int stepWidth, bool allowAbove) const {
    const std::int64_t w2 = 2LL * GetWidth();
    const std::int64_t h2 = 2LL * GetHeight();
    // The character spans columns x and x + 1. Without looping, x may therefore reach only 2 *
    // width - 2; for example, width 10 allows x from 0 to 18. allowAbove admits row -1.
    if (!loopX && (x < 0 || x >= w2 - 1)) return false;
    if (!loopY && (y < (allowAbove ? -1 : 0) || y >= h2 - 1)) return false;
    // Computed in 64 bits and capped, so y = INT32_MAX cannot overflow when one is added.
    const int py = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(y) + 1, INT32_MAX));
    for (int i = 0; i < 2; ++i) {
        const int px = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(x) + i, INT32_MAX));
        if (!ColumnPasses(px, py, x, y, i, dir, stepWidth)) return false;
    }
    return true;
}

bool MapState::IsTilePassable(int x, int y) const {
    if (!loopX && (x < 0 || x >= 2LL * GetWidth())) return false;
    if (!loopY && (y < 0 || y >= 2LL * GetHeight())) return false;
    int layer = 2;
    for (;;) {
        int c = TopmostChip(x, y, layer);
        if (c < 0 || static_cast<std::size_t>(c) >= passageFlags.size()) return false;
        const std::int32_t f = passageFlags[static_cast<std::size_t>(c)];
        if ((f & PassBlocked) == PassBlocked) return false;
        // A chip that defers to the layer below, or a plain chip drawn above characters, hands the
        // test down a layer. If the test runs out at layer 0, the cell counts as passable.
        if ((f & PassLayerBelow) || (!(f & PassQuarterMode) && (f & PassAbove))) {
            if (layer == 0) return true;
            --layer;
            continue;
        }
        if (f & PassQuarterMode) return !QuarterBlocked(f, x % 2, y % 2);
        return true;
    }
}

bool MapState::IsCounterAt(int x, int y) const {
    // With no map entered, there is never a counter.
    if (mapId == -1) return false;
    auto counter = [this](int cx, int cy, int layer) {
        int c = GetTileChip(cx, cy, layer);
        return c >= 0 && static_cast<std::size_t>(c) < passageFlags.size() &&
               (passageFlags[static_cast<std::size_t>(c)] & PassCounter) != 0;
    };
    // Whole-tile movement tests only the cell itself. Otherwise rows y and y + 1 and columns x - 1
    // to x + 1 are searched on every layer from the top. Layers are read directly, so an empty
    // upper layer tests chip 0's flags.
    const bool wholeTiles = GameInfo.WholeTileMovement() == 1;
    for (int layer = 2; layer >= 0; --layer) {
        if (wholeTiles) {
            if (counter(x, y, layer)) return true;
            continue;
        }
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx : {0, -1, 1})
                if (counter(x + dx, y + dy, layer)) return true;
    }
    return false;
}

int MapState::GetTileTag(int x, int y) const {
    if (mapId == -1) return 0;
    auto tag = [this](int cx, int cy, int layer) -> int {
        int c = GetTileChip(cx, cy, layer);
        return c >= 0 && static_cast<std::size_t>(c) < tileTags.size() ? tileTags[static_cast<std::size_t>(c)] : 0;
    };
    // Reads the row below y at columns x and x + 1. The first layer from the top where either tag
    // is non-zero decides, and the larger tag wins. Example: tags 0 and 3 give 3.
    for (int layer = 2; layer >= 0; --layer) {
        int a = tag(x, y + 1, layer);
        int b = tag(x + 1, y + 1, layer);
        if (a != 0 || b != 0) return std::max(a, b);
    }
    return 0;
}

// ---- camera ----

void MapState::ScrollRight(int d) {
    std::int64_t v = static_cast<std::int64_t>(cameraX) + d;
    if (!loopX) {
        // The limit is the map width in pixels minus the screen width, in quarter pixels. A map
        // narrower than the screen gives a negative limit, so the camera is pinned at 0. A looping
        // map is not wrapped here, only clamped to 32 bits.
        const std::int64_t maxX = (static_cast<std::int64_t>(GetWidth()) * ChipSize - ScreenPixelsW()) * 4;
        v = std::max<std::int64_t>(std::min(v, maxX), 0);
    }
    cameraX = Clamp32(v);
}

void MapState::ScrollLeft(int d) {
    const std::int64_t period = static_cast<std::int64_t>(GetWidth()) * ChipSize * 4;
    // A looping map wraps modulo its width in quarter pixels. Example: width 20 with ChipSize 16
    // gives a period of 1280, and cameraX 10 scrolled left by 30 becomes 1260. Without looping,
    // the camera stops at 0.
    if (loopX && period > 0)
        cameraX = static_cast<std::int32_t>((static_cast<std::int64_t>(cameraX) - d + period) % period);
    else
        cameraX = Clamp32(std::max<std::int64_t>(static_cast<std::int64_t>(cameraX) - d, 0));
}

void MapState::ScrollDown(int d) {
    std::int64_t v = static_cast<std::int64_t>(cameraY) + d;
    if (!loopY) {
        // Same limit as ScrollRight, using the map height and screen height.
        const std::int64_t maxY = (static_cast<std::int64_t>(GetHeight()) * ChipSize - ScreenPixelsH()) * 4;
        v = std::max<std::int64_t>(std::min(v, maxY), 0);
    }
    cameraY = Clamp32(v);
}

void MapState::ScrollUp(int d) {
    // Wraps like ScrollLeft, using the map height.
    const std::int64_t period = static_cast<std::int64_t>(GetHeight()) * ChipSize * 4;
    if (loopY && period > 0)
        cameraY = static_cast<std::int32_t>((static_cast<std::int64_t>(cameraY) - d + period) % period);
    else
        cameraY = Clamp32(std::max<std::int64_t>(static_cast<std::int64_t>(cameraY) - d, 0));
}

// ---- screen scroll ----

void MapState::StartScreenScroll(int dx, int dy, int speed) {
    const std::int64_t ax = std::llabs(static_cast<long long>(dx));
    const std::int64_t ay = std::llabs(static_cast<long long>(dy));
    // A zero distance still picks a direction (4 or 8), but its remaining distance is 0, so
    // nothing moves.
    scrollDirX = dx > 0 ? 6 : 4;
    scrollDirY = dy > 0 ? 2 : 8;
    scrollRemainX = Clamp32(ax);
    scrollRemainY = Clamp32(ay);
    const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const int chip2 = (ChipSize > 0 ? ChipSize : 32) * 2;
    // Distance per frame of an axis that still has m to go; above 2 to the power 30 the step saturates, so the
    // whole distance goes in one frame.
    auto axisSpeed = [&](std::int64_t m) -> double {
        // At speed 8, for example, m = 300, dist 500 and chip2 32 give 300 * 32 * 0.6 = 5760,
        // above the axis distance. AdvanceScreenScroll then moves all 300 in one frame.
        if (speed == 8) return static_cast<double>(std::min<std::int64_t>(2000000000 / chip2, m) * chip2);
        // Speeds up to 7 move 2 to the power (speed + 1) per frame, and speeds above 8 move 2 to
        // the power speed.
        return static_cast<double>(PowerOfTwo(speed <= 7 ? speed + 1 : speed));
    };
    auto step = [&](std::int64_t m) -> std::int32_t {
        if (dist == 0) return 1;
        // Each axis gets the share of the speed that matches its part of the straight-line
        // distance. Example: (300, 400) at speed 3 gives dist 500 and speed 16, so the steps are
        // trunc(9.6) = 9 and trunc(12.8) = 12.
        double s = std::trunc(axisSpeed(m) * (static_cast<double>(m) / dist));
        return static_cast<std::int32_t>(std::clamp(s, 1.0, static_cast<double>(INT32_MAX)));
    };
    scrollStepX = step(ax);
    scrollStepY = step(ay);
}

void MapState::AdvanceScreenScroll() {
    if (scrollRemainX > 0) {
        // Each frame moves at most the remaining distance, and the remainder drops by the full
        // step, not below 0. Example: remaining 20 with step 9 moves 9, 9 and then 2.
        int s = std::clamp(scrollStepX, -scrollRemainX, scrollRemainX);
        if (scrollDirX == 4) ScrollLeft(s);
        else if (scrollDirX == 6) ScrollRight(s);
        scrollRemainX = Clamp32(std::max<std::int64_t>(static_cast<std::int64_t>(scrollRemainX) - scrollStepX, 0));
    }
    if (scrollRemainY > 0) {
        int s = std::clamp(scrollStepY, -scrollRemainY, scrollRemainY);
        if (scrollDirY == 2) ScrollDown(s);
        else if (scrollDirY == 8) ScrollUp(s);
        scrollRemainY = Clamp32(std::max<std::int64_t>(static_cast<std::int64_t>(scrollRemainY) - scrollStepY, 0));
    }
}

// ---- shake ----

void StartScreenShake(int strength, int speed, int axis, int frames) {
    MapState& state = LiveMapState();
    // Axis 0 shakes the vertical axis (shakeY) and axis 1 the horizontal axis (shakeX).
    ScreenShakeAxis* target = axis == 0 ? &state.shakeY : axis == 1 ? &state.shakeX : nullptr;
    if (!target) return;
    target->strength = PowerOfTwo(strength);
    target->speed = PowerOfTwo(speed);
    // Stored as frames + 1: ShakeAxis counts it down to 1 and then lets the phase return to rest.
    target->framesLeft = Clamp32(static_cast<std::int64_t>(frames) + 1);
    target->direction = 1;
}

namespace {
void ShakeAxis(ScreenShakeAxis& a) {
    // The axis is idle once no frames are left and it has come to rest.
    if (a.framesLeft <= 0 && a.phase == 0) return;
    const double product = static_cast<double>(a.speed) * a.strength * a.direction * 64;
    const double perTick = std::trunc(product / FrameStep());
    // Example: strength 4, speed 8, direction +1 and frame step 1 give 4 * 8 * 64 = 2048, then
    // 2048 / 10 = 204 per frame. The phase runs 204, 408, 612, and 612 passes the bound 4 * 128 =
    // 512, which reverses the direction.
    const std::int64_t d = static_cast<std::int64_t>(std::clamp(std::trunc(perTick / 10), -4.0e18, 4.0e18));
    const std::int64_t phase = a.phase;
    // On the last frame the phase keeps moving only while the step keeps it on the same side of
    // zero. Once it would reach or cross zero, it is set to 0, so the shake ends at rest.
    if (a.framesLeft > 1 || (d + phase) * static_cast<double>(phase) > 0)
        a.phase = Clamp32(phase + d);
    else
        a.phase = 0;
    const std::int64_t bound = static_cast<std::int64_t>(a.strength) * 128;
    if (a.phase > bound) a.direction = -1;
    if (a.phase < -bound) a.direction = 1;
    // framesLeft above 99999 never counts down, so the shake runs until stopped.
    if (a.framesLeft >= 1 && a.framesLeft <= 99999) --a.framesLeft;
}
}  // namespace

void MapState::UpdateScreenShake() {
    ShakeAxis(shakeX);
    ShakeAxis(shakeY);
    // The phase is in 1/2048 of a chip. Example: ChipSize 16 with phase 612 gives 9792 / 2048,
    // which truncates to 4 pixels.
    shakeOffsetX = static_cast<std::int32_t>(static_cast<std::int64_t>(ChipSize) * shakeX.phase / 2048);
    shakeOffsetY = static_cast<std::int32_t>(static_cast<std::int64_t>(ChipSize) * shakeY.phase / 2048);
}

// ---- view zoom ----

namespace {
// target - r * (target - start) / n, with n at least 1 (a loaded save may hold frames left but no length).
std::int32_t Between(std::int32_t target, std::int32_t start, std::int32_t r, std::int32_t n) {
    const std::int64_t span = static_cast<std::int64_t>(target) - start;
    // r = n gives the start and r = 0 gives the target. Example: target 200, start 100, r 3, n 4
    // gives 200 - 300 / 4 = 125.
    return Clamp32(target - static_cast<std::int64_t>(r) * span / std::max<std::int64_t>(n, 1));
}
}  // namespace

void MapState::StartViewZoom(int x, int y, int scale, int frames) {
    const std::int32_t n = std::max(viewFrames, 1);
    // A new zoom starts from the point the running zoom has reached. If that scale is 100
    // (unzoomed), the position starts at the new target instead.
    viewStartScale = Between(viewTargetScale, viewStartScale, viewFramesLeft, n);
    if (viewStartScale == 100) {
        viewStartX = x;
        viewStartY = y;
    } else {
        viewStartX = Between(viewTargetX, viewStartX, viewFramesLeft, n);
        viewStartY = Between(viewTargetY, viewStartY, viewFramesLeft, n);
    }
    viewTargetX = x;
    viewTargetY = y;
    viewTargetScale = scale;
    // frames 0 leaves viewFramesLeft at 0, so the next AdvanceViewZoom jumps straight to the
    // target.
    viewFrames = viewFramesLeft = frames;
}

void MapState::AdvanceViewZoom() {
    if (viewFramesLeft > 0) {
        --viewFramesLeft;
        // Once the zoom ends, the target scale becomes the start, so a later StartViewZoom begins
        // from it.
        if (viewFramesLeft <= 0) viewStartScale = viewTargetScale;
        viewX = Between(viewTargetX, viewStartX, viewFramesLeft, viewFrames);
        viewY = Between(viewTargetY, viewStartY, viewFramesLeft, viewFrames);
        viewScale = Between(viewTargetScale, viewStartScale, viewFramesLeft, viewFrames);
    } else {
        viewX = viewTargetX;
        viewY = viewTargetY;
        viewScale = viewTargetScale;
    }
}

// ---- save block ----

bool MapState::WriteMapStateToSave() const {
    // The field order here must match ReadMapStateFromSave for the newest format version.
    DataStream::PutInt(mapId);
    DataStream::PutInt(cameraX);
    DataStream::PutInt(cameraY);
    // A negative size is written as 0, so no cells follow and the reader sees an empty map.
    const int w = std::max(GetWidth(), 0);
    const int h = std::max(GetHeight(), 0);
    DataStream::PutInt(w);
    DataStream::PutInt(h);
    for (std::size_t l = 0; l < 3; ++l)
        for (std::size_t tx = 0; tx < static_cast<std::size_t>(w); ++tx)
            for (std::size_t ty = 0; ty < static_cast<std::size_t>(h); ++ty) {
                // The layers always match the size; a cell they lack is written as the empty chip.
                std::int32_t v = EmptyTileValue;
                if (l < map.layers.size() && tx < map.layers[l].size() && ty < map.layers[l][tx].size())
                    v = map.layers[l][tx][ty];
                DataStream::PutInt(v);
            }
    // All 32 names are always written. The reader takes 8, 16 or 32 depending on the format
    // version.
    for (const std::string& name : tileImageNames) DataStream::PutText(name);
    DataStream::PutInt(static_cast<std::int32_t>(passageFlags.size()));
    for (std::int32_t f : passageFlags) DataStream::PutInt(f);
    DataStream::PutInt(static_cast<std::int32_t>(events.size()));
    for (const Game_Event& e : events) e.WriteToSave();
    for (std::int32_t v : {viewTargetX, viewStartX, viewTargetY, viewStartY, viewTargetScale, viewStartScale,
                           viewFrames, viewFramesLeft, viewX, viewY, viewScale})
        DataStream::PutInt(v);
    DataStream::PutInt(static_cast<std::int32_t>(reservedValues.size()));
    for (std::int32_t v : reservedValues) DataStream::PutInt(v);
    return true;
}

namespace {
void ReportFewerEvents() {
    ReportError(false,
                LocalizeTextUtf8(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                LocalizeTextUtf8(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                LocalizeTextUtf8(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}
}  // namespace

bool MapState::ReadMapStateFromSave(bool live) {
    const int version = DataStream::SaveDataVersion;
    if (!Get(mapId)) return false;
    // The saved map is entered first, so every field read afterwards overwrites what map entry
    // loaded.
    if (live) CreateMapEvents(*this, mapId);
    if (!GetAll(cameraX, cameraY)) return false;

    if (version >= 105) {
        std::int32_t w = 0, h = 0;
        if (!GetAll(w, h)) return false;
        const long long cells = static_cast<long long>(w) * h;
        if (w < 0 || h < 0 || w > MaxMapSide || h > MaxMapSide || cells > MaxMapLayerCells) return Refuse();
        std::int32_t first = 0;
        if (cells > 0 && !Get(first)) return false;
        // A first cell of -1 means no tiles were stored. The layers stay empty chips and
        // MapTilesReloadRequested is raised instead.
        const bool stored = cells > 0 && first != -1;
        // The check covers the 3 * cells values minus the first, already read, at 4 bytes each.
        // Example: 10 by 8 gives 240 cells, so 239 values need 956 bytes.
        if (stored && (3 * cells - 1) * 4 > BytesLeft()) return Refuse();
        map.settings.width = w;
        map.settings.height = h;
        // Sized column by column: a map of width 0 allocates no column at all, whatever its height says.
        map.layers.assign(3, {});
        for (auto& layer : map.layers) {
            layer.resize(static_cast<std::size_t>(w));
            for (auto& column : layer) column.assign(static_cast<std::size_t>(h), EmptyTileValue);
        }
        MapTilesReloadRequested = cells > 0 && first == -1 ? 1 : 0;
        if (stored) {
            bool atFirst = true;
            for (auto& layer : map.layers)
                for (auto& column : layer)
                    for (std::int32_t& cell : column) {
                        if (atFirst) {
                            cell = first;
                            atFirst = false;
                        } else if (!Get(cell)) {
                            return false;
                        }
                    }
        }
    }

    const int nameCount = version < 115 ? 8 : version < 138 ? 16 : 32;
    for (int i = 0; i < nameCount; ++i)
        if (!DataStream::GetText(tileImageNames[static_cast<std::size_t>(i)])) return false;

    std::int32_t flagCount = 0;
    // Before version 100, each flag was one byte.
    const int flagBytes = version < 100 ? 1 : 4;
    if (!Get(flagCount) || !CountFits(flagCount, flagBytes)) return false;
    passageFlags.resize(static_cast<std::size_t>(flagCount));
    for (std::int32_t& f : passageFlags) {
        if (flagBytes == 1) {
            std::uint8_t b = 0;
            if (!Get(b)) return false;
            f = b;
        } else if (!Get(f)) {
            return false;
        }
    }
    // Older saves had 16 autotile slots before the base image's chips.
    if (version < 138 && passageFlags.size() > 16) passageFlags.insert(passageFlags.begin() + 16, 16, 0);

    std::int32_t eventCount = 0;
    // The count is checked against the bytes left before the event list grows.
    if (!Get(eventCount) || !CountFits(eventCount, MinCharacterSaveBytes)) return false;
    // The list only grows. A save with fewer events leaves the extra events of the entered map
    // unread.
    if (events.size() < static_cast<std::size_t>(eventCount)) {
        events.resize(static_cast<std::size_t>(eventCount));
        if (live) ReportFewerEvents();
    }
    for (std::int32_t i = 0; i < eventCount; ++i)
        if (!events[static_cast<std::size_t>(i)].ReadFromSave()) return Refuse();

    if (version >= 114 && !GetAll(viewTargetX, viewStartX, viewTargetY, viewStartY, viewTargetScale, viewStartScale,
                                  viewFrames, viewFramesLeft, viewX, viewY, viewScale))
        return false;

    std::int32_t reservedCount = 0;
    if (!Get(reservedCount) || !CountFits(reservedCount, 4)) return false;
    reservedValues.resize(static_cast<std::size_t>(reservedCount));
    for (std::int32_t& v : reservedValues)
        if (!Get(v)) return false;

    if (version < 115) {
        // Saves before version 115 take the tile set by the map's tile set index, and its chip
        // flags replace the passage flags just read. An index outside the list refuses the save.
        const std::int32_t index = map.settings.tileSet;
        if (index < 0 || static_cast<std::size_t>(index) >= tileSets.size()) return Refuse();
        tileSet = tileSets[static_cast<std::size_t>(index)];
        passageFlags = tileSet.chipFlags;
    }
    return true;
}

}  // namespace Game
