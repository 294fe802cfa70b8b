// The map scene: what the shell draws of the map and the frame-timing state, the frame step, map transfer,
// the map drawing, the game-scene loop and the scene table the main loop calls.
//
// One MapScene lives on GameMain's stack from the end of start-up to the end of the main loop; construct it
// once GameInfo holds the game's settings (chip size). RunGameScene runs frames until the window closes or
// SceneMode changes. Every call into other parts of the game goes through SceneCalls() (SceneHooks.h).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/screen/ChoiceWindow.h"
#include "game/screen/MessageWindow.h"
#include "game/shell/DrawOrder.h"

namespace Game {

class MapScene;
using SceneFunction = void (*)(MapScene&);

class MapScene {
public:
    MapScene();
    ~MapScene();
    MapScene(const MapScene&) = delete;
    MapScene& operator=(const MapScene&) = delete;

    // Rebinds the sprites to the player, followers and map events and resets the tile, parallax and fog layers.
    void Reset();
    // Reloads the message-window skin and the choice cursor; masking off.
    void ReloadWindowImages();

    // Builds this frame's draw rows from the live map and party.
    void BuildDrawRows(int verticalOffset);
    int NextDrawItem() { return drawOrder.Next(); }

    DrawOrder drawOrder;
    int chipStep = 2;

    // Frame timing.
    std::uint8_t drawThisFrame = 0;
    float drawCredit = 0.0f;
    int lastTick = 0;
    int frameMs = 17;
    int baseFrameMs = 17;
    int threeFrameMs = 50;
    std::array<int, 3> frameHistory{17, 17, 17};
    std::uint64_t lastFlipMicroseconds = 0;
    std::uint8_t drewLastFrame = 0;
    // Start times of the last five frames' updates (microseconds), newest first, for the debug overlay.
    std::array<std::uint64_t, 5> frameStartMicroseconds{};
    std::uint64_t lastUpdateMicroseconds = 0;
    std::uint64_t lastDrawEndMicroseconds = 0;
    // The tile renderer's scroll position (pixels).
    int tileScrollX = 0;
    int tileScrollY = 0;

    // Index 0 IdleScene, index 1 GameSceneEntry; indexed by SceneMode.
    std::array<SceneFunction, 2> sceneTable{};

    // The message and choice windows (ActiveMessageWindow and ActiveChoiceWindow point at them).
    MessageWindow messageWindow;
    ChoiceWindow choiceWindow;
};

// One frame: map entry, re-initialisation, updates in the data version's order, save writes and drawing.
void StepFrame(MapScene& scene);
// Performs the pending map transfer.
void TransferMap(MapScene& scene);
// Draws the map layers and the characters in their draw order.
void DrawMapScene(MapScene& scene);
// The game-scene loop: returns when the window closes or SceneMode changes.
void RunGameScene(MapScene& scene);

void IdleScene(MapScene& scene);
void GameSceneEntry(MapScene& scene);

// The rounded frame time for a frame multiplier: frameMs and threeFrameMs.
int FrameMilliseconds(int frameMultiplier, int frames);

// The colour modulation of a negative tone: 255 + the negative part of each channel. False (nothing to set)
// when all three channels are positive.
bool NegativeToneModulation(const std::array<std::int16_t, 3>& tone, std::array<int, 3>& rgb);

}  // namespace Game
