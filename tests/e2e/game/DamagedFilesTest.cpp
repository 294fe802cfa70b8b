// End-to-end: copies of the demo with one damaged file play headless; each damaged file is told once, in its own
// words and with the path below the game folder, in the error log, and the game goes on.
#include <gtest/gtest.h>

#include "tests/common/DemoCopy.h"
#include "tests/e2e/E2eSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;
using TestSupport::Harm;
using TestSupport::Occurrences;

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
    const char* File;    // below the game folder
    Harm How;
    const char* Expect;  // a text of the report, as the log has it
};

// A new copy of the demo in the folder `name` with the case's file harmed; its absolute path.
fs::path MakeDamagedCopy(const std::string& name, const Damage& c) {
    const fs::path work = TestSupport::MakeDemoCopy(name);
    TestSupport::DamageFile(work / c.File, c.How);
    return work;
}

// One report (three lines and the separator) that names the file by the path below the game folder and says
// what is wrong with it; `alone` when no other report may follow from it.
void ExpectToldOnce(const std::string& log, const Damage& c, bool alone = true) {
    if (alone) {
        EXPECT_EQ(Occurrences(log, "--------------------"), 1u) << log;
    }
    EXPECT_EQ(Occurrences(log, c.Expect), 1u) << log;
    const bool told = c.How == Harm::Folder
                          ? log.find("アクセス") != std::string::npos || log.find("access") != std::string::npos
                          : log.find("破損") != std::string::npos || log.find("broken") != std::string::npos ||
                                log.find("damaged") != std::string::npos;
    EXPECT_TRUE(told) << "the cause: " << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("見つかりません"), std::string::npos) << log;
}

TEST(DamagedFiles, EachIsToldOnceWithItsCauseAndPathAndTheGameGoesOn) {
    const fs::path game = GameProgram();
    const fs::path demo = DemoFolder();
    ASSERT_TRUE(fs::exists(game)) << game;
    ASSERT_TRUE(fs::exists(demo / "Data" / "BasicData" / "Game.dat")) << demo;
    const Damage cases[] = {
        {"Game.dat truncated", "Data/BasicData/Game.dat", Harm::Cut, "Data/BasicData/Game.dat"},
        {"Game.dat flipped", "Data/BasicData/Game.dat", Harm::Flip, "Data/BasicData/Game.dat"},
        {"database", "Data/BasicData/DataBase.dat", Harm::Flip, "Data/BasicData/DataBase.dat"},
        {"tile-set image", "Data/MapChip/village.png", Harm::Flip, "MapChip/village.png"},
        {"tile-set image cut in half", "Data/MapChip/village.png", Harm::Half, "MapChip/village.png"},
        {"character image", "Data/CharaChip/hero.png", Harm::Flip, "CharaChip/hero.png"},
        {"picture", "Data/Picture/window.png", Harm::Flip, "Picture/window.png"},
        {"transition image", "Data/Picture/Radial.bmp", Harm::Flip, "Picture/Radial.bmp"},
        {"music", "Data/BGM/title.ogg", Harm::Flip, "Data/BGM/title.ogg"},
        {"folder for a sound effect", "Data/SE/confirm.ogg", Harm::Folder, "Data/SE/confirm.ogg"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path work = MakeDamagedCopy("e2e-damaged", c);
        std::ofstream(work / "run.sh") << kRunUntilReported;
        const std::string command = "WORK=" + Quote(work.string()) + " GAME=" + Quote(game.string()) +
                                    " EXPECT=" + Quote(c.Expect) + " sh " + Quote((work / "run.sh").string()) + " >" +
                                    Quote((work / "run.txt").string()) + " 2>&1";
        std::system(command.c_str());

        const std::string log = ReadFile(work / "Game_ErrorLog.txt");
        EXPECT_TRUE(fs::exists(work / "running.txt")) << log << ReadFile(work / "stderr.txt");
        EXPECT_FALSE(fs::exists(work / "close.txt"));
        EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << ReadFile(work / "stderr.txt");
        ExpectToldOnce(log, c);
        // The report is what the player gets, not a decoder's message on the terminal.
        for (const char* stream : {"stdout.txt", "stderr.txt"})
            EXPECT_EQ(ReadFile(work / stream).find("libpng"), std::string::npos) << ReadFile(work / stream);
    }
}

// The same through the data tool's script run: the report is in the error log it prints, and the run goes on to
// its end, but for a Game.dat that cannot be read, which ends it. The scripts that read the damaged database
// report what they miss in it after its own report.
TEST(DamagedFiles, TheDataToolTellsEachOnce) {
    const fs::path dump = fs::path(RAZOD_BINARY_DIR) / "tools" / "gamedata" / "gamedata_dump";
    ASSERT_TRUE(fs::exists(dump)) << dump;
    const struct {
        Damage What;
        int Status;
        bool Alone;
    } cases[] = {
        {{"Game.dat truncated", "Data/BasicData/Game.dat", Harm::Cut, "Data/BasicData/Game.dat"}, 1, true},
        {{"Game.dat flipped", "Data/BasicData/Game.dat", Harm::Flip, "Data/BasicData/Game.dat"}, 1, true},
        {{"database", "Data/BasicData/DataBase.dat", Harm::Flip, "Data/BasicData/DataBase.dat"}, 0, false},
        {{"music", "Data/BGM/title.ogg", Harm::Flip, "Data/BGM/title.ogg"}, 0, true},
        {{"folder for a sound effect", "Data/SE/confirm.ogg", Harm::Folder, "Data/SE/confirm.ogg"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What.Name);
        const fs::path work = MakeDamagedCopy("e2e-damaged-dump", c.What);
        const std::string command = "cd " + Quote(work.string()) +
                                    " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + Quote(dump.string()) +
                                    " run . 300 >stdout.txt 2>stderr.txt; echo $? >status.txt";
        std::system(command.c_str());
        EXPECT_EQ(ReadFile(work / "status.txt"), std::to_string(c.Status) + "\n") << ReadFile(work / "stderr.txt");
        ExpectToldOnce(ReadFile(work / "Game_ErrorLog.txt"), c.What, c.Alone);
        ExpectToldOnce(ReadFile(work / "stdout.txt"), c.What, c.Alone);
    }
}

}  // namespace
