// Tests of start-up's decisions: command line, screen size, data archives, window mode, fonts, preloading and
// the start-up caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/data/ArchiveSetup.h"
#include "game/data/GameInfo.h"
#include "game/shell/GameStartup.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/archive/ArchiveWriter.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Archive(std::uint16_t kind) {
    ArchiveWriter::ArchiveBuilder builder;
    builder.AddFile("a.txt", {'a'});
    ArchiveWriter::Options options;
    options.Kind = kind;
    return builder.Build(options);
}

// Keeps the shell globals a test changes and puts them back.
class StartupGlobals : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = ExeFolder;
        language_ = UiLanguage;
    }
    void TearDown() override {
        fs::current_path(RAZOD_BINARY_DIR "/test-work/test_game_shell");
        ExeFolder = exe_;
        GameFolder = "Data/";
        DataFolder.clear();
        TestPlayFlag = 0;
        UiLanguage = language_;
        WindowModeFlag = 1;
        SoftModeFlag = 0;
        ArchiveExtension = ".velk";
    }
    // A fresh folder below the test's folder, set as ExeFolder with its data folder.
    fs::path UseGameFolder(const std::string& name) {
        fs::path folder = fs::absolute(name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ExeFolder = folder.string() + "/";
        DataFolder = ExeFolder + GameFolder;
        return folder;
    }
    std::string exe_;
    int language_ = 1;
};

TEST_F(StartupGlobals, CommandLineTable) {
    std::vector<std::string> forty(40, "x");
    std::vector<std::string> thirtyNine(39, "x");
    std::vector<std::string> forty1 = forty, forty0 = thirtyNine;
    forty1.push_back("Test_Of_Main");
    forty0.push_back("Test_Of_Main");
    const struct {
        const char* Name;
        std::vector<std::string> Words;
        int TestPlay;
        const char* Folder;
    } cases[] = {
        {"none", {}, 0, "Data/"},
        {"test play", {"Test_Of_Main"}, 1, "Data/"},
        {"case-sensitive", {"test_of_main"}, 0, "Data/"},
        {"-f folder", {"-f", "MyGame", "Test_Of_Main"}, 1, "MyGame/"},
        {"-f last", {"-f"}, 0, "/"},
        {"-f takes the next word unexamined", {"-f", "Test_Of_Main"}, 0, "Test_Of_Main/"},
        {"stop at an empty word", {"", "Test_Of_Main"}, 0, "Data/"},
        {"41st word ignored", forty1, 0, "Data/"},
        {"40th word examined", forty0, 1, "Data/"},
    };
    for (const auto& c : cases) {
        TestPlayFlag = 0;
        GameFolder = "Data/";
        ReadCommandLine(c.Words);
        EXPECT_EQ(TestPlayFlag, c.TestPlay) << c.Name;
        EXPECT_EQ(GameFolder, c.Folder) << c.Name;
    }
    std::vector<std::string> many(60, std::string(300, 'w'));
    std::vector<std::string> words = ReadCommandLine(many);
    EXPECT_EQ(words.size(), 50u);
    EXPECT_EQ(words[0].size(), 255u);
    EXPECT_EQ(ReadCommandLine({"a", "Use_Debug_Window"}).size(), 2u);
    EXPECT_EQ(CommandLineText, "a Use_Debug_Window");
    EXPECT_EQ(CountDebugWindowWords({"Use_Debug_Window", "-f", "Use_Debug_Window", "Use_Debug_Window"}), 2);
}

TEST(Startup, ScreenSizes) {
    const struct {
        int Chip, Width, Height, Snap;
        int ScreenW, ScreenH, Scale, ChipSize;
    } cases[] = {
        {32, 640, 480, 0, 640, 480, 1, 32},   {16, 320, 240, 0, 640, 480, 2, 16},  {48, 800, 600, 0, 800, 600, 1, 48},
        {20, 800, 590, 1, 800, 600, 1, 32},   {40, 850, 480, 1, 848, 480, 1, 40},  {32, 851, 480, 1, 848, 480, 1, 32},
        {32, 330, 250, 1, 640, 480, 2, 32},   {32, 800, 590, 0, 800, 590, 1, 32},  {32, 2000, 1500, 3, 1280, 960, 1, 32},
    };
    for (const auto& c : cases) {
        ChooseScreenSize(c.Chip, c.Width, c.Height, c.Snap);
        EXPECT_EQ(ScreenWidth, c.ScreenW) << c.Width << "x" << c.Height;
        EXPECT_EQ(ScreenHeight, c.ScreenH) << c.Width << "x" << c.Height;
        EXPECT_EQ(ScreenScale, c.Scale) << c.Width << "x" << c.Height;
        EXPECT_EQ(ChipSize, c.ChipSize) << c.Chip;
    }
    ChooseScreenSize(32, 640, 480, 0);
    EXPECT_EQ(FrameMultiplierFor(30), 2);
    EXPECT_EQ(FrameMultiplierFor(0), 60);
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(-1, 1920, 1000, 640, 480), 1.0);
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(2000, 1920, 1000, 640, 480), 2.0);
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(0, 1000, 960, 1280, 960), 1000.0 / 1280);
}

TEST(Startup, PreloadLimits) {
    const std::int64_t plenty = 1ll << 40;
    EXPECT_FALSE(ShouldPreloadArchive(0, plenty));
    EXPECT_FALSE(ShouldPreloadArchive(134217728, plenty));
    EXPECT_TRUE(ShouldPreloadArchive(134217727, plenty));
    EXPECT_FALSE(ShouldPreloadArchive(1000, 1000));
    EXPECT_TRUE(ShouldPreloadArchive(999, 1000));
    EXPECT_EQ(PreloadBudget(1000), 600);
    EXPECT_EQ(PreloadBudget(100ull << 30), 3145728000ll);
}

TEST_F(StartupGlobals, PreloadsTheArchivesThatFit) {
    fs::path folder = UseGameFolder("preload");
    WriteBytes(folder / "Data" / "a.velk", Archive(0));
    WriteBytes(folder / "Data" / "empty.velk", {});
    PreloadGameArchives();
    ASSERT_EQ(PreloadedArchives.size(), 1u);
    EXPECT_EQ(PreloadedArchives[0], DataFolder + "a.velk");
    ReleasePreloadedArchives();
    EXPECT_TRUE(PreloadedArchives.empty());
    // A single archive beside the executable is taken instead of the folder's.
    WriteBytes(folder / "Data.velk", Archive(0));
    PreloadGameArchives();
    ASSERT_EQ(PreloadedArchives.size(), 1u);
    EXPECT_EQ(PreloadedArchives[0], ExeFolder + "Data.velk");
    ReleasePreloadedArchives();
}

TEST_F(StartupGlobals, FontsBesideTheExecutableAndInTheDataFolder) {
    fs::path folder = UseGameFolder("fonts");
    for (const char* name : {"a.otf", "b.fnt", "c.ttf", "Data/d.otf", "Data/e.fnt", "Data/f.ttf", "Data/g.ttc"})
        WriteBytes(folder / name, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    RegisterGameFonts();
    std::vector<std::u16string> expected = {u"c.ttf", u"a.otf", u"b.fnt", u"Data/f.ttf", u"Data/g.ttc"};
    EXPECT_EQ(AddedFontFiles, expected);
    EXPECT_EQ(fs::current_path().string() + "/", ExeFolder);
    RemoveGameFonts();
    EXPECT_TRUE(AddedFontFiles.empty());
}

TEST_F(StartupGlobals, PreviousFailedStartGivesWindowedModeAndAMessage) {
    UiLanguage = 1;
    WindowModeFlag = 0;
    ::testing::internal::CaptureStderr();
    ApplyWindowMode(1, 32);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_NE(said.find("SoftModeFlag=1"), std::string::npos) << said;

    // A 24-bit desktop forbids windowed mode, with a message; full screen asked for says nothing.
    ::testing::internal::CaptureStderr();
    ApplyWindowMode(0, 24);
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WindowModeFlag, 0);
    EXPECT_FALSE(said.empty());
    ::testing::internal::CaptureStderr();
    ApplyWindowMode(0, 24);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(StartupGlobals, DataArchivesOfTwoKindsStopStartUp) {
    fs::path folder = UseGameFolder("kinds");
    WriteBytes(folder / "Data" / "a.velk", Archive(0));
    WriteBytes(folder / "Data" / "b.velk", Archive(0));
    WriteBytes(folder / "Data" / "notes.velk", {'t', 'e', 'x', 't'});
    EXPECT_TRUE(SetUpGameArchives());
    EXPECT_EQ(fs::current_path().string() + "/", ExeFolder);

    WriteBytes(folder / "Data" / "c.velk", Archive(300));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetUpGameArchives());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("a.velk"), std::string::npos) << said;
    EXPECT_NE(said.find("c.velk"), std::string::npos) << said;
    EXPECT_EQ(fs::current_path().string() + "/", ExeFolder);
}

TEST_F(StartupGlobals, DataArchiveOutcomes) {
    fs::path folder = UseGameFolder("outcomes");
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        bool Starts;
    } cases[] = {
        {"", {}, false},                                   // neither archive nor folder
        {"Data.velk", Archive(0), true},                   // a single archive
        {"Data.velk", Archive(1000), true},
        {"Data.velk", Archive(7), false},                  // unknown kind
        {"Data.velk", {'t', 'e', 'x', 't'}, false},        // not an archive
        {"Data/x.velk", Archive(314), true},               // loose data folder with an archive
        {"Data/BasicData/Game.dat", {1, 2, 3}, true},      // loose files only
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.Name[0] != '\0') WriteBytes(folder / c.Name, c.Bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SetUpGameArchives(), c.Starts) << c.Name;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.Starts) << c.Name << ": " << said;
    }
}

TEST_F(StartupGlobals, StartUpCaptions) {
    UiLanguage = 1;
    GameInfo.TextSettings[0] = "Lantern Road";
    GameInfo.TextSettings[8] = " +";
    SoftModeFlag = 1;
    EXPECT_EQ(WindowCaptionText(-1), "Lantern Road +      F4:Change Display / F8:Change Info");
    std::string progress = WindowCaptionText(2);
    EXPECT_NE(progress.find(" //||"), std::string::npos) << progress;
    EXPECT_NE(progress.find("[Software Mode]"), std::string::npos) << progress;
    SoftModeFlag = 0;
    EXPECT_EQ(WindowCaptionText(2).find("[Software Mode]"), std::string::npos);
    UiLanguage = 0;
    EXPECT_NE(WindowCaptionText(1).find("■ □ □ □ "), std::string::npos);
    GameInfo = GameInfoRecord();
}

}  // namespace
