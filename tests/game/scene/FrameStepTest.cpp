// The frame step: both update orders, the early end, the first frame's map entry, the re-initialisation with
// the recorded music, and the drawing step.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "game/interpreter/InterpreterRun.h"

namespace {

using namespace Game;

using Log = std::vector<std::string>;

// One MapScene is shared by all the steps of a test, so drawThisFrame and drewLastFrame carry over
// from one StepFrame call to the next.
class FrameStep : public SceneTest::Scene {
protected:
    MapScene scene;
};

// The data version in WordSettings[15] picks the update order. Version 231 moves the player twice,
// (0,1) before the interpreter and (1,0) after it, and scrolls the parallax and fog early. Version
// 230 moves the player once with (1,1) after the interpreter and scrolls near the end. Both orders
// end with FlushSaveWrites.
TEST_F(FrameStep, UpdateOrderFollowsTheDataVersion) {
    const struct {
        int version;
        Log order;
    } cases[] = {
        {231,
         {"UpdateMapEvents", "PlayerMoveByInput(0,1)", "UpdateParallaxScroll", "UpdateFogScroll", "PollDownload",
          "RunInterpreter", "PlayerMoveByInput(1,0)", "UpdateChoiceWindow",
          "UpdateMessageWindow", "UpdatePictures", "UpdateSoundFades", "UpdateEffects", "FlushSaveWrites"}},
        {230,
         {"UpdateMapEvents", "RunInterpreter", "PlayerMoveByInput(1,1)", "UpdateChoiceWindow",
          "UpdateMessageWindow", "UpdatePictures", "UpdateSoundFades", "UpdateEffects", "UpdateParallaxScroll",
          "UpdateFogScroll", "PollDownload", "FlushSaveWrites"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        GameInfo.WordSettings[15] = static_cast<std::int16_t>(c.version);
        log.clear();
        CountdownTimers = {3, -9};
        const int counter = FrameCounter;
        StepFrame(scene);  // not drawn: drawThisFrame is 0
        EXPECT_EQ(log, c.order);
        // Each countdown drops by one, the negative one too: 3 becomes 2 and -9 becomes -10.
        EXPECT_EQ(CountdownTimers, (std::array<int, 2>{2, -10}));
        // The frame counter wraps at 10,000,000, so 9,999,999 steps to 0.
        EXPECT_EQ(FrameCounter, (counter + 1) % 10000000);
        EXPECT_EQ(scene.drewLastFrame, 0);
    }
}

// Each of these four flags, set from inside the interpreter, ends the frame straight after it.
// There is no later player move, no save flush, no screen-filter pass, no screen clear and no map
// transfer, for both data versions.
TEST_F(FrameStep, FlagsSetByTheInterpretersEndTheFrameBeforeCharacterMovement) {
    const struct {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"load this frame", [] { LoadThisFrameFlag = 1; }},
        {"save loaded by the interpreter", [] { RunState.saveLoaded = true; }},
        {"re-initialisation", [] { SceneReinitRequested = true; }},
        {"end of the game", [] { SceneMode = -1; }},
    };
    for (int version : {231, 230}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(version));
            GameInfo.WordSettings[15] = static_cast<std::int16_t>(version);
            SceneMode = 1;
            SceneReinitRequested = false;
            LoadThisFrameFlag = 0;
            RunState.saveLoaded = false;
            // A pending transfer to map 5 is set up so that a pending value still at 1 afterwards
            // shows the transfer step never ran.
            MapTransfer.pending = 1;
            MapTransfer.mapId = 5;
            scene.drawThisFrame = 1;
            scene.drewLastFrame = 1;
            log.clear();
            // Painting the screen 9,9,9 lets the pixel check show that the frame did not clear it.
            PaintScreen(9, 9, 9);
            auto set = c.set;
            // The interpreter logs first and then sets the case's flag, so RunInterpreter has to
            // be the last line in the log.
            SceneCalls().RunInterpreter = [this, set] {
                log.push_back("RunInterpreter");
                set();
            };
            StepFrame(scene);
            EXPECT_EQ(log.back(), "RunInterpreter");
            EXPECT_FALSE(Has("PlayerMoveByInput(1,0)") || Has("PlayerMoveByInput(1,1)"));
            EXPECT_FALSE(Has("FlushSaveWrites"));
            EXPECT_FALSE(Has("ApplyScreenFilters(0)"));
            EXPECT_EQ(Pixel(320, 240), (std::array<int, 3>{9, 9, 9}));  // not cleared
            EXPECT_EQ(MapTransfer.pending, 1);
            // The frame ended before its drawing step: the flag of the previous frame stays.
            EXPECT_EQ(scene.drewLastFrame, 1);
        }
    }
}

// With no map loaded, the first frame enters the map named by the transfer. It creates map 3's
// events, places the player at 10,12, and updates the events once before and once after the
// caches, sprites and followers are reset.
TEST_F(FrameStep, TheFirstFrameEntersTheStartMap) {
    LiveMapState().mapId = -1;
    MapLoaded = 0;
    MapTransfer = {3, 10, 12, 0};
    StepFrame(scene);
    const Log entry = {"ReleaseFinishedSounds(0)", "CreateMapEvents(3)", "StartMapSounds", "PlacePlayer(10,12)",
                       "UpdateMapEvents", "ClearGraphicCache", "ResetSprites", "GatherFollowers", "UpdateMapEvents"};
    ASSERT_GE(log.size(), entry.size());
    // Only the start of the log is compared, because the rest of the frame's updates follow the
    // entry.
    EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<long>(entry.size())), entry);
    EXPECT_EQ(LiveMapState().refreshRequested, 1);
    EXPECT_EQ(MapLoaded, 1);

    // A map that cannot be loaded ends the game from the map loader: nothing else runs.
    log.clear();
    LiveMapState().mapId = -1;
    // Here CreateMapEvents sets SceneMode to -1. The log then ends with it, which shows the frame
    // returns right after the map loader.
    SceneCalls().CreateMapEvents = [this](int) {
        log.push_back("CreateMapEvents");
        SceneMode = -1;
    };
    StepFrame(scene);
    EXPECT_EQ(log, (Log{"ReleaseFinishedSounds(0)", "CreateMapEvents"}));
}

// A pending transfer within the current map creates no events and resets no sprites. It places the
// player after the input move and before the followers are gathered, then clears pending.
TEST_F(FrameStep, APendingTransferToTheSameMapOnlyPlacesThePlayer) {
    MapTransfer = {5, 4, 6, 1};
    StepFrame(scene);
    EXPECT_FALSE(Has("CreateMapEvents(5)"));
    EXPECT_FALSE(Has("ResetSprites"));
    EXPECT_TRUE(Has("PlacePlayer(4,6)"));
    EXPECT_LT(At("PlayerMoveByInput(1,0)"), At("PlacePlayer(4,6)"));
    EXPECT_LT(At("PlacePlayer(4,6)"), At("GatherFollowers"));
    EXPECT_EQ(MapTransfer.pending, 0);
}

// On re-initialisation the recorded BGM (kind 0) and then BGS (kind 1) are passed to
// ReenterRecordedSound. The numbers it returns are played. The pending flags are cleared, and the
// common events, tiles and first event update run in that order.
TEST_F(FrameStep, ReinitialisationRestartsTheRecordedMusic) {
    // The sound manager enters file-name sounds again; here it answers 40 + kind for a file-name number (-3 or
    // 12 and above, with a name), -1 for one without a name, and other numbers as they are.
    auto& screen = LiveScreenState();
    SceneCalls().ReenterRecordedSound = [this, &screen](int kind, int n) {
        log.push_back("Reenter(" + std::to_string(kind) + "," + std::to_string(n) + ")");
        // The current numbers are already set to -100 when the sound manager is called, so it only
        // gets the recorded ones through its arguments.
        EXPECT_EQ(screen.CurrentBgm, -100);
        EXPECT_EQ(screen.CurrentBgs, -100);
        if (n != -3 && n < 12) return n;
        const std::string& name = kind == 0 ? screen.BgmFileName : screen.BgsFileName;
        return name.empty() ? -1 : 40 + kind;
    };
    const struct {
        int bgm;
        std::string bgmFile;
        int bgs;
        std::string bgsFile;
        Log sound;
    } cases[] = {
        {1, "", 0, "", {"Reenter(0,1)", "Reenter(1,0)", "PlaySound(0,1,20)", "PlaySound(1,0,20)"}},
        {-3, "BGM/field.ogg", 14, "", {"Reenter(0,-3)", "Reenter(1,14)", "PlaySound(0,40,20)", "PlaySound(1,-1,20)"}},
        {-1, "", -3, "BGS/rain.ogg", {"Reenter(0,-1)", "Reenter(1,-3)", "PlaySound(0,-1,20)", "PlaySound(1,41,20)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bgm);
        screen.CurrentBgm = c.bgm;
        screen.BgmFileName = c.bgmFile;
        screen.CurrentBgs = c.bgs;
        screen.BgsFileName = c.bgsFile;
        SceneReinitRequested = true;
        LoadThisFrameFlag = 1;
        RunState.saveLoaded = true;
        log.clear();
        StepFrame(scene);
        Log sound;
        for (const std::string& line : log)
            if (line.rfind("PlaySound", 0) == 0 || line.rfind("Reenter", 0) == 0) sound.push_back(line);
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(screen.CurrentBgm, -100);
        EXPECT_EQ(screen.CurrentBgs, -100);
        EXPECT_FALSE(SceneReinitRequested);
        EXPECT_EQ(LoadThisFrameFlag, 0);
        EXPECT_FALSE(RunState.saveLoaded);
        EXPECT_TRUE(Has("UpdateMapEvents(first)"));
        EXPECT_LT(At("PrepareCommonEvents"), At("ReloadMapTiles"));
        EXPECT_LT(At("ReloadMapTiles"), At("UpdateMapEvents(first)"));
    }

    // Without the sound manager the recorded numbers are played as they are.
    SceneCalls().ReenterRecordedSound = nullptr;
    screen.CurrentBgm = 3;
    screen.CurrentBgs = -3;
    SceneReinitRequested = true;
    log.clear();
    StepFrame(scene);
    EXPECT_TRUE(Has("PlaySound(0,3,20)"));
    EXPECT_TRUE(Has("PlaySound(1,-3,20)"));
}

// A clear request during re-initialisation flips a black screen after the first event update.
// Without a request there is no flip and the old pixels stay. The request is reset to 0 in both
// cases.
TEST_F(FrameStep, AScreenClearRequestIsShownClearedOnReinitialisation) {
    for (int request : {1, 0}) {
        SCOPED_TRACE(request);
        PaintScreen(9, 9, 9);
        ScreenClearRequest = request;
        SceneReinitRequested = true;
        log.clear();
        StepFrame(scene);
        EXPECT_EQ(ScreenClearRequest, 0);
        if (request) {
            EXPECT_LT(At("UpdateMapEvents(first)"), At("FlipScreen"));
            EXPECT_LT(At("FlipScreen"), log.size());
            EXPECT_EQ(Pixel(320, 240), (std::array<int, 3>{0, 0, 0}));
        } else {
            EXPECT_FALSE(Has("FlipScreen"));
            EXPECT_EQ(Pixel(320, 240), (std::array<int, 3>{9, 9, 9}));
        }
    }
}

// Each drawLog line records the draw state at that call. The state left from before the frame
// reaches only the first filter pass. After that, each step gets its own modulation, filter, blend
// and mask, whatever the previous callback left behind.
TEST_F(FrameStep, DrawnFrameDrawsInItsOrder) {
    scene.drawThisFrame = 1;
    scene.drawCredit = 1.0f;
    TextureFilterMode = 3;
    MapFilterSetting = 1;
    ScreenState& screen = LiveScreenState();
    // A tone of -55 in red gives a modulation of 255 - 55 = 200. The 0 and positive 30 leave green
    // and blue at 255.
    screen.ToneCurrent = {-55, 0, 30};
    screen.FlashCounter = 5;
    screen.FlashFrames = 10;
    // The flash colour is clamped to 255, 0, 128. Five of ten frames left gives alpha 255 * 5 / 10
    // = 127.
    screen.FlashColour = {300, -4, 128};
    toneBrightness = {10, 20, 30};
    // Draw state left over from before the frame, and a screen that the frame must clear.
    RaZod::SetDrawColorModulation(1, 2, 3);
    RaZod::SetTextureFilterMode(7);
    PaintScreen(200, 200, 200);
    auto& s = SceneCalls();
    s.CaptureScreen = [this](int) {
        Record("CaptureScreen");
        return true;
    };
    // Pictures below the map leave the mask screen on; the lower picture layer leaves a modulation.
    s.DrawPicturesInRange = [this](int lowest, int highest) {
        RecordDraw("DrawPicturesInRange(" + std::to_string(lowest) + "," + std::to_string(highest) + ")");
        RaZod::SetupMaskScreen();
    };
    s.DrawPictureLayer = [this](int layer) {
        RecordDraw("DrawPictureLayer(" + std::to_string(layer) + ")");
        if (layer == 0) RaZod::SetDrawColorModulation(50, 60, 70);
    };
    // The fog leaves its own blending behind.
    s.DrawFog = [this] {
        RecordDraw("DrawFog");
        RaZod::SetDrawingBlendMode(1, 100);
    };
    StepFrame(scene);
    EXPECT_EQ(scene.drewLastFrame, 1);
    // Drawing uses up the draw credit, leaving 0.
    EXPECT_EQ(scene.drawCredit, 0.0f);
    EXPECT_LT(At("FlushSaveWrites"), At("ApplyScreenFilters(0)"));
    const Log order = {
        "ApplyScreenFilters(0) mod=1,2,3 filter=7 blend=0,255 mask=0",
        // The negative tone modulates the map layers.
        "DrawParallax mod=200,255,255 filter=0 blend=0,255 mask=0",
        "DrawPicturesInRange(-2147483648,-100000) mod=200,255,255 filter=0 blend=0,255 mask=0",
        "DrawTileLayer(0,0) mod=200,255,255 filter=2 blend=0,255 mask=0",
        "DrawPicturesInRange(-99999,-1) mod=200,255,255 filter=3 blend=0,255 mask=0",
        "ApplyColorTone(0) mod=200,255,255 filter=1 blend=0,255 mask=0",
        // Characters and tile rows take the brightness of the colour tone.
        "DrawTileLayer(1,0) mod=10,20,30 filter=1 blend=0,255 mask=0",
        "DrawTileLayer(2,0) mod=10,20,30 filter=1 blend=0,255 mask=0",
        "DrawFog mod=10,20,30 filter=1 blend=0,255 mask=0",
        "ApplyColorTone(1) mod=10,20,30 filter=1 blend=1,100 mask=0",
        "ApplyScreenFilters(1) mod=255,255,255 filter=3 blend=0,255 mask=0",
        "DrawPictureLayer(0) mod=255,255,255 filter=3 blend=0,255 mask=0",
        "DrawMessageWindow mod=255,255,255 filter=3 blend=0,255 mask=0",
        "DrawChoiceWindow mod=255,255,255 filter=3 blend=0,255 mask=0",
        "DrawPictureLayer(1) mod=255,255,255 filter=3 blend=0,255 mask=0",
        // The flash is drawn half transparent (5 of 10 frames left) before the transition.
        "DrawTransition mod=255,255,255 filter=0 blend=1,127 mask=0",
        "SetInputStringColors mod=255,255,255 filter=0 blend=1,127 mask=0",
        "UpdateTitleBarAndOverlay mod=255,255,255 filter=0 blend=1,127 mask=0",
        "ApplyScreenFilters(2) mod=255,255,255 filter=0 blend=1,127 mask=0",
    };
    Log drawn;  // the tile rows after the first one left out
    for (const std::string& line : drawLog)
        if (line.rfind("DrawTileLayer(1,", 0) != 0 || line.rfind("DrawTileLayer(1,0)", 0) == 0) drawn.push_back(line);
    EXPECT_EQ(drawn, order);
    EXPECT_LT(At("CaptureScreen"), At("RefreshPictureImages(<MAP_SCREENSHOT>)"));
    // The map is captured first, the picture images are refreshed with the screenshot, and the
    // pictures that use it are drawn last.
    EXPECT_LT(At("RefreshPictureImages(<MAP_SCREENSHOT>)"), At("DrawPictureLayer(0)"));
    // The cleared screen under the flash box, its colour clamped to 255, 0, 128 at alpha 127.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 479}, std::pair{320, 240}}) {
        const std::array<int, 3> p = Pixel(x, y);
        // Black blended with 255 at alpha 127 gives 127. Blended with 128, it gives about 64. The
        // checks at the two corners and the centre show the whole screen was cleared first.
        EXPECT_NEAR(p[0], 127, 1) << x << "," << y;
        EXPECT_EQ(p[1], 0) << x << "," << y;
        EXPECT_NEAR(p[2], 64, 1) << x << "," << y;
    }
}

// With the skip flag set, nothing is drawn, the screen is not cleared, and drewLastFrame drops to
// 0.
TEST_F(FrameStep, SkippedHeldAndHiddenDrawing) {
    scene.drawThisFrame = 1;
    SkipDrawingFlag = 1;
    scene.drewLastFrame = 1;
    PaintScreen(9, 9, 9);
    StepFrame(scene);
    EXPECT_TRUE(drawLog.empty());
    EXPECT_EQ(Pixel(320, 240), (std::array<int, 3>{9, 9, 9}));  // not cleared
    EXPECT_EQ(scene.drewLastFrame, 0);

    // Screen hold: only the transition, then the title bar and the last filter pass.
    SkipDrawingFlag = 0;
    ScreenHoldFlag = 1;
    RaZod::SetTextureFilterMode(7);
    drawLog.clear();
    StepFrame(scene);
    EXPECT_EQ(drawLog, (Log{"ApplyScreenFilters(0) mod=255,255,255 filter=7 blend=0,255 mask=0",
                            "DrawTransition mod=255,255,255 filter=0 blend=0,255 mask=0",
                            "UpdateTitleBarAndOverlay mod=255,255,255 filter=0 blend=0,255 mask=0",
                            "ApplyScreenFilters(2) mod=255,255,255 filter=0 blend=0,255 mask=0"}));
    EXPECT_EQ(Pixel(320, 240), (std::array<int, 3>{0, 0, 0}));  // cleared

    // A hidden map draws the held screen graph, unblended, instead of the map layers.
    ScreenHoldFlag = 0;
    LiveScreenState().MapDrawn = 0;
    RaZod::SetDrawingBlendMode(1, 40);
    log.clear();
    drawLog.clear();
    StepFrame(scene);
    ASSERT_GE(drawLog.size(), 2u);
    // The blend of 1,40 set before the frame does not reach DrawHeldScreen, which draws with
    // 0,255.
    EXPECT_EQ(drawLog[1], "DrawHeldScreen mod=255,255,255 filter=0 blend=0,255 mask=0");
    EXPECT_FALSE(Has("DrawParallax"));
}

// On a 2 by 2 chip map with a 32-pixel screen, only the player has draw info. Its base Y of 4 is
// draw row 2 of chip row 0, so its sprite comes before that chip row's middle tiles.
TEST_F(FrameStep, MapLayersAroundTheCharacters) {
    LiveMapState().map.settings.height = 2;
    LiveMapState().map.settings.width = 2;
    ScreenHeight = 32;
    SceneCalls().CharacterDrawInfo = [](int item, int* baseY) {
        if (item != DrawItemPlayer) return -1;
        *baseY = 4;  // draw row 2 of chip row 0
        return 1;
    };
    // Each picture range leaves the mask screen on; the map layers after it are drawn without it.
    SceneCalls().DrawPicturesInRange = [this](int lowest, int highest) {
        RecordDraw("DrawPicturesInRange(" + std::to_string(lowest) + "," + std::to_string(highest) + ")");
        RaZod::SetupMaskScreen();
    };
    DrawMapScene(scene);
    const Log expected = {"DrawParallax mod=255,255,255 filter=0 blend=0,255 mask=0",
                          "DrawPicturesInRange(-2147483648,-100000) mod=255,255,255 filter=0 blend=0,255 mask=0",
                          "DrawTileLayer(0,0) mod=255,255,255 filter=0 blend=0,255 mask=0",
                          "DrawPicturesInRange(-99999,-1) mod=255,255,255 filter=0 blend=0,255 mask=0",
                          "ApplyColorTone(0) mod=255,255,255 filter=0 blend=0,255 mask=0"};
    ASSERT_GE(drawLog.size(), expected.size());
    EXPECT_EQ(Log(drawLog.begin(), drawLog.begin() + static_cast<long>(expected.size())), expected);
    // The mask screen turned on by the last picture range is off again after the scene is drawn.
    EXPECT_EQ(RaZod::IsMaskScreenEnabled(), 0);
    Log walk;
    for (const std::string& line : log)
        if (line.rfind("DrawTileLayer(1", 0) == 0 || line.rfind("DrawCharacterSprite", 0) == 0) walk.push_back(line);
    ASSERT_GE(walk.size(), 3u);
    // The player's sprite, logged as DrawCharacterSprite(-10), comes before the middle tile rows
    // of layer 1.
    EXPECT_EQ(walk[0], "DrawCharacterSprite(-10)");
    EXPECT_EQ(walk[1], "DrawTileLayer(1,0)");
    EXPECT_EQ(walk[2], "DrawTileLayer(1,1)");
    // Layer 2 and then the fog close the map drawing, after all the characters.
    EXPECT_EQ(log[log.size() - 2], "DrawTileLayer(2,0)");
    EXPECT_EQ(log.back(), "DrawFog");
}

}  // namespace
