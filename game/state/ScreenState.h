// The screen state: the game-wide record of what event scripts change besides maps, variables, the player and
// pictures (screen effects, window, sound, input and font settings, most system variables), with the game's
// main interpreter at its head, and its part of every save.
//
// The live record is LiveScreenState(); every game state holds another. Construct a record only once the game
// data the defaults read is in place (screen size, draw scale and chip size of the shell, the data version of
// GameInfo, the system database for saving); start-up calls SetDefaults again once the screen size is known.
// WriteScreenStateToSave and ReadScreenStateFromSave work at the save position of DataStream, whose save
// framing sets the buffer, size, format version and text flag first. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/shell/ServiceEntries.h"
#include "game/state/InterpreterRecord.h"
#include "game/state/StateCalls.h"

namespace Game {

// A soft-image handle that belongs to one record: it is released when the record goes or is assigned over, and
// a copy of the record starts without one (the image is made again on first use), so no record ever releases
// an image another record still holds. Reads and assignments of the handle value work as on an int.
class OwnedSoftImage {
public:
    OwnedSoftImage() = default;
    OwnedSoftImage(const OwnedSoftImage&) {}
    OwnedSoftImage& operator=(const OwnedSoftImage& other);
    OwnedSoftImage& operator=(int handle) {
        handle_ = handle;
        return *this;
    }
    ~OwnedSoftImage() { Release(); }
    operator int() const { return handle_; }
    void Release();

private:
    int handle_ = -1;
};

class ScreenState {
public:
    ScreenState();
    ~ScreenState();
    // The copy assignment is AssignScreenState: every field, the main interpreter with its own copy; the
    // capture soft images stay with their record (OwnedSoftImage). A move is a copy.
    ScreenState(const ScreenState& other) = default;
    ScreenState& operator=(const ScreenState& other) = default;

    // Resets the values that depend on the screen size, draw scale and chip size, and a further set.
    void SetDefaults();
    // Appends the save part at the save position (in counting mode only the position moves). Always true.
    bool WriteScreenStateToSave() const;
    // Reads the save part of the save's format version (96 to 143). False when the data ends early (the error
    // flag of the stream is set; what was read before keeps its new values).
    bool ReadScreenStateFromSave();
    // What a record read for the live game sets outside itself: the mouse cursor's visibility, the filter's
    // draw graph when the filter is on, and the interface language when the save chose one. Only the live
    // record of an accepted load calls it, with the save's format version still set; a record read for a
    // check or for one value leaves the running game alone.
    void ApplyLoadedSettings();

    // Screen effects (ScreenEffects.cpp): the per-frame step of tone, flash, filters and captures, and the
    // passes the frame step draws with. The drawing ones need the graphics front end started.
    void UpdateEffects();
    // resetOnly: draw brightness back to white. Else the brightness pass (additive false; the brightness set
    // is also stored in `out` when given) or the additive pass (a box of the positive channels).
    void ApplyColorTone(bool additive, bool resetOnly, std::array<int, 3>* out = nullptr);
    // Kind 0 picks the frame's draw target, 1 runs filter pass A, 2 pass B and puts the frame on the back screen.
    void ApplyScreenFilters(int kind);
    // Kind 1 map capture, 2 screen capture, 99 rebuild of both graphs. 1 when a capture was made.
    int CaptureScreen(int kind);
    // Makes RenderScreen (screen-sized, no alpha) when it is -1.
    void CreateRenderScreen();

    float ReservedFloat = 1.0f;  // the frame-rate speed factor: SetFpsMode sets it, the game-scene loop reads it
    EventInterpreter MainInterpreter;
    std::uint8_t ReservedByteA = 0;
    std::uint8_t ReservedByteB = 0;
    int PlaySeconds = 0;  // SV 29
    int ReservedInt = 0;
    int CurrentBgm = -1;
    int CurrentBgs = -1;
    int MeasuredFps = 0;   // SV 31, not saved
    int OverlayValue = 0;  // SV 32, not saved
    int SystemValue0 = 0;  // SV 0
    int MessageX = -1;     // SV 1
    int MessageY = -1;     // SV 2
    int ChoiceX = -1;      // SV 3
    int ChoiceY = -1;      // SV 4
    int DecideSound = -1;  // SV 17
    int CursorSound = -1;  // SV 18
    int CancelSound = -1;  // SV 19
    int InitialChoice = 0;  // SV 7
    std::array<std::int16_t, 3> ToneCurrent{};  // red, green, blue, each -255..255
    std::array<std::int16_t, 3> ToneTarget{};
    std::array<std::int16_t, 3> ToneOrigin{};
    std::int16_t ToneCounter = -1;
    std::int16_t ToneFrames = -1;
    std::array<std::int16_t, 3> FlashColour{};
    std::int16_t FlashCounter = -1;
    std::int16_t FlashFrames = -1;
    int SystemValue24 = 0;  // SV 24: savePresent, 1 once this state was written to or read from its save file
    int FpsMode = 0;        // SV 33; saved, never restored from a save
    int MessageFontSize = 22;  // SV 8
    int ParallaxNumber = -1;   // SV 66
    int ParallaxScrollX = 0;   // SV 67
    int ParallaxScrollY = 0;   // SV 68
    int FogNumber = -1;        // SV 61
    int FogScrollX = 0;        // SV 62
    int FogScrollY = 0;        // SV 63
    int FogDrawMode = 0;       // SV 64
    int FogOpacity = 255;      // SV 65
    std::int16_t PartyValue = 0;  // SV 36: the player's shadow number
    int KeyRepeatDelay = 16;      // SV 15
    int KeyRepeatInterval = 5;    // SV 16
    int LastSaveSlot = -1;        // SV 25
    std::uint8_t MoveDuringEvents = 0;
    std::int16_t WaitCursorX = 0;  // SV 5
    std::int16_t WaitCursorY = 0;  // SV 6
    std::uint8_t MapDrawn = 1;     // not saved
    std::int16_t FollowerValue = 2;  // SV 37
    int KeyInputState = 0;           // SV 39, not saved
    std::int16_t InputBoxX = 0;      // SV 40
    std::int16_t InputBoxY = 0;      // SV 41
    int MessageSpeed = 120;          // SV 9
    int TextSpeedLimit = 1000000;    // SV 11
    int MessageDelay = 1;            // SV 10
    std::uint8_t ChoiceFadeMode = 1;  // SV 14
    int ScrollLock = 0;
    int MessageTextValue = 0;    // SV 21: the text shadow
    int MouseWindowControl = 0;  // SV 73
    int TransitionImageNumber = -1;
    int TransitionFrames = 20;
    std::uint8_t TransitionFlag = 0;
    std::vector<std::string> PartyNames;
    std::vector<int> PartyMembers = std::vector<int>(5, -1);  // SV 87-91
    int ChoiceCursorBlend = 0;  // SV 22
    int ParallaxSetting = 0;
    int FogSetting = 0;
    int KeyWaitA = 0;  // SV 59
    int KeyWaitB = 0;  // SV 60
    int KeyCodeA = 144;
    int KeyCodeB = 145;
    int KeyCodeC = 146;
    int PadMaskA = 16;
    int PadMaskB = 32;
    int PadMaskC = 64;
    int FrameCounter = 0;  // SV 28
    std::string SystemTextA;
    std::string SystemTextB;
    int BgmVolume = 100;  // SV 100
    int BgsVolume = 100;  // SV 101
    int SeVolume = 100;   // SV 102
    std::string BgmFileName;
    std::array<int, 3> BgmPlayValues{};  // SV 95 (first)
    std::string BgsFileName;
    std::array<int, 3> BgsPlayValues{};  // SV 97 (first)
    std::string ParallaxFileName;
    std::string FogFileName;
    std::string ReservedTextA;
    std::string ReservedTextB;
    std::string ReservedTextC;
    std::uint8_t MouseCursorShown = 1;  // SV 74
    std::uint8_t PartyFlag = 1;
    int CharacterYOffset = 0;   // SV 49
    int InputStringStyle = 1;   // SV 42
    int MoveRouteValue = 0;     // SV 50
    int TextLayoutValue = 10;   // SV 23: the ruby size
    int TileMode = 0;           // SV 121
    // Working tables of the tile renderer and the system command (the map layer owns their meaning); not saved.
    std::array<std::vector<int>, 4> TileTablesA;
    int PictureValue = 0;       // SV 123
    int TileDrawMode = 0;       // SV 122
    int TextValue = 5;          // SV 125: the font thickness
    int MapSaveValue = 0;       // SV 127
    int CharacterScaleX = 100;  // SV 129
    int CharacterScaleY = 100;  // SV 130
    int CameraOffsetX = 0;      // SV 131
    int CameraOffsetY = 0;      // SV 132
    std::uint8_t InputEnableA = 1;  // SV 134
    std::uint8_t InputEnableB = 1;  // SV 135
    std::array<std::vector<std::string>, 2> TileTablesB;  // further tile tables; not saved
    int MapVerticalMode = 0;

    // Screen filter and capture.
    int RenderScreen = -1;  // graph handle, not saved
    int ScreenFilterOn = 0;
    int FilterAHueMode = 0;
    int FilterBHueMode = 0;
    std::array<int, 3> FilterAHsb{};  // hue, saturation, brightness
    std::array<int, 3> FilterAHsbFrom{};
    int FilterABlur = 0;
    int FilterABlurFrom = 0;
    int FilterAHsbCounter = 0;
    int FilterAHsbFrames = 0;
    int FilterABlurCounter = 0;
    int FilterABlurFrames = 0;
    std::array<int, 3> FilterBHsb{};
    std::array<int, 3> FilterBHsbFrom{};
    int FilterBBlur = 0;
    int FilterBBlurFrom = 0;
    int FilterBHsbCounter = 0;
    int FilterBHsbFrames = 0;
    int FilterBBlurCounter = 0;
    int FilterBBlurFrames = 0;
    OwnedSoftImage MapCaptureImage;     // -1 until the first capture
    OwnedSoftImage ScreenCaptureImage;
    int MapCaptureGraph = -1;     // graph handles, owned by the graphics front end
    int ScreenCaptureGraph = -1;
    int MapCaptureRequest = 0;
    int ScreenCaptureRequest = 0;
    int ScreenCapturedThisFrame = 0;
    int MapCapturedThisFrame = 0;

    int MapMaskFlag = 0;
    int ChoicePadX = 14;     // SV 26
    int ChoiceOffsetY = 14;  // SV 27
    std::string ReservedTextD;
    std::vector<std::string> FontNames = std::vector<std::string>(5);
    std::string CurrentFontName;  // not saved
    std::vector<int> FontValues = std::vector<int>(5, 0);  // not saved
    int UiLanguageOverride = -1;
    std::array<std::uint8_t, 14> KeyControlFlags;
    std::array<std::uint8_t, 256> KeyEnableMap;
    std::array<std::uint8_t, 2> KeyControlFlagsB;
    int InputModeValue = 1;  // SV 146
    // The system command's chip image table (not saved): entry chip number + 1, read by the tile renderer.
    std::vector<std::string> ChipImageNames;
    std::vector<int> ChipImageX, ChipImageY, ChipImageFrames, ChipImageIntervals;
};

// The live record, built on first use.
ScreenState& LiveScreenState();

// The frame-rate mode's speed factor: 1.0, 0.5 and 0.25 for modes 0, 1 and 2.
float FpsModeFactor(int mode);

}  // namespace Game
