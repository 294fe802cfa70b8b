// The shell's requests and flags that travel beside the live map state: the transfer target, the map-loaded and
// screen-clear states, and the character-graphics and tile reload requests.
//
// Plain process-wide values with their start values; the map layer and the frame step set and clear them.
// Main thread only.
#pragma once

#include <cstdint>

namespace Game {

// A pending map transfer: the target map and the position on it in half tiles.
struct MapTransferRequest {
    std::int32_t mapId = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t pending = 0;
};
extern MapTransferRequest MapTransfer;

// Set once a map has been entered.
extern std::uint8_t MapLoaded;
// A screen-clear request of the frame step (0 none).
extern std::int32_t ScreenClearRequest;
// The refresh-all-character-graphics flag: set when a character's graphic name or the tile set changed; every
// sprite reloads its graphic, and the frame step clears the flag after drawing.
extern std::uint8_t characterGraphicsChanged;
// The tile-image reload request: the next frame reloads the tile renderer's images.
extern std::uint8_t TileReloadRequested;
// The tile-layer redraw request: a script changed tiles while the tile mode value is 1; the next frame draws the
// layers again.
extern std::uint8_t TileLayerRedrawRequested;
// The map-tiles reload request: a save without stored tile layers was read; the next frame takes the layers
// from the map file again.
extern std::uint8_t MapTilesReloadRequested;
// Set when the parallax or fog image file name changed: that layer loads its image again.
extern std::uint8_t ParallaxReloadFlag;
extern std::uint8_t FogReloadFlag;

}  // namespace Game
