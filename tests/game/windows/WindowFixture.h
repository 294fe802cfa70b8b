// The windows' test set-up: a 640 x 480 game at 60 frames per second on the headless software screen, texts
// drawn by the library in a private half-width face (every character half its pixel size wide, plain, in pure
// blue; the ink's height tells A, B, C and D apart), window images made as real graphs in known colours, a system
// database naming them, and helpers that stand in for the message and choices commands and run frames with
// scripted input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/Main/DoDada.h"
#include "Library/Main/DxBaseImage.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsDrawCalls.h"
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
#include "tests/common/ErrorLogReports.h"
#include "tests/common/PrivateFaces.h"
#include "tests/common/SoftwareScreen.h"

namespace WindowTest {

using namespace Game;

// The window images: the wait cursor's four frames of 8 rows (reds), an all-white frame and an all-green
// choice cursor, over a black screen.
constexpr std::uint32_t WaitCursorColours[4] = {0xFF0000, 0xFFFF00, 0xFF00FF, 0xFF8000};
constexpr std::uint32_t FrameColour = 0xFFFFFF, ChoiceCursorColour = 0x00FF00, TextColour = 0x0000FF;

struct ImageFile {
    int width, height;
    std::uint32_t (*colour)(int x, int y);
};

struct Recorder {
    std::vector<int> sounds;
    std::vector<std::vector<std::string>> reports;
    std::map<std::string, ImageFile> files;  // image name -> size and colours
};

// A graph of the image's size and colours.
inline int MakeImageGraph(const ImageFile& file) {
    RaZod::BASEIMAGE image{};
    if (RaZod::AllocBaseImageARGB8(file.width, file.height, &image) < 0) return -1;
    for (int y = 0; y < file.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.pixels) + y * image.pitch);
        for (int x = 0; x < file.width; ++x) row[x] = 0xFF000000u | file.colour(x, y);
    }
    const int graph = RaZod::CreateGraphFromBitmap(&image, nullptr, 1, 0);
    RaZod::ReleaseBaseImage(&image);
    return graph;
}

inline std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(RaZod::GetDrawTargetPixel(x, y)) & 0xFFFFFFu; }
inline Recorder* rec = nullptr;

inline void InstallRecorders() {
    // The graphic cache's divided loader: the whole graph, and its cells row by row after it.
    WindowServices.LoadDividedGraphic = [](int columns, int rows, std::vector<int>* cells, bool, std::string name) {
        auto it = rec->files.find(name);
        if (it == rec->files.end()) {
            if (cells && (columns > 1 || rows > 1)) cells->assign(static_cast<std::size_t>(columns * rows + 1), -1);
            return -1;
        }
        const int whole = MakeImageGraph(it->second);
        if (cells && (columns > 1 || rows > 1)) {
            cells->clear();
            cells->push_back(whole);
            const int w = it->second.width / columns, h = it->second.height / rows;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) cells->push_back(RaZod::CreateGraphFromRegion(c * w, r * h, w, h, whole));
        }
        return whole;
    };
    WindowServices.PlayDatabaseSe = [](int n) { rec->sounds.push_back(n); };
    WindowServices.Report = [](const std::string& a, const std::string& b, const std::string& c) {
        rec->reports.push_back({a, b, c});
    };
}

// System database type 10: rows 0 (wait cursor), 1 (frame), 2 (choice cursor) with a name and a frame count;
// type 12: one text colour (0xRRGGBB).
inline void SetWindowImages(const std::string& cursor, int cursorFrames, const std::string& frame,
                            const std::string& choiceCursor, int choiceFrames, std::uint32_t textColour = TextColour) {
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
    colours.rows = {DatabaseRow{{static_cast<int>(textColour >> 16), static_cast<int>((textColour >> 8) & 0xFF),
                                 static_cast<int>(textColour & 0xFF)},
                                {}}};
}

// True when any text shows (a pixel where blue leads, faded or not).
inline bool TextShown() {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t p = Pixel(x, y);
            const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
            if (b > r + 40 && b > g + 40) return true;
        }
    return false;
}
// The text on the screen, read from its glyphs left to right (one line; each character one bar of ink in
// the text colour, its height telling which).
inline std::string DrawnText() {
    std::vector<int> tops(640, 480), bottoms(640, -1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (Pixel(x, y) == TextColour) tops[x] = std::min(tops[x], y), bottoms[x] = std::max(bottoms[x], y);
    const double size = LiveScreenState().MessageFontSize * std::max(1, ScreenScale);
    std::string text;
    for (int x = 0; x < 640;) {
        if (bottoms[x] < 0) {
            ++x;
            continue;
        }
        int top = 480, bottom = -1;
        for (; x < 640 && bottoms[x] >= 0; ++x) top = std::min(top, tops[x]), bottom = std::max(bottom, bottoms[x]);
        text += static_cast<char>(TestSupport::CharacterOfInk((bottom - top + 1) * 24.0 / size));
    }
    return text;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        savedWindows_ = WindowServices;
        rec = &recorder_;
        faces_ = std::make_unique<TestSupport::PrivateFaces>();
        ASSERT_TRUE(faces_->Add("Face"));
        ASSERT_TRUE(TestSupport::StartSoftwareScreen());
        SceneMode = 1;
        SceneReinitRequested = false;
        MainWindowHandle = nullptr;
        TestSupport::ClearErrorLog();
        RaZod::SetDrawTarget(RaZod::DrawTarget_BackScreen);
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
        MessageFontSettings.FontSmoothing = 1;  // plain glyphs: every inked pixel is the text colour
        GameFonts = GameFontTable();
        ChooseFallbackFont();
        recorder_.files = {{"cursor.png", {16, 32, [](int, int y) { return WaitCursorColours[y / 8 % 4]; }}},
                           {"frame.png", {24, 24, [](int, int) { return FrameColour; }}},
                           {"choice.png", {12, 24, [](int, int) { return ChoiceCursorColour; }}}};
        SetWindowImages("cursor.png", 4, "frame.png", "choice.png", 2);
        message_ = std::make_unique<MessageWindow>();
        choice_ = std::make_unique<ChoiceWindow>();
        message_->LoadSkin();
        choice_->LoadChoiceCursor();
    }
    void TearDown() override {
        message_.reset();
        choice_.reset();
        TestSupport::StopSoftwareScreen();
        LiveScreenSystem() = ScreenSystem();
        WindowServices = savedWindows_;
        rec = nullptr;
        GameFonts = GameFontTable();
        MessageFontSettings = MessageFontSettingsRecord();
        RaZod::ResetFonts();
        faces_.reset();
        TestSupport::ClearErrorLog();
        SceneMode = 0;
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
    // cleared afterwards.
    void Frame() {
        RaZod::SetDrawingBlendMode(0, 255);
        RaZod::DrawBoxShape(0, 0, 640, 480, 0, 1);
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
    // The wait cursor frames found on the screen (each frame's colour anywhere), in frame order.
    static std::vector<int> WaitCursorFramesShown() {
        bool seen[4] = {};
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint32_t p = Pixel(x, y);
                for (int f = 0; f < 4; ++f) seen[f] = seen[f] || p == WaitCursorColours[f];
            }
        std::vector<int> shown;
        for (int f = 0; f < 4; ++f)
            if (seen[f]) shown.push_back(f);
        return shown;
    }

    Recorder recorder_;
    std::unique_ptr<TestSupport::PrivateFaces> faces_;
    std::unique_ptr<MessageWindow> message_;
    std::unique_ptr<ChoiceWindow> choice_;
    WindowServicesRecord savedWindows_;
};

// A marker of the escape expander: 0x01, its length, its code, the payload.
inline std::string Marker(int code) { return std::string("\x01\x03") + static_cast<char>(code); }

}  // namespace WindowTest
