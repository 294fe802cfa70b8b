// Tests of the game's one wiring: the install fills every required call, and the start check names what is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "game/data/Download.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/GameState.h"
#include "game/interpreter/InterpreterRun.h"
#include "game/interpreter/SystemCommand.h"
#include "game/interpreter/TextFileCommands.h"
#include "game/map/GameEvent.h"
#include "game/map/GamePlayer.h"
#include "game/map/MapState.h"
#include "game/pictures/PictureCommands.h"
#include "game/screen/EscapeExpand.h"
#include "game/screen/FormattedText.h"
#include "game/screen/GameFontTable.h"
#include "game/screen/MessageWindow.h"
#include "game/shell/DebugScreens.h"
#include "game/shell/FunctionKeys.h"
#include "game/shell/GameMain.h"
#include "game/shell/GameRestart.h"
#include "game/shell/GameServices.h"
#include "game/state/SceneHooks.h"
#include "game/state/ScreenState.h"
#include "game/state/SystemVariables.h"
#include "game/state/VariableStore.h"

namespace fs = std::filesystem;

namespace {

using namespace Game;

// Takes a copy and sorts it, so that two name lists compare equal whatever order they were
// gathered in.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Collects the names of the entries that PendingGameServices reports, which every expectation
// below takes as the missing set that is allowed.
std::vector<std::string> PendingNames() {
    std::vector<std::string> names;
    for (const PendingGameService& p : PendingGameServices()) names.emplace_back(p.name);
    return names;
}

// After the install, the missing names must match the pending names exactly, each pending entry
// must have the owner "[G2]", and the check must still pass.
TEST(GameServices, TheInstallLeavesOnlyThePendingEntriesEmpty) {
    InstallGameServices();
    EXPECT_EQ(Sorted(MissingGameServices()), Sorted(PendingNames()));
    for (const PendingGameService& p : PendingGameServices()) EXPECT_STREQ(p.owner, "[G2]") << p.name;
    // The pending entries alone do not stop the start.
    EXPECT_TRUE(CheckGameServices());
}

// The tables that hold the library's calls from the start, which the install does not fill again.
struct LibraryDefaultTables {
    // Captures WindowServices once, when the object is built at the start of the case loop, before
    // any case has emptied an entry.
    WindowServicesRecord windows = WindowServices;
    // Each case calls this after clearing an entry; without it, an emptied WindowServices entry
    // would stay empty for later cases and tests, because the install does not fill it again.
    void PutBack() const {
        WindowServices = windows;
    }
};

// One entry of each table emptied by hand: a required one is named "Table.Entry" by the check, an optional one
// is not.
TEST(GameServices, AnEmptiedEntryIsNamedExactlyWhenItIsRequired) {
    // Each case gives the name the check reports, a lambda that empties that same entry directly,
    // and whether the check must then list it and fail.
    const struct {
        const char* name;
        std::function<void()> empty;
        bool required;
    } cases[] = {
        {"SceneCalls.FlushSaveWrites", [] { SceneCalls().FlushSaveWrites = nullptr; }, true},
        {"RunServices.FormatInterpreterLocation", [] { RunServices.FormatInterpreterLocation = nullptr; }, true},
        {"InterpreterServices.EndTextEntry", [] { InterpreterServices.EndTextEntry = nullptr; }, true},
        {"SystemCommandServices.Restart", [] { SystemCommandServices.Restart = nullptr; }, true},
        {"EventServices.RunInterpreter", [] { EventServices.RunInterpreter = nullptr; }, true},
        {"VariableServices.WriteCharacterInfo", [] { VariableServices.WriteCharacterInfo = nullptr; }, true},
        {"SystemServices.ReloadGameDataFiles", [] { SystemServices.ReloadGameDataFiles = nullptr; }, true},
        {"ScreenServices.CurrentFpsMode", [] { ScreenServices.CurrentFpsMode = nullptr; }, true},
        {"EscapeServices.GetPictureFileName", [] { EscapeServices.GetPictureFileName = nullptr; }, true},
        {"DownloadServices.WriteString", [] { DownloadServices.WriteString = nullptr; }, true},
        {"PictureWatchSources.watchedNumbers", [] { PictureWatchSources().watchedNumbers = nullptr; }, true},
        {"WindowServices.PlayDatabaseSe", [] { WindowServices.PlayDatabaseSe = nullptr; }, true},
        {"FunctionKeyServices.ResetForTitle", [] { FunctionKeyServices.ResetForTitle = nullptr; }, true},
        {"RestartServices.ReplaceProcess", [] { RestartServices.ReplaceProcess = nullptr; }, false},
        {"RestartServices.Exit", [] { RestartServices.Exit = nullptr; }, false},
    };
    // The pending names are taken once; for each case, the expected missing set is this list plus
    // the case's name when the entry is required.
    const std::vector<std::string> pending = PendingNames();
    const LibraryDefaultTables defaults;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pass clears the entry only through its name, to show the name is known; the
        // ASSERT ends the test if ClearGameServiceEntry returns false.
        InstallGameServices();
        ASSERT_TRUE(ClearGameServiceEntry(c.name));  // the check knows the entry by this name
        // The defaults are put back and the install runs again, so the second pass starts from
        // full tables before the lambda empties the entry by hand.
        defaults.PutBack();
        InstallGameServices();
        c.empty();
        std::vector<std::string> expected = pending;
        // For example, "DownloadServices.WriteString" is required, so the expected set is the
        // pending names plus it and the check must fail. "RestartServices.Exit" is optional, so
        // the expected set is the pending names alone and the check must pass.
        if (c.required) expected.emplace_back(c.name);
        EXPECT_EQ(Sorted(MissingGameServices()), Sorted(expected));
        EXPECT_EQ(CheckGameServices(), !c.required);
        defaults.PutBack();
    }
    // A last install leaves every table full for later tests in the same process.
    InstallGameServices();
}

TEST(GameServices, EveryEntryIsNamedOnceAndClearedByItsName) {
    InstallGameServices();
    std::vector<std::string> names;
    for (const GameServiceEntry& e : GameServiceEntries()) names.push_back(e.name);
    std::vector<std::string> unique = Sorted(names);
    // On a sorted list, adjacent_find returns end only when no two names are equal.
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
    // An unknown entry under a known table is refused, and so is a bare entry name without its
    // table prefix.
    EXPECT_FALSE(ClearGameServiceEntry("SceneCalls.NoSuchEntry"));
    EXPECT_FALSE(ClearGameServiceEntry("FlushSaveWrites"));
}

// The start check in a child process: Game stops with status 1 before anything starts, and names the entry on
// standard error and in Game_ErrorLog.txt.
TEST(GameServicesDeathTest, ARequiredEntryLeftEmptyStopsTheStart) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, not
    // in a fork of the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The work folder is emptied first, so the error log and the absence of Game.ini reflect only
    // this run.
    const fs::path work = fs::absolute("start-check");
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path kept = fs::current_path();
    fs::current_path(work);
    // argv needs writable char arrays and a null pointer after the last argument.
    char name[] = "Game";
    char* args[] = {name, nullptr};
    // The lambda empties SceneCalls().UpdateEffects for GameMain. std::exit passes on GameMain's
    // return value, which must be 1, and standard error must match the entry's name.
    EXPECT_EXIT(std::exit(GameMain(1, args, [] { SceneCalls().UpdateEffects = nullptr; })), testing::ExitedWithCode(1),
                "SceneCalls.UpdateEffects");
    // The parent reads the log after the child has exited, in binary mode so the bytes are
    // compared as written.
    std::ifstream log(work / "Game_ErrorLog.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("SceneCalls.UpdateEffects"), std::string::npos);
    // The missing Game.ini in the work folder is the evidence that the run went no further than
    // the check.
    EXPECT_FALSE(fs::exists(work / "Game.ini"));
    // The old directory is restored before the work folder is removed, so the process is not left
    // inside a deleted folder.
    fs::current_path(kept);
    fs::remove_all(work);
}

}  // namespace
