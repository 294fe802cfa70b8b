// End-to-end: a copy of the demo whose common events set the music tempo from a script and open a choice is
// played headless; a parallel event writes what the scripts read back (system variable 96, system string 40 and
// the player's cell rows) into a text file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/E2eSupport.h"

namespace fs = std::filesystem;

namespace {

using e2e::Quote;
using e2e::ReadFile;

// The two common events that stand in for the demo's own.
const char* const kCommonEvents = R"(commonevent "Tempo and choice" 33 2000009 0
command 0 140 0 0
command 0 121 9000096 150 0 0
command 0 102 18 / "Walk on" "Rest a while"
command 0 401 2
command 0 401 3
command 0 499
commonevent "Probe" 34 2000009 0
command 0 124 2000025 4096 -2 19
command 0 122 3000002 0 0 / "\\sys[96]\n\\sysS[40]\n\\v[25]"
command 0 122 3000002 1536 0 / "Save/probe.txt"
)";

// The demo's source with its common events replaced by kCommonEvents.
void WriteDemoSource(const fs::path& folder) {
    fs::create_directories(folder);
    std::istringstream in(ReadFile(fs::path(RAZOD_SOURCE_DIR) / "demo" / "demo.txt"));
    std::ofstream out(folder / "demo.txt");
    bool inCommonEvent = false, written = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("commonevent ", 0) == 0) {
            inCommonEvent = true;
            if (!written) out << kCommonEvents;
            written = true;
            continue;
        }
        if (inCommonEvent && (line.rfind("command ", 0) == 0 || line.empty() || line[0] == '#')) continue;
        inCommonEvent = false;
        out << line << "\n";
    }
}

TEST(ScriptValues, TempoChoiceTextAndCellRowsReachTheScripts) {
    if (std::system("command -v timeout >/dev/null 2>&1") != 0) GTEST_SKIP() << "timeout is missing";
    const fs::path game = e2e::GameProgram();
    ASSERT_TRUE(fs::exists(game)) << game;
    const fs::path work = fs::absolute("e2e-scriptvalues");
    fs::remove_all(work);
    WriteDemoSource(work / "source");
    const std::string build = Quote(BUILD_DEMO_PATH) + " " + Quote((work / "source").string()) + " " +
                              Quote((work / "game").string()) + " > " + Quote((work / "build.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << ReadFile(work / "build.txt");
    // The sounds come from the demo's own generators.
    fs::copy(e2e::DemoFolder() / "Data", work / "game" / "Data",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories(work / "game" / "Save");

    // Game runs until the probe holds all three values (or the deadline), then SIGINT ends it.
    const fs::path probe = work / "game" / "Save" / "probe.txt";
    // Only timeout runs in the background, so that $! names it.
    const std::string command = "cd " + Quote((work / "game").string()) + " && mkdir -p -m 700 run && { XDG_RUNTIME_DIR=" +
                                Quote((work / "game" / "run").string()) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status -k 30 -s INT 300 " +
                                Quote(game.string()) + " >stdout.txt 2>stderr.txt & echo $! > pid.txt; }";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The file is written in text mode: its line ends are read without their carriage returns.
    const std::string expected = "150\nWalk on\n4";
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < deadline) {
        seen = ReadFile(probe);
        std::erase(seen, '\r');
        if (seen == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // timeout hands the interrupt on to Game, which ends like at the close box.
    std::string pid = ReadFile(work / "game" / "pid.txt");
    std::erase(pid, '\n');
    std::system(("kill -INT " + pid + " 2>/dev/null; for i in $(seq 1 600); do kill -0 " + pid +
                 " 2>/dev/null || break; sleep 0.1; done").c_str());
    // Game ended on the interrupt as at the close box: it wrote its settings on the way out.
    EXPECT_NE(ReadFile(work / "game" / "Game.ini").find("Start=0"), std::string::npos) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_EQ(seen, expected) << ReadFile(work / "game" / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "game" / "Game_ErrorLog.txt")) << ReadFile(work / "game" / "Game_ErrorLog.txt");
}

}  // namespace
