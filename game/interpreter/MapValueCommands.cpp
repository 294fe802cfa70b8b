// Commands that read the running game's values (124) and move the map view (280 shake, 281 scroll).
#include "game/interpreter/MapValueCommands.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/LabelJump.h"
#include "game/interpreter/SystemCommand.h"
#include "game/map/CharacterSprite.h"
#include "game/map/GameCharacter.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/map/TileMapRenderer.h"
#include "game/pictures/PictureTable.h"
#include "game/pictures/PictureValues.h"
#include "game/screen/MidiPlayer.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"
#include "game/state/InputState.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"
#include "Library/Main/DxSoundHandle.h"
#include "Library/Main/Windows/DxInput.h"
#include "Platform/Win32/kernel/ProcessMemory.h"
#include "Platform/Win32/kernel/SystemInfo.h"

namespace Game {

// Cleared by the first out-of-map position warning, so that report shows at most once until it is
// set true again.
bool PositionWarningPending = true;

namespace {

using i64 = std::int64_t;

constexpr i64 WideLimit = 2000000000;
constexpr i64 SmallLimit = 999999;

// Clamps in 64 bits, so a product of two ints cannot overflow first: c=2000000000 and v=2 gives
// 4000000000, then 2000000000.
std::int32_t LimitTo(i64 v, i64 limit) { return static_cast<std::int32_t>(std::clamp(v, -limit, limit)); }

// A chip size that is unset or not positive counts as 32.
int Chip() { return ChipSize > 0 ? ChipSize : 32; }

// Gives a non-negative remainder, so -3 mod 10 gives 7. A modulus of 0 or less, as with an empty
// map, gives 0.
int Modulo(i64 a, i64 m) {
    if (m <= 0) return 0;
    i64 r = a % m;
    if (r < 0) r += m;
    return static_cast<int>(r);
}

// The flag word of a chip, or -1 when the chip lies outside the flag list.
i64 ChipFlags(const MapState& map, int chip) {
    if (chip < 0 || static_cast<std::size_t>(chip) >= map.passageFlags.size()) return -1;
    return map.passageFlags[static_cast<std::size_t>(chip)];
}

int ChipTag(const MapState& map, int chip) {
    if (chip < 0 || static_cast<std::size_t>(chip) >= map.tileTags.size()) return 0;
    return map.tileTags[static_cast<std::size_t>(chip)];
}

// No map event that blocks stands at half tile (x, y): erased events and events one may pass through don't.
bool IsPositionFreeOfEvents(int x, int y) {
    for (const Game_Event& e : LiveMapState().events)
        if (!e.erased && !e.through && e.x == x && e.y == y) return false;
    return true;
}

// The player and followers count as moving if they moved now or in either of the two frames
// before. For other characters, flagsOnly returns the stored flag, and otherwise the flag is
// recomputed on a copy.
bool IsMoving(const Game_Character& c, bool flagsOnly) {
    if (c.isPlayer || c.isFollower) return c.moving || c.movedLastFrame || c.movedTwoFramesAgo;
    Game_Character copy = c;  // the moving test must not change the character the command reads
    const bool moving = copy.UpdateMovingFlag();
    return flagsOnly ? c.moving != 0 : moving;
}

// Selectors 18-20 from the character's sprite, brought up to date first: cells across and down its image and
// the cell shown (a tile graphic: 1, 1 and the tile number + 1); 0 for a character without a sprite or image.
int SpriteValue(Game_Character& c, int selector) {
    CharacterSprite* sprite = c.sprite;
    if (sprite == nullptr) return 0;
    sprite->RefreshGraphic();
    const bool tile = sprite->tileId >= 0;
    if (!tile && sprite->graphicEntry < 0) return 0;
    switch (selector) {
        case 18: return tile ? 1 : sprite->cellsPerRow;
        case 19: return tile ? 1 : 4;
        default: return tile ? sprite->tileId + 1 : sprite->cell;
    }
}

// Gives -1 when the code names no character. From data version 321, an erased event gives -1 for
// selectors 12, 13, 16 and 20. Selectors 0 and 1 wrap the tile position into the map: width 20 and
// half-tile x=-2 give (-1+20)%20 = 19. Selector 2 gives (-2+40)%40 = 38 in half tiles.
int CharacterValue(EventInterpreter& in, int code, int selector) {
    Game_Character* c = ResolveCharacter(in, code);
    if (!c) return -1;
    MapState& map = LiveMapState();
    const i64 w = map.GetWidth(), h = map.GetHeight();
    const bool isEvent = !c->isPlayer && !c->isFollower && c->id >= 0;
    const bool newData = GameInfo.DataVersion() >= 321;
    if (isEvent && newData && c->erased && (selector == 12 || selector == 13 || selector == 16 || selector == 20))
        return -1;
    Game_Event* ev = isEvent ? static_cast<Game_Event*>(c) : nullptr;
    const int chip = Chip();
    switch (selector) {
        case 0: return Modulo(c->x / 2 + w, w);
        case 1: return Modulo(c->y / 2 + h, h);
        case 2: return Modulo(c->x + 2 * w, 2 * w);
        case 3: return Modulo(c->y + 2 * h, 2 * h);
        case 4: return c->height;
        case 5: return c->direction;
        case 6: return c->GetScreenX(map.loopX != 0);
        case 7: return c->GetScreenY(map.loopY != 0);
        case 8: return c->optionBytes.empty() ? -1 : c->optionBytes[0];
        case 9: return map.GetTileTag(c->x, c->y);
        case 10: return c->id;
        case 11: {
            const int scale = ScreenScale > 0 ? ScreenScale : 1;
            // Screen positions are wrapped into the map's pixel size. The character counts as
            // shown within one chip of the screen edges, or within two chips below the bottom
            // edge.
            const int sx = Modulo(c->GetScreenX(true), w * chip);
            const int sy = Modulo(c->GetScreenY(true), h * chip);
            return sx > -chip && sx < ScreenWidth / scale + chip && sy > -chip && sy < ScreenHeight / scale + 2 * chip
                       ? 1 : 0;
        }
        case 12:
            if (!ev) return 0;
            // The event's page is refreshed first, so a page that just became active is counted;
            // no page (-1) gives 0.
            ev->RefreshEventPage(0);
            return ev->pageIndex + 1;
        case 13:
            if (!ev) return 0;
            // With no active page, the trigger reads -1 from data version 230 on, and 0 before.
            if (ev->pageIndex < 0) return GameInfo.DataVersion() >= 230 ? -1 : 0;
            return ev->trigger;
        case 14:
        case 15:
            if (!ev || ev->pageIndex < 0) return 0;
            // Selectors 14 and 15 read page extra bytes 1 and 2, and need at least three bytes.
            return ev->page.extraBytes.size() < 3 ? 0 : ev->page.extraBytes[static_cast<std::size_t>(selector - 13)];
        case 16:
            if (ev && ev->pageIndex < 0) return 0;
            switch (c->chipLayout) {
                case 0: return c->pattern;
                case 1: return IsMoving(*c, true) ? c->pattern + 1 : 0;
                case 2: return c->pattern + (IsMoving(*c, true) ? GameInfo.AnimationPatterns() : 0);
                default: return 0;
            }
        case 17:
            if (ev && ev->pageIndex < 0) return 0;
            return IsMoving(*c, false) ? 1 : 0;
        case 18: case 19: case 20: return SpriteValue(*c, selector);
        case 21: return c->shiftX;
        case 22: return c->shiftY;
        case 23: return c->speed;
        case 24: return c->frequency;
        case 25: return c->animSpeed;
        default: return 0;
    }
}

// The flag is cleared before the version check, so data older than version 230 also uses up the
// single warning without showing it.
void WarnPosition(int x, int y, int maxX, int maxY) {
    if (!PositionWarningPending) return;
    PositionWarningPending = false;
    if (GameInfo.DataVersion() < 230) return;
    char line2[160];
    std::snprintf(line2, sizeof line2,
                  LocalizeTextUtf8(u"指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y, maxX, maxY);
    ReportError(true,
                LocalizeTextUtf8(u"【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
                line2, EventLocationText());
}

// x and y are tiles, or half tiles when precise. Tile coordinates are doubled into half tiles px
// and py, clamped to int, so x=5 gives px=10. An empty map gives 0. The out-of-map warning appears
// only in test play while bit 0 of DebugOptionWord is clear, and the value is still read.
int PositionValue(int x, int y, bool precise, int selector) {
    MapState& map = LiveMapState();
    const int w = map.GetWidth(), h = map.GetHeight();
    if (w < 1 || h < 1) return 0;
    const i64 mw = precise ? 2LL * w : w, mh = precise ? 2LL * h : h;
    if (TestPlayFlag && !(DebugOptionWord & 1) && (x < 0 || x >= mw || y < 0 || y >= mh))
        WarnPosition(x, y, static_cast<int>(mw - 1), static_cast<int>(mh - 1));
    const int px = precise ? x : static_cast<int>(std::clamp<i64>(2LL * x, INT_MIN, INT_MAX));
    const int py = precise ? y : static_cast<int>(std::clamp<i64>(2LL * y, INT_MIN, INT_MAX));
    const int version = GameInfo.DataVersion();
    switch (selector) {
        case 0:
            // Outside precise mode, or for data versions 203 to 317, the map's own tag lookup
            // answers. Otherwise the first non-zero tag of layers 2, 1, 0 answers.
            if (!precise || (version >= 203 && version <= 317)) return map.GetTileTag(px, py);
            for (int layer = 2; layer >= 0; --layer) {
                const int tag = ChipTag(map, map.GetTileChip(px, py, layer));
                if (tag != 0) return tag;
            }
            return 0;
        // Returns the first event with eraseLength -1 at the point; tile mode compares halved
        // event positions. Gives -1 when none is there.
        case 1:
            for (const Game_Event& e : map.events) {
                if (e.eraseLength != -1) continue;
                const bool here = precise ? (e.x == px && e.y == py) : (e.x / 2 == x && e.y / 2 == y);
                if (here) return e.id;
            }
            return -1;
        // Returns 0 when passable and 1 when blocked. In tile mode a two-row footprint also checks
        // the half tile above, and a footprint value other than 0 or 1 is blocked. Selector 3 also
        // needs no blocking event there.
        case 2:
        case 3: {
            bool passable;
            if (precise) {
                passable = map.IsTilePassable(px, py);
            } else {
                const int height = GameInfo.TwoRowFootprint();
                if (height == 1)
                    passable = map.CheckPassage(px, py, 0, 0, true) && map.CheckPassage(px, py - 1, 0, 0, true);
                else if (height == 0)
                    passable = map.CheckPassage(px, py, 0, 0, false);
                else
                    passable = false;
            }
            if (selector == 3 && passable) passable = IsPositionFreeOfEvents(px, py);
            return passable ? 0 : 1;
        }
        // Returns the chip of the topmost non-zero layer of 2 and 1, or of layer 0 when both are
        // empty.
        case 4: {
            int chip = map.GetTileChip(px, py, 0);
            for (int layer = 2; layer >= 1; --layer) {
                const int c = map.GetTileChip(px, py, layer);
                if (c != 0) { chip = c; break; }
            }
            return AdjustChipNumberForDataVersion(chip, -1);
        }
        case 5: case 6: case 7:
            return AdjustChipNumberForDataVersion(map.GetTileChip(px, py, selector - 5), -1);
        case 8: case 9: case 10: {
            const int layer = selector - 8;
            if (precise) return ChipTag(map, map.GetTileChip(px, py, layer));
            // In tile mode, the greater tag of the two lower half tiles is used: x=3 reads (6,
            // py+1) and (7, py+1).
            return std::max(ChipTag(map, map.GetTileChip(px, py + 1, layer)),
                            ChipTag(map, map.GetTileChip(px + 1, py + 1, layer)));
        }
        case 11: case 12: case 13: case 14: case 15: case 16: {
            // The map's tile renderer answers for the topmost autotile layer at the point.
            int layer = 0;
            for (int l = 2; l >= 1 && layer == 0; --l) {
                const int c = map.GetTileChip(px, py, l);
                if (c >= 1 && c <= 31) layer = l;
            }
            const int chip = map.GetTileChip(px, py, layer);
            // Gives -1 when no renderer exists or no layer holds a chip in 1..31. Layer 0 is used
            // when neither upper layer has one.
            if (!LastTileRenderer() || chip < 1 || chip > 31) return -1;
            const int value = LastTileRenderer()->QueryTile(selector - 11, chip, px, py, layer, precise ? 1 : 0);
            return selector == 16 && version < 230 ? AdjustChipNumberForDataVersion(value, -1) : value;
        }
        case 17: case 18: case 19: {
            const i64 f = ChipFlags(map, map.GetTileChip(px, py, selector - 17));
            if (f < 0) return -1;
            // Rearranges flag bits: bit 4 goes to bit 0, bits 8-9 to bits 1-2 and bits 6-7 to bits
            // 3-4. f=0x110 gives 1|2 = 3; a chip outside the flag list gives -1.
            return static_cast<int>(((f >> 4) & 1) | (((f >> 8) & 3) << 1) | (((f >> 6) & 3) << 3));
        }
        default: return 0;
    }
}

int PictureValue(int number, int selector) {
    PictureTable& table = LivePictureTable();
    int index = 0;
    // FindPicture only gives a position, so the record's number is checked too. A missing picture
    // gives 0 for selector 9 and -1 for any other selector.
    FindPicture(table, number, index);
    const bool found = index >= 0 && static_cast<std::size_t>(index) < table.records.size() &&
                       table.records[static_cast<std::size_t>(index)].number == number;
    if (!found) return selector == 9 ? 0 : -1;
    return GetPictureValue(table.records[static_cast<std::size_t>(index)], selector);
}

int EventUnderMouse() {
    MapState& map = LiveMapState();
    const i64 chip = Chip();
    const i64 w = map.GetWidth(), h = map.GetHeight();
    const InputState& input = LiveInputState();
    // The camera and the events' fine positions are divided by 4 to match mouse pixels, and the
    // point is wrapped into the map's pixel size.
    const int mx = Modulo(map.cameraX / 4 + input.mouseX + w * chip, w * chip);
    const int my = Modulo(map.cameraY / 4 + input.mouseY + h * chip, h * chip);
    int best = -1;
    for (const Game_Event& e : map.events) {
        const i64 dx = mx - e.fineX / 4, dy = my - e.fineY / 4;
        const bool tall = e.tallFootprint || GameInfo.TwoRowFootprint() == 1;
        const i64 extra = tall ? chip / 2 : 0;
        // The hit box is one chip wide and the lower half chip high; a tall footprint makes it a
        // full chip high. Where events overlap, the lowest id wins, and none gives -1.
        if (dx >= 0 && dx < chip && dy >= chip / 2 - extra && dy < chip && (best < 0 || e.id < best)) best = e.id;
    }
    return best;
}

// The background music (kind 0) or sound (1) number now playing; -1 when none or past the kind's numbers.
int SoundNumber(int kind) {
    const ScreenState& screen = LiveScreenState();
    const int number = kind == 0 ? screen.CurrentBgm : screen.CurrentBgs;
    // Numbers up to the kind's list count + 9 are accepted; beyond that the number reads as -1.
    const std::int64_t limit = static_cast<std::int64_t>(SoundListCount[static_cast<std::size_t>(kind)]) + 10;
    return number >= 0 && number < limit ? number : -1;
}

// Selectors 3, 4 (play positions) and 5, 6 (lengths) of the music and the sound, in ms; 0 when nothing plays.
int SoundTime(int selector) {
    const bool music = selector == 3 || selector == 5;
    const bool length = selector >= 5;
    const SoundManager& sound = GameSoundManager;
    if (SoundNumber(music ? 0 : 1) < 0) return 0;
    // MIDI music takes its length from record[1] of the file info and its position from record[2]
    // of the status.
    if (music && sound.currentBgmIsMidi) {
        std::int32_t record[9] = {};
        if (length) {
            GetMidiPlayer().GetSmfInfo(record, sound.midiListId);
            return record[1];
        }
        GetMidiPlayer().GetStatus(record);
        return record[2];
    }
    const int handle = music ? sound.currentBgmHandle : sound.currentBgsHandle;
    if (handle == 0) return 0;
    const std::int64_t ms = length ? RaZod::GetSoundLengthMs(handle) : RaZod::GetSoundPlayTime(handle);
    // A sound length or time past the int range is clamped instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(ms, INT_MIN, INT_MAX));
}

int OtherValue(EventInterpreter& in, int selector) {
    MapState& map = LiveMapState();
    const InputState& input = LiveInputState();
    switch (selector) {
        case 0: return map.mapId;
        case 7: case 8: case 9: {
            const int b = selector == 7 ? 0 : selector == 8 ? 1 : 2;
            // Mouse buttons give 2 on the press frame, 1 while held and 0 when up.
            if (input.mouseButtonPressed[static_cast<std::size_t>(b)]) return 2;
            return input.mouseButtonNow[static_cast<std::size_t>(b)] ? 1 : 0;
        }
        case 10: return input.wheelDelta;
        case 11: return input.mouseDeltaX;
        case 12: return input.mouseDeltaY;
        case 13: return EventUnderMouse();
        case 14: return in.mapEventId;
        case 15: return map.GetWidth();
        case 16: return map.GetHeight();
        case 17: return in.commonEventId;
        case 18:
        case 19: {
            EventInterpreter* main = &LiveScreenState().MainInterpreter;
            if (!main->commandList) return -1;
            // Follows the first child down to the innermost interpreter of the main one. Selector
            // 18 gives its common event id + 500000 (id 12 gives 500012) or its map event id.
            // Selector 19 gives its line, or -1 when it runs neither kind.
            EventInterpreter* inner = main;
            while (!inner->children.empty()) inner = &inner->children.front();
            if (selector == 18) return inner->commonEventId >= 0 ? inner->commonEventId + 500000 : inner->mapEventId;
            if (inner->mapEventId < 0 && inner->commonEventId < 0) return -1;
            return inner->line;
        }
        case 20: return input.mouseX;
        case 21: return input.mouseY;
        case 22: {
            Win32::PROCESS_MEMORY_COUNTERS counters{};
            Win32::HANDLE process = Win32::OpenProcess(Win32::PROCESS_ALL_ACCESS, 0, Win32::GetCurrentProcessId());
            if (!Win32::GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
            // The working set in MiB, from shifting right by 20; a failed query gives 0.
            return static_cast<int>(counters.WorkingSetSize >> 20);
        }
        case 23: {
            Win32::MEMORYSTATUSEX status{};
            status.dwLength = sizeof status;
            if (!Win32::GlobalMemoryStatusEx(&status)) return 0;
            // Available physical memory in MiB, capped at INT_MAX.
            return static_cast<int>(std::min<std::uint64_t>(status.ullAvailPhys >> 20, INT_MAX));
        }
        case 24: {
            static const int languages[10] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
            // The last two decimal digits of the text encoding index the table; a digit pair
            // outside 0..9 gives 0.
            const int e = GameInfo.TextEncoding() % 100;
            return e >= 0 && e < 10 ? languages[e] : 0;
        }
        case 25: return map.map.settings.tileSet;
        case 26: return static_cast<int>(map.events.size());
        case 27: return RaZod::IsXInputJoypad(0x1001);
        case 1: case 2: return SoundNumber(selector - 1);
        case 3: case 4: case 5: case 6: return SoundTime(selector);
        default: return 0;
    }
}

}  // namespace

// The target comes from argument 1. With bit 0x10 the target's value names the variable instead,
// and a value below 1000000 gets 2000000 added, so 5 gives 2000005. Bits 12-15 choose character,
// position, picture or other value; any other kind returns without storing.
bool VariableCommandPlus(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const int flags = IntArg(command, 2);
    const int targetCode = IntArg(command, 1);
    int id = targetCode;
    int current = ResolveReadVariableCode(in, targetCode);
    if (flags & 0x10) {
        id = current < 1000000 ? current + 2000000 : current;
        current = ResolveReadVariableCode(in, id);
    }
    const int kind = (flags >> 12) & 0xF;
    int v = 0;
    switch (kind) {
        case 1: v = CharacterValue(in, IntArg(command, 3), IntArg(command, 4)); break;
        case 2:
            v = PositionValue(ResolveReadVariableCode(in, IntArg(command, 3)), ResolveReadVariableCode(in, IntArg(command, 4)),
                              (flags & 0x20) != 0, (flags >> 16) & 0xFF);
            break;
        case 3: v = PictureValue(ResolveReadVariableCode(in, IntArg(command, 3)), IntArg(command, 4)); break;
        case 4: v = OtherValue(in, IntArg(command, 3)); break;
        default: return true;
    }
    // Set before the operator check, so an unknown operator still requests an event refresh.
    RunState.eventRefreshRequested = true;
    const i64 c = current;
    i64 result;
    // Bits 8-11 choose set, add, subtract, multiply, divide, modulo, max, min or absolute value.
    // The work is done in 64 bits and clamped to ±2000000000. A divisor of 0 counts as 1, so 7 / 0
    // gives 7 and 7 % 0 gives 0.
    switch ((flags >> 8) & 0xF) {
        case 0: result = v; break;
        case 1: result = LimitTo(c + v, WideLimit); break;
        case 2: result = LimitTo(c - v, WideLimit); break;
        case 3: result = LimitTo(c * v, WideLimit); break;
        case 4: result = LimitTo(c / (v == 0 ? 1 : static_cast<i64>(v)), WideLimit); break;
        case 5: result = LimitTo(c % (v == 0 ? 1 : static_cast<i64>(v)), WideLimit); break;
        case 6: result = std::max<i64>(c, v); break;
        case 7: result = std::min<i64>(c, v); break;
        case 8: result = LimitTo(v < 0 ? -static_cast<i64>(v) : v, WideLimit); break;
        default: return true;
    }
    // Bit 0x1 narrows the result to ±999999 after the operator.
    if (flags & 0x1) result = LimitTo(result, SmallLimit);
    StoreVariableWatched(in, id, static_cast<int>(result));
    return true;
}

bool ScreenShakeCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const int a = IntArg(command, 1);
    // Bits 8-11 choose the mode. Modes 0 and 1 start a shake with the two low nibbles and a value
    // read from the variable code in argument 2. Mode 2 stops both axes. Other modes do nothing.
    const int mode = (a >> 8) & 0xF;
    if (mode == 0 || mode == 1) {
        StartScreenShake(a & 0xF, (a >> 4) & 0xF, mode, ResolveReadVariableCode(in, IntArg(command, 2)));
    } else if (mode == 2) {
        LiveMapState().shakeX.framesLeft = 0;
        LiveMapState().shakeY.framesLeft = 0;
    }
    return true;
}

bool ScreenScrollCommand(EventInterpreter& in) {
    const EventCommand& command = *in.currentCommand;
    const int a = IntArg(command, 1);
    // Bits 4-7 are the scroll step, and bit 0x100 makes the interpreter wait for the scroll.
    const int step = (a >> 4) & 0xF;
    const bool wait = (a & 0x100) != 0;
    const i64 t = Chip();
    MapState& map = LiveMapState();
    ScreenState& screen = LiveScreenState();
    auto clampInt = [](i64 v) { return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX)); };
    switch (a & 0xF) {
        case 0: {
            auto distance = [&](int arg) {
                const i64 d = ResolveReadVariableCode(in, IntArg(command, static_cast<std::size_t>(arg)));
                // Distances are in the camera's four-per-pixel units. With chip 32, d=3 gives
                // 3*32*4 = 384; with bit 0x200 the distance is in pixels, giving 12.
                return clampInt(d * t * 2 / ((a & 0x200) ? t : 1) * 2);
            };
            map.StartScreenScroll(distance(2), distance(3), step);
            in.waitScroll = wait;
            break;
        }
        case 1: {
            Game_Character& player = LivePlayer();
            const int scale = ScreenScale > 0 ? ScreenScale : 1;
            const i64 cx = GetSystemVariable(LiveVariableStore(), 131);
            const i64 cy = GetSystemVariable(LiveVariableStore(), 132);
            // Centres on the player, offset by system variables 131 and 132. An axis that doesn't
            // loop is clamped to 0..(map size - 20 or - 15 tiles) in camera units, and the scroll
            // is the difference from the current camera.
            i64 x = 2 * ((static_cast<i64>(player.x) + 1) * t - ScreenWidth / scale - 2 * cx);
            i64 y = 2 * ((static_cast<i64>(player.y) + 1) * t - ScreenHeight / scale - 2 * cy);
            if (!map.loopX) x = std::clamp<i64>(x, 0, std::max<i64>(0, (map.GetWidth() - 20LL) * t * 4));
            if (!map.loopY) y = std::clamp<i64>(y, 0, std::max<i64>(0, (map.GetHeight() - 15LL) * t * 4));
            map.StartScreenScroll(clampInt(x - map.cameraX), clampInt(y - map.cameraY), step);
            in.waitScroll = wait;
            break;
        }
        // Modes 2 and 3 only set or clear the scroll lock, and never wait.
        case 2: screen.ScrollLock = 1; break;
        case 3: screen.ScrollLock = 0; break;
        default: break;
    }
    return true;
}

void InstallMapValueCommands() {
    InstallCommandHandler(124, VariableCommandPlus);
    InstallCommandHandler(230, AllowAutoMoveInEventsCommand);
    InstallCommandHandler(231, StopAutoMoveInEventsCommand);
    InstallCommandHandler(240, TileFlagCommand);
    InstallCommandHandler(241, TileSetCommand);
    InstallCommandHandler(242, FillTilesCommand);
    InstallCommandHandler(270, PartyCommand);
    InstallCommandHandler(280, ScreenShakeCommand);
    InstallCommandHandler(281, ScreenScrollCommand);
}

}  // namespace Game
