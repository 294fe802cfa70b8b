// End-to-end: the demo game plays headless in test play until SIGINT ends it like the close box.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

TEST(GamePlay, DemoRunsHeadlessUntilInterrupted) {
    if (std::system("command -v timeout >/dev/null 2>&1") != 0) GTEST_SKIP() << "timeout is missing";
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;

    const fs::path work = fs::absolute("e2e-play");
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);

    const std::string command = "cd " + Quote(work.string()) + " && mkdir -p -m 700 run && XDG_RUNTIME_DIR=" +
                                Quote((work / "run").string()) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status -k 30 -s INT 5 " +
                                Quote(game.string()) + " Test_Of_Main >stdout.txt 2>stderr.txt; echo $? > status.txt";
    const auto started = std::chrono::steady_clock::now();
    std::system(command.c_str());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "stderr.txt");
    // The game ran its frames until the signal: it neither ended early nor needed the kill.
    EXPECT_GE(seconds, 4.5);
    EXPECT_LT(seconds, 30.0);
    const std::string log = ReadFile(work / "Log.txt");
    EXPECT_TRUE(log.find("タイトル処理開始") != std::string::npos || log.find("Title process started") != std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(work / "Game_ErrorLog.txt")) << ReadFile(work / "Game_ErrorLog.txt");
    const std::string ini = ReadFile(work / "Game.ini");
    EXPECT_EQ(ini.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << ini;
}

}  // namespace
