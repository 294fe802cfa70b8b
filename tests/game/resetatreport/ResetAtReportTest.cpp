// F12's reset and test play's F11 reload pressed in the box of an error report, in the demo game played headless
// through Game's own main loop: the messages' icon damaged (told when the title pass scans the icons), a map's
// tile-set image damaged, music that cannot be found and files that cannot be written. The report unwinds first, then the
// reset (or reload) runs, once, and the game plays on; AddressSanitizer watches that nothing the reset gave back
// is touched by the code that reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "game/map/MapDrawInstall.h"
#include "game/map/MapState.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/MapScene.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/shell/TitlePass.h"
#include "game/state/InputState.h"
#include "game/state/SceneHooks.h"
#include "tests/common/DemoCopy.h"
#include "tests/common/DemoSceneSetup.h"
#include "tests/common/SoftwareScreen.h"
#include "tests/game/input/SystemKeys.h"

namespace fs = std::filesystem;
using InputTestSupport::SystemKeys;
namespace Vk = InputTestSupport::Vk;

namespace {

using namespace Game;

// What a case breaks in the copy of the demo before the game starts.
void Garbage(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 3000; ++i) out.put(static_cast<char>((i * 7919 + 13) & 0xFF));
}

struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> breakIt;
    int key;        // pressed in the box of the first report
    bool testPlay;  // F11 reloads the data in test play only
    int actions;    // carried out after the report: the reset always; the reload once a map was entered (a report
                    // of the title pass comes before, and the first frame enters the map from the files just read)
};

// The counts the test reads back, bumped by wrappers around the game's own entries.
struct Counts {
    int reports = 0;       // reports seen by the key script (the debug text grew)
    int keyPresses = 0;    // the key pressed in a box
    int actions = 0;       // resets or reloads carried out
    int actionsInBox = 0;  // ... of them inside the box (none)
    int framesAfter = 0;   // frames played after the key
    int frames = 0;
};
Counts counts;
std::uintmax_t errorLogSize = 0;
// A file the game writes leaves the executable's folder current (the test program's, here): the copy of the demo
// is made current again before each frame and each action, as Game's own folder would be.
fs::path gameFolder;

// Every report writes its lines to the error log before its box waits.
std::uintmax_t ErrorLogSize() {
    std::error_code error;
    const std::uintmax_t size = fs::file_size("Game_ErrorLog.txt", error);
    return error ? 0 : size;
}

class ResetAtReport : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        savedCalls_ = SceneCalls();
        if (!fs::exists(TestSupport::BuiltDemoFolder() / "Data" / "BasicData" / "Game.dat"))
            GTEST_SKIP() << "the demo game is not built";
        copy_.Make("reset-at-report");
        copy_.Enter();

        // The system's keys, set before the library's threads start.
        SystemKeys::OverrideSystemCalls();
        ASSERT_TRUE(TestSupport::StartSixteenBitSoftwareScreen());
        started_ = true;
    }

    void TearDown() override {
        if (started_) {
            ReleaseMapDrawing();
            ClearGraphicCache();
            RaZod::ShutDownGraphicsSystem();
            RaZod::ASyncLoad_Terminate();
        }
        SystemKeys::Remove();
        MainWindowHandle = nullptr;
        TestPlayFlag = 0;
        FunctionKeyServices = FunctionKeyActions();
        SceneCalls() = savedCalls_;
        LiveInputState().Reset();
        copy_.Leave();
        ExeFolder = "";
        DataFolder = GameFolder;
    }

    TestSupport::DemoCopy copy_;

private:
    SceneCallSlots savedCalls_;
    bool started_ = false;
};

TEST_P(ResetAtReport, TheActionWaitsUntilTheReportHasUnwoundAndTheGamePlaysOn) {
    const Case& c = GetParam();
    c.breakIt(copy_.Folder());
    ASSERT_TRUE(LoadDemoForHeadlessScene());
    ForgetReportedFiles();  // an earlier case's broken file is told again
    TestPlayFlag = c.testPlay ? 1 : 0;
    F12_Reset = 1;
    GameInfo.ByteSettings.resize(std::max<std::size_t>(GameInfo.ByteSettings.size(), 35), 1);
    GameInfo.ByteSettings[26] = 1;
    // A window the reports show their box in (drawn on the headless screen) and wait at.
    MainWindowHandle = reinterpret_cast<Win32::HWND>(static_cast<std::uintptr_t>(0x10));

    counts = Counts();
    gameFolder = copy_.Folder();
    errorLogSize = ErrorLogSize();
    const int key = c.key;
    SystemKeys::Install();
    // The key goes down at the first poll after a report has written to the error log: the poll of its box.
    SystemKeys::script = [key](int, std::set<int>& held) {
        if (ErrorLogSize() == errorLogSize) return;
        errorLogSize = ErrorLogSize();
        ++counts.reports;
        if (counts.keyPresses > 0) {
            held = {Vk::Return};  // later reports are confirmed
            return;
        }
        held = {key};
        ++counts.keyPresses;
    };
    auto& keys = FunctionKeyServices;
    auto wrap = [](Required<void()>& entry) {
        entry = [inner = std::function<void()>(entry)] {
            fs::current_path(gameFolder);
            ++counts.actions;
            if (HandlingKeysInReport()) ++counts.actionsInBox;
            inner();
        };
    };
    wrap(c.key == Vk::F12 ? keys.ResetForTitle : keys.ReloadCommonEventsAndMap);

    // A clock that moves one frame at each look, so that no frame waits; the window closes once the game has
    // played 30 frames after the key (or after 3000 frames in all); a box up then sees the window closed
    // and ends the game.
    auto& clock = SceneClock();
    static std::uint64_t now = 0;
    clock.tickMicroseconds = [] { return now += 16667; };
    clock.tickMilliseconds = [] { return static_cast<int>((now / 1000) & 0x7FFFFFFF); };
    clock.sleepUntilMicroseconds = [](std::uint64_t) {};
    clock.pumpMessages = [] {
        fs::current_path(gameFolder);
        SystemKeys::pumps = 0;  // the frames pump too: the limit is the frame count below
        SystemKeys::Pump();
        return counts.framesAfter >= 30 || counts.frames >= 3000 ? 1 : 0;
    };
    auto& calls = SceneCalls();
    calls.MarkFrameStart = [inner = std::function<void()>(calls.MarkFrameStart)] {
        ++counts.frames;
        if (counts.keyPresses > 0) ++counts.framesAfter;
        if (inner) inner();
    };

    MapScene scene;
    bool firstPass = true;
    RunTitlePass(scene, firstPass);
    RunMainLoop(scene, firstPass);

    EXPECT_GE(counts.reports, 1) << "the broken file was not reported";
    EXPECT_EQ(counts.keyPresses, 1);
    EXPECT_EQ(counts.actions, c.actions);
    EXPECT_EQ(counts.actionsInBox, 0) << "carried out while the report still waited";
    EXPECT_EQ(counts.framesAfter, 30) << "the game stopped after the key";
    EXPECT_NE(LiveMapState().mapId, -1);
}

const Case Cases[] = {
    {"IconFileDamagedF12", [](const fs::path& f) { Garbage(f / "Data/BasicData/icon001.png"); }, Vk::F12, false, 1},
    {"IconFileDamagedF11", [](const fs::path& f) { Garbage(f / "Data/BasicData/icon001.png"); }, Vk::F11, true, 0},
    {"TileSetImageDamagedF12", [](const fs::path& f) { Garbage(f / "Data/MapChip/village.png"); }, Vk::F12, false, 1},
    {"TileSetImageDamagedF11", [](const fs::path& f) { Garbage(f / "Data/MapChip/village.png"); }, Vk::F11, true, 0},
    {"MusicMissingF12", [](const fs::path& f) { fs::remove(f / "Data/BGM/title.ogg"); }, Vk::F12, false, 1},
    {"MusicMissingF11", [](const fs::path& f) { fs::remove(f / "Data/BGM/title.ogg"); }, Vk::F11, true, 1},
    // The demo writes Save/place.txt as soon as the player stands on the map.
    {"SaveFolderIsAFileF12", [](const fs::path& f) { std::ofstream(f / "Save") << "x"; }, Vk::F12, false, 1},
    {"SaveFolderIsAFileF11", [](const fs::path& f) { std::ofstream(f / "Save") << "x"; }, Vk::F11, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Reports, ResetAtReport, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
