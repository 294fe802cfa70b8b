// Shared set-up of the scene tests: a fake clock and message pump, the library's software renderer headless,
// and every call slot of the scene replaced by a recorder that writes its name (with its arguments) to one log.
// Flips of the screen show in the log where the next slot runs; the drawing slots also write the library's draw
// state they see (modulation, texture filter, blend, mask) to a second log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
#include "Library/Main/DxMask.h"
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
#include "tests/common/SoftwareScreen.h"

namespace SceneTest {

// Milliseconds start at `msBase` (taken modulo 2^31 like the library's clock); microseconds run from 0.
struct FakeClock {
    std::uint64_t us = 0;
    std::uint32_t msBase = 1000;
    int pumps = 0;
    int closeAtPump = -1;  // the pump reports a closed window from this call on (-1 never)
    std::uint64_t pumpAdvanceUs = 0;
    std::vector<int> waits;
    std::vector<std::uint64_t> sleepsUntil;  // deadlines of the deadline sleeps, in microseconds

    int Ms() const { return static_cast<int>((msBase + static_cast<std::uint32_t>(us / 1000)) & 0x7FFFFFFFu); }
    void Advance(int ms) { us += static_cast<std::uint64_t>(ms) * 1000; }
};

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace Game;
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        // The draw state the game runs with: no modulation, plain blending, the mask screen made and off.
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::InitMaskSystem();
        RaZod::SetupMaskScreen();
        RaZod::EnableMaskScreen(0);
        RaZod::GraphicsSys.LastFlipTime = 0;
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
        c.sleepUntilMicroseconds = [this](std::uint64_t deadline) {
            clock.sleepsUntil.push_back(deadline);
            clock.us = std::max(clock.us, deadline);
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
        RaZod::EndMaskSystem();
        TestSupport::StopSoftwareScreen();
    }

    // Writes `line` to the log, after a "FlipScreen" when the screen was flipped since the last line.
    void Record(const std::string& line) {
        if (RaZod::GraphicsSys.LastFlipTime != 0) {
            log.push_back("FlipScreen");
            RaZod::GraphicsSys.LastFlipTime = 0;
        }
        log.push_back(line);
    }

    // Writes a drawing slot's line to the log, and with the draw state it sees to the draw log.
    void RecordDraw(const std::string& line) {
        Record(line);
        drawLog.push_back(line + " " + DrawState());
    }

    // The library's draw state: colour modulation, texture filter, blend mode and parameter, mask screen on.
    static std::string DrawState() {
        const RaZod::DrawSettingsState& d = RaZod::DrawSettings;
        const std::uint32_t m = d.Bright;
        return "mod=" + std::to_string((m >> 16) & 0xFF) + "," + std::to_string((m >> 8) & 0xFF) + "," +
               std::to_string(m & 0xFF) + " filter=" + std::to_string(d.TextureFilterMode) +
               " blend=" + std::to_string(d.BlendMode) + "," + std::to_string(d.BlendParam) +
               " mask=" + std::to_string(RaZod::IsMaskScreenEnabled());
    }

    // Paints the whole back screen in one colour with the draw state left as it was.
    static void PaintScreen(int r, int g, int b) {
        int mode = 0, param = 0;
        RaZod::GetDrawingBlendMode(&mode, &param);
        const std::uint32_t bright = RaZod::DrawSettings.Bright;
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::SetDrawColorModulation(255, 255, 255);
        RaZod::DrawBoxShape(0, 0, 640, 480, RaZod::MakeScreenColorCode(r, g, b), 1);
        RaZod::SetDrawingBlendMode(mode, param);
        RaZod::SetDrawColorModulation(static_cast<int>((bright >> 16) & 0xFF), static_cast<int>((bright >> 8) & 0xFF),
                                      static_cast<int>(bright & 0xFF));
    }

    // The back screen's pixel as red, green, blue.
    static std::array<int, 3> Pixel(int x, int y) {
        const int c = RaZod::GetDrawTargetPixel(x, y);
        return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
    }

    // Fills every slot with a recorder of its name.
    void RecordAll() {
        auto& s = Game::SceneCalls();
        auto rec0 = [this](const char* name) { return [this, name] { Record(name); }; };
        auto rec1 = [this](const char* name) {
            return [this, name](int a) { Record(std::string(name) + "(" + std::to_string(a) + ")"); };
        };
        // Drawing slots: the line also goes to the draw log with the draw state.
        auto draw0 = [this](const char* name) {
            return [this, name] { RecordDraw(name); };
        };
        auto draw1 = [this](const char* name) {
            return [this, name](int a) { RecordDraw(std::string(name) + "(" + std::to_string(a) + ")"); };
        };
        auto draw2 = [this](const char* name) {
            return [this, name](int a, int b) {
                RecordDraw(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
            };
        };
        auto rec2 = [this](const char* name) {
            return [this, name](int a, int b) {
                Record(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
            };
        };
        s.LoadGameInfo = rec0("LoadGameInfo");
        s.LoadCommonEvents = [this] {
            Record("LoadCommonEvents");
            return commonEventsLoad;
        };
        s.LoadAllDatabases = rec0("LoadAllDatabases");
        s.LoadVariableDatabase = rec0("LoadVariableDatabase");
        s.LoadTileSets = rec0("LoadTileSets");
        s.UpdateWindowCaption = rec1("UpdateWindowCaption");
        s.ShutdownGame = rec0("ShutdownGame");
        s.AddCommonEventName = [this](const std::string& name, int n) { Record("AddCommonEventName(" + name + "," + std::to_string(n) + ")"); };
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
        s.UpdateMapEvents = [this](bool first) { Record(first ? "UpdateMapEvents(first)" : "UpdateMapEvents"); };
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
            Record("PlaySound(" + std::to_string(kind) + "," + std::to_string(n) + "," + std::to_string(fade) + ")");
        };
        s.LoadSoundFile = [this](int kind, int n, const std::string& name) {
            Record("LoadSoundFile(" + std::to_string(kind) + "," + std::to_string(n) + "," + name + ")");
        };
        s.ReenterRecordedSound = [this](int kind, int n) {
            Record("ReenterRecordedSound(" + std::to_string(kind) + "," + std::to_string(n) + ")");
            return n;
        };
        s.MarkFrameStart = rec0("MarkFrameStart");
        s.ClearGraphicCache = rec0("ClearGraphicCache");
        s.ReloadTileRenderer = rec0("ReloadTileRenderer");
        s.RefreshCharacterGraphics = rec0("RefreshCharacterGraphics");
        s.ResetSprites = rec0("ResetSprites");
        s.StopSceneSounds = rec0("StopSceneSounds");
        s.ApplyScreenFilters = draw1("ApplyScreenFilters");
        s.DrawTransition = draw0("DrawTransition");
        s.DrawHeldScreen = draw0("DrawHeldScreen");
        // The colour tone gives the map's characters `toneBrightness` for their modulation.
        s.ApplyColorTone = [this](int mode, std::array<int, 3>* brightness) {
            RecordDraw("ApplyColorTone(" + std::to_string(mode) + ")");
            if (brightness != nullptr) *brightness = toneBrightness;
        };
        s.CaptureScreen = [this](int) {
            Record("CaptureScreen");
            return false;
        };
        s.RefreshPictureImages = [this](const std::string& name) { Record("RefreshPictureImages(" + name + ")"); };
        s.DrawPictureLayer = draw1("DrawPictureLayer");
        s.DrawPicturesInRange = draw2("DrawPicturesInRange");
        s.DrawMessageWindow = draw0("DrawMessageWindow");
        s.DrawChoiceWindow = draw0("DrawChoiceWindow");
        s.SetInputStringColors = draw0("SetInputStringColors");
        s.UpdateTitleBarAndOverlay = draw0("UpdateTitleBarAndOverlay");
        s.DrawParallax = draw0("DrawParallax");
        s.DrawFog = draw0("DrawFog");
        s.DrawTileLayer = draw2("DrawTileLayer");
        s.DrawCharacterSprite = draw1("DrawCharacterSprite");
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
    std::vector<std::string> drawLog;  // drawing slots with the draw state they saw
    bool commonEventsLoad = true;
    std::array<int, 3> toneBrightness{255, 255, 255};

private:
    Game::SceneCallSlots savedCalls_;
    Game::SceneClockFunctions savedClock_;
};

}  // namespace SceneTest
