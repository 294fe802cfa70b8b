// End-to-end: copies of the demo with one damaged file play headless; each damaged file is told once, in its own
// words and with the path below the game folder, in the error log, and the game goes on.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Starts Game in the copy, waits until its error log names `$EXPECT` (or start-up is done when it is empty), then
// interrupts it as the close box would.
const std::string kRunUntilReported = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK"
mkdir -p -m 700 run
XDG_RUNTIME_DIR="$WORK/run" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy env --default-signal=INT "$GAME" \
  >stdout.txt 2>stderr.txt &
pid=$!
reported() { grep -q -F -e "$EXPECT" Game_ErrorLog.txt 2>/dev/null && grep -q 'Start=0' Game.ini 2>/dev/null; }
waitfor 300 reported || ended $pid
running $pid && echo running > running.txt
kill -INT $pid 2>/dev/null
waitfor 300 ended $pid || { echo still-running > close.txt; kill -9 $pid; }
wait $pid
echo $? > status.txt
)SH";

struct Damage {
    const char* Name;
    const char* File;       // below the game folder
    bool Truncate;          // to 10 bytes; otherwise the bytes after the first 16 are flipped
    const char* Expect;     // a text of the report, as the log has it
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(DamagedFiles, EachIsToldOnceWithItsCauseAndPathAndTheGameGoesOn) {
    const fs::path game = GameProgram();
    const fs::path demo = DemoFolder();
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;
    const Damage cases[] = {
        {"Game.dat truncated", "Data/BasicData/Game.dat", true, "Data/BasicData/Game.dat"},
        {"Game.dat flipped", "Data/BasicData/Game.dat", false, "Data/BasicData/Game.dat"},
        {"database", "Data/BasicData/DataBase.dat", false, "Data/BasicData/DataBase.dat"},
        {"tile-set image", "Data/MapChip/village.png", false, "MapChip/village.png"},
        {"music", "Data/BGM/title.ogg", false, "Data/BGM/title.ogg"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path work = fs::absolute("e2e-damaged");
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(demo / "Data", work / "Data", fs::copy_options::recursive);
        const fs::path file = work / c.File;
        if (c.Truncate) {
            fs::resize_file(file, 10);
        } else {
            std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
            std::string all((std::istreambuf_iterator<char>(bytes)), {});
            for (std::size_t i = 16; i < all.size(); ++i) all[i] = static_cast<char>(~all[i]);
            bytes.seekp(0);
            bytes.write(all.data(), static_cast<std::streamsize>(all.size()));
        }
        std::ofstream(work / "run.sh") << kRunUntilReported;
        const std::string command = "WORK=" + Quote(work.string()) + " GAME=" + Quote(game.string()) +
                                    " EXPECT=" + Quote(c.Expect) + " sh " + Quote((work / "run.sh").string()) + " >" +
                                    Quote((work / "run.txt").string()) + " 2>&1";
        std::system(command.c_str());

        const std::string log = ReadFile(work / "Game_ErrorLog.txt");
        EXPECT_TRUE(fs::exists(work / "running.txt")) << log << ReadFile(work / "stderr.txt");
        EXPECT_FALSE(fs::exists(work / "close.txt"));
        EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "stderr.txt");
        // One report (three lines and the separator) that names the file and says it is damaged.
        EXPECT_EQ(Count(log, "--------------------"), 1u) << log;
        EXPECT_EQ(Count(log, c.Expect), 1u) << log;
        EXPECT_TRUE(log.find("破損") != std::string::npos || log.find("broken") != std::string::npos ||
                    log.find("damaged") != std::string::npos)
            << log;
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        EXPECT_EQ(log.find("見つかりません"), std::string::npos) << log;
    }
}

}  // namespace
