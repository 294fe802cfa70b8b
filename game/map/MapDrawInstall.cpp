// The map scene's drawing slots: one tile renderer, a sprite per character and the two image layers.
#include "game/map/MapDrawInstall.h"

#include <map>
#include <memory>

#include "game/map/CharacterSprite.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapSceneDrawRange.h"
#include "game/map/MapState.h"
#include "game/map/ParallaxFog.h"
#include "game/map/TileMapRenderer.h"
#include "game/state/SceneHooks.h"
#include "game/state/SystemVariables.h"

namespace Game {

namespace {

// The scene's renderers, owned here. Sprites are keyed by draw item number, using the same
// numbering as DrawItemCharacter.
struct MapDrawing {
    std::unique_ptr<TileMapRenderer> tiles;
    std::map<int, std::unique_ptr<CharacterSprite>> sprites;
    std::unique_ptr<ParallaxLayer> parallax;
    std::unique_ptr<FogLayer> fog;
};

// A function-local static, so it is created on first use and lives until the process ends unless
// released.
MapDrawing& Drawing() {
    static MapDrawing drawing;
    return drawing;
}

// Sprites are cleared before the tile renderer is rebuilt. Parallax and fog are made once and then
// only Reset, and the live layer pointers are pointed at them again. Sprites are then made up
// front for the player, the five followers and each event of the live map.
void ResetSprites() {
    MapDrawing& d = Drawing();
    d.sprites.clear();
    d.tiles.reset();
    d.tiles = std::make_unique<TileMapRenderer>();
    if (!d.parallax) d.parallax = std::make_unique<ParallaxLayer>();
    if (!d.fog) d.fog = std::make_unique<FogLayer>();
    d.parallax->Reset();
    d.fog->Reset();
    LiveParallaxLayer = d.parallax.get();
    LiveFogLayer = d.fog.get();
    SpriteForDrawItem(-10);
    for (int k = 0; k < 5; ++k) SpriteForDrawItem(-11 - k);
    for (int i = 0; i < static_cast<int>(LiveMapState().events.size()); ++i) SpriteForDrawItem(i);
}

void DrawTileLayer(int kind, int row) {
    TileMapRenderer* tiles = Drawing().tiles.get();
    if (tiles == nullptr) return;
    // Kind 0 resets the shared draw range, scrolls by a quarter of the camera (camera 400 gives
    // scroll 100), draws layer 0 with row -1, then copies the first row into MapSceneDraw.
    if (kind == 0) {
        const MapState& map = LiveMapState();
        ResetTileDrawRange();
        tiles->scrollX = map.cameraX / 4;
        tiles->scrollY = map.cameraY / 4;
        tiles->Draw(0, -1);
        MapSceneDraw.firstRow = SharedTileDrawRange.firstRow;
    } else {
        // Kind 1 draws layer 1 and any other kind draws layer 2, each for the given row only.
        tiles->Draw(kind == 1 ? 1 : 2, row);
    }
}

}  // namespace

CharacterSprite* SpriteForDrawItem(int item) {
    Game_Character* c = DrawItemCharacter(item);
    auto& sprites = Drawing().sprites;
    if (c == nullptr) {
        // An item with no character also loses any sprite it had.
        sprites.erase(item);
        return nullptr;
    }
    auto& slot = sprites[item];
    // The sprite is rebuilt when the slot is empty, when it is bound to another character, or when
    // the character's sprite pointer is not this sprite.
    if (!slot || slot->Character() != c || c->sprite != slot.get()) {
        slot.reset();
        slot = std::make_unique<CharacterSprite>(c);
    }
    return slot.get();
}

TileMapRenderer* SceneTileRenderer() { return Drawing().tiles.get(); }

void ReleaseMapDrawing() {
    MapDrawing& d = Drawing();
    d.sprites.clear();
    d.tiles.reset();
    // The live layer pointers are cleared before the layers they point at are destroyed.
    LiveParallaxLayer = nullptr;
    LiveFogLayer = nullptr;
    d.parallax.reset();
    d.fog.reset();
}

void InstallMapDrawCalls() {
    auto& calls = SceneCalls();
    calls.ResetSprites = [] { ResetSprites(); };
    calls.ReloadTileRenderer = [] {
        if (TileMapRenderer* t = Drawing().tiles.get()) t->Reload();
    };
    calls.RefreshCharacterGraphics = [] {
        // Only sprites whose item still maps to the same character are refreshed; stale ones wait
        // for SpriteForDrawItem to rebind them.
        for (auto& [item, sprite] : Drawing().sprites)
            if (sprite && DrawItemCharacter(item) == sprite->Character()) sprite->RefreshGraphic();
    };
    calls.DrawTileLayer = [](int kind, int row) { DrawTileLayer(kind, row); };
    calls.DrawCharacterSprite = [](int item) {
        if (CharacterSprite* s = SpriteForDrawItem(item)) s->Draw();
    };
    calls.DrawParallax = [] { DrawParallax(); };
    calls.DrawFog = [] { DrawFog(); };
    calls.UpdateParallaxScroll = [] { UpdateParallaxScroll(); };
    calls.UpdateFogScroll = [] { UpdateFogScroll(); };
    // The image number passed in is ignored; both calls reload from the current screen state.
    SystemServices.ChangeParallaxImage = [](int) { ChangeParallaxImage(); };
    SystemServices.ChangeFogImage = [](int) { ChangeFogImage(); };
}

}  // namespace Game
