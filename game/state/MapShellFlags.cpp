// The shell's requests and flags beside the live map state.
#include "game/state/MapShellFlags.h"

namespace Game {

MapTransferRequest MapTransfer;
std::uint8_t MapLoaded = 0;
std::int32_t ScreenClearRequest = 0;
std::uint8_t characterGraphicsChanged = 0;
std::uint8_t TileReloadRequested = 0;
std::uint8_t TileLayerRedrawRequested = 0;
std::uint8_t MapTilesReloadRequested = 0;
std::uint8_t ParallaxReloadFlag = 0;
std::uint8_t FogReloadFlag = 0;

}  // namespace Game
