// The windows' test set-up: a 640 x 480 game at 60 frames per second, fonts and drawing calls replaced by
// recorders with exact widths (every character half its pixel size wide), a system database with the window
// images, and helpers that stand in for the message and choices commands and run frames with scripted input.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/data/GameInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/screen/ChoiceWindow.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenSystem.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"

namespace WindowTest {

using namespace Game;

// One recorded drawing call.
struct Call {
    std::string kind;  // "blend", "region", "stretch", "text", "part"
    std::vector<int> v;
    std::string text;
};

struct Recorder {
    std::vector<Call> calls;
    std::vector<int> sounds;
    std::vector<std::vector<std::string>> reports;
    std::map<std::string, std::pair<int, int>> files;  // image name -> size
    std::map<int, std::pair<int, int>> graphSize;
    std::map<int, int> fontSize;
    std::vector<int> released;
    int nextGraph = 100;
    int nextFont = 10;
};
inline Recorder* rec = nullptr;

inline int Utf8Count(const char* t, int n) {
    int c = 0;
    for (int i = 0; i < n && t[i]; ++i)
        if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++c;
    return c;
}

inline void InstallRecorders() {
    GameFontServices.FontNameExists = [](const char*, int) { return 1; };
    GameFontServices.CreateFontHandle = [](const char*, int size, int, int, int, int, int, int) {
        const int h = rec->nextFont++;
        rec->fontSize[h] = size;
        return h;
    };
    GameFontServices.ResetFonts = []() { return 0; };
    GameFontServices.SetFontCacheCharCount = [](int) { return 0; };
    GameFontServices.SetDefaultFontName = [](const char*, int) { return 0; };
    GameFontServices.SetDefaultFontSize = [](int) { return 0; };
    GameFontServices.SetDefaultFontThickness = [](int) { return 0; };
    GameFontServices.Report = [](const std::string& a, const std::string& b, const std::string& c) {
        rec->reports.push_back({a, b, c});
    };
    MessageTextServices.Report = GameFontServices.Report;
    MessageTextServices.GetStringWidthWithFont = [](const char* t, int n, int h, int) {
        return Utf8Count(t, n) * (rec->fontSize[h] / 2);
    };
    MessageTextServices.DrawStringWithFont = [](int x, int y, const char* t, std::uint32_t, int, std::uint32_t, int) {
        rec->calls.push_back({"text", {x, y}, t});
        return 0;
    };
    MessageTextServices.DrawExtendStringWithFont = [](float x, float y, double, double, const char* t, std::uint32_t,
                                                      int, std::uint32_t, int) {
        rec->calls.push_back({"text", {static_cast<int>(x), static_cast<int>(y)}, t});
        return 0;
    };
    MessageTextServices.IsHardwareRenderingActive = []() { return 0; };
    MessageTextServices.IsFontCachedInTexture = [](int) { return 1; };
    MessageTextServices.IsFontHandleValid = [](int) { return 1; };

    WindowServices.SetDrawingBlendMode = [](int mode, int param) {
        rec->calls.push_back({"blend", {mode, param}, ""});
        return 0;
    };
    WindowServices.DrawGraphRegion = [](int x, int y, int sx, int sy, int w, int h, int g, int, int, int) {
        rec->calls.push_back({"region", {x, y, sx, sy, w, h, g}, ""});
        return 0;
    };
    WindowServices.DrawGraphStretched = [](int x1, int y1, int x2, int y2, int g, int) {
        rec->calls.push_back({"stretch", {x1, y1, x2, y2, g}, ""});
        return 0;
    };
    WindowServices.CreateGraphFromRegion = [](int x, int y, int w, int h, int g) {
        rec->calls.push_back({"part", {x, y, w, h, g}, ""});
        return 999;
    };
    WindowServices.ReleaseGraphHandle = [](int g) {
        rec->released.push_back(g);
        return 0;
    };
    WindowServices.GetGraphDimensions = [](int g, int* w, int* h) {
        *w = rec->graphSize[g].first;
        *h = rec->graphSize[g].second;
        return 0;
    };
    WindowServices.LoadDividedGraphic = [](int columns, int rows, std::vector<int>* cells, bool, std::string name) {
        auto it = rec->files.find(name);
        if (it == rec->files.end()) {
            if (cells && (columns > 1 || rows > 1)) cells->assign(static_cast<std::size_t>(columns * rows + 1), -1);
            return -1;
        }
        const int whole = rec->nextGraph;
        rec->nextGraph += 1000;
        rec->graphSize[whole] = it->second;
        if (cells && (columns > 1 || rows > 1)) {
            cells->clear();
            cells->push_back(whole);
            for (int i = 1; i <= columns * rows; ++i) cells->push_back(whole + i);
        }
        return whole;
    };
    WindowServices.PlayDatabaseSe = [](int n) { rec->sounds.push_back(n); };
    WindowServices.Report = [](const std::string& a, const std::string& b, const std::string& c) {
        rec->reports.push_back({a, b, c});
    };
}

// System database type 10: rows 0 (wait cursor), 1 (frame), 2 (choice cursor) with a name and a frame count;
// type 12: one text colour.
inline void SetWindowImages(const std::string& cursor, int cursorFrames, const std::string& frame,
                            const std::string& choiceCursor, int choiceFrames) {
    SystemDatabase = Database();
    SystemDatabase.kind = 2;
    SystemDatabase.typeEntries.assign(13, DatabaseTypeEntry());
    SystemDatabase.typeDefs.assign(13, DatabaseTypeDef());
    DatabaseTypeEntry& images = SystemDatabase.typeEntries[10];
    images.fieldCodes = {2000, 1000};
    images.rows.clear();
    for (auto [name, frames] : {std::pair{cursor, cursorFrames}, {frame, 0}, {choiceCursor, choiceFrames}}) {
        DatabaseRow row;
        row.strings = {name};
        row.numbers = {frames};
        images.rows.push_back(row);
    }
    DatabaseTypeEntry& colours = SystemDatabase.typeEntries[12];
    colours.fieldCodes = {1000, 1001, 1002};
    colours.rows = {DatabaseRow{{255, 255, 255}, {}}};
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        savedFonts_ = GameFontServices;
        savedText_ = MessageTextServices;
        savedWindows_ = WindowServices;
        rec = &recorder_;
        InstallRecorders();
        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ChipSize = 16;
        FrameMultiplier = 1;
        FrameCounter = 0;
        SoftModeFlag = 0;
        GameInfo = GameInfoRecord();
        SetVersion(300);
        GameInfo.ByteSettings[0] = 16;
        LiveScreenSystem() = ScreenSystem();
        LiveScreenState() = ScreenState();
        LiveInputState() = InputState();
        ScreenState& state = LiveScreenState();
        state.MessageFontSize = 20;
        state.MessageTextValue = 0;
        state.TextLayoutValue = 10;
        state.MessageDelay = 0;
        state.MessageSpeed = 240;
        state.DecideSound = 1;
        state.CursorSound = 2;
        state.CancelSound = 3;
        LiveScreenSystem().OsVersion.dwPlatformId = 2;
        MessageFontSettings = MessageFontSettingsRecord();
        MessageFontSettings.FontNames = {"Face", "", "", ""};
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        recorder_.files = {{"cursor.png", {16, 32}}, {"frame.png", {24, 24}}, {"choice.png", {12, 24}}};
        SetWindowImages("cursor.png", 4, "frame.png", "choice.png", 2);
        message_ = std::make_unique<MessageWindow>();
        choice_ = std::make_unique<ChoiceWindow>();
        message_->LoadSkin();
        choice_->LoadChoiceCursor();
    }
    void TearDown() override {
        message_.reset();
        choice_.reset();
        LiveScreenSystem() = ScreenSystem();
        GameFontServices = savedFonts_;
        MessageTextServices = savedText_;
        WindowServices = savedWindows_;
        rec = nullptr;
    }
    static void SetVersion(int v) { GameInfo.WordSettings[15] = static_cast<std::int16_t>(v); }

    // The message command's side: the text, the waiter, the delay at the command.
    void SendMessage(const std::string& text, EventInterpreter& waiter) {
        ScreenSystem& s = LiveScreenSystem();
        s.PendingMessageText = text.empty() ? " " : text;
        s.MessageWaiterKind = 1;
        s.MessageWaiter = &waiter;
        waiter.waitWindow = true;
        s.MessageDelayAtCommand = LiveScreenState().MessageDelay;
        s.CloseMessageRequest = 0;
        s.CloseMessageAfterChoice = 0;
    }
    // The choices command's side: each choice and "\n"; `setting` is the command's second integer.
    void SendChoices(const std::vector<std::string>& choices, int setting, EventInterpreter& waiter, int indent = 0,
                     bool afterMessage = false) {
        ScreenSystem& s = LiveScreenSystem();
        if (!afterMessage) s.MessageFollowedByChoice = s.CloseMessageAfterChoice = 0;
        s.CloseChoiceRequest = 0;
        s.ChoiceCount = setting & 15;
        s.PendingChoiceText.clear();
        for (const std::string& c : choices) s.PendingChoiceText += c + "\n";
        waiter.waitWindow = true;
        s.ChoiceCancelIndex = ((setting >> 4) & 15) - 2;
        s.ChoiceSideExits = (setting >> 8) & 15;
        s.ChoiceWaiter = &waiter;
        s.ChoiceBranchIndent = indent;
    }
    // One frame: the updates in the frame step's order, then the drawing; the input is this frame's and is
    // cleared afterwards. The calls recorded are this frame's.
    void Frame() {
        rec->calls.clear();
        choice_->Update();
        message_->Update();
        message_->DrawMessageWindow();
        choice_->Draw();
        LiveInputState() = InputState();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static void Press(int button) { LiveInputState().buttonPressed[static_cast<std::size_t>(button)] = 1; }
    static void Direction(int digit) { LiveInputState().dir4Repeat = digit; }
    // The values of this frame's last call of `kind` (empty when there was none).
    static std::vector<int> Last(const std::string& kind) {
        std::vector<int> v;
        for (const Call& c : rec->calls)
            if (c.kind == kind) v = c.v;
        return v;
    }
    static int Count(const std::string& kind) {
        int n = 0;
        for (const Call& c : rec->calls) n += c.kind == kind;
        return n;
    }

    Recorder recorder_;
    std::unique_ptr<MessageWindow> message_;
    std::unique_ptr<ChoiceWindow> choice_;
    GameFontServicesRecord savedFonts_;
    MessageTextServicesRecord savedText_;
    WindowServicesRecord savedWindows_;
};

// A marker of the escape expander: 0x01, its length, its code, the payload.
inline std::string Marker(int code) { return std::string("\x01\x03") + static_cast<char>(code); }

}  // namespace WindowTest
