// The map scene: its reset, the frame step with both update orders, map transfer and the map drawing.
#include "game/shell/MapScene.h"

#include <algorithm>
#include <string>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/PlayerCommands.h"
#include "game/map/MapState.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/TitleBar.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace Game {

namespace {

// FrameCounter is stepped modulo this period, so it runs from 0 to 9,999,999 and then wraps back
// to 0.
constexpr int kFrameCounterPeriod = 10000000;

// Flash colour channels outside 0..255 are pinned to that range before the colour code is made, so
// 300 becomes 255 and -5 becomes 0.
int ClampChannel(int v) { return std::clamp(v, 0, 255); }

// Pictures drawn through a transition mask leave it on; the map layers after them are drawn unmasked.
void SwitchMaskOff() {
    if (RaZod::IsMaskScreenEnabled() != 0) RaZod::EnableMaskScreen(0);
}

// Runs at the start of a frame when SceneReinitRequested is set. It closes both windows, resets
// the scene, restarts the recorded sounds, rebinds the databases, reloads the common events and
// resets the main interpreter. It clears SceneReinitRequested, LoadThisFrameFlag and
// RunState.saveLoaded, so FrameEndsEarly does not also end the frame being re-initialised.
void Reinitialise(MapScene& scene) {
    auto& calls = SceneCalls();
    ScreenState& screen = LiveScreenState();
    CallSlot(calls.CloseChoiceWindow);
    screen.KeyInputState = -1;
    CallSlot(calls.ClearGraphicCache);
    scene.Reset();
    CallSlot(calls.CloseMessageWindow);
    scene.ReloadWindowImages();
    SceneReinitRequested = false;
    LoadThisFrameFlag = 0;
    RunState.saveLoaded = false;
    ReleaseReplacedInterpreters();

    // The sounds in play are read first and the record is set to -100, so the replay below starts
    // from a record that matches neither sound; both are then played with 20 as the last argument.
    int bgm = screen.CurrentBgm;
    int bgs = screen.CurrentBgs;
    screen.CurrentBgm = -100;
    screen.CurrentBgs = -100;
    // A sound played by file name is entered again under the first file-name slot of its kind.
    if (calls.ReenterRecordedSound) {
        bgm = calls.ReenterRecordedSound(0, bgm);
        bgs = calls.ReenterRecordedSound(1, bgs);
    }
    CallSlot(calls.PlaySound, 0, bgm, 20);
    CallSlot(calls.PlaySound, 1, bgs, 20);

    // The variable database is given pointers to the system database, the user database and
    // itself.
    VariableDatabase.systemDatabase = &SystemDatabase;
    VariableDatabase.userDatabase = &UserDatabase;
    VariableDatabase.variableDatabase = &VariableDatabase;

    // An empty list gets one default entry before loading, so the list has an entry even when no
    // loader hook is set.
    if (CommonEventList.empty()) CommonEventList.emplace_back();
    if (calls.LoadCommonEvents) calls.LoadCommonEvents();
    CallSlot(calls.PrepareCommonEvents);
    // Map tiles reload only once a map has been entered; TransferMap sets MapLoaded.
    if (MapLoaded) CallSlot(calls.ReloadMapTiles);

    ResetInterpreter(screen.MainInterpreter, true);
    CallSlot(calls.UpdateMapEvents, true);
    // A pending screen-clear request clears the draw target, flips once and is then consumed.
    if (ScreenClearRequest != 0) {
        RaZod::ClearDrawTarget(nullptr);
        RaZod::FlipScreenBase();
        ScreenClearRequest = 0;
    }
}

// The save command's load marks the frame in the shell's flag or in the interpreter's; either ends it.
bool FrameEndsEarly() {
    // SceneMode -1 also ends the frame, so nothing more is updated or drawn once the scene is
    // being left.
    return LoadThisFrameFlag != 0 || RunState.saveLoaded || SceneReinitRequested || SceneMode == -1;
}

// Each countdown drops by FrameMultiplier per frame and is floored at -10. For example, with a
// multiplier of 2, a timer at 3 goes to 1, then -1, and so on, and then stays at -10.
void LowerTimers() {
    for (int& t : CountdownTimers) t = std::max(-10, t - FrameMultiplier);
}

void ClipMouseWhenActive() {
    if (RaZod::IsWindowActive()) CallSlot(SceneCalls().ClipMouseToWindow);
}

// Updates of data versions above 230. False when the frame ends before character movement.
bool UpdateCurrentOrder(MapScene& scene) {
    auto& calls = SceneCalls();
    CallSlot(calls.UpdateMapEvents, false);
    // Player movement is split into two calls here: (0, 1) before the interpreter and (1, 0) after
    // it. The older order makes a single (1, 1) call after the interpreter.
    CallSlot(calls.PlayerMoveByInput, 0, 1);
    CallSlot(calls.UpdateParallaxScroll);
    CallSlot(calls.UpdateFogScroll);
    CallSlot(calls.PollDownload);
    CallSlot(calls.RunInterpreter);
    // Ending here skips the transfer, the windows, pictures, timers and effects; StepFrame then
    // skips the drawing as well.
    if (FrameEndsEarly()) return false;
    CallSlot(calls.PlayerMoveByInput, 1, 0);
    // The transfer is carried out inside the update, so the windows, pictures and drawing later in
    // this frame already see the new map.
    if (MapTransfer.pending) TransferMap(scene);
    CallSlot(calls.UpdateChoiceWindow);
    CallSlot(calls.UpdateMessageWindow);
    CallSlot(calls.UpdatePictures);
    CallSlot(calls.UpdateSoundFades);
    LowerTimers();
    ClipMouseWhenActive();
    CallSlot(calls.UpdateEffects);
    return true;
}

// Updates of data versions 230 and below, in the older order.
bool UpdateOlderOrder(MapScene& scene) {
    auto& calls = SceneCalls();
    CallSlot(calls.UpdateMapEvents, false);
    CallSlot(calls.RunInterpreter);
    if (FrameEndsEarly()) return false;
    CallSlot(calls.PlayerMoveByInput, 1, 1);
    if (MapTransfer.pending) TransferMap(scene);
    CallSlot(calls.UpdateChoiceWindow);
    CallSlot(calls.UpdateMessageWindow);
    CallSlot(calls.UpdatePictures);
    CallSlot(calls.UpdateSoundFades);
    LowerTimers();
    ClipMouseWhenActive();
    CallSlot(calls.UpdateEffects);
    // In the older order, parallax, fog and the download poll come last, after the effects,
    // instead of first.
    CallSlot(calls.UpdateParallaxScroll);
    CallSlot(calls.UpdateFogScroll);
    CallSlot(calls.PollDownload);
    return true;
}

// With ScreenHoldFlag set, only the transition is drawn over the cleared target. Otherwise the
// order is: map or held screen, tone, filters, picture layer 0, message window, choice window,
// picture layer 1, flash, transition.
void DrawFrame(MapScene& scene) {
    auto& calls = SceneCalls();
    ScreenState& screen = LiveScreenState();
    scene.drewLastFrame = 1;
    CallSlot(calls.ApplyScreenFilters, 0);
    RaZod::ClearDrawTarget(nullptr);
    scene.drawCredit = 0.0f;
    RaZod::SetTextureFilterMode(0);
    if (ScreenHoldFlag) {
        CallSlot(calls.DrawTransition);
    } else {
        std::array<int, 3> rgb{};
        if (NegativeToneModulation(screen.ToneCurrent, rgb)) RaZod::SetDrawColorModulation(rgb[0], rgb[1], rgb[2]);
        if (screen.MapDrawn) {
            DrawMapScene(scene);
        } else {
            RaZod::SetDrawingBlendMode(0, 255);
            CallSlot(calls.DrawHeldScreen);
        }
        CallSlot(calls.ApplyColorTone, 1, nullptr);
        RaZod::SetDrawColorModulation(255, 255, 255);
        RaZod::SetTextureFilterMode(TextureFilterMode);
        RaZod::SetDrawingBlendMode(0, 255);
        CallSlot(calls.ApplyScreenFilters, 1);
        // The capture runs after the map and the first filters but before any picture layer.
        // Pictures refreshed under "<MAP_SCREENSHOT>" can therefore show this frame's map.
        if (calls.CaptureScreen && calls.CaptureScreen(1)) CallSlot(calls.RefreshPictureImages, std::string("<MAP_SCREENSHOT>"));
        CallSlot(calls.DrawPictureLayer, 0);
        RaZod::SetDrawColorModulation(255, 255, 255);
        CallSlot(calls.DrawMessageWindow);
        CallSlot(calls.DrawChoiceWindow);
        CallSlot(calls.DrawPictureLayer, 1);
        RaZod::SetTextureFilterMode(0);
        if (screen.FlashCounter > 0 && screen.FlashFrames > 0) {  // a length of 0 (from a save) shows nothing
            // The alpha is counter × 255 / length; for example, 5 of 10 frames gives 127.
            RaZod::SetDrawingBlendMode(1, screen.FlashCounter * 255 / screen.FlashFrames);
            RaZod::DrawBoxShape(0, 0, ScreenWidth, ScreenHeight,
                                RaZod::MakeScreenColorCode(ClampChannel(screen.FlashColour[0]),
                                                           ClampChannel(screen.FlashColour[1]),
                                                           ClampChannel(screen.FlashColour[2])),
                                1);
        }
        CallSlot(calls.DrawTransition);
        CallSlot(calls.SetInputStringColors);
    }
    CallSlot(calls.UpdateTitleBarAndOverlay);
    CallSlot(calls.ApplyScreenFilters, 2);
    // The draw end time is recorded only when the clock hook is set.
    if (SceneClock().tickMicroseconds) scene.lastDrawEndMicroseconds = SceneClock().tickMicroseconds();
    // Cleared after drawing; StepFrame checks this flag before drawing to refresh the character
    // graphics.
    characterGraphicsChanged = 0;
}

}  // namespace

// Each frame counts as 16.6 ms times the multiplier, rounded half up. With multiplier 1, three
// frames give 49.8 + 0.5, which is 50; one frame gives 17.
int FrameMilliseconds(int frameMultiplier, int frames) {
    const double t = frameMultiplier * 16.6;
    return static_cast<int>(frames * t + 0.5);
}

// A channel of zero counts as not positive. For example, tone {-40, 0, 30} gives rgb {215, 255,
// 255}, and the result is true.
bool NegativeToneModulation(const std::array<std::int16_t, 3>& tone, std::array<int, 3>& rgb) {
    if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return false;
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = 255 + std::min<int>(0, tone[i]);
    return true;
}

// The scene registers its own windows as the active ones. The scene table's order matches
// SceneMode 0 and 1.
MapScene::MapScene() {
    chipStep = DrawRowStep(GameInfo.ChipSize());
    sceneTable = {&IdleScene, &GameSceneEntry};
    ActiveMessageWindow = &messageWindow;
    ActiveChoiceWindow = &choiceWindow;
    Reset();
}

MapScene::~MapScene() {
    // The windows' images and texts, then the sprites and layers, go with their owners.
    CallSlot(SceneCalls().CloseChoiceWindow);
    CallSlot(SceneCalls().CloseMessageWindow);
    // The global pointers are cleared only while they still point at this scene's windows, so a
    // pointer set to other windows is left alone.
    if (ActiveMessageWindow == &messageWindow) ActiveMessageWindow = nullptr;
    if (ActiveChoiceWindow == &choiceWindow) ActiveChoiceWindow = nullptr;
}

void MapScene::Reset() {
    // Sprites are bound to the player, the five followers and every map event; their images reload here.
    CallSlot(SceneCalls().ResetSprites);
    LiveScreenState().FogSetting = 0;
}

void MapScene::ReloadWindowImages() {
    CallSlot(SceneCalls().ReloadWindowImages);
    // A reset during a masked transition must not leave masking on: the mask screen is made afresh and off.
    RaZod::SetupMaskScreen();
    RaZod::EnableMaskScreen(0);
}

void MapScene::BuildDrawRows(int verticalOffset) {
    const MapState& map = LiveMapState();
    DrawOrderLayout layout;
    // A chip size of zero or less falls back to 16.
    layout.chipSize = ChipSize > 0 ? ChipSize : 16;
    layout.chipStep = chipStep;
    layout.mapHeightChips = map.GetHeight();
    // The screen height is taken in unscaled pixels, with the scale at least 1; for example, 480 /
    // 2 = 240.
    layout.screenHeightPixels = ScreenHeight / std::max(1, ScreenScale);
    layout.loopsVertically = map.loopY != 0;
    layout.verticalOffset = verticalOffset;
    drawOrder.Build(layout);
    const auto& info = SceneCalls().CharacterDrawInfo;
    // Without a CharacterDrawInfo hook, the order holds only what Build put in it, and no
    // characters.
    if (!info) return;
    auto enter = [&](int item) {
        int baseY = 0;
        const int bucket = info(item, &baseY);
        // A negative bucket leaves the item out of this frame's drawing.
        if (bucket >= 0) drawOrder.Add(bucket, item, baseY);
    };
    // Events by bucket in list order; then followers 4 down to 0 and the player, so that within a row the
    // player is drawn over the events and followers of that row.
    for (int i = 0; i < static_cast<int>(map.events.size()); ++i) enter(i);
    // DrawItemFollower0 - 4 up to DrawItemFollower0 gives the five follower items, entered from k
    // = 4 down to k = 0.
    for (int k = 4; k >= 0; --k) enter(DrawItemFollower0 - k);
    enter(DrawItemPlayer);
}

// The pending flag is cleared first. A transfer within the same map only places the player,
// refreshes the events and gathers the followers. A new map also releases finished sounds, creates
// the events, starts the map sounds, clears the graphic cache and resets the scene. If SceneMode
// becomes -1 while the events are created, it returns before MapLoaded is set or the player is
// placed.
void TransferMap(MapScene& scene) {
    auto& calls = SceneCalls();
    MapState& map = LiveMapState();
    MapTransfer.pending = 0;
    const bool changed = MapTransfer.mapId != map.mapId;
    if (changed) {
        CallSlot(calls.ReleaseFinishedSounds, 0);
        if (calls.CreateMapEvents)
            calls.CreateMapEvents(MapTransfer.mapId);
        else
            map.mapId = MapTransfer.mapId;  // no map loader yet: the map counts as entered
        if (SceneMode == -1) return;
        MapLoaded = 1;
        CallSlot(calls.StartMapSounds);
    }
    CallSlot(calls.PlacePlayer, MapTransfer.x, MapTransfer.y);
    map.refreshRequested = 1;
    CallSlot(calls.UpdateMapEvents, false);
    if (changed) {
        CallSlot(calls.ClearGraphicCache);
        scene.Reset();
    }
    CallSlot(calls.GatherFollowers);
}

void DrawMapScene(MapScene& scene) {
    auto& calls = SceneCalls();
    ScreenState& screen = LiveScreenState();
    const MapState& map = LiveMapState();
    std::array<int, 3> rgb{};
    const bool modulate = NegativeToneModulation(screen.ToneCurrent, rgb);
    auto modulation = [&] {
        if (modulate) RaZod::SetDrawColorModulation(rgb[0], rgb[1], rgb[2]);
    };
    modulation();
    CallSlot(calls.DrawParallax);
    // -2147483647 - 1 is the lowest int, written this way so the literal itself does not overflow.
    // This range and -99999..-1 split the pictures below and above tile layer 0.
    CallSlot(calls.DrawPicturesInRange, -2147483647 - 1, -100000);
    SwitchMaskOff();
    modulation();
    // When MapFilterSetting is 1, tile layer 0 uses filter mode 2 and the character rows use mode
    // 1; otherwise both use 0. TextureFilterMode is restored in between for the pictures.
    RaZod::SetTextureFilterMode(MapFilterSetting == 1 ? 2 : 0);
    CallSlot(calls.DrawTileLayer, 0, 0);
    RaZod::SetTextureFilterMode(TextureFilterMode);
    CallSlot(calls.DrawPicturesInRange, -99999, -1);
    SwitchMaskOff();
    RaZod::SetTextureFilterMode(MapFilterSetting == 1 ? 1 : 0);
    modulation();

    const int chip = ChipSize > 0 ? ChipSize : 16;
    const int offset = DrawVerticalOffset(map.cameraY, map.GetHeight(), chip, ScreenHeight / std::max(1, ScreenScale),
                                          MapDisplayMode);
    scene.BuildDrawRows(offset);
    std::array<int, 3> brightness{255, 255, 255};
    CallSlot(calls.ApplyColorTone, 0, &brightness);
    // The brightness from ApplyColorTone is set again before every item. Items of 0 or more, and
    // the follower and player range, are drawn as sprites. Items of -20 or less are tile rows
    // numbered DrawItemTileRowBase - item. Any other value is skipped.
    for (;;) {
        RaZod::SetDrawColorModulation(brightness[0], brightness[1], brightness[2]);
        const int item = scene.NextDrawItem();
        if (item == DrawItemEnd) break;
        if (item >= 0 || (item <= DrawItemPlayer && item >= DrawItemFollower0 - 4)) {
            CallSlot(calls.DrawCharacterSprite, item);
        } else if (item <= -20) {
            CallSlot(calls.DrawTileLayer, 1, DrawItemTileRowBase - item);
        }
    }
    CallSlot(calls.DrawTileLayer, 2, 0);
    CallSlot(calls.DrawFog);
}

void StepFrame(MapScene& scene) {
    auto& calls = SceneCalls();
    MapState& map = LiveMapState();
    // A map id of -1 means no map has been entered yet, so the pending destination is entered
    // before anything else runs.
    if (map.mapId == -1) {
        TransferMap(scene);
        if (SceneMode == -1) return;
    }
    if (SceneReinitRequested) Reinitialise(scene);
    FrameCounter = (FrameCounter + 1) % kFrameCounterPeriod;
    if (TileReloadRequested) {
        TileReloadRequested = 0;
        CallSlot(calls.ReloadTileRenderer);
    }
    // Data versions above 230 use the current order; 230 and below use the older one.
    const bool goOn = GameInfo.DataVersion() > 230 ? UpdateCurrentOrder(scene) : UpdateOlderOrder(scene);
    if (!goOn) return;
    CallSlot(calls.FlushSaveWrites);
    if (SceneClock().tickMicroseconds) {
        const std::uint64_t updateEnd = SceneClock().tickMicroseconds();
        // The update time is measured from frameStartMicroseconds[0], the newest start.
        scene.lastUpdateMicroseconds = updateEnd - scene.frameStartMicroseconds[0];
        RecordUpdateDuration(static_cast<std::int64_t>(scene.lastUpdateMicroseconds));
        MarkDrawStart(updateEnd);
    }
    // The tile scroll is the camera value divided by 4; for example, a camera of 640 gives 160.
    scene.tileScrollX = map.cameraX / 4;
    scene.tileScrollY = map.cameraY / 4;
    if (characterGraphicsChanged) CallSlot(calls.RefreshCharacterGraphics);
    // Cleared here and set only by DrawFrame, so afterwards it tells whether this frame drew.
    scene.drewLastFrame = 0;
    if (scene.drawThisFrame && !SkipDrawingFlag) DrawFrame(scene);
    if (DebugWindowRefreshRequested) CallSlot(calls.RefreshDebugWindow);
}

// Does nothing; it fills the table slot for SceneMode 0.
void IdleScene(MapScene&) {}

// Adapts RunGameScene to the table's signature for SceneMode 1.
void GameSceneEntry(MapScene& scene) { RunGameScene(scene); }

}  // namespace Game
