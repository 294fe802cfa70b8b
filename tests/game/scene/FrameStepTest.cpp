// The frame step: both update orders, the early end, the first frame's map entry, the re-initialisation with
// the recorded music, and the drawing step.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "game/interpreter/InterpreterRun.h"

namespace {

using namespace Game;

using Log = std::vector<std::string>;

class FrameStep : public SceneTest::Scene {
protected:
    MapScene scene;
};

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
        EXPECT_EQ(CountdownTimers, (std::array<int, 2>{2, -10}));
        EXPECT_EQ(FrameCounter, (counter + 1) % 10000000);
        EXPECT_EQ(scene.drewLastFrame, 0);
    }
}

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
            MapTransfer.pending = 1;
            MapTransfer.mapId = 5;
            scene.drawThisFrame = 1;
            scene.drewLastFrame = 1;
            log.clear();
            auto set = c.set;
            SceneCalls().RunInterpreter = [this, set] {
                log.push_back("RunInterpreter");
                set();
            };
            StepFrame(scene);
            EXPECT_EQ(log.back(), "RunInterpreter");
            EXPECT_FALSE(Has("PlayerMoveByInput(1,0)") || Has("PlayerMoveByInput(1,1)"));
            EXPECT_FALSE(Has("FlushSaveWrites"));
            EXPECT_FALSE(Has("ClearDrawTarget"));
            EXPECT_EQ(MapTransfer.pending, 1);
            // The frame ended before its drawing step: the flag of the previous frame stays.
            EXPECT_EQ(scene.drewLastFrame, 1);
        }
    }
}

TEST_F(FrameStep, TheFirstFrameEntersTheStartMap) {
    LiveMapState().mapId = -1;
    MapLoaded = 0;
    MapTransfer = {3, 10, 12, 0};
    StepFrame(scene);
    const Log entry = {"ReleaseFinishedSounds(0)", "CreateMapEvents(3)", "StartMapSounds", "PlacePlayer(10,12)",
                       "UpdateMapEvents", "ClearGraphicCache", "ResetSprites", "GatherFollowers", "UpdateMapEvents"};
    ASSERT_GE(log.size(), entry.size());
    EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<long>(entry.size())), entry);
    EXPECT_EQ(LiveMapState().refreshRequested, 1);
    EXPECT_EQ(MapLoaded, 1);

    // A map that cannot be loaded ends the game from the map loader: nothing else runs.
    log.clear();
    LiveMapState().mapId = -1;
    SceneCalls().CreateMapEvents = [this](int) {
        log.push_back("CreateMapEvents");
        SceneMode = -1;
    };
    StepFrame(scene);
    EXPECT_EQ(log, (Log{"ReleaseFinishedSounds(0)", "CreateMapEvents"}));
}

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

TEST_F(FrameStep, ReinitialisationRestartsTheRecordedMusic) {
    // The sound manager enters file-name sounds again; here it answers 40 + kind for a file-name number (-3 or
    // 12 and above, with a name), -1 for one without a name, and other numbers as they are.
    auto& screen = LiveScreenState();
    SceneCalls().ReenterRecordedSound = [this, &screen](int kind, int n) {
        log.push_back("Reenter(" + std::to_string(kind) + "," + std::to_string(n) + ")");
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

TEST_F(FrameStep, DrawnFrameDrawsInItsOrder) {
    scene.drawThisFrame = 1;
    scene.drawCredit = 1.0f;
    TextureFilterMode = 3;
    ScreenState& screen = LiveScreenState();
    screen.ToneCurrent = {-55, 0, 30};
    screen.FlashCounter = 5;
    screen.FlashFrames = 10;
    screen.FlashColour = {300, -4, 128};
    SceneCalls().CaptureScreen = [this](int) {
        log.push_back("CaptureScreen");
        return true;
    };
    StepFrame(scene);
    EXPECT_EQ(scene.drewLastFrame, 1);
    EXPECT_EQ(scene.drawCredit, 0.0f);
    const Log order = {"FlushSaveWrites", "ApplyScreenFilters(0)", "ClearDrawTarget", "SetTextureFilter(0)",
                       "SetDrawModulation(200,255,255)", "SetDrawModulation(200,255,255)", "DrawParallax"};
    ASSERT_GE(log.size(), 16u);
    const std::size_t at = At("FlushSaveWrites");
    EXPECT_EQ(Log(log.begin() + static_cast<long>(at), log.begin() + static_cast<long>(at + order.size())), order);
    const Log tail = {"ApplyColorTone(1)", "SetDrawModulation(255,255,255)", "SetTextureFilter(3)", "SetBlendMode(0,255)",
                      "ApplyScreenFilters(1)", "CaptureScreen", "RefreshPictureImages(<MAP_SCREENSHOT>)",
                      "DrawPictureLayer(0)", "SetDrawModulation(255,255,255)", "DrawMessageWindow", "DrawChoiceWindow",
                      "DrawPictureLayer(1)", "SetTextureFilter(0)", "SetBlendMode(1,127)",
                      "FillScreenBox(0,0,640,480,255,0,128)", "DrawTransition", "SetInputStringColors",
                      "UpdateTitleBarAndOverlay", "ApplyScreenFilters(2)"};
    const std::size_t from = At("ApplyColorTone(1)");
    ASSERT_LE(from + tail.size(), log.size());
    EXPECT_EQ(Log(log.begin() + static_cast<long>(from), log.begin() + static_cast<long>(from + tail.size())), tail);
}

TEST_F(FrameStep, SkippedHeldAndHiddenDrawing) {
    scene.drawThisFrame = 1;
    SkipDrawingFlag = 1;
    scene.drewLastFrame = 1;
    StepFrame(scene);
    EXPECT_FALSE(Has("ClearDrawTarget"));
    EXPECT_EQ(scene.drewLastFrame, 0);

    // Screen hold: only the transition, then the title bar and the last filter pass.
    SkipDrawingFlag = 0;
    ScreenHoldFlag = 1;
    log.clear();
    StepFrame(scene);
    const std::size_t at = At("ClearDrawTarget");
    ASSERT_LT(at, log.size());
    EXPECT_EQ(Log(log.begin() + static_cast<long>(at), log.end()),
              (Log{"ClearDrawTarget", "SetTextureFilter(0)", "DrawTransition", "UpdateTitleBarAndOverlay",
                   "ApplyScreenFilters(2)"}));

    // A hidden map draws the held screen graph instead of the map layers.
    ScreenHoldFlag = 0;
    LiveScreenState().MapDrawn = 0;
    log.clear();
    StepFrame(scene);
    EXPECT_TRUE(Has("DrawHeldScreen"));
    EXPECT_FALSE(Has("DrawParallax"));
}

TEST_F(FrameStep, MapLayersAroundTheCharacters) {
    LiveMapState().map.settings.height = 2;
    LiveMapState().map.settings.width = 2;
    ScreenHeight = 32;
    SceneCalls().CharacterDrawInfo = [](int item, int* baseY) {
        if (item != DrawItemPlayer) return -1;
        *baseY = 4;  // draw row 2 of chip row 0
        return 1;
    };
    DrawMapScene(scene);
    log.erase(std::remove(log.begin(), log.end(), "SetDrawModulation(255,255,255)"), log.end());
    const Log expected = {"DrawParallax", "DrawPicturesInRange(-2147483648,-100000)", "SwitchMaskOff",
                          "SetTextureFilter(0)", "DrawTileLayer(0,0)", "SetTextureFilter(0)",
                          "DrawPicturesInRange(-99999,-1)", "SwitchMaskOff", "SetTextureFilter(0)", "ApplyColorTone(0)"};
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
    Log walk;
    for (const std::string& line : log)
        if (line.rfind("DrawTileLayer(1", 0) == 0 || line.rfind("DrawCharacterSprite", 0) == 0) walk.push_back(line);
    ASSERT_GE(walk.size(), 3u);
    EXPECT_EQ(walk[0], "DrawCharacterSprite(-10)");
    EXPECT_EQ(walk[1], "DrawTileLayer(1,0)");
    EXPECT_EQ(walk[2], "DrawTileLayer(1,1)");
    EXPECT_EQ(log[log.size() - 2], "DrawTileLayer(2,0)");
    EXPECT_EQ(log.back(), "DrawFog");
}

}  // namespace
