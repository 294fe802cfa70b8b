// System variables and system strings: what each index reads and writes.
#include "game/state/SystemVariables.h"

#include <algorithm>
#include <ctime>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/data/Download.h"
#include "game/data/GameInfo.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/GameRandom.h"
#include "game/state/InputState.h"
#include "game/state/KeyConfig.h"
#include "game/state/MapShellFlags.h"
#include "game/state/ScreenState.h"
#include "game/state/VariableStore.h"

namespace Game {

// The table the higher folders fill; each entry is checked before its call in this file, and an
// empty entry gives the fallback read (0, -1, 100 or an empty string) or skips the write.
SystemVariableServices SystemServices;

namespace {

// The date and time reads: universal time instead of local time, and an offset in seconds.
int s_universalTime = 0;
// Seconds added to the current time before it is broken into parts for reads 77 to 82. Read 76
// ignores both this and the universal-time flag. Example: at 23:30 with an offset of 3600, the
// hour reads 0 and the day moves on by one.
std::int32_t s_timeOffset = 0;

// The joypad id passed to the library for system strings 70 and 71.
constexpr int JoypadOne = 0x1001;

}  // namespace

// Posts a WM_SYSCOMMAND (restore or maximize here) to the main window, and does nothing while the
// library has no window handle.
void SendSystemCommandToMainWindow(unsigned command) {
    Win32::HWND window = RaZod::GetMainWindowHandle();
    if (window != nullptr) Win32::SendMessageW(window, Win32::WM_SYSCOMMAND, command, 0);
}
// The full-screen client area from GetSystemMetrics, which answers 0 on failure;
// WriteMagnification treats 0 as no limit.
int DesktopWorkAreaWidth() { return Win32::GetSystemMetrics(Win32::SM_CXFULLSCREEN); }
int DesktopWorkAreaHeight() { return Win32::GetSystemMetrics(Win32::SM_CYFULLSCREEN); }
// Both output pointers are null, so only the returned factor is used.
double MainWindowMagnification() { return RaZod::GetWindowMagnification(nullptr, nullptr); }
// 1 while the window data's maximized flag is set, which ReadScreenMode reports as mode 1.
int MainWindowIsVirtualFullScreen() { return RaZod::WindowData.MaximizedFlag != 0 ? 1 : 0; }

namespace {

// Clamps in 64 bits so that int32 extremes and scaled products cannot overflow before the limits
// apply, and expects low <= high. Example: Clamp(7, 0, 3) gives 3.
std::int32_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) {
    if (v < low) v = low;
    if (v > high) v = high;
    return static_cast<std::int32_t>(v);
}

// A double read back as a variable: truncated, held within the int range.
std::int32_t Truncate(double v) {
    // A NaN fails this comparison and so reads INT32_MIN. Values at or above INT32_MAX read
    // INT32_MAX, and the rest truncate toward zero: -1.9 reads -1.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// Identity of the object, not equality of its values: only the live screen state's writes reach
// the sound's volume correction and the map scroll.
bool IsLive(const ScreenState* s) { return s == &LiveScreenState(); }

// Choice margins 26 and 27 take writes only when the game has more than 15 word settings and data
// version 230 or later. Otherwise the write is dropped and the read returns the stored value.
bool ChoiceMarginsWritable() {
    return GameInfo.WordSettings.size() > 15 && GameInfo.DataVersion() >= 230;
}

int TileSize() { return ChipSize; }
// A scale of 0 or less counts as 1, so the divisions by BaseScale below never divide by zero.
int BaseScale() { return ScreenScale > 0 ? ScreenScale : 1; }
// A game-pixel coordinate in the library's screen pixels.
int ToScreen(std::int64_t v) { return Clamp(v * BaseScale(), INT32_MIN, INT32_MAX); }

// ---- date and time (75 - 83) ----

std::int32_t ReadDateTime(int index) {
    // Index 76 answers the daylight-saving flag of the unshifted local clock. Every other index
    // shifts the clock by the offset and then breaks it into parts, in universal time when the
    // flag is exactly 1 and in local time otherwise.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (index == 76) {
        if (localtime_r(&now, &parts) == nullptr) return 0;
        return parts.tm_isdst;
    }
    now += s_timeOffset;
    // Holds true when the conversion succeeded; a failed conversion makes every part read 0.
    const bool broken = s_universalTime == 1 ? gmtime_r(&now, &parts) != nullptr : localtime_r(&now, &parts) != nullptr;
    if (!broken) return 0;
    switch (index) {
        case 77: return parts.tm_year + 1900;
        case 78: return parts.tm_mon + 1;
        case 79: return parts.tm_mday;
        case 80: return parts.tm_hour;
        case 81: return parts.tm_min;
        // Reached by index 82, the seconds, since ReadGlobal calls this only with 76 to 82.
        default: return parts.tm_sec;
    }
}

// ---- window (136 - 138) ----

std::int32_t ReadMagnification(int index) {
    // 136 reads per mille and 137 reads percent. The small addition keeps a factor stored just
    // under its value, such as 1.4999999, from reading 1499 instead of 1500 (or 149 instead of
    // 150).
    const double m = MainWindowMagnification();
    if (index == 136) return Truncate((m + 0.0001) * 1000);
    return Truncate((m + 0.001) * 100);
}

void WriteMagnification(int index, std::int32_t value) {
    // k is the unit: 1000 for 136 and 100 for 137. The value is raised to at least 100 per mille
    // or 25 percent, then capped so the window fits the work area. Example: a 1920-wide area with
    // ScreenWidth 640 and k 100 caps the value at 300.
    const std::int64_t k = index == 136 ? 1000 : 100;
    std::int64_t m = std::max<std::int64_t>(value, index == 136 ? 100 : 25);
    // A work area the desktop does not tell (0) sets no limit.
    const std::int64_t areaW = DesktopWorkAreaWidth(), areaH = DesktopWorkAreaHeight();
    if (areaW > 0 && ScreenWidth > 0) m = std::min(m, areaW * k / ScreenWidth);
    if (areaH > 0 && ScreenHeight > 0) m = std::min(m, areaH * k / ScreenHeight);
    // The window is restored from a maximize and given style mode 7 before the factor is set.
    SendSystemCommandToMainWindow(Win32::SC_RESTORE);
    RaZod::SetWindowStyleMode(7);
    if (index == 136) {
        RaZod::SetWindowMagnification(static_cast<double>(m) / 1000, -1);
    } else {
        // A percent write first applies a factor 0.01 larger, sets style 7 again, and then applies
        // the exact factor, as the windowed case of WriteScreenMode does.
        RaZod::SetWindowMagnification(static_cast<double>(m) / 100 + 0.01, -1);
        RaZod::SetWindowStyleMode(7);
        RaZod::SetWindowMagnification(static_cast<double>(m) / 100, -1);
    }
}

std::int32_t ReadScreenMode() {
    // Flag 0 is full screen (2). In a window, a maximized window reads 1 and a plain one reads 0,
    // matching the values WriteScreenMode takes.
    if (WindowModeFlag == 0) return 2;
    return MainWindowIsVirtualFullScreen() ? 1 : 0;
}

void SetDrawTargetToBackScreen() {
    // -2 is the back screen, per the service's own note; nothing happens while the entry is empty.
    if (SystemServices.SetDrawTarget) SystemServices.SetDrawTarget(-2);
}
void ReloadGameData() {
    if (SystemServices.ReloadGameDataFiles) SystemServices.ReloadGameDataFiles();
}
// Uses the live screen state's cursor flag, whichever store asked.
void ShowCursorAsTheGameSays() { RaZod::SetMouseCursorVisible(LiveScreenState().MouseCursorShown); }

// Mode 0 is a normal window, 1 a maximized window and 2 full screen; any other value changes
// nothing. oldFlag is read first because the later steps compare against the mode being left.
void WriteScreenMode(std::int32_t value) {
    const int oldFlag = WindowModeFlag;
    switch (value) {
        case 0: {
            double magnification = MainWindowMagnification();
            // The current factor is kept unless it is unusable (0.01 or less) or the window is
            // leaving full screen or a maximize, in which case it starts again at 1.0.
            if (magnification <= 0.01 || oldFlag == 0 || MainWindowIsVirtualFullScreen()) magnification = 1.0;
            WindowModeFlag = 1;
            RaZod::ChangeWindowMode(1);
            SetDrawTargetToBackScreen();
            SendSystemCommandToMainWindow(Win32::SC_RESTORE);
            ShowCursorAsTheGameSays();
            // Game data is reloaded only when leaving full screen (flag 0 or less). Full screen
            // itself, in case 2, reloads every time.
            if (oldFlag <= 0) ReloadGameData();
            RaZod::SetWindowStyleMode(7);
            RaZod::SetWindowMagnification(magnification + 0.01, -1);
            RaZod::SetWindowStyleMode(7);
            RaZod::SetWindowMagnification(magnification, -1);
            int x = 0, y = 0;
            RaZod::GetMainWindowPosition(&x, &y);
            // A window whose top edge is above the screen is moved down to y = 0, keeping its x.
            if (y < 0) RaZod::SetWindowPosition(x, 0);
            break;
        }
        case 1:
            WindowModeFlag = 1;
            RaZod::ChangeWindowMode(1);
            SetDrawTargetToBackScreen();
            RaZod::SetWindowStyleMode(2);
            SendSystemCommandToMainWindow(Win32::SC_MAXIMIZE);
            ShowCursorAsTheGameSays();
            if (oldFlag <= 0) ReloadGameData();
            break;
        case 2:
            WindowModeFlag = 0;
            RaZod::ChangeWindowMode(0);
            SetDrawTargetToBackScreen();
            ReloadGameData();
            ShowCursorAsTheGameSays();
            break;
        default: break;
    }
}

// The character-information id of party member n's graphic name (0 the player).
int PartyGraphicId(int n) { return PartyInfoBase + n * 10 + 9; }

// ---- values that need no screen state ----

// Answers the indices that read the running game or constants; false for those of the store's screen state.
bool ReadGlobal(int index, std::int32_t& out) {
    // Reads here come from the live screen state, the input state and globals, whatever the store.
    // Returning false sends the index on to ReadOwn.
    const ScreenState& live = LiveScreenState();
    switch (index) {
        // An empty entry reads 0 for the message window and -1 for the choice cursor; entries 96
        // and 98 fall back to 100.
        case 12: out = SystemServices.MessageWindowShown ? SystemServices.MessageWindowShown() : 0; return true;
        case 13: out = live.MainInterpreter.commandList != nullptr ? 1 : 0; return true;
        case 20: out = SystemServices.ChoiceCursor ? SystemServices.ChoiceCursor() : -1; return true;
        case 21: out = live.MessageTextValue; return true;
        case 22: out = live.ChoiceCursorBlend; return true;
        case 23: out = live.TextLayoutValue; return true;
        case 35: out = VariableServices.PlayerMoving && VariableServices.PlayerMoving() ? 1 : 0; return true;
        case 43: case 44: case 45: case 46: case 47: case 48:
            // Indices 43 to 48 map to DownloadState.Shown[0] to [5].
            out = DownloadState.Shown[static_cast<std::size_t>(index - 43)];
            return true;
        case 51: out = LastHttpStatus.load(); return true;
        // These indices always read 0.
        case 69: case 70: case 113: case 114: case 143: out = 0; return true;
        case 71: out = LiveInputState().mouseX; return true;
        case 72: out = LiveInputState().mouseY; return true;
        case 75: out = s_universalTime; return true;
        case 76: case 77: case 78: case 79: case 80: case 81: case 82: out = ReadDateTime(index); return true;
        case 83: out = s_timeOffset; return true;
        case 84: {
            const int w = ScreenWidth / BaseScale(), h = ScreenHeight / BaseScale();
            // Compares the game-pixel size, after dividing by the scale. Example: 1280x960 at
            // scale 2 is 640x480 and reads 1; any size other than the three listed reads -1.
            out = w == 320 && h == 240 ? 0 : w == 640 && h == 480 ? 1 : w == 800 && h == 600 ? 2 : -1;
            return true;
        }
        // Inverted: 0 while hardware rendering is active, 1 otherwise.
        case 85: out = RaZod::IsHardwareRenderingActive() ? 0 : 1; return true;
        case 95: out = live.BgmPlayValues[0]; return true;
        case 96: out = SystemServices.TempoPercent ? SystemServices.TempoPercent(BackgroundMusicChannel) : 100; return true;
        case 97: out = live.BgsPlayValues[0]; return true;
        case 98: out = SystemServices.TempoPercent ? SystemServices.TempoPercent(BackgroundSoundChannel) : 100; return true;
        case 104: out = VariableServices.MapScroll ? VariableServices.MapScroll(false) : 0; return true;
        case 105: out = VariableServices.MapScroll ? VariableServices.MapScroll(true) : 0; return true;
        case 108: out = FrameCommandCounter; return true;
        // Read through GameRandom with RandomPeek; a write to 110 goes through RandomSetSeed
        // instead.
        case 110: out = static_cast<std::int32_t>(GameRandom(RandomPeek)); return true;
        case 111: out = RaZod::IsWindowActive(); return true;
        case 112: out = TestPlayFlag; return true;
        case 115: out = RuntimeVersion; return true;
        case 116: out = ScreenWidth / BaseScale(); return true;
        case 117: out = ScreenHeight / BaseScale(); return true;
        case 118: out = TileSize(); return true;
        case 119: out = ScreenScale; return true;
        case 120: out = ResetHistory; return true;
        case 136: case 137: out = ReadMagnification(index); return true;
        case 138: out = ReadScreenMode(); return true;
        case 146: out = live.InputModeValue; return true;
        case 148: out = WindowZoomLimit; return true;
        default: return false;
    }
}

// Reads the store's own screen state, so the live and other stores can answer differently. An
// unknown index reads -1.
std::int32_t ReadOwn(const ScreenState& s, int index) {
    switch (index) {
        case 0: return s.SystemValue0;
        case 1: return s.MessageX;
        case 2: return s.MessageY;
        case 3: return s.ChoiceX;
        case 4: return s.ChoiceY;
        case 5: return s.WaitCursorX;
        case 6: return s.WaitCursorY;
        case 7: return s.InitialChoice;
        case 8: return s.MessageFontSize;
        case 9: return s.MessageSpeed;
        case 10: return s.MessageDelay;
        case 11: return s.TextSpeedLimit;
        // Stored as an unsigned byte but read back signed, so a stored 255 reads -1.
        case 14: return static_cast<std::int8_t>(s.ChoiceFadeMode);
        case 15: return s.KeyRepeatDelay;
        case 16: return s.KeyRepeatInterval;
        case 17: return s.DecideSound;
        case 18: return s.CursorSound;
        case 19: return s.CancelSound;
        case 24: return s.SystemValue24;
        case 25: return s.LastSaveSlot;
        case 26: return s.ChoicePadX;
        case 27: return s.ChoiceOffsetY;
        case 28: return s.FrameCounter;
        case 29: return s.PlaySeconds;
        case 30: {
            // Milliseconds since PlaySecondStartTime, capped at 1999: 2500 elapsed reads 1999, and
            // a tick behind the start reads negative.
            const std::int64_t elapsed =
                static_cast<std::int64_t>(RaZod::System_GetTickMilliseconds()) - PlaySecondStartTime;
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(elapsed, INT32_MIN, 1999));
        }
        case 31: return s.MeasuredFps;
        case 32: return s.OverlayValue;
        case 33: return s.FpsMode;
        case 36: return s.PartyValue;
        case 37: return s.FollowerValue;
        case 39: return s.KeyInputState;
        case 40: return s.InputBoxX;
        case 41: return s.InputBoxY;
        case 42: return s.InputStringStyle;
        case 49: return s.CharacterYOffset;
        case 50: return s.MoveRouteValue;
        // Slots 0 to 2 of the key configuration, with the flag true for 52 to 54 and false for 55
        // to 57. The store's state is passed so that each store answers from its own
        // configuration.
        case 52: case 53: case 54: return GetConfiguredKeyCode(index - 52, true, &s);
        case 55: case 56: case 57: return GetConfiguredKeyCode(index - 55, false, &s);
        case 59: return s.KeyWaitA;
        case 60: return s.KeyWaitB;
        case 61: return s.FogNumber;
        case 62: return s.FogScrollX;
        case 63: return s.FogScrollY;
        case 64: return s.FogDrawMode;
        case 65: return s.FogOpacity;
        case 66: return s.ParallaxNumber;
        case 67: return s.ParallaxScrollX;
        case 68: return s.ParallaxScrollY;
        case 73: return s.MouseWindowControl;
        case 74: return s.MouseCursorShown != 0 ? 1 : 0;
        case 87: case 88: case 89: case 90: case 91: {
            const std::size_t n = static_cast<std::size_t>(index - 87);
            // A party slot beyond the list reads -1, the same filler WriteOwn uses when it grows
            // the list.
            return n < s.PartyMembers.size() ? s.PartyMembers[n] : -1;
        }
        case 100: return s.BgmVolume;
        case 101: return s.BgsVolume;
        case 102: return s.SeVolume;
        case 121: return s.TileMode;
        case 122: return s.TileDrawMode;
        case 123: return s.PictureValue;
        case 125: return s.TextValue;
        case 127: return s.MapSaveValue;
        case 129: return s.CharacterScaleX;
        case 130: return s.CharacterScaleY;
        case 131: return s.CameraOffsetX;
        case 132: return s.CameraOffsetY;
        case 134: return s.InputEnableA != 0 ? 1 : 0;
        case 135: return s.InputEnableB != 0 ? 1 : 0;
        default: return -1;  // no variable
    }
}

// Writes that reach the running game whatever the store; false for the store's own screen state.
bool WriteGlobal(int index, std::int32_t value) {
    // Runs before SetSystemVariable checks the store's owner, so these writes happen even for a
    // store without one. true ends the write; false hands it to WriteOwn.
    ScreenState& live = LiveScreenState();
    InputState& input = LiveInputState();
    switch (index) {
        case 21: live.MessageTextValue = value; return true;
        // Clamped to 0 to 3: 5 becomes 3 and -2 becomes 0.
        case 22: live.ChoiceCursorBlend = Clamp(value, 0, 3); return true;
        case 23: live.TextLayoutValue = std::max<std::int32_t>(value, 0); return true;
        case 48:
            // Only -1 acts, by cancelling the download. Every other value is taken and dropped,
            // and reads of 48 still come from DownloadState.
            if (value == -1) CancelDownload();
            return true;
        case 71:
            // Moves the system cursor in screen pixels while keeping the other axis. The previous
            // position is set equal to the new one, so the two agree after the write.
            RaZod::SetMousePositionInScreen(ToScreen(value), ToScreen(input.mouseY));
            input.mouseX = input.prevMouseX = value;
            return true;
        case 72:
            RaZod::SetMousePositionInScreen(ToScreen(input.mouseX), ToScreen(value));
            input.mouseY = input.prevMouseY = value;
            return true;
        case 75: s_universalTime = value; return true;
        case 83: s_timeOffset = value; return true;
        case 95: case 97: {
            const int channel = index == 95 ? BackgroundMusicChannel : BackgroundSoundChannel;
            (index == 95 ? live.BgmPlayValues : live.BgsPlayValues)[0] = value;
            if (SystemServices.SetVolumePercent) SystemServices.SetVolumePercent(channel, value);
            return true;
        }
        case 96: case 98:
            if (SystemServices.SetTempoPercent)
                SystemServices.SetTempoPercent(index == 96 ? BackgroundMusicChannel : BackgroundSoundChannel, value);
            return true;
        // Returning false sends these to WriteOwn, which applies them only for the live store.
        case 104: case 105: return false;  // only through the live store
        // The seed is taken as unsigned, so -1 seeds 4294967295.
        case 110: GameRandom(RandomSetSeed, static_cast<std::uint32_t>(value)); return true;
        case 120: ResetHistory = Clamp(value, 0, 2); return true;
        case 136: case 137: WriteMagnification(index, value); return true;
        case 138: WriteScreenMode(value); return true;
        case 146: live.InputModeValue = Clamp(value, 0, 1); return true;
        // -1 to 5000.
        case 148: WindowZoomLimit = Clamp(value, -1, 5000); return true;
        default: return false;
    }
}

void WriteOwn(ScreenState& s, int index, std::int32_t value) {
    // t is the tile size, the unit of the defaults: a -1 written to 1 to 4 picks them. Example:
    // with a tile of 16, MessageX is 8, MessageY 152 and ChoiceX 160; ChoiceY is 170 divided by
    // the scale, so 85 at scale 2.
    const int t = TileSize();
    switch (index) {
        case 0: s.SystemValue0 = value; break;
        case 1: s.MessageX = value == -1 ? t / 2 : value; break;
        case 2: s.MessageY = value == -1 ? static_cast<std::int32_t>(t * 9.5) : value; break;
        case 3: s.ChoiceX = value == -1 ? t * 10 : value; break;
        case 4: s.ChoiceY = value == -1 ? 170 / BaseScale() : value; break;
        // The 16-bit fields wrap instead of clamping: 40000 is stored as -25536.
        case 5: s.WaitCursorX = static_cast<std::int16_t>(value); break;
        case 6: s.WaitCursorY = static_cast<std::int16_t>(value); break;
        case 7: s.InitialChoice = value; break;
        case 8: s.MessageFontSize = value; break;
        case 9: s.MessageSpeed = value; break;
        case 10: s.MessageDelay = value; break;
        case 11: s.TextSpeedLimit = value; break;
        case 14: s.ChoiceFadeMode = static_cast<std::uint8_t>(value); break;
        // The repeat delay and interval never fall below 1.
        case 15: s.KeyRepeatDelay = std::max<std::int32_t>(value, 1); break;
        case 16: s.KeyRepeatInterval = std::max<std::int32_t>(value, 1); break;
        case 17: s.DecideSound = value; break;
        case 18: s.CursorSound = value; break;
        case 19: s.CancelSound = value; break;
        case 25: s.LastSaveSlot = value; break;
        case 26:
            if (ChoiceMarginsWritable()) s.ChoicePadX = value;
            break;
        case 27:
            if (ChoiceMarginsWritable()) s.ChoiceOffsetY = value;
            break;
        case 28: s.FrameCounter = value; break;
        case 29: s.PlaySeconds = value; break;
        case 30: s.ReservedInt = value; break;  // the play time's milliseconds
        case 33:
            s.FpsMode = value;
            // The mode is stored even when the service is empty.
            if (ScreenServices.SetFpsMode) ScreenServices.SetFpsMode(value);
            break;
        case 36: s.PartyValue = static_cast<std::int16_t>(value); break;
        case 37: s.FollowerValue = static_cast<std::int16_t>(value); break;
        case 40: s.InputBoxX = static_cast<std::int16_t>(value); break;
        case 41: s.InputBoxY = static_cast<std::int16_t>(value); break;
        case 42: s.InputStringStyle = Clamp(value, 0, 3); break;
        // The key configuration checks and stores the write itself, for this store's state.
        case 52: case 53: case 54: ValidateKeyConfig(value, index - 52, true, &s); break;
        case 55: case 56: case 57: ValidateKeyConfig(value, index - 55, false, &s); break;
        case 59: s.KeyWaitA = value; break;
        case 60: s.KeyWaitB = value; break;
        case 61:
            s.FogNumber = value;
            // The image service is called for any store, not only the live one.
            if (SystemServices.ChangeFogImage) SystemServices.ChangeFogImage(value);
            break;
        case 62: s.FogScrollX = value; break;
        case 63: s.FogScrollY = value; break;
        case 64: s.FogDrawMode = value; break;
        case 65: s.FogOpacity = value; break;
        case 66:
            s.ParallaxNumber = value;
            if (SystemServices.ChangeParallaxImage) SystemServices.ChangeParallaxImage(value);
            break;
        case 67: s.ParallaxScrollX = value; break;
        case 68: s.ParallaxScrollY = value; break;
        case 73: s.MouseWindowControl = value; break;
        case 74: {
            s.MouseCursorShown = value != 0 ? 1 : 0;
            // Shows the live state's flag only while the raw mouse Y is not negative and the
            // window is active; otherwise the cursor is shown. The flag just written to s reaches
            // the screen only when s is the live state.
            if (LiveInputState().rawMouseY >= 0 && RaZod::IsWindowActive() == 1)
                RaZod::SetMouseCursorVisible(LiveScreenState().MouseCursorShown);
            else
                RaZod::SetMouseCursorVisible(1);
            break;
        }
        case 87: case 88: case 89: case 90: case 91: {
            const std::size_t n = static_cast<std::size_t>(index - 87);
            // Grows the list with -1 fillers. Example: writing 90 with two members makes the list
            // four long, leaving slot 2 at -1.
            if (n >= s.PartyMembers.size()) s.PartyMembers.resize(n + 1, -1);
            s.PartyMembers[n] = value;
            break;
        }
        case 100: case 101: {
            // The live store applies the correction before the stored volume changes, and with the
            // raw value; the stored volume is then kept at 0 or more.
            if (IsLive(&s) && SystemServices.ApplyVolumeCorrection)
                SystemServices.ApplyVolumeCorrection(index == 100 ? BackgroundMusicChannel : BackgroundSoundChannel,
                                                     value);
            (index == 100 ? s.BgmVolume : s.BgsVolume) = std::max<std::int32_t>(value, 0);
            break;
        }
        case 102: s.SeVolume = std::max<std::int32_t>(value, 0); break;
        case 104: case 105:
            if (IsLive(&s) && VariableServices.SetMapScroll) VariableServices.SetMapScroll(index == 105, value);
            break;
        case 122: s.TileDrawMode = Clamp(value, 0, 1); break;
        case 123: s.PictureValue = Clamp(value, 0, 1); break;
        case 125: {
            const std::int32_t thickness = Clamp(value, 1, 10);
            // The change is judged on the unclamped value. Example: stored 10, write 15: it stays
            // 10 but counts as a change and empties the font tables.
            const bool changed = value != s.TextValue;
            s.TextValue = thickness;
            if (changed && SystemServices.ResetFontTables) SystemServices.ResetFontTables();
            break;
        }
        case 127: s.MapSaveValue = Clamp(value, 0, 1); break;
        case 129: s.CharacterScaleX = Clamp(value, 0, 10000); break;
        case 130: s.CharacterScaleY = Clamp(value, 0, 10000); break;
        case 131: s.CameraOffsetX = Clamp(value, -99999, 99999); break;
        case 132: s.CameraOffsetY = Clamp(value, -99999, 99999); break;
        // Any value of 1 or more becomes 1; zero and negatives become 0.
        case 134: s.InputEnableA = value >= 1 ? 1 : 0; break;
        case 135: s.InputEnableB = value >= 1 ? 1 : 0; break;
        default: break;  // read-only, or no variable
    }
}

// ---- strings ----

// The graphic name a script writes: the stored backslash marker (01 02 01) and doubled slashes become "/".
std::string GraphicNameFromScript(const std::string& text) {
    // First pass: each three-byte marker becomes '/'. Second pass: runs of slashes collapse to
    // one. Example: "a//b" becomes "a/b".
    std::string marked;
    marked.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The i + 2 bound keeps the three-byte test within the string; a marker cut short at the
        // end is copied unchanged.
        if (i + 2 < text.size() && text[i] == '\x01' && text[i + 1] == '\x02' && text[i + 2] == '\x01') {
            marked += '/';
            i += 3;
        } else {
            marked += text[i++];
        }
    }
    std::string name;
    name.reserve(marked.size());
    for (char c : marked)
        if (c != '/' || name.empty() || name.back() != '/') name += c;
    return name;
}

}  // namespace


std::string JoypadTypeName(int type) {
    static const char* const names[] = {"UNKNOWN",         "XBOX_360",         "XBOX_ONE",       "PS_DUAL_SHOCK_3",
                                        "PS_DUAL_SHOCK_4", "PS_DUAL_SENSE",    "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R",
                                        "SWITCH_PRO_CON",  "SWITCH_HORI_PAD"};
    if (type < 0 || type > 9) return "?????";
    return names[type];
}

std::int32_t GetSystemVariable(const VariableStore& store, int index) {
    // A store without an owner reads 0 for every index, the global ones included. Otherwise global
    // reads come first, then the owner's state.
    if (store.owner == nullptr) return 0;
    std::int32_t value = 0;
    if (ReadGlobal(index, value)) return value;
    return ReadOwn(*store.owner, index);
}

void SetSystemVariable(VariableStore& store, int index, std::int32_t value) {
    // The opposite order to the read: global writes go through even when the store has no owner.
    if (WriteGlobal(index, value)) return;
    if (store.owner == nullptr) return;
    WriteOwn(*store.owner, index, value);
}

std::string GetSystemString(int index) {
    const ScreenState& live = LiveScreenState();
    switch (index) {
        // Key-name strings for slots 0 to 2, with the flag true for 1 to 3 and false for 4 to 6.
        case 1: case 2: case 3: return GetKeyCodeName(index - 1, true);
        case 4: case 5: case 6: return GetKeyCodeName(index - 4, false);
        case 10: case 11: case 12: case 13: case 14: case 15: {
            if (!VariableServices.CharacterGraphic) return std::string();
            // Index 10 is the player (PartyInfoBase + 9) and index 12 is member 2 (PartyInfoBase +
            // 29). The string is empty when the entry is empty or the character is absent.
            return VariableServices.CharacterGraphic(PartyGraphicId(index - 10)).value_or(std::string());
        }
        case 20: return ProxyText;
        case 21: return ProxyPortText;
        case 25: return SystemServices.MessageText ? SystemServices.MessageText() : std::string();
        case 26: return live.SystemTextA;
        case 27: return live.SystemTextB;
        case 30: return live.ParallaxFileName;
        case 31: return live.FogFileName;
        case 33: return live.BgmFileName;
        case 34: return live.BgsFileName;
        case 52: return GameFolder;
        case 54: return LastErrorText;
        case 55: return SystemServices.InterpreterLocation ? SystemServices.InterpreterLocation() : std::string();
        case 70: case 71: {
            // No joypad gives empty strings. 71 answers the type name. 70 copies the name into a
            // zeroed buffer, where a non-zero result means failure; the last byte is then forced
            // to zero so the copy ends inside the buffer.
            if (RaZod::GetJoypadCount() <= 0) return std::string();
            if (index == 71) return JoypadTypeName(RaZod::GetJoypadType(JoypadOne));
            char name[RaZod::JOYPAD_NAME_BUFFER_BYTES] = {};
            if (RaZod::GetJoypadName(JoypadOne, name, nullptr, sizeof name) != 0) return std::string();
            name[sizeof name - 1] = '\0';
            return name;
        }
        default:
            // Indices 40 to 49 are choices 0 to 9 of the current choice; an empty entry gives an
            // empty string.
            if (index >= 40 && index <= 49)
                return SystemServices.ChoiceText ? SystemServices.ChoiceText(index - 40) : std::string();
            return std::string();
    }
}

// The text is taken by value and moved into its target. Writes to 30 and 31 also raise the
// parallax or fog reload flag.
void SetSystemString(int index, std::string text) {
    ScreenState& live = LiveScreenState();
    switch (index) {
        case 10: case 11: case 12: case 13: case 14: case 15: {
            if (VariableServices.SetCharacterGraphic)
                VariableServices.SetCharacterGraphic(PartyGraphicId(index - 10), GraphicNameFromScript(text));
            break;
        }
        case 20: ProxyText = std::move(text); break;
        case 21: ProxyPortText = std::move(text); break;
        case 26: live.SystemTextA = std::move(text); break;
        case 27: live.SystemTextB = std::move(text); break;
        case 30:
            live.ParallaxFileName = std::move(text);
            ParallaxReloadFlag = 1;
            break;
        case 31:
            live.FogFileName = std::move(text);
            FogReloadFlag = 1;
            break;
        // Every other index, including the readable 25, 1 to 6 and 52 to 55, takes no write.
        default: break;
    }
}

}  // namespace Game
