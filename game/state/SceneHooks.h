// The calls the title/reset pass, the game-scene loop and the frame step make into other parts of the game,
// the clocks they time frames with, and the shell flags the frame step reads.
//
// The slots sit here, below every folder that calls through them; the shell's SceneHooks.cpp holds them and
// their defaults. Each call is a required slot that the part owning it fills once, through InstallGameServices;
// the start check stops the game when one is empty. An empty slot is skipped, so a unit test fills only what it records (its
// fakes) and the clock with a fake clock. Main thread only; fill the slots before the main loop starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include "game/shell/ServiceEntries.h"

namespace Game {

// The clocks and the message pump of the game-scene loop. The defaults are the library's.
struct SceneClockFunctions {
    std::function<int()> tickMilliseconds;            // wraps after 0x7FFFFFFF
    std::function<std::uint64_t()> tickMicroseconds;
    std::function<void(int)> waitMilliseconds;
    std::function<void(std::uint64_t)> sleepUntilMicroseconds;  // no pumping; at once when the time has passed
    std::function<int()> pumpMessages;                // nonzero once the window is closed (or the end was asked)
};
SceneClockFunctions& SceneClock();
// Puts the library's clocks and pump back.
void UseLibrarySceneClock();

// Milliseconds from `earlier` to `later` on the library's millisecond clock, which wraps after 0x7FFFFFFF.
int ElapsedMilliseconds(int earlier, int later);

struct SceneCallSlots {
    // Title/reset pass. The file loads and the caption have working defaults.
    Required<void()> LoadGameInfo;          // Game.dat from the data folder, else beside the executable
    Required<bool()> LoadCommonEvents;      // "BasicData/CommonEvent.dat" into the list
    Required<void()> LoadAllDatabases;
    Required<void()> LoadVariableDatabase;  // "BasicData/CDataBase" into a new variable database
    Required<void()> LoadTileSets;
    Required<void(int mode)> UpdateWindowCaption;
    Required<void()> ShutdownGame;          // ends the process
    Required<void(const std::string& name, int number)> AddCommonEventName;
    Required<void()> ResetGraphics;        // back screen as target, graphic and mask caches, graphs, soft images
    Required<void()> RecreateWorkScreens;  // the screen system's work screens
    Required<void()> ClearPictureRecords;  // every picture record, the cached images stay
    Required<void()> ResetSoundManager;    // stop, fade out, delete the handles, a new manager
    Required<void()> ChooseGameFonts;      // fallback font and the icon files
    Required<void()> AssignScreenSystem;   // a new screen system
    Required<void()> ResetPictureTable;    // an empty picture table
    Required<void()> AssignSaveManager;
    Required<void()> PrepareCommonEvents;
    Required<void()> ClearCommonEventNameIndexes;

    // Map entry.
    Required<void(int mapId)> CreateMapEvents;  // loads the map and builds its events
    Required<void()> StartMapSounds;
    Required<void(int x, int y)> PlacePlayer;   // half-chip units; centres the camera, resets transfer state
    Required<void()> GatherFollowers;
    Required<void(int all)> ReleaseFinishedSounds;
    Required<void()> ReloadMapTiles;

    // Frame updates.
    Required<void()> RefreshInput;  // once before the first frame
    Required<void()> PollInput;     // once per frame after the flip
    Required<void(bool firstUpdate)> UpdateMapEvents;
    Required<void(int first, int second)> PlayerMoveByInput;
    Required<void()> UpdateParallaxScroll;
    Required<void()> UpdateFogScroll;
    Required<void()> PollDownload;
    Required<void()> RunInterpreter;
    Required<void()> UpdateChoiceWindow;
    Required<void()> UpdateMessageWindow;
    Required<void()> CloseChoiceWindow;
    Required<void()> CloseMessageWindow;
    Required<void()> ReloadWindowImages;   // message skin and choice cursor
    Required<void()> ReloadWindowSkins;    // choice cursor and message skin of the live windows only
    // The choice window's cursor index (-1 or any value outside 0..9 when no choice is selected) and the coded
    // text of a choice. Empty: no choice window.
    Required<int()> ChoiceCursorIndex;
    Required<std::string(int index)> ChoiceText;
    Required<void()> UpdatePictures;
    Required<void()> UpdateSoundFades;
    Required<void()> ClipMouseToWindow;
    Required<void()> UpdateEffects;
    Required<void()> FlushSaveWrites;
    Required<void()> RefreshDebugWindow;
    Required<void()> HandleFunctionKeys;
    Required<void(int frames)> UpdateFrameStatistics;
    Required<int()> MeasuredFps;           // frames in the last second; empty means 0
    Required<void(int kind, int number, int fadeFrames)> PlaySound;  // kind 0 BGM, 1 BGS, 2 SE; -1 stops
    Required<void(int kind, int number, const std::string& fileName)> LoadSoundFile;
    // The BGM (kind 0) or BGS (1) number recorded in the screen state, made playable again: a sound played by
    // file name is entered again under the first file-name slot; -1 when it has no recorded name. Empty: the
    // number as recorded.
    Required<int(int kind, int recordedNumber)> ReenterRecordedSound;
    Required<void()> MarkFrameStart;       // the interpreter's start of this frame's update
    Required<void()> ClearGraphicCache;
    Required<void()> ReloadTileRenderer;   // and its images when the map-display mode is 1
    Required<void()> RefreshCharacterGraphics;
    Required<void()> ResetSprites;         // the map scene's sprites, tile renderer, parallax and fog
    Required<void()> StopSceneSounds;      // MIDI, every sound effect, loaded sounds released

    // Drawing.
    Required<void(int stage)> ApplyScreenFilters;
    Required<void()> DrawTransition;
    Required<void()> DrawHeldScreen;
    Required<void(int mode, std::array<int, 3>* brightness)> ApplyColorTone;
    Required<bool(int)> CaptureScreen;
    Required<void(const std::string& name)> RefreshPictureImages;
    Required<void(int layer)> DrawPictureLayer;
    Required<void(int lowest, int highest)> DrawPicturesInRange;
    Required<void()> DrawMessageWindow;
    Required<void()> DrawChoiceWindow;
    Required<void()> SetInputStringColors;
    Required<void()> UpdateTitleBarAndOverlay;
    Required<void()> DrawParallax;
    Required<void()> DrawFog;
    Required<void(int kind, int row)> DrawTileLayer;  // 0 lower, 1 middle row `row`, 2 upper
    Required<void(int item)> DrawCharacterSprite;     // event index, -10 player, -11..-15 followers 0..4
    // The draw bucket (0 below, 1 normal, 2 above; -1 not drawn) and base screen y (position units, no jump
    // height) of a character item; empty: no character is drawn.
    Required<int(int item, int* baseY)> CharacterDrawInfo;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("LoadGameInfo", LoadGameInfo);
        visit("LoadCommonEvents", LoadCommonEvents);
        visit("LoadAllDatabases", LoadAllDatabases);
        visit("LoadVariableDatabase", LoadVariableDatabase);
        visit("LoadTileSets", LoadTileSets);
        visit("UpdateWindowCaption", UpdateWindowCaption);
        visit("ShutdownGame", ShutdownGame);
        visit("AddCommonEventName", AddCommonEventName);
        visit("ResetGraphics", ResetGraphics);
        visit("RecreateWorkScreens", RecreateWorkScreens);
        visit("ClearPictureRecords", ClearPictureRecords);
        visit("ResetSoundManager", ResetSoundManager);
        visit("ChooseGameFonts", ChooseGameFonts);
        visit("AssignScreenSystem", AssignScreenSystem);
        visit("ResetPictureTable", ResetPictureTable);
        visit("AssignSaveManager", AssignSaveManager);
        visit("PrepareCommonEvents", PrepareCommonEvents);
        visit("ClearCommonEventNameIndexes", ClearCommonEventNameIndexes);
        visit("CreateMapEvents", CreateMapEvents);
        visit("StartMapSounds", StartMapSounds);
        visit("PlacePlayer", PlacePlayer);
        visit("GatherFollowers", GatherFollowers);
        visit("ReleaseFinishedSounds", ReleaseFinishedSounds);
        visit("ReloadMapTiles", ReloadMapTiles);
        visit("RefreshInput", RefreshInput);
        visit("PollInput", PollInput);
        visit("UpdateMapEvents", UpdateMapEvents);
        visit("PlayerMoveByInput", PlayerMoveByInput);
        visit("UpdateParallaxScroll", UpdateParallaxScroll);
        visit("UpdateFogScroll", UpdateFogScroll);
        visit("PollDownload", PollDownload);
        visit("RunInterpreter", RunInterpreter);
        visit("UpdateChoiceWindow", UpdateChoiceWindow);
        visit("UpdateMessageWindow", UpdateMessageWindow);
        visit("CloseChoiceWindow", CloseChoiceWindow);
        visit("CloseMessageWindow", CloseMessageWindow);
        visit("ReloadWindowImages", ReloadWindowImages);
        visit("ReloadWindowSkins", ReloadWindowSkins);
        visit("ChoiceCursorIndex", ChoiceCursorIndex);
        visit("ChoiceText", ChoiceText);
        visit("UpdatePictures", UpdatePictures);
        visit("UpdateSoundFades", UpdateSoundFades);
        visit("ClipMouseToWindow", ClipMouseToWindow);
        visit("UpdateEffects", UpdateEffects);
        visit("FlushSaveWrites", FlushSaveWrites);
        visit("RefreshDebugWindow", RefreshDebugWindow);
        visit("HandleFunctionKeys", HandleFunctionKeys);
        visit("UpdateFrameStatistics", UpdateFrameStatistics);
        visit("MeasuredFps", MeasuredFps);
        visit("PlaySound", PlaySound);
        visit("LoadSoundFile", LoadSoundFile);
        visit("ReenterRecordedSound", ReenterRecordedSound);
        visit("MarkFrameStart", MarkFrameStart);
        visit("ClearGraphicCache", ClearGraphicCache);
        visit("ReloadTileRenderer", ReloadTileRenderer);
        visit("RefreshCharacterGraphics", RefreshCharacterGraphics);
        visit("ResetSprites", ResetSprites);
        visit("StopSceneSounds", StopSceneSounds);
        visit("ApplyScreenFilters", ApplyScreenFilters);
        visit("DrawTransition", DrawTransition);
        visit("DrawHeldScreen", DrawHeldScreen);
        visit("ApplyColorTone", ApplyColorTone);
        visit("CaptureScreen", CaptureScreen);
        visit("RefreshPictureImages", RefreshPictureImages);
        visit("DrawPictureLayer", DrawPictureLayer);
        visit("DrawPicturesInRange", DrawPicturesInRange);
        visit("DrawMessageWindow", DrawMessageWindow);
        visit("DrawChoiceWindow", DrawChoiceWindow);
        visit("SetInputStringColors", SetInputStringColors);
        visit("UpdateTitleBarAndOverlay", UpdateTitleBarAndOverlay);
        visit("DrawParallax", DrawParallax);
        visit("DrawFog", DrawFog);
        visit("DrawTileLayer", DrawTileLayer);
        visit("DrawCharacterSprite", DrawCharacterSprite);
        visit("CharacterDrawInfo", CharacterDrawInfo);
    }
};
SceneCallSlots& SceneCalls();

// Calls slot `f` with the arguments when it is filled.
template <class F, class... A>
void CallSlot(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

// Shell flags of the frame step that the event commands set.
extern int FrameCounter;                   // counts frames modulo 10,000,000
extern std::uint8_t SkipDrawingFlag;       // no drawing while set
extern std::uint8_t ScreenHoldFlag;        // only the screen transition is drawn
extern std::uint8_t LoadThisFrameFlag;     // a save was loaded this frame: the frame ends after the interpreters
extern std::array<int, 2> CountdownTimers;
extern int TextureFilterMode;              // GameInfo byte setting 18, used when the screen is drawn
extern int MapDisplayMode;                 // 0 normal, 1 the map drawn whole (no wrap)
extern int MapFilterSetting;               // 1: the map layers are drawn with smoothing
extern int CaptionMode;                    // the caption request: 1 information caption, -10 rebuild
// Per sound kind, the listed sounds and the next file-name slot: SoundListCount and FileSoundCursor of the sound
// manager (game/screen/SoundManager.h).

}  // namespace Game
