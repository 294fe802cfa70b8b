// Map entry and the map's part of every frame: loading a map named by the system database (type 0) into a map
// state with its tile set, events, parallel common events, loop and parallax settings; the map's music and
// ambient sound; the tile reload after a load; the per-frame event update; the test-play reload.
//
// Callers set up the game first: DataFolder, the system database, the tile sets of the map state
// (LoadTileSetFile(state.tileSets)), the common events and the live player. A map that cannot be entered sets
// SceneMode to -1 (the game ends after the frame) after the loader's report. InstallMapSceneCalls fills the
// frame step's map-entry and map-update slots (SceneCalls) and the map layer's hooks; call it once at
// start-up. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/data/EventData.h"

namespace Game {

class MapState;
struct CommonEventTrigger;

// Parallax settings beside the system variables 66 to 68 and the parallax file name of the screen state.
extern std::int32_t ParallaxFollowDivisor;  // 0 still against the screen; n follows the camera by 1/n
extern std::uint8_t ParallaxFileGiven;      // the file-name setting was just written and waits to be loaded
// Set by the frame step around the one event update after a save was loaded (a page refresh then keeps the
// saved graphic and movement settings).
extern bool LoadedSavePassFlag;

// The period of the map's frame counter.
constexpr int MapFrameCounterPeriod = 2400000;

// Enters map `mapId`: loads its file, takes its tile set, builds its events, starts the parallel common events
// (once), reads its loop and parallax settings and indexes its event names.
void CreateMapEvents(MapState& state, int mapId);
// Starts the entered map's music and ambient sound as the map settings say.
void StartMapSounds(const MapState& state);
// Sets the map id and replaces only the three tile layers by those of the map's file.
void ReloadMapTiles(MapState& state, int mapId);
// The map's frame: page refresh on request, scroll, shake and view zoom, every event's update, the frame count.
void UpdateMapEvents(MapState& state);
// Test play: common events, databases, tile sets and the live map read again; the camera stays.
void ReloadCommonEventsAndMap();
// Keeps or drops the entry's interpreter after its common event's trigger condition.
void CheckCommonEventTrigger(CommonEventTrigger& entry);
// Makes the trigger entries of the loaded common events of kinds 2 and 3 (map entry) and checks each.
void BuildCommonEventTriggers(MapState& map);
// A copy of a map's event definition (every page), handed to a new Game_Event.
MapEvent CopyMapEvent(const MapEvent& source);

// Reads a decimal number as the parallax settings text holds it: optional blanks and sign, then digits
// (saturating); 0 when no digit follows.
std::int32_t ReadSettingNumber(const std::string& line);

// Fills the frame step's slots for map entry and the map's frame (CreateMapEvents, StartMapSounds, PlacePlayer,
// GatherFollowers, ReloadMapTiles, UpdateMapEvents, PlayerMoveByInput) and the map layer's hooks.
void InstallMapSceneCalls();

}  // namespace Game
