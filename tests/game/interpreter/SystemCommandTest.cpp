// The system command (10001): folders, copies, the chip image table; the text entry's colours; chip numbers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Library/Main/DiVivizIdedod.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "game/interpreter/SystemCommand.h"
#include "game/state/MapShellFlags.h"
#include "tests/game/interpreter/InterpreterFixture.h"

namespace {

using namespace Game;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class SystemCommandTest : public InterpreterTest::World {
protected:
    void Run(int sub, const std::string& text) {
        EventCommand c;
        c.intArgs = {10001, sub};
        c.stringArgs = {text};
        std::vector<EventCommand> list = {c, EventCommand()};
        EventInterpreter in;
        RunToEnd(in, &list, -1);
    }
};

// Sub 18 copies a file; its text names the source and the destination joined by ">>".
TEST_F(SystemCommandTest, CopiesReplaceOnlyByACompleteCopy) {
    WriteFile("copy_a.txt", "from a");
    WriteFile("copy_b.txt", "old b");
    Run(18, "copy_a.txt>>copy_b.txt");
    EXPECT_EQ(ReadFile("copy_b.txt"), "from a");
    // A missing source keeps the destination.
    Run(18, "copy_none.txt>>copy_b.txt");
    EXPECT_EQ(ReadFile("copy_b.txt"), "from a");
    // A missing source is not reported: the report list is still empty after that run.
    EXPECT_TRUE(StateTest::Reports().empty());
    // Each refused text must give exactly one report. Refused texts are those without ">>", with
    // an absolute path, or with ".." leading above the folder.
    struct Case {
        std::string text;
        std::size_t reports;
    } refused[] = {
        {"copy_a.txt copy_b.txt", 1},  // no ">>"
        {"copy_a.txt>>/tmp/i77_copy.txt", 1},
        {"../copy_a.txt>>copy_c.txt", 1},
        {"copy_a.txt>>sub/../../copy_c.txt", 1},
    };
    // Reports are cleared for each case, so each count belongs to that case alone.
    for (const Case& c : refused) {
        StateTest::ClearReports();
        Run(18, c.text);
        EXPECT_EQ(StateTest::Reports().size(), c.reports) << c.text;
    }
    // The absolute destination was refused, so no file appears there.
    EXPECT_FALSE(std::ifstream("/tmp/i77_copy.txt").good());
    // Sub 16 makes a folder. A copy into it then succeeds, so folders made by the command can be
    // used as destinations.
    Run(16, "made_folder");
    Run(18, "copy_a.txt>>made_folder/c.txt");
    EXPECT_EQ(ReadFile("made_folder/c.txt"), "from a");
    StateTest::ClearReports();
    // An absolute folder path is refused with one report.
    Run(16, "/tmp/i77_folder");
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

// Copies and folders follow links that stay in the game folder and refuse, with a report, those that lead out.
TEST_F(SystemCommandTest, CopiesAndFoldersStayInsideTheGameFolder) {
    namespace fs = std::filesystem;
    // This folder lies outside the working tree and holds one file; sys_out will link to it.
    const fs::path outside = fs::temp_directory_path() / "razod_system_links_outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    WriteFile((outside / "secret.txt").string(), "secret");
    fs::remove_all("sys_real");
    fs::create_directories("sys_real");
    WriteFile("sys_real/a.txt", "from a");
    // Links left by an earlier run are removed first, because creating a symlink where one already
    // exists throws.
    for (const char* link : {"sys_in", "sys_out"}) fs::remove(link);
    // sys_in points inside the working folder and sys_out points outside it.
    fs::create_directory_symlink("sys_real", "sys_in");
    fs::create_directory_symlink(outside, "sys_out");

    // Each case gives the sub, the text and the expected report count. Reading through sys_out,
    // overwriting its file and making a new file or folder there are all refused.
    const struct {
        int Sub;
        const char* Text;
        std::size_t Reports;
    } cases[] = {
        {18, "sys_in/a.txt>>sys_in/b.txt", 0},     {18, "sys_out/secret.txt>>stolen.txt", 1},
        {18, "sys_in/a.txt>>sys_out/secret.txt", 1}, {18, "sys_in/a.txt>>sys_out/new.txt", 1},
        {16, "sys_in/Made", 0},                     {16, "sys_out/Made", 1},
    };
    for (const auto& c : cases) {
        StateTest::ClearReports();
        Run(c.Sub, c.Text);
        EXPECT_EQ(StateTest::Reports().size(), c.Reports) << c.Sub << " " << c.Text;
    }
    // The allowed copy and the allowed folder land in the real folder behind sys_in.
    EXPECT_EQ(ReadFile("sys_real/b.txt"), "from a");
    EXPECT_TRUE(fs::is_directory("sys_real/Made"));
    EXPECT_FALSE(fs::exists("stolen.txt"));
    EXPECT_EQ(ReadFile((outside / "secret.txt").string()), "secret");
    // The outside folder still holds only secret.txt, so no refused write made a file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
    // fs::remove deletes each link itself, not its target. The links go before the folders they
    // point to.
    for (const char* link : {"sys_in", "sys_out"}) fs::remove(link);
    fs::remove_all("sys_real");
    fs::remove_all(outside);
}

TEST_F(SystemCommandTest, ChipImageTable) {
    ScreenState& s = LiveScreenState();
    // Cleared so the checks below show that a table change asks for a tile reload.
    TileReloadRequested = 0;
    // Sub 20 takes "name=>number,x,y/frames,interval". Chip number 3 is stored at index 4, so
    // every parallel array grows to five entries.
    Run(20, "tile.png=>3,8,-4/2,15");
    ASSERT_EQ(s.ChipImageNames.size(), 5u);
    EXPECT_EQ(s.ChipImageNames[4], "tile.png");
    EXPECT_EQ(s.ChipImageX[4], 8);
    EXPECT_EQ(s.ChipImageY[4], -4);
    EXPECT_EQ(s.ChipImageFrames[4], 2);
    EXPECT_EQ(s.ChipImageIntervals[4], 15);
    EXPECT_EQ(TileReloadRequested, 1);
    // Parts left out take defaults: x 0, frames 1, interval 1.
    Run(20, "tile.png=>3");
    EXPECT_EQ(s.ChipImageX[4], 0);
    EXPECT_EQ(s.ChipImageFrames[4], 1);
    EXPECT_EQ(s.ChipImageIntervals[4], 1);
    // RESET empties the table.
    Run(20, "RESET");
    EXPECT_TRUE(s.ChipImageNames.empty());
    // Number 9 lands at index 10, so the names and every parallel array grow to 11 entries.
    Run(20, "x.png=>9");
    EXPECT_EQ(s.ChipImageNames.size(), 11u);
    EXPECT_EQ(s.ChipImageIntervals.size(), 11u);
    // An empty name is accepted and stored as "".
    Run(20, "=>5");
    EXPECT_EQ(s.ChipImageNames[6], "");
    // Number 0, a text that is not a number and numbers from 100032 up change nothing. They are
    // refused without a report, since the report list is still empty after them.
    for (const char* nothing : {"tile.png=>0,1,1/1,1", "tile.png=>abc", "big.png=>100032", "big.png=>2000000000"}) {
        Run(20, nothing);
        EXPECT_EQ(s.ChipImageNames.size(), 11u) << nothing;
    }
    // 100031 is the highest number taken; it grows the table to 100033 entries.
    Run(20, "top.png=>100031");
    EXPECT_EQ(s.ChipImageNames.size(), 100033u);
    EXPECT_TRUE(StateTest::Reports().empty());
    // With a trailing space the text is not taken as RESET, and it gives one report.
    Run(20, "RESET ");
    EXPECT_EQ(StateTest::Reports().size(), 1u);
}

TEST_F(SystemCommandTest, InputColoursFollowLuminance) {
    // Type 12 of the system database is given 13 rows. Fields 0, 1 and 2 of a row are read as red,
    // green and blue.
    SystemDatabase.typeEntries.resize(13);
    SystemDatabase.typeEntries[12] = StateTest::MakeType({1000, 1001, 1002}, 13);
    // Writes one row's red, green and blue into fields 0, 1 and 2 of type 12.
    auto set = [](int data, int r, int g, int b) {
        SystemDatabase.SetDatabaseNumber(12, data, 0, r);
        SystemDatabase.SetDatabaseNumber(12, data, 1, g);
        SystemDatabase.SetDatabaseNumber(12, data, 2, b);
    };
    set(10, 10, 20, 30);
    set(11, -5, 0, 0);
    set(12, 300, 128, 0);
    // Row 10 becomes code 0, row 11 becomes code 2, row 12 becomes code 4, and code 11 is derived
    // from row 10.
    InputColours c = InputStringColours();
    // For the dark row (10, 20, 30), each channel of code 11 gains 70, packed as 0xRRGGBB.
    EXPECT_EQ(c.codes[11], 0x505A64u);  // (80, 90, 100)
    EXPECT_EQ(c.codes[0], 0x0A141Eu);
    // Row 11 has a red of -5 and otherwise zeros, and its code comes out 0.
    EXPECT_EQ(c.codes[2], 0u);
    EXPECT_EQ(c.codes[4], 0xFF8000u);  // a channel above 255 is held to 255
    // Code 5 is white and code 10 has every bit set; neither comes from a row set here.
    EXPECT_EQ(c.codes[5], 0xFFFFFFu);
    EXPECT_EQ(c.codes[10], ~0ull);
    // The fields read the kept colours as kept: the candidate frame falls back to colour 3, the selected text
    // and the selection box to their own black and white.
    const auto& k = c.codes;
    // The 17 codes are passed to the key input system in order.
    RaZod::KeyInput_SetColors(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13],
                              k[14], k[15], k[16]);
    EXPECT_EQ(RaZod::KeyInputSystem.Colors[0], 0x0A141Eu);
    EXPECT_EQ(RaZod::KeyInputSystem.Colors[19], 0u);
    EXPECT_EQ(RaZod::KeyInputSystem.Colors[3], 0u);
    EXPECT_EQ(RaZod::KeyInputSystem.Colors[5], 0xFFFFFFu);
    set(10, 200, 200, 200);
    EXPECT_EQ(InputStringColours().codes[11], 0u);
    // This interpreter has no text entry, and the call must return without drawing or changing
    // anything.
    EventInterpreter idle;
    SetInputStringColors(idle);  // no entry: nothing drawn, nothing changed
}

TEST_F(SystemCommandTest, ChipNumbersOfOlderData) {
    // A version word of 229 makes the chip numbers shift.
    GameInfo.WordSettings[15] = 229;
    struct Case {
        int chip, direction, want;
    } cases[] = {{16, 1, 32}, {15, 1, 15}, {20, -1, -1}, {40, -1, 24}, {5, -1, 5}, {40, 0, 40}};
    for (const Case& c : cases) EXPECT_EQ(AdjustChipNumberForDataVersion(c.chip, c.direction), c.want) << c.chip;
    // At version 230 with UTF-8 texts, every number comes back unchanged.
    GameInfo.WordSettings[15] = 230;
    GameInfo.DataTextsAreUtf8 = 1;
    for (const Case& c : cases) EXPECT_EQ(AdjustChipNumberForDataVersion(c.chip, c.direction), c.chip);
    GameInfo.DataTextsAreUtf8 = -1;
    GameInfo.WordSettings[15] = 330;
}

TEST(RestartCommandTest, RunsItsOwnExecutableWithTheKeptArguments) {
    // The program is the running executable through /proc/self/exe. Each argument passes through
    // as its own string, spaces kept.
    RestartCommand r = BuildRestartCommand({"Game Folder", "-x", "a b"});
    EXPECT_EQ(r.program, "/proc/self/exe");
    EXPECT_EQ(r.arguments, (std::vector<std::string>{"Game Folder", "-x", "a b"}));
}

}  // namespace
