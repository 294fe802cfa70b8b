// Fills the map scene's drawing slots (tile layers, character sprites, parallax and fog, their scroll, resets
// and reloads) with the map layers' renderers, and points the system-variable writer at the layers.
//
// Call once at start-up, after the scene services are installed. The renderers live in this module from the
// first ResetSprites (the map scene's reset) to ReleaseMapDrawing(). Main thread only.
#pragma once

namespace Game {

class CharacterSprite;
class TileMapRenderer;

void InstallMapDrawCalls();
// Drops the sprites, the tile renderer and the layers (tests; the process end does it too).
void ReleaseMapDrawing();
// The sprite of a draw item (event index, -10 the player, -11..-15 the followers), made or rebound to the
// item's character as needed; null when the item has no character.
CharacterSprite* SpriteForDrawItem(int item);
// The scene's tile renderer (null before the first reset).
TileMapRenderer* SceneTileRenderer();

}  // namespace Game
