// Shared set-up of the scene tests: a fake clock and message pump, and every call slot of the scene replaced
// by a recorder that writes its name (with its arguments) to one log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/MapState.h"
#include "game/screen/SoundManager.h"
#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ReplayRecord.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace SceneTest {

// Milliseconds start at `msBase` (taken modulo 2^31 like the library's clock); microseconds run from 0.
struct FakeClock {
    std::uint64_t us = 0;
    std::uint32_t msBase = 1000;
    int pumps = 0;
    int closeAtPump = -1;  // the pump reports a closed window from this call on (-1 never)
    std::uint64_t pumpAdvanceUs = 0;
    std::vector<int> waits;

    int Ms() const { return static_cast<int>((msBase + static_cast<std::uint32_t>(us / 1000)) & 0x7FFFFFFFu); }
    void Advance(int ms) { us += static_cast<std::uint64_t>(ms) * 1000; }
};

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Game;
        savedCalls_ = SceneCalls();
        savedClock_ = SceneClock();
        SceneCalls() = SceneCallSlots();
        auto& c = SceneClock();
        c.tickMilliseconds = [this] { return clock.Ms(); };
        c.tickMicroseconds = [this] { return clock.us; };
        c.waitMilliseconds = [this](int ms) {
            clock.waits.push_back(ms);
            clock.Advance(ms);
        };
        c.pumpMessages = [this] {
            ++clock.pumps;
            clock.us += clock.pumpAdvanceUs;
            if (clock.pumps > 1000000) return 1;  // a runaway loop ends the test instead of hanging it
            return clock.closeAtPump >= 0 && clock.pumps >= clock.closeAtPump ? 1 : 0;
        };
        RecordAll();

        SceneMode = 1;
        SceneReinitRequested = false;
        TestPlayFlag = 0;
        FrameMultiplier = 1;
        ChipSize = 16;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        GameInfo = GameInfoRecord();
        GameInfo.WordSettings[15] = 231;
        LiveScreenState() = ScreenState();
        LiveScreenState().ReservedFloat = 1.0f;
        LiveMapState() = MapState();
        LiveMapState().mapId = 5;
        MapTransfer = MapTransferRequest();
        MapTransfer.mapId = 5;
        MapLoaded = 1;
        ScreenClearRequest = 0;
        characterGraphicsChanged = 0;
        TileReloadRequested = 0;
        SkipDrawingFlag = ScreenHoldFlag = LoadThisFrameFlag = 0;
        RunState.saveLoaded = false;
        CountdownTimers = {0, 0};
        ReplayModeFlag = ReplayStopFlag = 0;
        LiveInputState().deviceButtonHeld = {0, 0, 0, 0};
        DebugWindowRefreshRequested = 0;
        FrameSkip = 0;
        TextureFilterMode = 0;
        MapDisplayMode = 0;
        MapFilterSetting = 0;
        DataFolder = "no-such-folder/";
    }

    void TearDown() override {
        Game::SceneCalls() = savedCalls_;
        Game::SceneClock() = savedClock_;
        Game::ReplayModeFlag = Game::ReplayStopFlag = 0;
    }

    // Fills every slot with a recorder of its name.
    void RecordAll() {
        auto& s = Game::SceneCalls();
        auto rec0 = [this](const char* name) { return [this, name] { log.push_back(name); }; };
        auto rec1 = [this](const char* name) {
            return [this, name](int a) { log.push_back(std::string(name) + "(" + std::to_string(a) + ")"); };
        };
        auto rec2 = [this](const char* name) {
            return [this, name](int a, int b) {
                log.push_back(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
            };
        };
        s.LoadGameInfo = rec0("LoadGameInfo");
        s.LoadCommonEvents = [this] {
            log.push_back("LoadCommonEvents");
            return commonEventsLoad;
        };
        s.LoadAllDatabases = rec0("LoadAllDatabases");
        s.LoadVariableDatabase = rec0("LoadVariableDatabase");
        s.LoadTileSets = rec0("LoadTileSets");
        s.UpdateWindowCaption = rec1("UpdateWindowCaption");
        s.ShutdownGame = rec0("ShutdownGame");
        s.AddCommonEventName = [this](const std::string& name, int n) { log.push_back("AddCommonEventName(" + name + "," + std::to_string(n) + ")"); };
        s.ResetGraphics = rec0("ResetGraphics");
        s.RecreateWorkScreens = rec0("RecreateWorkScreens");
        s.ClearPictureRecords = rec0("ClearPictureRecords");
        s.ResetSoundManager = rec0("ResetSoundManager");
        s.ChooseGameFonts = rec0("ChooseGameFonts");
        s.AssignScreenSystem = rec0("AssignScreenSystem");
        s.ResetPictureTable = rec0("ResetPictureTable");
        s.AssignSaveManager = rec0("AssignSaveManager");
        s.PrepareCommonEvents = rec0("PrepareCommonEvents");
        s.ClearCommonEventNameIndexes = rec0("ClearCommonEventNameIndexes");
        s.CreateMapEvents = rec1("CreateMapEvents");
        s.StartMapSounds = rec0("StartMapSounds");
        s.PlacePlayer = rec2("PlacePlayer");
        s.GatherFollowers = rec0("GatherFollowers");
        s.ReleaseFinishedSounds = rec1("ReleaseFinishedSounds");
        s.ReloadMapTiles = rec0("ReloadMapTiles");
        s.RefreshInput = rec0("RefreshInput");
        s.PollInput = rec0("PollInput");
        s.UpdateMapEvents = [this](bool first) { log.push_back(first ? "UpdateMapEvents(first)" : "UpdateMapEvents"); };
        s.PlayerMoveByInput = rec2("PlayerMoveByInput");
        s.UpdateParallaxScroll = rec0("UpdateParallaxScroll");
        s.UpdateFogScroll = rec0("UpdateFogScroll");
        s.PollDownload = rec0("PollDownload");
        s.RunInterpreter = rec0("RunInterpreter");
        s.UpdateChoiceWindow = rec0("UpdateChoiceWindow");
        s.UpdateMessageWindow = rec0("UpdateMessageWindow");
        s.CloseChoiceWindow = rec0("CloseChoiceWindow");
        s.CloseMessageWindow = rec0("CloseMessageWindow");
        s.ReloadWindowImages = rec0("ReloadWindowImages");
        s.UpdatePictures = rec0("UpdatePictures");
        s.UpdateSoundFades = rec0("UpdateSoundFades");
        s.ClipMouseToWindow = rec0("ClipMouseToWindow");
        s.UpdateEffects = rec0("UpdateEffects");
        s.FlushSaveWrites = rec0("FlushSaveWrites");
        s.RefreshDebugWindow = rec0("RefreshDebugWindow");
        s.HandleFunctionKeys = rec0("HandleFunctionKeys");
        s.UpdateFrameStatistics = rec1("UpdateFrameStatistics");
        s.PlaySound = [this](int kind, int n, int fade) {
            log.push_back("PlaySound(" + std::to_string(kind) + "," + std::to_string(n) + "," + std::to_string(fade) + ")");
        };
        s.LoadSoundFile = [this](int kind, int n, const std::string& name) {
            log.push_back("LoadSoundFile(" + std::to_string(kind) + "," + std::to_string(n) + "," + name + ")");
        };
        s.ReenterRecordedSound = [this](int kind, int n) {
            log.push_back("ReenterRecordedSound(" + std::to_string(kind) + "," + std::to_string(n) + ")");
            return n;
        };
        s.MarkFrameStart = rec0("MarkFrameStart");
        s.ClearGraphicCache = rec0("ClearGraphicCache");
        s.ReloadTileRenderer = rec0("ReloadTileRenderer");
        s.RefreshCharacterGraphics = rec0("RefreshCharacterGraphics");
        s.ResetSprites = rec0("ResetSprites");
        s.StopSceneSounds = rec0("StopSceneSounds");
        s.FlipScreen = rec0("FlipScreen");
        s.ApplyScreenFilters = rec1("ApplyScreenFilters");
        s.ClearDrawTarget = rec0("ClearDrawTarget");
        s.DrawTransition = rec0("DrawTransition");
        s.SetDrawModulation = [this](int r, int g, int b) {
            log.push_back("SetDrawModulation(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")");
        };
        s.DrawHeldScreen = rec0("DrawHeldScreen");
        s.ApplyColorTone = [this](int mode, std::array<int, 3>*) { log.push_back("ApplyColorTone(" + std::to_string(mode) + ")"); };
        s.SetTextureFilter = rec1("SetTextureFilter");
        s.SetBlendMode = rec2("SetBlendMode");
        s.CaptureScreen = [this](int) {
            log.push_back("CaptureScreen");
            return false;
        };
        s.RefreshPictureImages = [this](const std::string& name) { log.push_back("RefreshPictureImages(" + name + ")"); };
        s.DrawPictureLayer = rec1("DrawPictureLayer");
        s.DrawPicturesInRange = rec2("DrawPicturesInRange");
        s.DrawMessageWindow = rec0("DrawMessageWindow");
        s.DrawChoiceWindow = rec0("DrawChoiceWindow");
        s.FillScreenBox = [this](int x, int y, int w, int h, int r, int g, int b) {
            log.push_back("FillScreenBox(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                          std::to_string(h) + "," + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")");
        };
        s.SetInputStringColors = rec0("SetInputStringColors");
        s.UpdateTitleBarAndOverlay = rec0("UpdateTitleBarAndOverlay");
        s.DrawParallax = rec0("DrawParallax");
        s.DrawFog = rec0("DrawFog");
        s.SwitchMaskOff = rec0("SwitchMaskOff");
        s.DrawTileLayer = rec2("DrawTileLayer");
        s.DrawCharacterSprite = rec1("DrawCharacterSprite");
    }

    // How often `name` stands in the log.
    int Count(const std::string& name) const { return static_cast<int>(std::count(log.begin(), log.end(), name)); }
    bool Has(const std::string& name) const { return Count(name) > 0; }
    // Position of the first `name` in the log (the log's size when absent).
    std::size_t At(const std::string& name) const {
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), name) - log.begin());
    }

    FakeClock clock;
    std::vector<std::string> log;
    bool commonEventsLoad = true;

private:
    Game::SceneCallSlots savedCalls_;
    Game::SceneClockFunctions savedClock_;
};

}  // namespace SceneTest
