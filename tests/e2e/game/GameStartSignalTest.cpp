// End-to-end: a termination signal ends Game at any point of its start, a named pipe or a device among the game's
// files never holds the start, and the demo plays from a folder whose path is 2000 characters long.
#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Starts Game headless in $WORK/game with $GAME_ARGS, waits (up to five minutes) until its file $MARK_FILE
// (Log.txt, or stderr.txt where message boxes go) holds one of the lines $MARK_JA or $MARK_EN (none given: until
// it runs), sends $SIGNAL and waits up to two minutes for its end.
// Leaves in $WORK: marked.txt when the line came while Game ran, alive.txt when the signal did not end it,
// status.txt with its exit status.
const std::string kSignalScript = std::string(kShellWaits) + R"SH(
set -u
cd "$WORK/game"
XDG_RUNTIME_DIR="$WORK/run" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy env --default-signal=INT "$GAME" $GAME_ARGS \
  >stdout.txt 2>stderr.txt &
pid=$!
marked() {
  [ -z "$MARK_JA" ] && return 0
  grep -q -e "$MARK_JA" -e "$MARK_EN" "$MARK_FILE" 2>/dev/null || ended $pid
}
waitfor 300 marked && running $pid && echo marked > "$WORK/marked.txt"
kill -$SIGNAL $pid 2>/dev/null
waitfor 120 ended $pid || { echo still-running > "$WORK/alive.txt"; kill -9 $pid; }
wait $pid
echo $? > "$WORK/status.txt"
)SH";

// A fresh copy of the demo in WORK/game.
fs::path PrepareDemoCopy(const std::string& name) {
    const fs::path demo = fs::path(RAZOD_BINARY_DIR) / ".." / "demo";
    const fs::path work = fs::absolute(name);
    fs::remove_all(work);
    fs::create_directories(work / "game");
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(demo / "Data", work / "game" / "Data", fs::copy_options::recursive);
    return work;
}

void RunSignalled(const fs::path& work, const std::string& arguments, const std::string& signal, const char* markJa,
                  const char* markEn, const char* markFile = "Log.txt") {
    std::ofstream(work / "signal.sh") << kSignalScript;
    const std::string command = "WORK=" + Quote(work.string()) + " GAME=" + Quote(GameProgram().string()) +
                                " GAME_ARGS=" + Quote(arguments) + " SIGNAL=" + signal + " MARK_JA=" + Quote(markJa) +
                                " MARK_EN=" + Quote(markEn) + " MARK_FILE=" + Quote(markFile) + " sh " + Quote((work / "signal.sh").string()) + " >" +
                                Quote((work / "signal.txt").string()) + " 2>&1";
    std::system(command.c_str());
}

TEST(GameStart, TerminationSignalsEndGameAtAnyPointOfItsStart) {
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    const struct {
        const char* Step;
        const char* Signal;
        const char* MarkJa;
        const char* MarkEn;
        const char* Status;  // before the window takes messages the end is immediate (143), then orderly (0)
    } steps[] = {
        {"at once", "TERM", "", "", nullptr},
        {"start of the set-up", "TERM", "Main 初期化開始", "Main initialization started", "143\n"},
        {"Game.dat read", "INT", "ゲーム基本情報ファイル読み込み完了", "Basic game information file loaded", "143\n"},
        {"title pass", "TERM", "タイトル処理開始", "Title process started", "0\n"},
    };
    for (const auto& step : steps) {
        const fs::path work = PrepareDemoCopy("e2e-start-signal");
        RunSignalled(work, "Test_Of_Main", step.Signal, step.MarkJa, step.MarkEn);
        const std::string report = std::string(step.Step) + "\n" + ReadFile(work / "signal.txt") +
                                   ReadFile(work / "game" / "stderr.txt");
        EXPECT_FALSE(fs::exists(work / "alive.txt")) << "SIG" << step.Signal << " did not end Game: " << report;
        if (step.Status == nullptr) continue;  // at once: the signal may come before Game has set anything up
        EXPECT_TRUE(fs::exists(work / "marked.txt")) << report;
        EXPECT_EQ(ReadFile(work / "status.txt"), step.Status) << report;
    }
}

// A pipe as Game.ini is read as an unreadable Game.ini (the defaults) and replaced by the new one; a pipe or a
// device as Game.dat gives its read error at once, and the signal then ends Game.
TEST(GameStart, PipesAndDevicesAmongTheGameFilesAreRefusedAtOnce) {
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    {
        const fs::path work = PrepareDemoCopy("e2e-start-pipe-ini");
        ASSERT_EQ(std::system(("mkfifo " + Quote((work / "game" / "Game.ini").string())).c_str()), 0);
        // Nothing here may open the pipe itself (that open would wait): the run is followed in the log.
        RunSignalled(work, "Test_Of_Main", "INT", "タイトル処理開始", "Title process started");
        const std::string report = ReadFile(work / "signal.txt") + ReadFile(work / "game" / "stderr.txt");
        EXPECT_TRUE(fs::exists(work / "marked.txt")) << report;
        EXPECT_EQ(ReadFile(work / "status.txt"), "0\n") << report;
        ASSERT_TRUE(fs::is_regular_file(work / "game" / "Game.ini")) << report;
        EXPECT_EQ(ReadFile(work / "game" / "Game.ini").rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u);
    }
    for (const char* kind : {"pipe", "device"}) {
        const fs::path work = PrepareDemoCopy(std::string("e2e-start-") + kind + "-dat");
        const fs::path dat = work / "game" / "Data" / "BasicData" / "Game.dat";
        fs::remove(dat);
        if (std::string(kind) == "pipe")
            ASSERT_EQ(std::system(("mkfifo " + Quote(dat.string())).c_str()), 0);
        else
            fs::create_symlink("/dev/zero", dat);
        // The read error is a message box, which a run without a display writes to its error output.
        RunSignalled(work, "", "TERM", "Game.dat", "Game.dat", "stderr.txt");
        const std::string report = std::string(kind) + "\n" + ReadFile(work / "signal.txt") +
                                   ReadFile(work / "game" / "stderr.txt");
        EXPECT_TRUE(fs::exists(work / "marked.txt")) << "no read error while Game ran: " << report;
        EXPECT_FALSE(fs::exists(work / "alive.txt")) << report;
    }
}

// The demo from a folder whose path is 2000 characters long: it starts, plays until SIGINT ends it, and finds its
// data, its fonts and its MIDI helper as from a short path.
TEST(GameStart, DemoPlaysFromAFolderWithAPathOf2000Characters) {
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    const fs::path base = fs::absolute("e2e-long-path");
    fs::remove_all(base);
    fs::path folder = base;
    const std::string part(120, 'p');
    while (folder.string().size() + part.size() + 1 <= 2000) folder /= part;
    folder /= std::string(2000 - folder.string().size() - 1, 'q');
    ASSERT_EQ(folder.string().size(), 2000u);
    fs::create_directories(folder);
    fs::copy(fs::path(RAZOD_BINARY_DIR) / ".." / "demo" / "Data", folder / "Data", fs::copy_options::recursive);
    RunHeadlessUntilInterrupted(folder, GameProgram(), "");
    const std::string errors = ReadFile(folder / "stderr.txt");
    EXPECT_TRUE(fs::exists(folder / "running.txt")) << errors;
    EXPECT_EQ(ReadFile(folder / "status.txt"), "0\n") << errors;
    EXPECT_EQ(errors.find(": "), std::string::npos) << "a message box: " << errors;
    EXPECT_FALSE(fs::exists(folder / "Game_ErrorLog.txt")) << ReadFile(folder / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadFile(folder / "Game.ini").rfind("[DEFAULT]\r\r\nStart=0\r\n", 0), 0u);
    fs::remove_all(base);
}

// Beyond the system's limit (a folder whose path is longer than a path may be) the start ends at once with one
// message that names the cause.
TEST(GameStart, AFolderPathBeyondTheSystemsLimitIsToldInOneMessage) {
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    const fs::path work = fs::absolute("e2e-too-long-path");
    std::system(("rm -rf " + Quote(work.string())).c_str());  // deeper than the library's removal reaches
    fs::create_directories(work);
    // Entered one part at a time (a shell's cd would take the whole path); Game inherits the folder, and ends
    // by itself or at the deadline.
    const fs::path start = fs::current_path();
    fs::current_path(work);
    const std::string part(200, '0');
    for (int i = 0; i < 22; ++i) {
        fs::create_directory(part);
        fs::current_path(part);
    }
    std::system(("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 120 " + Quote(GameProgram().string()) +
                 " >" + Quote((work / "stdout.txt").string()) + " 2>" + Quote((work / "stderr.txt").string()) +
                 "; echo $? >" + Quote((work / "status.txt").string()))
                    .c_str());
    fs::current_path(start);
    const std::string errors = ReadFile(work / "stderr.txt");
    EXPECT_NE(ReadFile(work / "status.txt"), "137\n") << "still running at the deadline: " << errors;
    EXPECT_NE(ReadFile(work / "status.txt"), "0\n") << errors;
    const bool told = errors.find("longer than this system allows") != std::string::npos ||
                      errors.find("パスが長すぎます") != std::string::npos;
    EXPECT_TRUE(told) << errors;
    // One message: the missing Game.dat and the rest are not told as well.
    EXPECT_EQ(errors.find("Game.dat"), std::string::npos) << errors;
    std::system(("rm -rf " + Quote(work.string())).c_str());
}

}  // namespace
