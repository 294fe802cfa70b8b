// The map part of the game state: the entered map with its tile set and events, the camera, screen scroll,
// shake and view zoom, the running parallel common events and the list of all tile sets; its tile queries and
// its block of every save.
//
// MapState is a value: the live one (LiveMapState) and the one inside every game state are copied and moved
// whole. Positions of the tile queries are in half tiles, the camera and scroll distances in quarter pixels.
// The tile queries need an entered map (width and height at least 1); the camera and shake arithmetic read
// ChipSize, ScreenWidth / ScreenScale, ScreenHeight / ScreenScale and FrameMultiplier of the shell.
// WriteMapStateToSave and ReadMapStateFromSave work at the save position of DataStream, whose save framing
// sets the buffer, size, format version and text flag first. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/data/TileSet.h"
#include "game/map/GameEvent.h"
#include "game/map/MapCalls.h"
#include "game/shell/ServiceEntries.h"
#include "game/state/InterpreterRecord.h"

namespace Game {

// Passage flag bits of a chip.
constexpr std::int32_t PassDown = 0x01;   // quarter mode: lower-right quarter blocked
constexpr std::int32_t PassLeft = 0x02;   // quarter mode: lower-left quarter blocked
constexpr std::int32_t PassRight = 0x04;  // quarter mode: upper-right quarter blocked
constexpr std::int32_t PassUp = 0x08;     // quarter mode: upper-left quarter blocked
constexpr std::int32_t PassBlocked = 0x0F;
constexpr std::int32_t PassAbove = 0x10;         // drawn above the characters
constexpr std::int32_t PassQuarterMode = 0x20;   // the low four bits name blocked quarters
constexpr std::int32_t PassBush = 0x40;
constexpr std::int32_t PassCounter = 0x80;
constexpr std::int32_t PassPriority2 = 0x100;
constexpr std::int32_t PassLayerBelow = 0x200;   // the layer below decides

// The passage bit of a numpad direction (2, 4, 6, 8), 0 for any other value.
int DirectionBit(int dir);

// One axis of the screen shake.
struct ScreenShakeAxis {
    std::int32_t strength = 0;    // 2 to the power of the strength setting
    std::int32_t speed = 0;       // 2 to the power of the speed setting
    std::int32_t framesLeft = 0;  // frames still to shake plus 1; 100,000 or more shakes until stopped
    std::int32_t phase = 0;       // current displacement in 1/2048 chip
    std::int32_t direction = 0;   // +1 or -1
};

// A running common event of trigger kind 2 or 3 and its interpreters.
struct CommonEventTrigger {
    std::int32_t commonEventIndex = 0;
    std::vector<EventInterpreter> interpreters;
};

class MapState {
public:
    MapState();

    // Forgets the entered map's run state: no map, camera and view at rest, shakes, events, common-event
    // triggers and reserved values gone. The tile set, map, flags, scroll fields and shake offsets stay.
    void ResetRuntime();

    int GetWidth() const { return map.settings.width; }
    int GetHeight() const { return map.settings.height; }
    // Chip index of the cell under half tile (x, y) of a layer, both coordinates wrapped into the map. A cell
    // the layers do not hold (no map, a layer outside 0 to 2) reads as the empty chip 0.
    int GetTileChip(int x, int y, int layer) const;
    // Whether a character at (x, y) with this step width may cross in direction dir (0 tests standing only).
    bool CheckPassage(int x, int y, int dir, int stepWidth, bool allowAbove) const;
    bool IsTilePassable(int x, int y) const;
    bool IsCounterAt(int x, int y) const;
    int GetTileTag(int x, int y) const;

    void ScrollRight(int d);
    void ScrollLeft(int d);
    void ScrollDown(int d);
    void ScrollUp(int d);
    void StartScreenScroll(int dx, int dy, int speed);
    void AdvanceScreenScroll();
    void UpdateScreenShake();
    void StartViewZoom(int x, int y, int scale, int frames);
    void AdvanceViewZoom();
    // Every event chooses its page again and every running common event checks its trigger (with a map
    // entered); the refresh request is cleared either way. Defined with map entry (MapEntry.cpp).
    void RefreshEvents();

    // Appends the map block at the save position (in counting mode only the position moves). Always true.
    bool WriteMapStateToSave() const;
    // Reads the map block of the save's format version. `live` enters the saved map again first (through
    // CreateMapEvents) and reports a map with fewer events than the save. False when the data ends early or
    // is damaged: the stream's overflow flag is set and what was read before keeps its new values.
    bool ReadMapStateFromSave(bool live);

    TileSet tileSet;
    MapData map;
    std::int32_t mapId = 0;
    std::int32_t cameraX = 0;
    std::int32_t cameraY = 0;
    std::int32_t scrollDirX = 0;  // 4 left, 6 right
    std::int32_t scrollDirY = 0;  // 8 up, 2 down
    std::int32_t scrollRemainX = 0;
    std::int32_t scrollRemainY = 0;
    std::int32_t scrollStepX = 0;
    std::int32_t scrollStepY = 0;
    std::array<std::string, 32> tileImageNames;  // 0 the base tile image, n the image of autotile n + 1
    std::uint8_t refreshRequested = 0;
    std::vector<std::uint8_t> tileTags;
    std::vector<std::int32_t> passageFlags;
    std::vector<std::int32_t> initialPassageFlags;
    std::vector<Game_Event> events;
    std::vector<CommonEventTrigger> commonEventTriggers;
    std::int32_t frameCounter = 0;
    std::uint8_t loopX = 0;
    std::uint8_t loopY = 0;
    std::int32_t shakeOffsetX = 0;
    std::int32_t shakeOffsetY = 0;
    ScreenShakeAxis shakeX;
    ScreenShakeAxis shakeY;
    std::vector<std::int32_t> reservedValues;
    std::vector<TileSet> tileSets;
    std::int32_t viewTargetX = 0;
    std::int32_t viewStartX = 0;
    std::int32_t viewTargetY = 0;
    std::int32_t viewStartY = 0;
    std::int32_t viewTargetScale = 0;
    std::int32_t viewStartScale = 0;
    std::int32_t viewFrames = 0;
    std::int32_t viewFramesLeft = 0;
    std::int32_t viewX = 0;
    std::int32_t viewY = 0;
    std::int32_t viewScale = 0;
    std::map<std::string, std::int32_t> eventIdsByName;

private:
    // The chip of the topmost non-empty layer at (x, y), from `layer` down; `layer` ends where it was found.
    int TopmostChip(int x, int y, int& layer) const;
    bool ColumnPasses(int px, int py, int x, int y, int column, int dir, int stepWidth) const;
};

// The map state of the running game.
MapState& LiveMapState();

// Starts a shake of the live map state: axis 0 vertical, 1 horizontal, other values do nothing.
void StartScreenShake(int strength, int speed, int axis, int frames);

}  // namespace Game
