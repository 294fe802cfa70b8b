// End-to-end: the demo game plays headless in test play until SIGINT ends it like the close box.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

TEST(GamePlay, DemoRunsHeadlessUntilInterrupted) {
    const fs::path game = fs::path(RAZOD_BINARY_DIR) / "Game";
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;

    const fs::path work = fs::absolute("e2e-play");
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);
    RunHeadlessUntilInterrupted(work, game, "Test_Of_Main");

    // The game was still running when the signal came, and the signal ended it as the close box does.
    EXPECT_TRUE(fs::exists(work / "running.txt")) << ReadFile(work / "stderr.txt");
    EXPECT_FALSE(fs::exists(work / "close.txt")) << "SIGINT did not end Game";
    EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "stderr.txt");
    const std::string log = ReadFile(work / "Log.txt");
    EXPECT_TRUE(log.find("タイトル処理開始") != std::string::npos || log.find("Title process started") != std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(work / "Game_ErrorLog.txt")) << ReadFile(work / "Game_ErrorLog.txt");
    const std::string ini = ReadFile(work / "Game.ini");
    EXPECT_EQ(ini.rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u) << ini;
}

}  // namespace
