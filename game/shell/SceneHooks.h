// The calls the title/reset pass, the game-scene loop and the frame step make into other parts of the game,
// the clocks they time frames with, and the shell flags the frame step reads.
//
// Each call is a slot that the part owning it fills once (at start-up, or when its code lands); an empty slot
// is skipped, so the order of the frame runs with whatever exists. Tests fill the slots with recording fakes and
// the clock with a fake clock. Main thread only; fill the slots before the main loop starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Game {

// The clocks and the message pump of the game-scene loop. The defaults are the library's.
struct SceneClockFunctions {
    std::function<int()> tickMilliseconds;            // wraps after 0x7FFFFFFF
    std::function<std::uint64_t()> tickMicroseconds;
    std::function<void(int)> waitMilliseconds;
    std::function<int()> pumpMessages;                // nonzero once the window is closed (or the end was asked)
};
SceneClockFunctions& SceneClock();
// Puts the library's clocks and pump back.
void UseLibrarySceneClock();

// Milliseconds from `earlier` to `later` on the library's millisecond clock, which wraps after 0x7FFFFFFF.
int ElapsedMilliseconds(int earlier, int later);

struct SceneCallSlots {
    // Title/reset pass. The file loads and the caption have working defaults.
    std::function<void()> LoadGameInfo;          // Game.dat from the data folder, else beside the executable
    std::function<bool()> LoadCommonEvents;      // "BasicData/CommonEvent.dat" into the list
    std::function<void()> LoadAllDatabases;
    std::function<void()> LoadVariableDatabase;  // "BasicData/CDataBase" into a new variable database
    std::function<void()> LoadTileSets;
    std::function<void(int mode)> UpdateWindowCaption;
    std::function<void()> ShutdownGame;          // ends the process
    std::function<void(const std::string& name, int number)> AddCommonEventName;
    std::function<void()> ResetGraphics;        // back screen as target, graphic and mask caches, graphs, soft images
    std::function<void()> RecreateWorkScreens;  // the screen system's work screens
    std::function<void()> ClearPictureRecords;  // every picture record, the cached images stay
    std::function<void()> ResetSoundManager;    // stop, fade out, delete the handles, a new manager
    std::function<void()> ChooseGameFonts;      // fallback font and the icon files
    std::function<void()> AssignScreenSystem;   // a new screen system
    std::function<void()> ResetPictureTable;    // an empty picture table
    std::function<void()> AssignSaveManager;
    std::function<void()> PrepareCommonEvents;
    std::function<void()> ClearCommonEventNameIndexes;

    // Map entry.
    std::function<void(int mapId)> CreateMapEvents;  // loads the map and builds its events
    std::function<void()> StartMapSounds;
    std::function<void(int x, int y)> PlacePlayer;   // half-chip units; centres the camera, resets transfer state
    std::function<void()> GatherFollowers;
    std::function<void(int all)> ReleaseFinishedSounds;
    std::function<void()> ReloadMapTiles;

    // Frame updates.
    std::function<void()> RefreshInput;  // once before the first frame
    std::function<void()> PollInput;     // once per frame after the flip
    std::function<void(bool firstUpdate)> UpdateMapEvents;
    std::function<void(int first, int second)> PlayerMoveByInput;
    std::function<void()> UpdateParallaxScroll;
    std::function<void()> UpdateFogScroll;
    std::function<void()> PollDownload;
    std::function<void()> RunInterpreter;
    std::function<void()> RunParallelCommonEvents;
    std::function<void()> UpdateChoiceWindow;
    std::function<void()> UpdateMessageWindow;
    std::function<void()> CloseChoiceWindow;
    std::function<void()> CloseMessageWindow;
    std::function<void()> ReloadWindowImages;   // message skin, choice cursor, mask screen, masking off
    std::function<void()> ReloadWindowSkins;    // choice cursor and message skin of the live windows only
    // The choice window's cursor index (-1 or any value outside 0..9 when no choice is selected) and the coded
    // text of a choice. Empty: no choice window.
    std::function<int()> ChoiceCursorIndex;
    std::function<std::string(int index)> ChoiceText;
    std::function<void()> UpdatePictures;
    std::function<void()> UpdateSoundFades;
    std::function<void()> ClipMouseToWindow;
    std::function<void()> UpdateEffects;
    std::function<void()> FlushSaveWrites;
    std::function<void()> RefreshDebugWindow;
    std::function<void()> HandleFunctionKeys;
    std::function<void(int frames)> UpdateFrameStatistics;
    std::function<int()> MeasuredFps;           // frames in the last second; empty means 0
    std::function<void(int kind, int number, int fadeFrames)> PlaySound;  // kind 0 BGM, 1 BGS, 2 SE; -1 stops
    std::function<void(int kind, int number, const std::string& fileName)> LoadSoundFile;
    // The BGM (kind 0) or BGS (1) number recorded in the screen state, made playable again: a sound played by
    // file name is entered again under the first file-name slot; -1 when it has no recorded name. Empty: the
    // number as recorded.
    std::function<int(int kind, int recordedNumber)> ReenterRecordedSound;
    std::function<void()> MarkFrameStart;       // the interpreter's start of this frame's update
    std::function<void()> ClearGraphicCache;
    std::function<void()> ReloadTileRenderer;   // and its images when the map-display mode is 1
    std::function<void()> RefreshCharacterGraphics;
    std::function<void()> ResetSprites;         // the map scene's sprites, tile renderer, parallax and fog
    std::function<void()> StopSceneSounds;      // MIDI, every sound effect, loaded sounds released

    // Drawing.
    std::function<void()> FlipScreen;
    std::function<void(int stage)> ApplyScreenFilters;
    std::function<void()> ClearDrawTarget;
    std::function<void()> DrawTransition;
    std::function<void(int r, int g, int b)> SetDrawModulation;
    std::function<void()> DrawHeldScreen;
    std::function<void(int mode, std::array<int, 3>* brightness)> ApplyColorTone;
    std::function<void(int filter)> SetTextureFilter;
    std::function<void(int mode, int param)> SetBlendMode;
    std::function<bool(int)> CaptureScreen;
    std::function<void(const std::string& name)> RefreshPictureImages;
    std::function<void(int layer)> DrawPictureLayer;
    std::function<void(int lowest, int highest)> DrawPicturesInRange;
    std::function<void()> DrawMessageWindow;
    std::function<void()> DrawChoiceWindow;
    std::function<void(int x, int y, int w, int h, int r, int g, int b)> FillScreenBox;
    std::function<void()> SetInputStringColors;
    std::function<void()> UpdateTitleBarAndOverlay;
    std::function<void()> DrawParallax;
    std::function<void()> DrawFog;
    std::function<void()> SwitchMaskOff;
    std::function<void(int kind, int row)> DrawTileLayer;  // 0 lower, 1 middle row `row`, 2 upper
    std::function<void(int item)> DrawCharacterSprite;     // event index, -10 player, -11..-15 followers 0..4
    // The draw bucket (0 below, 1 normal, 2 above; -1 not drawn) and base screen y (position units, no jump
    // height) of a character item; empty: no character is drawn.
    std::function<int(int item, int* baseY)> CharacterDrawInfo;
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
// manager (game/shell/SoundManager.h).

}  // namespace Game
