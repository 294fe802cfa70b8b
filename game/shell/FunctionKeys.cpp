// The runtime's own keys, handled once per frame in a fixed order.
#include "game/shell/FunctionKeys.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "Library/Main/DoDada.h"
#include "Library/Main/DoDadaString.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/InputPoll.h"
#include "game/shell/ShellDrawing.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TitleBar.h"
#include "game/state/InputState.h"
#include "game/state/MapShellFlags.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"

namespace Game {

// Declared ahead because WindowSizeKey, defined above it, re-applies the cursor clip through it
// after each resize.
void ClipMouseLock();

int windowsKeySeen = 0;
FunctionKeyActions FunctionKeyServices;

namespace {

// Inside an error report the code that reported still holds its records (a picture being built, a message, a
// map being loaded): F12's reset and test play's F11 reload only set their flags there, and what they free is
// released once the report has unwound.
int reportDepth = 0;
// Set instead of acting while reportDepth is above 0. CarryOutDeferredKeyActions clears them, and
// a pending reset also drops a pending reload.
bool resetPending = false;
bool reloadPending = false;

// The error_code overload returns false instead of throwing, so a path that cannot be checked
// counts as free. The name is taken as UTF-8.
bool FileExists(const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(name), error);
}

// Indexes past the end of the byte settings count as allowed, and only a stored 0 forbids the key.
// Example: with 20 settings, Allowed(22) is true.
bool Allowed(std::size_t byteSetting) {
    return byteSetting >= GameInfo.ByteSettings.size() || GameInfo.ByteSettings[byteSetting] != 0;
}

// An empty service entry is skipped, so a key whose service was never filled does nothing; any
// result is dropped.
template <class F, class... A>
void Call(F f, A... args) {
    if (f != nullptr) f(args...);
}

void SetIcon() { Call(FunctionKeyServices.SetWindowIconId, 100); }

void ShowCursorAsTheGameSays() { RaZod::SetMouseCursorVisible(LiveScreenState().MouseCursorShown); }

// Magnification m: first m + 0.001, then m, each after window style 7 (the detour makes the library apply it).
void ApplyMagnification(double m) {
    RaZod::SetWindowStyleMode(7);
    RaZod::SetWindowMagnification(m + 0.001, -1);
    RaZod::SetWindowStyleMode(7);
    RaZod::SetWindowMagnification(m, -1);
}

// Only the vertical position is corrected: a top edge above the desktop moves to y 0 and x is
// kept.
void KeepTopEdgeOnDesktop() {
    int x = 0, y = 0;
    RaZod::GetMainWindowPosition(&x, &y);
    if (y < 0) RaZod::SetWindowPosition(x, 0);
}

// Screen size rounded down to a whole multiple of ScreenScale; a scale of 0 or less leaves it as
// it is. Example: width 641 at scale 2 gives 2 * 320 = 640.
int ScaledWidth() { return ScreenScale > 0 ? ScreenScale * (ScreenWidth / ScreenScale) : ScreenWidth; }
int ScaledHeight() { return ScreenScale > 0 ? ScreenScale * (ScreenHeight / ScreenScale) : ScreenHeight; }

void RestoreFontSize() { RaZod::SetDefaultFontSize(LiveScreenState().MessageFontSize); }

void WindowSizeKey() {
    if (WindowModeFlag == 1) {
        const int desktopW = DesktopWorkAreaWidth();
        const int desktopH = DesktopWorkAreaHeight();
        // The 0.01 keeps a magnification stored just below a whole number, such as 1.999, from
        // truncating one step too low.
        const double m = MainWindowMagnification() + 0.01;
        // From a maximized window F4 goes back to magnification 1, so repeated presses cycle.
        if (windowMaximized) {
            SendSystemCommandToMainWindow(Win32::SC_RESTORE);
            ApplyMagnification(1.0);
            SetIcon();
        } else {
            // Next whole magnification: 2.0 gives m 2.01 and n 3.01, so a 640 x 480 screen needs
            // 1926 x 1445 work-area pixels. If it does not fit, the window is maximized instead
            // and the magnification is left alone.
            const double n = std::trunc(m) + 1.01;
            if (ScreenWidth * n > desktopW || ScreenHeight * n > desktopH) {
                RaZod::SetWindowStyleMode(2);
                SendSystemCommandToMainWindow(Win32::SC_MAXIMIZE);
                ClipMouseLock();
                return;
            }
            SendSystemCommandToMainWindow(Win32::SC_RESTORE);
            ApplyMagnification(std::trunc(m) + 1.0);
            SetIcon();
        }
        KeepTopEdgeOnDesktop();
        ShowCursorAsTheGameSays();
    } else {
        RaZod::SetWindowMagnification(1.0, -1);
        KeepTopEdgeOnDesktop();
    }
    ClipMouseLock();
}

// Each branch ends with WindowModeFlag 1: a full-screen game becomes a window at magnification 1,
// a maximized window is restored at 1, and any other window is maximized.
void ToggleFullScreenWindow() {
    if (WindowModeFlag <= 0) {
        RaZod::ChangeWindowMode(1);
        Call(FunctionKeyServices.SetDrawTargetBackScreen);
        Call(FunctionKeyServices.ReloadGameDataFiles);
        ShowCursorAsTheGameSays();
        ApplyMagnification(1.0);
        WindowModeFlag = 1;
        SetIcon();
    } else if (windowMaximized) {
        SendSystemCommandToMainWindow(Win32::SC_RESTORE);
        ApplyMagnification(1.0);
        WindowModeFlag = 1;
        SetIcon();
    } else {
        RaZod::SetWindowStyleMode(2);
        SendSystemCommandToMainWindow(Win32::SC_MAXIMIZE);
        WindowModeFlag = 1;
    }
}

void ReloadDataFilesKey() {
    RaZod::SetDrawingBlendMode(1, 180);
    FillShellBox(0, 0, ScaledWidth(), ScaledHeight(), 0, 0, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    RaZod::SetDefaultFontSize(10);
    static const struct {
        int y;
        const char16_t* key;
    } lines[] = {
        {150, u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, u"・マップファイル"},
        {186, u"・タイルセット設定"},
        {204, u"・ユーザデータベース・システムデータベース"},
        {222, u"・コモンイベント"},
        {249, u"以上のファイルを最新版に更新しています。"},
        {294, u"※可変データベースは更新されませんのでご注意下さい。"},
    };
    for (const auto& line : lines) DrawShellText(50, line.y, LocalizeTextUtf8(line.key), 200, 200, 255);
    RaZod::FlipScreenBase();
    if (reportDepth > 0)
        reloadPending = true;
    else
        Call(FunctionKeyServices.ReloadCommonEventsAndMap);
    // Set whether the reload ran now or was deferred, so the scene re-initialises either way.
    SceneReinitRequested = true;
    ScreenClearRequest = 1;  // a cleared screen after the re-initialisation
    RestoreFontSize();
}

void ResetKey() {
    ResetHistory = 1;
    FillShellBox(0, 0, ScaledWidth(), ScaledHeight(), 0, 0, 0);
    RaZod::FlipScreenBase();
    if (reportDepth > 0)
        resetPending = true;
    else
        Call(FunctionKeyServices.ResetForTitle);
    // SceneMode 0 makes ReportError and FirstReportOfFile drop every report for as long as it
    // stays 0.
    SceneMode = 0;
    SceneReinitRequested = true;
}

// Both pumps always run because their results are stored before the test; a nonzero result from
// either ends the wait it is polled in.
bool PumpTwice() {
    auto& clock = SceneClock();
    const int first = clock.pumpMessages();
    const int second = clock.pumpMessages();
    return first != 0 || second != 0;
}

void EndForClosedWindow() {
    FrameCommandCounter = FrameCommandLimit;
    SceneMode = -1;
}

// The system's own Print Screen state, which the key polling may not see.
bool SystemScreenshotKeyDown() {
    Win32::BYTE states[256] = {};
    // A failed read of the keyboard state counts as not pressed; the high bit 0x80 marks the key
    // as down.
    if (!Win32::GetKeyboardState(states)) return false;
    return (states[Win32::VK_SNAPSHOT] & 0x80) != 0;
}

void Screenshot() {
    RaZod::SetMainWindowTitle(LocalizeTextUtf8(u"スクリーンショット撮影中です、しばらくお待ち下さい"));
    RaZod::DateTimeRecord now{};
    RaZod::System_GetLocalDateTime(&now);
    const std::string name =
        UnusedScreenshotFileName(ScreenshotFileName(now.Year, now.Mon, now.Day, now.Hour, now.Min, now.Sec));
    // Stays -1 if no graph could be made, so that case also takes the failure path below.
    int saved = -1;
    const int graph = RaZod::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
    if (graph != -1) {
        RaZod::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, graph);
        saved = RaZod::SaveGraphToPngFile(graph, 0, 0, ScreenWidth, ScreenHeight, Utf8ToUtf16String(name).c_str(), 6);
        RaZod::ReleaseGraphHandle(graph);
    }
    // The caption mode given back when the notice is dismissed or the save fails.
    const int restoredCaption = TestPlayFlag == 1 ? -11 : -10;
    if (saved != 0) {
        // Nothing was written: say so in the error log and show no confirmation.
        AppendErrorLog(std::string(LocalizeTextUtf8(u"スクリーンショットの保存に失敗しました.")) + " " + name);
        CaptionMode = restoredCaption;
        return;
    }

    const std::string taken = LocalizeTextUtf8(u"スクリーンショットを撮影しました");
    const int font = RaZod::CreateFontHandle(nullptr, 12, -1, 0, -1, -1, 0, -1);
    auto width = [font](const std::string& text) {
        return RaZod::GetStringWidthWithFont(text.c_str(), static_cast<int>(text.size()), font, 0);
    };
    const int takenWidth = width(taken);
    const int nameWidth = width(name);
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    const int h = ScreenHeight / scale;
    RaZod::SetDrawingBlendMode(1, 180);
    // The band covers 40% to 60% of the screen height, measured in whole scale steps.
    FillShellBox(0, static_cast<int>(h * 0.4 * scale), ScreenWidth, static_cast<int>(h * 0.6 * scale), 0, 90, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    // For chip size 16, the text is raised 10 pixels at scale 1 and 20 pixels at scale 2; all
    // other cases use 0.
    const int d = ChipSize == 16 && scale == 1 ? -10 : ChipSize == 16 && scale == 2 ? -20 : 0;
    const int centre = ScreenWidth / scale / 2 * scale;
    const std::uint32_t white = RaZod::MakeScreenColorCode(255, 255, 255);
    // Centred lines at h / 2.1 and h / 1.9. Example: h 480, scale 1, chip 16 gives y 228 - 10 =
    // 218 and 252 - 10 = 242.
    RaZod::DrawStringWithFont(centre - takenWidth / 2, d + static_cast<int>(h / 2.1) * scale, taken.c_str(), white, font, 0, 0);
    RaZod::DrawStringWithFont(centre - nameWidth / 2, d + static_cast<int>(h / 1.9) * scale, name.c_str(), white, font, 0, 0);
    RaZod::ReleaseGraphHandle(font);
    RaZod::FlipScreenBase();
    if (PumpTwice()) {
        EndForClosedWindow();
        return;
    }

    for (;;) {
        PollInput();
        const InputState& input = LiveInputState();
        // F11 or F12 hands the wait over to a nested HandleFunctionKeys and leaves without
        // restoring the caption.
        if (input.functionKeys.f12Held || input.functionKeys.f11Held) {
            HandleFunctionKeys();
            return;
        }
        if (input.buttonPressed[0] || input.escapePressed || input.mouseButtonPressed[0] ||
            input.mouseButtonPressed[1]) {
            CaptionMode = restoredCaption;
            return;
        }
        SceneClock().waitMilliseconds(16);
        if (PumpTwice()) {
            EndForClosedWindow();
            return;
        }
    }
}

}  // namespace

// Month, day, hour, minute and second are padded to two digits; the year is not.
std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", year, month, day, hour, minute,
                  second);
    return buffer;
}

// The last four characters are treated as the extension; a name of four characters or fewer is
// used whole as the stem. Example: if "X.png" is taken, "X_2.png" and then "X_3.png" are tried.
std::string UnusedScreenshotFileName(const std::string& name) {
    if (!FileExists(name)) return name;
    const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    for (int n = 2;; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + ".png";
        if (!FileExists(candidate)) return candidate;
    }
}

void HandleFunctionKeysInReport() {
    // A depth count rather than a flag, so a report raised inside this call still defers its
    // actions.
    ++reportDepth;
    HandleFunctionKeys();
    --reportDepth;
    // The box has acted on this poll's presses. The frame's own pass of the keys comes after the report without a
    // poll between, and would act on them a second time (F12 would reset twice, the second time at once).
    FunctionKeyFlags& keys = LiveInputState().functionKeys;
    for (std::uint8_t* pressed : {&keys.f2Pressed, &keys.f3Pressed, &keys.f4Pressed, &keys.f5Pressed, &keys.f6Pressed,
                                  &keys.f7Pressed, &keys.f8Pressed, &keys.f9Pressed, &keys.f10Pressed,
                                  &keys.f10Released, &keys.f11Pressed, &keys.f12Pressed})
        *pressed = 0;
}

bool HandlingKeysInReport() { return reportDepth > 0; }

// Inside a report it does nothing; the same flags are tried again on the next call made outside
// one.
void CarryOutDeferredKeyActions() {
    if (reportDepth > 0) return;
    if (resetPending) {
        // The title pass that follows the reset loads the common events and the map again anyway.
        resetPending = reloadPending = false;
        Call(FunctionKeyServices.ResetForTitle);
    }
    if (reloadPending) {
        reloadPending = false;
        // Asked for at a report of the title pass, before a map was entered: there is no map to load again, and
        // the first frame enters one with the common events and databases the pass has just read.
        if (MapLoaded != 0) Call(FunctionKeyServices.ReloadCommonEventsAndMap);
    }
}

void HandleFunctionKeys() {
    // Deferred actions run before this frame's presses are read, so a reset put off in a report
    // comes before any new key.
    CarryOutDeferredKeyActions();
    const InputState& input = LiveInputState();
    const FunctionKeyFlags& keys = input.functionKeys;
    const bool testPlay = TestPlayFlag == 1;

    if (keys.f2Pressed && SelectedText_to_ClipBoard_F2 == 1) Call(FunctionKeyServices.CopySelectedText);
    if (keys.f3Pressed && testPlay) {
        // The result is needed here, so the entry is tested directly instead of going through
        // Call.
        if (FunctionKeyServices.DebugWindowIsOpen && FunctionKeyServices.DebugWindowIsOpen())
            Call(FunctionKeyServices.CloseDebugWindow);
        else
            Call(FunctionKeyServices.OpenDebugWindow);
    }
    if (keys.f4Pressed && Allowed(22)) WindowSizeKey();
    // F5 cycles the frame-rate mode 0, 1, 2, 0.
    if (keys.f5Pressed && Allowed(23)) SetFpsMode((CurrentFpsMode() + 1) % 3);
    // Toggles between 0 and 1. Because the C++ remainder keeps its sign, a negative mode such as
    // -10 gives -1.
    if (keys.f8Pressed && Allowed(24)) CaptionMode = (CaptionMode + 1) % 2;
    // F7's picture list and F9's variable viewer are screens of their own; their services stay empty until
    // those screens exist.
    if (keys.f7Pressed && testPlay) Call(FunctionKeyServices.ShowPictureList);
    if (keys.f9Pressed) {
        ScreenSystem& screens = LiveScreenSystem();
        // The cursor clip flips only when the screen system allows it; the caption mode is then
        // set to -10.
        if (screens.MouseClipAllowed != 0) {
            screens.ClipMouseToWindow(1 - screens.MouseClipMode);
            CaptionMode = -10;
        }
        if (testPlay) Call(FunctionKeyServices.ShowVariableViewer);
    }
    // Outside test play F11 is subject to setting 25. In test play Shift+F11 toggles without
    // checking it, and plain F11 reloads the data.
    if (keys.f11Pressed) {
        if (!testPlay) {
            if (Allowed(25)) ToggleFullScreenWindow();
        } else if (input.shiftHeld) {
            ToggleFullScreenWindow();
        } else {
            ReloadDataFilesKey();
        }
    }
    // Both the Game.ini flag and byte setting 26 must allow the reset.
    if (keys.f12Pressed && F12_Reset != 0 && Allowed(26)) ResetKey();

    // Tested before the flag is set below, so the graphics reload comes on a later frame, once the
    // window is active again in full-screen mode 0.
    if (windowsKeySeen && RaZod::IsWindowActive() && WindowModeFlag == 0) {
        RaZod::SetWindowMagnification(1.0, -1);
        Call(FunctionKeyServices.ReloadGameDataFiles);
        ShowCursorAsTheGameSays();
        windowsKeySeen = 0;
    }
    if (input.windowsKeyPressed) windowsKeySeen = 1;

    // Either the polled key or the system's own Print Screen state (when that key is enabled)
    // triggers it, and only while the window is active.
    if (RaZod::IsWindowActive() && ScreenShotFlag != 0 && Allowed(27) &&
        (input.screenshotKeyHeld || (SystemScreenshotKeyDown() && input.keyEnabled[KeyIndex::PrintScreen])))
        Screenshot();
}

void ClipMouseLock() { LiveScreenSystem().ClipMouseToWindow(-1); }

}  // namespace Game
