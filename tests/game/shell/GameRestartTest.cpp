// The system command's restart: what the game has released and written when the process is replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/user/User32.h"
#include "game/data/EventData.h"
#include "game/interpreter/SystemCommand.h"
#include "game/shell/GameRestart.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/SceneHooks.h"
#include "tests/common/PrivateRuntimeFolder.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes, so the CRLF line ends of Game.ini survive for the later find calls;
// a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What the fake replacement and exit saw.
struct Seen {
    int replacements = 0;
    std::string program;
    std::vector<std::string> arguments;
    // The defaults of this field, of windowAtReplacement, fontsAtReplacement and exitStatus are
    // the opposite of what the test expects, so a Seen that the fakes never filled in fails the
    // checks instead of passing by default.
    int libraryAtReplacement = -1;
    bool windowAtReplacement = true;
    std::string folderAtReplacement;
    std::string iniAtReplacement;
    bool fontsAtReplacement = true;
    int libraryAtFlush = -1;
    int exits = 0;
    int exitStatus = -1;
    // Copied from the window data after the library has started; FakeReplace looks for a window of
    // this class to learn whether it still exists.
    std::u16string className;
};
// A global, because the fakes are plain function pointers that cannot carry state of their own.
Seen seen;

int FakeReplace(const std::string& program, const std::vector<std::string>& arguments) {
    ++seen.replacements;
    seen.program = program;
    seen.arguments = arguments;
    // Taken inside the fake, so it shows the state at the moment the restart hands over, not after
    // control comes back to the test.
    seen.libraryAtReplacement = RaZod::System_IsLibraryInitialized();
    seen.windowAtReplacement = Win32::FindWindowW(seen.className.c_str(), nullptr) != nullptr;
    // A slash is appended so that the value compares directly with ExeFolder, which ends in one.
    seen.folderAtReplacement = fs::current_path().string() + "/";
    seen.iniAtReplacement = ReadFile(fs::path(ExeFolder) / "Game.ini");
    seen.fontsAtReplacement = !AddedFontFiles.empty();
    // The -1 sends RestartGame down its failure path, which calls Exit; the test counts that call.
    return -1;  // as a failed start: the restart then ends the process
}

void FakeExit(int status) {
    ++seen.exits;
    seen.exitStatus = status;
}

TEST(GameRestart, TearsDownWritesGameIniAndStartsItselfFromTheGameFolder) {
    TestSupport::UsePrivateRuntimeFolder();
    // Set before InitializeLibrary so that the library sees the variable while it starts.
    setenv("RAZOD_JOYPADS", "virtual", 1);
    // The current folder is saved because the restart moves it to the game folder; it is put back
    // before the checks.
    const fs::path kept = fs::current_path();
    const fs::path game = fs::absolute("restart-game");
    // The folder is emptied first, so a Game.ini left by an earlier run cannot satisfy the checks
    // on the written file.
    fs::remove_all(game);
    fs::create_directories(game);
    ExeFolder = game.string() + "/";
    FrameSkip = 1;
    // The name points to no real file; the check only needs the list to be non-empty before the
    // restart, so that its emptying shows.
    AddedFontFiles = {u"missing-font.ttf"};
    // "two words" has to reach the new process as one argument, with its space kept.
    KeepStartArguments({"Test_Of_Main", "two words", "-f", "Data Folder"});

    RaZod::ChangeWindowMode(1);
    ASSERT_EQ(RaZod::InitializeLibrary(), 0);
    // Cleared after start-up, so only what the restart does is recorded; the class name is read
    // afterwards because the reset wipes it.
    seen = Seen();
    seen.className = RaZod::WindowData.ClassName;
    ASSERT_NE(Win32::FindWindowW(seen.className.c_str(), nullptr), nullptr);

    const SceneCallSlots savedSlots = SceneCalls();
    // Records whether the library was still running when pending save writes were flushed; 1 means
    // they came before teardown.
    SceneCalls().FlushSaveWrites = [] { seen.libraryAtFlush = RaZod::System_IsLibraryInitialized(); };
    RestartServices.ReplaceProcess = FakeReplace;
    RestartServices.Exit = FakeExit;
    SystemCommandServices.Restart = RestartGame;

    // Sub-code 14 of the system command runs the restart.
    EventInterpreter in;
    EventCommand command;
    // The second value selects sub-code 14, the restart.
    command.intArgs = {10001, 14};
    in.currentCommand = &command;
    EXPECT_TRUE(SystemCommand(in));

    // Hooks and the folder are put back before any ASSERT can return early, so a failure does not
    // leave the fakes installed for other tests.
    SceneCalls() = savedSlots;
    RestartServices = RestartHooks();
    SystemCommandServices.Restart = nullptr;
    fs::current_path(kept);

    EXPECT_EQ(seen.libraryAtFlush, 1);  // pending save writes go first, while everything still runs
    ASSERT_EQ(seen.replacements, 1);
    EXPECT_EQ(seen.program, "/proc/self/exe");
    EXPECT_EQ(seen.arguments, (std::vector<std::string>{"Test_Of_Main", "two words", "-f", "Data Folder"}));
    EXPECT_EQ(seen.libraryAtReplacement, 0);
    EXPECT_FALSE(seen.windowAtReplacement);  // the window and its second-instance lock are gone
    EXPECT_EQ(seen.folderAtReplacement, ExeFolder);
    EXPECT_NE(seen.iniAtReplacement.find("Start=0\r\n"), std::string::npos) << seen.iniAtReplacement;
    EXPECT_NE(seen.iniAtReplacement.find("FrameSkip=1\r\n"), std::string::npos) << seen.iniAtReplacement;
    EXPECT_FALSE(seen.fontsAtReplacement);
    // Only a replacement that failed comes back: the process then ends with status 0.
    EXPECT_EQ(seen.exits, 1);
    EXPECT_EQ(seen.exitStatus, 0);
    // These globals are shared with other tests and are returned to their resting values.
    FrameSkip = 0;
    ExeFolder.clear();
}

}  // namespace
