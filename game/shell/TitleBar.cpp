// The frame-rate mode, frame statistics, the title bar's captions, the debug overlay and script locations.
#include "game/shell/TitleBar.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/Database.h"
#include "game/data/Download.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/map/MapEntry.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureImages.h"
#include "game/pictures/PictureTable.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenSystem.h"
#include "game/screen/SoundManager.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellDrawing.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TestPlayServices.h"
#include "game/state/InputState.h"
#include "game/state/ReplayRecord.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "Platform/CompilerWarnings.h"

namespace Game {

namespace {

// Marks "nothing shown yet", so after start or a reset the first comparison with a caption mode or
// figure finds a change.
constexpr int kUnset = INT_MIN;

// Frames are counted in half-second windows; samples keeps the last two window counts and
// nextSample alternates between slots 0 and 1, so their sum is the frames of the last second.
struct FrameStatistics {
    bool started = false;
    int halfCount = 0;
    std::array<int, 2> samples{};
    int nextSample = 0;
    int halfStart = 0;
};

// The title bar's frame-to-frame state: lastApplied is the CaptionMode seen at the end of the last
// drawn frame, the shown* values stop an unchanged information caption from being set again, and
// the two five-entry rings keep recent command counts and update times for the performance
// caption.
struct TitleBarState {
    bool started = false;
    int lastApplied = kUnset;
    bool haveMagnification = false;
    double magnification = 0.0;
    int noticeEnd = 0;
    int secondsShown = -1;
    int drawnCount = 0;
    int secondStart = 0;
    int drawnFps = 0;
    int shownDrawnFps = kUnset, shownInternalFps = kUnset, shownMode = kUnset;
    std::array<int, 5> commandCounts{};
    std::size_t commandNext = 0;
    std::array<std::int64_t, 5> updateMicroseconds{};  // newest at updateNext - 1
    std::size_t updateNext = 0;
    std::uint64_t drawStart = 0;
};

FrameStatistics Statistics;
TitleBarState Bar;

// A catalogue text with the 64-bit conversions of its source written the portable way.
std::string CatalogueFormat(std::u16string key) {
    std::string text = LocalizeTextUtf8(std::move(key));
    // Repeats until no "%I64d" is left, so "%I64d.%I64dms" becomes "%lld.%lldms", matching the
    // long long arguments passed with it.
    for (std::size_t at; (at = text.find("%I64d")) != std::string::npos;) text.replace(at, 5, "%lld");
    return text;
}

// An index past the loaded settings answers 1; TextSetting answers an empty string instead.
int ByteSetting(std::size_t index) {
    return index < GameInfo.ByteSettings.size() ? GameInfo.ByteSettings[index] : 1;
}
std::string TextSetting(std::size_t index) {
    return index < GameInfo.TextSettings.size() ? GameInfo.TextSettings[index] : std::string();
}

// Without the millisecond clock slot the time stays 0, so no interval ever elapses and the
// counters never advance.
int Now() { return SceneClock().tickMilliseconds ? SceneClock().tickMilliseconds() : 0; }

void SetTitle(const std::string& text) { RaZod::SetMainWindowTitle(text.c_str()); }

const char* LockText() { return LiveScreenSystem().MouseClipMode == 1 ? "ON" : "OFF"; }

void ShowNormalCaption() {
    const bool lockAllowed = LiveScreenSystem().MouseClipAllowed != 0;
    const std::string format =
        lockAllowed ? CatalogueFormat(u"%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]")
                    : CatalogueFormat(u"%s%s 　%s　 F4:画面変更 / F8:情報変更");
    // The software-mode note is added only when SoftModeFlag is 1 or more.
    const std::string soft = SoftModeFlag >= 1 ? LocalizeTextUtf8(u"【ソフトウェアモード】") : "";
    // With the lock not allowed, the shorter format takes three strings and the lock text is
    // passed but unused.
    SetTitle(FormatText(format.c_str(), TextSetting(0).c_str(), TextSetting(8).c_str(), soft.c_str(), LockText()));
}

void ShowInformationCaption(int internalFps, int mode) {
    static const char16_t* const modeKeys[] = {u"高スペック用/なめらか", u"中スペック用/ノーマル",
                                               u"低スペック用/ガクガク"};
    const bool lockAllowed = LiveScreenSystem().MouseClipAllowed != 0;
    const std::string format = lockAllowed
                                   ? CatalogueFormat(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]")
                                   : CatalogueFormat(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更");
    // The mode is clamped to index the three texts, so 7 shows the third.
    const std::string modeText = LocalizeTextUtf8(modeKeys[std::clamp(mode, 0, 2)]);
    const std::string f5 = ByteSetting(23) != 0 ? LocalizeTextUtf8(u"(F5で変更)") : "";
    SetTitle(FormatText(format.c_str(), Bar.drawnFps, internalFps, modeText.c_str(), f5.c_str(), LockText()));
}

void ShowPerformanceCaption(int internalFps, int mouseX, int mouseY) {
    static const char* const skipTexts[] = {"NoSkip", "Skipx2", "Skipx3"};
    // With no microsecond clock the draw start is used as now, and the draw time shows 0.
    const std::uint64_t now = SceneClock().tickMicroseconds ? SceneClock().tickMicroseconds() : Bar.drawStart;
    // A clock reading behind the draw start gives 0 instead of a wrapped unsigned value.
    const long long draw = now >= Bar.drawStart ? static_cast<long long>(now - Bar.drawStart) : 0;
    Bar.commandCounts[Bar.commandNext] = FrameCommandCounter;
    // The current frame's command count goes into the five-entry ring; after the step commandNext
    // points at the oldest entry.
    Bar.commandNext = (Bar.commandNext + 1) % Bar.commandCounts.size();
    int commands = 0;
    for (std::size_t i = 0; i < Bar.commandCounts.size(); ++i) {
        int c = Bar.commandCounts[i];
        if (i == Bar.commandNext && c < 0) c = 0;  // the oldest
        // commands starts at 0, so the shown figure is the largest of the last five counts and
        // never negative.
        commands = std::max(commands, c);
    }
    std::int64_t update = 0;
    // The newest duration sits just before updateNext: with updateNext 0 it is entry 4.
    const std::size_t newest = (Bar.updateNext + Bar.updateMicroseconds.size() - 1) % Bar.updateMicroseconds.size();
    for (std::size_t i = 0; i < Bar.updateMicroseconds.size(); ++i) {
        std::int64_t u = Bar.updateMicroseconds[i];
        if (i == newest && u < 0) u = 0;
        update = std::max(update, u);
    }
    // At least 1, so the division never divides by zero; the pointer is shown in game pixels, e.g.
    // x 640 at scale 2 shows 320.
    const int scale = std::max(1, ScreenScale);
    const std::string format =
        CatalogueFormat(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s");
    // Microseconds are shown as milliseconds and tenths (12,345 becomes 12.3) and commands as
    // thousands and tenths (2,450 becomes 2.4k).
    SetTitle(FormatText(format.c_str(), Bar.drawnFps, draw / 1000, (draw % 1000) / 100,
                    skipTexts[std::clamp(CurrentFpsMode(), 0, 2)], internalFps, mouseX / scale, mouseY / scale,
                    RaZod::CountGraphHandles(), commands / 1000, (commands % 1000) / 100,
                    UpdateBarText(update).c_str()));
}

// The chain of the main interpreter for the overlay: "<Ev1 ｺﾓﾝ2 3行> -> ...", four links a row. Answers the
// y of the last row.
int DrawEventChain(int y) {
    // Follows only each interpreter's first child; nothing is drawn while the main interpreter has
    // no command list.
    const EventInterpreter& main = LiveScreenState().MainInterpreter;
    if (main.commandList == nullptr) return y;
    const std::string format = LocalizeTextUtf8(u"<%s%s%s%s %d行>");
    std::string row;
    // The first row starts at x 120, beside the heading; later rows start at 10, one 12-pixel line
    // lower each.
    int x = 120, links = 0;
    for (const EventInterpreter* at = &main; at != nullptr; at = at->children.empty() ? nullptr : &at->children.front()) {
        const bool map = at->mapEventId >= 0, common = at->commonEventId >= 0;
        const std::string mapId = map ? std::to_string(at->mapEventId) : "";
        const std::string commonId = common ? std::to_string(at->commonEventId) : "";
        const std::string commonText = common ? LocalizeTextUtf8(u" ｺﾓﾝ") : "";
        if (!row.empty()) row += " -> ";
        row += FormatText(format.c_str(), map ? "Ev" : "", mapId.c_str(), commonText.c_str(), commonId.c_str(),
                      at->children.empty() ? at->line : at->line - 1);
        if (++links % 4 == 0) {
            DrawShellText(x, y, row, 255, 255, 255);
            row.clear();
            x = 10;
            y += 12;
        }
    }
    if (!row.empty()) DrawShellText(x, y, row, 255, 255, 255);
    return y;
}

// The names of the loaded sounds: for each kind the list row's name, or the file-name slot's number.
std::vector<std::string> LoadedSoundNames() {
    // For each of the three sound kinds: a number below that kind's list count is named from the
    // system database (type kind + 1), any other shows as "#number", e.g. number 5 with a count of
    // 3 gives "#5".
    std::vector<std::string> names;
    for (int kind = 0; kind < 3; ++kind) {
        for (const auto& [number, handle] : GameSoundManager.loadedHandles[kind]) {
            (void)handle;
            if (number < SoundListCount[static_cast<std::size_t>(kind)])
                names.push_back(SystemDatabase.GetDatabaseString(kind + 1, number, 0));
            else
                names.push_back("#" + std::to_string(number));
        }
    }
    return names;
}

// A dark full-screen box under blend mode 1 at 180, then mode 0 at 255 for the text; the left
// column lists running events, loaded pictures and sounds, the right column from x 320 the cached
// sprites, and a lower band from y 300 the picture numbers.
void DrawDebugOverlay() {
    RaZod::SetDrawColorModulation(255, 255, 255);
    RaZod::SetDrawingBlendMode(1, 180);
    FillShellBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    UseErrorReportFont();
    const std::vector<std::string> sounds = LoadedSoundNames();
    const std::string header =
        FormatText(LocalizeTextUtf8(u"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
               static_cast<int>(LivePictureTable().records.size()), static_cast<int>(PictureImageCache.size()),
               RaZod::CountGraphHandles(), static_cast<int>(sounds.size()), LiveMapState().mapId);
    DrawShellText(0, 0, header, 255, 120, 120);

    // The running parallel common events: number (line).
    int y = 22;
    DrawShellText(0, y, LocalizeTextUtf8(u"[実行中並列コモン]"), 255, 120, 120);
    // The first entry starts after the heading, further right when the heading is not Japanese.
    int x = UiLanguage == 0 ? 120 : 160;
    for (const CommonEventTrigger& entry : LiveMapState().commonEventTriggers) {
        // Triggers without an interpreter, or whose first interpreter has no command list, are not
        // running and are left out.
        if (entry.interpreters.empty() || entry.interpreters.front().commandList == nullptr) continue;
        // Entries are 60 pixels apart; one starting past ScreenWidth - 50 moves to the start of
        // the next line.
        if (x > ScreenWidth - 50) {
            x = 0;
            y += 12;
        }
        DrawShellText(x, y, FormatText("%d(%d),", entry.commonEventIndex, entry.interpreters.front().line), 255,
                   255, 255);
        x += 60;
    }

    y += 15;
    DrawShellText(0, y, LocalizeTextUtf8(u"[実行中イベント]"), 255, 120, 120);
    y = DrawEventChain(y);

    y += 22;
    DrawShellText(0, y, LocalizeTextUtf8(u"[読込ピクチャ]"), 255, 120, 120);
    for (const PictureImageEntry& entry : PictureImageCache) {
        y += 12;
        DrawShellText(0, y, entry.name, 255, 255, 255);
    }
    y += 12;
    DrawShellText(0, y, LocalizeTextUtf8(u"[読込サウンド]"), 255, 120, 120);
    for (const std::string& name : sounds) {
        y += 12;
        DrawShellText(0, y, name, 255, 255, 255);
    }

    DrawShellText(320, 62, LocalizeTextUtf8(u"[読込スプライト]"), 255, 120, 120);
    // This column starts at its own y, independent of how far the left column has gone down.
    y = 76;
    for (const auto& [name, entry] : GraphicCache.EntryIndex) {
        (void)entry;
        DrawShellText(320, y, name, 255, 255, 255);
        y += 12;
    }

    RaZod::SetDrawingBlendMode(1, 120);
    FillShellBox(0, 300, ScreenWidth, ScreenHeight, 0, 0, 0);
    RaZod::SetDrawingBlendMode(0, 255);
    x = 0;
    y = 322;
    int index = 0;
    for (const auto& record : LivePictureTable().records) {
        DrawShellText(x, y, FormatText("%d,", record.number), 255, 255, 255);
        x += 60;
        // The wrap comes after an entry is drawn and only for index 10, 20, ...: the first row
        // holds 11 numbers, later rows 10.
        if (index > 0 && index % 10 == 0) {
            x = 0;
            y += 12;
        }
        ++index;
    }
}

}  // namespace

// The mode is read from the shell's FrameSkip, which SetFpsMode keeps equal to the screen state's
// copy.
int CurrentFpsMode() { return FrameSkip; }

int SetFpsMode(int mode) {
    // Example: 7 stores 2 and answers 7; -3 stores 0 and answers 0.
    const int stored = std::clamp(mode, 0, 2);
    ScreenState& screen = LiveScreenState();
    screen.FpsMode = stored;
    FrameSkip = stored;
    screen.ReservedFloat = FpsModeFactor(stored);
    return std::max(mode, 0);
}

int UpdateFrameStatistics(bool countFrame) {
    const int now = Now();
    // The first call starts both the half-second window and the play-time second at the current
    // time.
    if (!Statistics.started) {
        Statistics.started = true;
        Statistics.halfStart = now;
        PlaySecondStartTime = now;
    }
    if (countFrame) {
        ++Statistics.halfCount;
        // A window closes once 500 ms or more have passed: 31 frames in one half and 29 in the
        // other give 60.
        if (ElapsedMilliseconds(Statistics.halfStart, now) >= 500) {
            Statistics.samples[static_cast<std::size_t>(Statistics.nextSample)] = Statistics.halfCount;
            Statistics.nextSample ^= 1;
            Statistics.halfCount = 0;
            Statistics.halfStart = now;
        }
    }
    ScreenState& screen = LiveScreenState();
    const int elapsed = ElapsedMilliseconds(PlaySecondStartTime, now);
    // Only whole seconds are added and the start moves by that many seconds: 2,300 ms elapsed adds
    // 2 and keeps the 300 ms remainder; the start is kept within 31 bits.
    if (elapsed >= 1000) {
        const int k = elapsed / 1000;
        screen.PlaySeconds += k;
        PlaySecondStartTime = static_cast<int>((static_cast<std::int64_t>(PlaySecondStartTime) + k * 1000LL) & 0x7FFFFFFF);
    }
    // Milliseconds into the current play second, held at 1999 at most.
    screen.ReservedInt = std::min(ElapsedMilliseconds(PlaySecondStartTime, now), 1999);
    // Stays 0 until the first half-second window closes, and reaches a full second's count after
    // the second one.
    screen.MeasuredFps = Statistics.samples[0] + Statistics.samples[1];
    return screen.MeasuredFps;
}

void RecordUpdateDuration(std::int64_t microseconds) {
    // A five-entry ring; each call overwrites the oldest duration.
    Bar.updateMicroseconds[Bar.updateNext] = microseconds;
    Bar.updateNext = (Bar.updateNext + 1) % Bar.updateMicroseconds.size();
}

void MarkDrawStart(std::uint64_t microseconds) { Bar.drawStart = microseconds; }

// Negative input counts as 0; one sign per whole millisecond index i: "|" for i 0 to 9, "■" for i
// 10 to 25 divisible by 3, "★" from i 26 divisible by 5. 40 ms gives 10 + 5 + 2 = 17 signs; the
// 21st sign comes at i 55, so 56 ms and above all show 21.
std::string UpdateBarText(std::int64_t microseconds) {
    const long long us = std::max<long long>(0, microseconds);
    std::string text = FormatText("%lld.%lld", us / 1000, (us % 1000) / 100) + "ms";
    const std::string square = LocalizeTextUtf8(u"■");
    const std::string star = LocalizeTextUtf8(u"★");
    int signs = 0;
    for (long long i = 0; i < us / 1000 && signs < 21; ++i) {
        if (i < 10) {
            text += "|";
            ++signs;
        } else if (i < 26 && i % 3 == 0) {
            text += square;
            ++signs;
        } else if (i >= 26 && i % 5 == 0) {
            text += star;
            ++signs;
        }
    }
    return text;
}

void UpdateTitleBarAndOverlay() {
    const int now = Now();
    if (!Bar.started) {
        Bar.started = true;
        Bar.secondStart = now;
    }
    ++Bar.drawnCount;

    // The size notice after a change of the window magnification.
    const double magnification = MainWindowMagnification();
    // The first frame, and each change of the window magnification, restarts the 3.5-second size
    // notice.
    if (!Bar.haveMagnification || magnification != Bar.magnification) {
        Bar.haveMagnification = true;
        Bar.magnification = magnification;
        Bar.noticeEnd = now + 3500;
    }
    const int left = ElapsedMilliseconds(now, Bar.noticeEnd);
    // The notice shows only while 0 to 3.5 seconds remain and the magnification is not 1.0.
    if (left > 0 && left <= 3500 && magnification != 1.0) {
        // A caption-mode change since the last frame cancels the notice by ending it now.
        if (CaptionMode == Bar.lastApplied) {
            // The title is rewritten only when the whole seconds left change: 2,700 ms left shows
            // 2.
            const int s = left / 1000;
            if (s != Bar.secondsShown) {
                Bar.secondsShown = s;
                const std::string format = LocalizeTextUtf8(
                    u"画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]");
                SetTitle(FormatText(format.c_str(), s));
            }
            // While seconds remain, the rest of the frame's title work is skipped, including the
            // drawn-FPS second, the replay clock, the overlay and the update of lastApplied; at 0
            // the next caption is forced.
            if (Bar.secondsShown > 0) return;
            Bar.lastApplied = kUnset;
        } else {
            Bar.noticeEnd = now;
            Bar.secondsShown = -1;
        }
    } else if (Bar.secondsShown > 0) {
        Bar.secondsShown = 0;
        Bar.lastApplied = kUnset;
    }

    // The frames drawn over the last second or more become the drawn FPS.
    if (ElapsedMilliseconds(Bar.secondStart, now) >= 1000) {
        Bar.drawnFps = Bar.drawnCount;
        Bar.drawnCount = 0;
        Bar.secondStart = now;
    }

    if (ReplayModeFlag) {
        const int f = LiveReplayRecord().framesPlayed;
        // Frames are shown as hours, minutes and seconds at 60 frames a second: 219,660 frames
        // gives "01:01:01".
        const std::string clock = FormatText("%.2i:%.2i:%.2i", f / 216000, (f % 216000) / 3600, (f % 3600) / 60);
        DrawShellText(530, 460, clock, 235, 235, 255);
    }

    int mouseX = 0, mouseY = 0;
    RaZod::GetMousePositionInScreen(&mouseX, &mouseY);

    // Mode 0 is set again only when the last frame showed another mode; -10 forces the normal
    // caption and returns to 0.
    if ((CaptionMode == 0 && Bar.lastApplied != 0) || CaptionMode == -10) {
        ShowNormalCaption();
        CaptionMode = 0;
    } else if (CaptionMode == 1 || CaptionMode == -11) {
        const int internalFps = UpdateFrameStatistics(false);
        if (TestPlayFlag != 1) {
            const int mode = CurrentFpsMode();
            // The information caption is set again only when the mode or one of its three figures
            // changed.
            if (CaptionMode != Bar.lastApplied || Bar.drawnFps != Bar.shownDrawnFps ||
                internalFps != Bar.shownInternalFps || mode != Bar.shownMode) {
                ShowInformationCaption(internalFps, mode);
                Bar.shownDrawnFps = Bar.drawnFps;
                Bar.shownInternalFps = internalFps;
                Bar.shownMode = mode;
            }
        } else {
            CaptionMode = 1;
            // Every fifth drawn frame, counted by drawnCount, which includes the frame that just
            // reset it to 0.
            if (Bar.drawnCount % 5 == 0) ShowPerformanceCaption(internalFps, mouseX, mouseY);
        }
    }

    // GCC 12 reports a false overlap (-Wrestrict) inside the inlined standard library code here.
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_BEGIN("-Wrestrict")
    if (TestPlayFlag == 1 && LiveInputState().functionKeys.f8Held) DrawDebugOverlay();
    RAZOD_GCC_STDLIB_FALSE_POSITIVE_END

    LiveScreenState().OverlayValue = Bar.drawnFps;
    // Recorded for the next frame's change checks.
    Bar.lastApplied = CaptionMode;
}

// Each link reads like "Ev3 Common12 line5": the map part only with a map event id of 0 or more,
// the common part only with a common event id of 0 or more, and line - 1 for a link with a child.
std::string FormatInterpreterLocation(const EventInterpreter& interpreter, bool upward) {
    auto link = [](const EventInterpreter& at) {
        const bool map = at.mapEventId >= 0, common = at.commonEventId >= 0;
        return FormatText("%s%s%s%s%s line%d", map ? "Ev" : "", map ? std::to_string(at.mapEventId).c_str() : "",
                      map ? " " : "", common ? "Common" : "",
                      common ? std::to_string(at.commonEventId).c_str() : "",
                      at.children.empty() ? at.line : at.line - 1);
    };
    std::string text;
    if (upward) {
        for (const EventInterpreter* at = &interpreter; at != nullptr; at = at->parent) {
            if (!text.empty()) text += " <- \r\n";
            text += link(*at);
        }
        return text;
    }
    const EventInterpreter* top = &interpreter;
    while (top->parent != nullptr) top = top->parent;
    for (const EventInterpreter* at = top; at != nullptr; at = at->children.empty() ? nullptr : &at->children.front()) {
        if (!text.empty()) text += " -> \r\n";
        text += link(*at);
    }
    return text;
}

void ResetTitleBarState() {
    // Value-initialised structs put every counter back to its start, including the kUnset markers.
    Statistics = FrameStatistics();
    Bar = TitleBarState();
}

void InstallTitleBar() {
    ScreenServices.SetFpsMode = SetFpsMode;
    ScreenServices.CurrentFpsMode = CurrentFpsMode;
    RunServices.FormatInterpreterLocation = FormatInterpreterLocation;
    // An empty text when no interpreter is running; otherwise the upward chain from the current
    // one.
    SystemServices.InterpreterLocation = [] {
        const EventInterpreter* current = RunState.current;
        return current != nullptr ? FormatInterpreterLocation(*current, true) : std::string();
    };
    auto& calls = SceneCalls();
    // Any nonzero frame count counts a frame.
    calls.UpdateFrameStatistics = [](int frames) { UpdateFrameStatistics(frames != 0); };
    calls.MeasuredFps = [] { return LiveScreenState().MeasuredFps; };
    calls.UpdateTitleBarAndOverlay = [] { UpdateTitleBarAndOverlay(); };
    calls.HandleFunctionKeys = [] { HandleFunctionKeys(); };

    auto& keys = FunctionKeyServices;
    keys.CopySelectedText = CopySelectedTextToClipboard;
    keys.DebugWindowIsOpen = [] { return DebugWindowOpen; };
    keys.OpenDebugWindow = [] { OpenDebugWindow(RaZod::WindowData.Instance); };
    keys.CloseDebugWindow = DestroyDebugWindow;
    keys.ReloadGameDataFiles = ReloadGameDataFiles;
    keys.SetDrawTargetBackScreen = [] { RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen); };
    keys.ReloadCommonEventsAndMap = ReloadCommonEventsAndMap;
    // The title reset cancels a running download, then drops cached graphics, font tables and
    // pictures and scans the icons again.
    keys.ResetForTitle = [] {
        CancelDownload();
        ClearGraphicCache();
        GameFonts.ResetFontTables();
        LivePictureTable().Clear(true);
        ScanIconFiles();
        ForgetReportedFiles();  // a file still broken is told again after the reset
    };
    keys.SetWindowIconId = RaZod::SetWindowIconId;
}

}  // namespace Game
