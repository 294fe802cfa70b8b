// Character sprites: graphic, shadow and extra-graphic loading, the chip cell, and the drawing of one frame.
#include "game/map/CharacterSprite.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/GameCharacter.h"
#include "game/map/MapDrawApi.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// The system database type whose strings name the shadow graphics.
constexpr int ShadowType = 9;

// A chip size of 0 or less falls back to 16.
int Chip() { return ChipSize > 0 ? ChipSize : 16; }
int Scale() { return std::max(1, ScreenScale); }
int Patterns() { return GameInfo.AnimationPatterns(); }

// Element 0 of an entry's handle list is the whole image; elements from 1 are its cells.
int EntryHandle(int entry, int element) {
    if (entry < 0 || entry >= static_cast<int>(GraphicCache.HandleLists.size()) || element < 0) return -1;
    const auto& list = GraphicCache.HandleLists[static_cast<std::size_t>(entry)];
    return element < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(element)] : -1;
}

// Gives the number of cells, not counting the whole image. A bad entry gives 0 and an empty list
// gives -1.
int EntryCells(int entry) {
    if (entry < 0 || entry >= static_cast<int>(GraphicCache.HandleLists.size())) return 0;
    return static_cast<int>(GraphicCache.HandleLists[static_cast<std::size_t>(entry)].size()) - 1;
}

void WholeSize(int entry, int& w, int& h) {
    w = h = 0;
    const int whole = EntryHandle(entry, 0);
    if (whole != -1) RaZod::GetGraphDimensions(whole, &w, &h);
}

// A row holds P patterns for each facing in it. Layout 0 has 2P, layout 1 has 2P + 2, and others
// have 4P; a four-facing graphic keeps half. With P 3 and layout 1: 8 cells with eight facings, 4
// with four.
int CellsPerRow(int layout, bool eight) {
    if (layout < 0) return 1;
    const int p = Patterns();
    const int full = layout == 0 ? 2 * p : layout == 1 ? 2 * p + 2 : 4 * p;
    return eight ? full : full / 2;
}

// v moved about the view centre `centre` by the view scale.
int Zoom(int v, int centre, int viewScale) {
    // With v 300, centre 200 and view scale 150: 300 + 100 * 50 / 100 = 350.
    const std::int64_t r = v + (static_cast<std::int64_t>(v) - centre) * (viewScale - 100) / 100;
    return static_cast<int>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

int Channel(int color, int shift) { return (color >> shift) & 0xFF; }

}  // namespace

// The sprite registers itself with the character and loads its graphic at once.
CharacterSprite::CharacterSprite(Game_Character* c) : character(c) {
    if (character != nullptr) character->sprite = this;
    RefreshGraphic();
}

// The character may be gone already (a map change replaces the events), so it is not touched here.
CharacterSprite::~CharacterSprite() = default;

// Loads a character image as the layout asks; its cache entry, or -1. Cell size out.
int CharacterSprite::LoadCharacterImage(const std::string& name, int& cellW, int& cellH) {
    // A laid-out image is cut into cellsPerRow by 4 cells, and a layout below 0 is one cell, so
    // layoutKind and cellsPerRow must be set before the call.
    const int columns = layoutKind >= 0 ? cellsPerRow : 1;
    const int rows = layoutKind >= 0 ? 4 : 1;
    if (!LoadGraphic(columns, rows, 0, name)) return -1;
    const int entry = GraphicCache.FindEntry(name);
    int w = 0, h = 0;
    WholeSize(entry, w, h);
    cellW = w / columns;
    cellH = h / rows;
    return entry;
}

void CharacterSprite::RefreshGraphic() {
    if (character == nullptr) return;
    Game_Character& c = *character;
    const MapState& map = LiveMapState();
    const int chip = Chip();
    bool reloaded = false;
    // Reloads only when the tile, name or layout differs from the character's, or the change flag
    // is set.
    if (characterGraphicsChanged || tileId != c.tileId || graphicName != c.graphicName || layoutKind != c.chipLayout) {
        reloaded = true;
        tileId = c.tileId;
        graphicName = c.graphicName;
        if (tileId >= 0) {
            const std::string& base = map.tileImageNames[0];
            // A tile character takes its cell from the map's first tile image, cut into chip-sized
            // cells 8 to a row; cells count from 1, so the cell is tileId + 1.
            graphicEntry = (!base.empty() && LoadGraphic(chip, chip, 1, base)) ? GraphicCache.FindEntry(base) : -1;
            cell = tileId + 1;
            cellWidth = cellHeight = height = chip;
            halfWidth = chip / 2;
            cellsPerRow = 8;
        } else if (graphicName.empty()) {
            graphicEntry = shadowEntry = -1;
        } else {
            layoutKind = c.chipLayout;
            cellsPerRow = CellsPerRow(layoutKind, c.eightDirections != 0);
            int w = 0, h = 0;
            graphicEntry = LoadCharacterImage(graphicName, w, h);
            // A failed load hides the sprite and returns before the shadow and extra graphics are
            // looked at.
            if (graphicEntry < 0) {
                hidden = 1;
                return;
            }
            cellWidth = w;
            cellHeight = h;
            halfWidth = cellWidth / 2;
            height = cellHeight;
        }
    }
    // The character learns its cell size even when nothing was reloaded.
    c.drawnCellWidth = cellWidth;
    c.drawnCellHeight = cellHeight;

    // Shadow.
    const int shadowByte = c.optionBytes.empty() ? 0 : c.optionBytes[0];
    if (tileId >= 0) {
        shadowEntry = -1;
        c.lastShadow = -1;
    } else if (graphicName.empty()) {
        shadowEntry = -1;  // a character that shows nothing casts no shadow either
    } else if (reloaded || (shadowByte != c.lastShadow && !graphicName.empty())) {
        c.lastShadow = static_cast<std::int16_t>(shadowByte);
        shadowCellsPerRow = c.eightDirections ? 2 * Patterns() : Patterns();
        shadowEntry = -1;
        if (shadowByte != 255 && GameInfo.CharacterShadow() == 1) {
            const std::string name = SystemDatabase.GetDatabaseString(ShadowType, shadowByte, 0);
            if (!name.empty() && LoadGraphic(shadowCellsPerRow, 4, 0, name)) {
                shadowEntry = GraphicCache.FindEntry(name);
                int w = 0, h = 0;
                WholeSize(shadowEntry, w, h);
                shadowHalfWidth = (w / std::max(1, shadowCellsPerRow)) / 2;
                shadowHeight = h / 4;
            }
        }
    }

    // Extra graphics.
    if (c.extraGraphicsChanged) {
        const std::size_t count = c.extraGraphics.size();
        // A new layout, a graphics change or a different count resets every slot; otherwise only
        // names that changed are reloaded.
        const bool onlyChanged = layoutKind == c.chipLayout && !characterGraphicsChanged && extraNames.size() == count;
        if (!onlyChanged) {
            extraEntries.assign(count, -1);
            extraNames.assign(count, std::string(1, '\0'));  // never equal to a name, so every entry reloads
            extraHalfWidths.assign(count, 0);
            extraHeights.assign(count, 0);
            extraCellWidths.assign(count, 0);
            extraCellHeights.assign(count, 0);
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::string& name = c.extraGraphics[i];
            if (name == extraNames[i]) continue;
            extraEntries[i] = -1;
            // A tile character cannot wear extra graphics. The name is cleared on the character
            // too, so the error is not reported again each frame.
            if (tileId >= 0 && !name.empty()) {
                ReportError(true, MapText(u"タイル画像には重ねキャラチップは使えません！"), "", EventLocationText());
                name.clear();
                extraNames[i].clear();
                continue;
            }
            extraNames[i] = name;
            if (name.empty()) continue;
            int w = 0, h = 0;
            const int entry = LoadCharacterImage(name, w, h);
            if (entry < 0) continue;
            int wholeW = 0, wholeH = 0;
            WholeSize(entry, wholeW, wholeH);
            const int columns = layoutKind >= 0 ? cellsPerRow : 1;
            const int rows = layoutKind >= 0 ? 4 : 1;
            // An extra graphic must fill the same grid as the base. With 6 columns of 32 pixels
            // and 4 rows of 48, it must be 192 by 192; any other size is reported and its name
            // cleared.
            if (wholeW != columns * cellWidth || wholeH != rows * cellHeight) {
                ReportError(true, MapText(u"重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)",
                                              {std::to_string(wholeW), std::to_string(wholeH),
                                               std::to_string(columns * cellWidth), std::to_string(rows * cellHeight)}),
                                      name, EventLocationText());
                name.clear();
                extraNames[i].clear();
                continue;
            }
            extraEntries[i] = entry;
            extraCellWidths[i] = w;
            extraCellHeights[i] = h;
            extraHalfWidths[i] = w / 2;
            extraHeights[i] = h;
        }
        // The flag is cleared only after every slot was handled.
        c.extraGraphicsChanged = 0;
    }
}

// Draws part of a cell (source rows srcTop .. srcTop + srcHeight of cell `cell`) of one image stretched into
// the rectangle, through a temporary graph.
void CharacterSprite::DrawPart(int x1, int y1, int x2, int y2, int entry, int cellW, int cellH, int srcTop,
                               int srcHeight) const {
    // Cells are numbered from 1, row-major. With 6 columns, cell 8 starts at column 1 and row 1,
    // and srcTop is added to the row. The region graph is released right after drawing.
    const int whole = EntryHandle(entry, 0);
    if (whole == -1 || srcHeight <= 0) return;
    const int columns = std::max(1, layoutKind >= 0 || tileId >= 0 ? cellsPerRow : 1);
    const int sx = ((cell - 1) % columns) * cellW;
    const int sy = ((cell - 1) / columns) * cellH + srcTop;
    const int part = RaZod::CreateGraphFromRegion(sx, sy, cellW, srcHeight, whole);
    if (part == -1) return;
    RaZod::DrawGraphStretched(x1, y1, x2, y2, part, 1);
    RaZod::ReleaseGraphHandle(part);
}

// One drawing of the cell and the extra graphics at foot point (x, y). In a bush the lower chip/2 rows are
// drawn first with the bush blend; the upper part follows at the character's own opacity.
void CharacterSprite::DrawOnce(int x, int y, int hw, int hh, bool bush, int bushParam) const {
    (void)bushParam;
    const MapState& map = LiveMapState();
    const int s = Scale();
    const int vs = map.viewScale;
    const bool plain = s == 1 && vs == 100;
    // The base image uses the already scaled hw and hh, while extra graphics are scaled here by
    // the view scale. The extras are drawn after the base, so they lie on top.
    const int columns = std::max(1, layoutKind >= 0 || tileId >= 0 ? cellsPerRow : 1);
    struct Image {
        int entry, halfW, h, cellW, cellH;
    };
    std::vector<Image> images;
    images.push_back({graphicEntry, hw, hh, cellWidth, cellHeight});
    for (std::size_t i = 0; i < extraEntries.size(); ++i) {
        if (extraEntries[i] == -1) continue;
        images.push_back({extraEntries[i], extraHalfWidths[i] * vs / 100, extraHeights[i] * vs / 100,
                          extraCellWidths[i], extraCellHeights[i]});
    }
    if (!bush) {
        for (const Image& im : images) {
            const int handle = EntryHandle(im.entry, cell);
            if (handle == -1) continue;
            if (plain)
                RaZod::DrawGraphAt(x - im.halfW, y - im.h, handle, 1);
            else
                RaZod::DrawGraphStretched(s * (x - im.halfW), s * (y - im.h), s * (x + im.halfW), s * y, handle, 1);
        }
        return;
    }
    // The split leaves the lowest chip/2 rows for the bush part. With cellH 32 and chip 16, rows
    // 24 to 31 are drawn from y - 8 to y, and rows 0 to 23 from y - 32 to y - 8.
    const int half = Chip() / 2;
    const int scaledHalf = half * vs / 100;
    auto drawParts = [&](bool lower) {
        for (const Image& im : images) {
            const int split = std::max(0, im.cellH - half);
            const int srcTop = lower ? split : 0;
            const int srcHeight = lower ? im.cellH - split : split;
            if (plain) {
                const int whole = EntryHandle(im.entry, 0);
                if (whole == -1 || srcHeight <= 0) continue;
                const int sx = ((cell - 1) % columns) * im.cellW;
                const int sy = ((cell - 1) / columns) * im.cellH + srcTop;
                RaZod::DrawGraphRegion(x - im.halfW, lower ? y - half : y - im.h, sx, sy, im.cellW, srcHeight, whole, 1, 0, 0);
            } else {
                const int top = lower ? y - scaledHalf : y - im.h;
                const int bottom = lower ? y : y - scaledHalf;
                DrawPart(s * (x - im.halfW), s * top, s * (x + im.halfW), s * bottom, im.entry, im.cellW, im.cellH,
                         srcTop, srcHeight);
            }
        }
    };
    drawParts(true);
    // The lower part was drawn with the blend Draw set at a third of the opacity; the upper part
    // gets the character's full drawOpacity.
    RaZod::SetDrawingBlendMode(drawBlend + 1, drawOpacity);
    drawParts(false);
}

void CharacterSprite::Draw() {
    if (character == nullptr) return;
    const MapState& map = LiveMapState();
    if (map.GetWidth() <= 0 || map.GetHeight() <= 0) return;
    RefreshGraphic();
    if (hidden) return;
    Game_Character& c = *character;
    const int chip = Chip();
    const int s = Scale();

    if (RaZod::MaskScreen.Created != 0) RaZod::EnableMaskScreen(c.useMask ? 1 : 0);
    drawFlagClear = c.drawFlag == 0 ? 1 : 0;
    // A character counts as walking for a frame or two after it stops moving, and while it walks
    // in place.
    const bool walking = c.movedLastFrame || c.moving || c.movedTwoFramesAgo || c.walkInPlace == 1;

    // The cell.
    if (tileId < 0 && layoutKind >= 0 && graphicEntry != -1) {
        const int d = c.direction;
        const int p = c.pattern;
        const int R = cellsPerRow;
        const int S = shadowCellsPerRow;
        const int P = Patterns();
        // Straight rows: 2, 4, 6 and 8 give rows 0 to 3. Diagonals 1, 3, 7 and 9 also give rows 0
        // to 3 and sit in the right half of the row. With layout 0, P 3 (R 6), d 9 gives cell 22 +
        // pattern.
        int row = (d - 2) / 2;
        const bool diagonal = c.eightDirections && (d == 1 || d == 3 || d == 7 || d == 9);
        if (diagonal) {
            const int o = d < 5 ? -1 : -3;
            row = (d + o) / 2;
            shadowCell = S / 2 + row * S + p + 1;
            if (layoutKind == 0) cell = row * R + R / 2 + p + 1;
            else if (layoutKind == 1) cell = (walking ? p + 2 : 1) + row * R + R / 2;
            else cell = R / 2 + (walking ? R / 4 : 0) + p + row * R + 1;
        } else {
            shadowCell = row * S + p + 1;
            if (layoutKind == 0) cell = row * R + p + 1;
            else if (layoutKind == 1) cell = (walking ? p + 2 : 1) + row * R;
            else cell = row * R + (walking ? (c.eightDirections ? P : R / 2) : 0) + p + 1;
        }
        // The pattern comes from routes and saves unchecked: keep the cell inside the graphic.
        const int cells = std::max(1, EntryCells(graphicEntry));
        // A pattern override is used only when it names a cell below the count.
        cell = std::clamp(cell, 1, cells);
        if (c.patternOverride >= 1 && c.patternOverride < cells) cell = c.patternOverride;
    } else if (tileId < 0 && layoutKind < 0) {
        cell = 1;
    }

    // Position and opacity.
    auto shaken = [](int v, int shake) {
        return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v) + shake, INT32_MIN, INT32_MAX));
    };
    // The shake is added in 64 bits and held to the int range.
    screenX = shaken(c.GetScreenX(true), map.shakeOffsetX);
    screenY = shaken(c.GetScreenY(true), map.shakeOffsetY);
    baseY = shaken(c.GetScreenBaseY(), map.shakeOffsetY);
    priority = c.aboveAll ? 999 : 0;
    // Wide enough for any saved values: the product reaches 2^63.
    const __int128 fadeWide = static_cast<__int128>(c.fadeTarget) -
                              (static_cast<__int128>(c.fadeTarget) - c.fadeStart) * c.fadeFramesLeft / std::max(1, c.fadeLength);
    const std::int64_t fade = static_cast<std::int64_t>(
        std::clamp<__int128>(fadeWide, static_cast<__int128>(INT32_MIN) * 2, static_cast<__int128>(INT32_MAX) * 2));
    drawOpacity = static_cast<int>(std::clamp<std::int64_t>(std::min<int>(255 - SoftModeFlag, c.opacity) + fade,
                                                           INT32_MIN, INT32_MAX));
    drawBlend = c.blendMode;
    // Only an opacity of exactly 0 skips drawing; RefreshGraphic has already run by then.
    if (drawOpacity == 0) return;

    // Bush.
    bool bush = false;
    if (map.GetWidth() > 0) {
        const auto& flags = map.passageFlags;
        auto flagOf = [&](int chipIndex) -> int {
            if (flags.empty()) return 0;
            // Chip ids below 0 read the first flag and those past the table read the last, and an
            // empty table gives 0.
            const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, chipIndex)), flags.size() - 1);
            return flags[i];
        };
        // The topmost layer whose two chips under the character's lower row both have bit 0x40
        // decides the bush. A jumping or raised character is not hidden by it.
        for (int layer = 2; layer >= 0; --layer) {
            const int a = map.GetTileChip(c.x, c.y + 1, layer);
            const int b = map.GetTileChip(c.x + 1, c.y + 1, layer);
            if ((flagOf(a) & 0x40) && (flagOf(b) & 0x40)) {
                bush = c.jumpCount == 0 && c.height < 1;
                break;
            }
        }
    }

    // Blend.
    const int param = drawOpacity / (bush ? 3 : 1);
    switch (drawBlend) {
        case 0:
            // Blend 0 at full opacity outside a bush draws with mode 0. Blend values beyond 3
            // leave the current mode as it is.
            if (drawOpacity != 255 || bush) RaZod::SetDrawingBlendMode(1, param);
            else RaZod::SetDrawingBlendMode(0, 255);
            break;
        case 1: RaZod::SetDrawingBlendMode(2, param); break;
        case 2: RaZod::SetDrawingBlendMode(3, param); break;
        case 3: RaZod::SetDrawingBlendMode(11, param); break;
        default: break;
    }

    // View zoom and culling.
    const int vs = map.viewScale;
    // Positions far off the screen are culled below; the bound keeps the scaled corners inside int.
    constexpr int Far = 1 << 24;
    // The zoom goes about the view centre. Clamping to ±2^24 keeps the later products with the
    // screen scale inside int.
    const int x = std::clamp(Zoom(screenX, map.viewX, vs), -Far, Far);
    const int footY = std::clamp(Zoom(baseY, map.viewY, vs), -Far, Far);
    const int y = std::clamp(Zoom(screenY, map.viewY, vs), -Far, Far);
    const int scaledCellWidth = cellWidth * vs / 100;
    const int scaledCellHeight = cellHeight * vs / 100;
    const int screenW = ScreenWidth / s;
    const int screenH = ScreenHeight / s;
    // The sprite is culled when its cell lies wholly beyond a chip-wide margin, or when the foot
    // is more than four chips above the screen.
    if (x + scaledCellWidth < -chip || x - scaledCellWidth > screenW + chip || footY < -4 * chip ||
        y - scaledCellHeight > screenH + chip)
        return;

    // Shadow.
    if (shadowEntry != -1) {
        shadowCell = std::clamp(shadowCell, 1, std::max(1, EntryCells(shadowEntry)));
        if (GameInfo.CharacterShadow() == 1) {
            // A raised character's shadow shrinks toward its centre. With half width 16 and height
            // 20, kx = min(12, 5) = 5 and ky = min(8, 2) = 2.
            const int J = std::max(c.height, 0);
            const int sw = shadowHalfWidth * vs / 100;
            const int sh = shadowHeight * vs / 100;
            const int kx = std::min(4 * sw / 5, J / 4);
            const int ky = std::min(sw / 2, J / 8);
            const int handle = EntryHandle(shadowEntry, shadowCell);
            if (handle != -1)
                RaZod::DrawGraphStretched(s * (x - sw + kx), s * (footY - sh + ky), s * (x + sw - kx), s * (footY - ky),
                                       handle, 1);
        }
    }

    const int hw = halfWidth * vs / 100;
    const int hh = height * vs / 100;
    if (c.flashFramesLeft > 0 || c.cyclePeriod > 0) {
        // Strengths are 0 to 1000 for values in range; damaged values are held to what an int carries.
        auto strength = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -1000000000, 1000000000); };
        // J is the flash strength, from 1000 down to 0 as its frames run out. In mode 0 the cycle
        // strength K follows the distance of the phase from the period, in mode 1 it falls as the
        // phase grows, and other modes reuse J.
        const std::int64_t J = strength(static_cast<std::int64_t>(c.flashFramesLeft) * 1000 / std::max(c.flashLength, 1));
        const int period = std::max(c.cyclePeriod, 1);
        std::int64_t K = J;
        if (c.cycleMode == 0) K = strength(std::llabs(static_cast<std::int64_t>(c.cyclePhase) - c.cyclePeriod) * 1000 / period);
        else if (c.cycleMode == 1) K = strength((static_cast<std::int64_t>(c.cyclePeriod) - c.cyclePhase) * 1000 / period);
        std::array<int, 3> e{};
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            // Colour bytes count from 100 as neutral. A flash byte of 200 at full strength gives
            // 100 * 2.55 = 255, and a byte of 100 adds nothing.
            const double fc = std::trunc(static_cast<double>(J * (Channel(c.flashColor, shift) - 100) / 1000) * 2.55);
            const double v = std::trunc(static_cast<double>(K * (Channel(c.cycleColor, shift) - 100) / 1000) * 2.55 + fc);
            e[static_cast<std::size_t>(i)] = static_cast<int>(std::clamp(v, -1e9, 1e9));
        }
        // The first pass multiplies by e + 255 capped at 255, so negative effects darken. The
        // second pass draws again with blend mode 2 and e itself capped at 255.
        RaZod::SetDrawColorModulation(std::min(e[0] + 255, 255), std::min(e[1] + 255, 255), std::min(e[2] + 255, 255));
        DrawOnce(x, y, hw, hh, bush, param);
        RaZod::SetDrawingBlendMode(2, param);
        RaZod::SetDrawColorModulation(std::min(e[0], 255), std::min(e[1], 255), std::min(e[2], 255));
        DrawOnce(x, y, hw, hh, bush, param);
    } else {
        DrawOnce(x, y, hw, hh, bush, param);
    }

    // The map's colour modulation from the screen tint.
    const auto& tone = LiveScreenState().ToneCurrent;
    // Channels of the current tone below 1 set a modulation of t + 255, and the others stay at
    // 255, so a tone of (-50, 10, 0) gives 205, 255, 255. The modulation is set after this sprite
    // is drawn, so it carries into what is drawn next.
    if (!(tone[0] >= 1 && tone[1] >= 1 && tone[2] >= 1)) {
        auto channel = [](int t) { return t < 1 ? t + 255 : 255; };
        RaZod::SetDrawColorModulation(channel(tone[0]), channel(tone[1]), channel(tone[2]));
    }
}

}  // namespace Game
