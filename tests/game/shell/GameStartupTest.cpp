// Tests of start-up's decisions: command line, screen size, data archives, window mode, the steps before the
// library starts (screen mode, display, renderer), fonts, preloading and the start-up caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/DxWindow.h"
#include "game/data/ArchiveSetup.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/shell/GameStartup.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "game/state/ScreenState.h"
#include "tests/common/PrivateRuntimeFolder.h"
#include "tools/archive/ArchiveWriter.h"
#include "tools/gamedata/GameDataWriter.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Parent folders are created first, so nested paths such as Data/BasicData/Game.dat are written in
// one call; an existing file is truncated.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a one-file archive of the given kind. In these tests kinds 0, 300, 314 and 1000 are
// accepted, while kind 7 stops start-up.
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
    // Only ExeFolder and UiLanguage are saved. TearDown returns every other global it touches to a
    // fixed value, so each test starts from those values.
    void SetUp() override {
        exe_ = ExeFolder;
        language_ = UiLanguage;
    }
    void TearDown() override {
        // Set back to the suite's work folder, because archive and font set-up move the current
        // folder to ExeFolder.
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
        // Resolved against the current folder, which TearDown resets, so every test folder is
        // created below the suite's work folder.
        fs::path folder = fs::absolute(name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ExeFolder = folder.string() + "/";
        // Follows GameFolder as it stands, "Data/" unless a test has changed it.
        DataFolder = ExeFolder + GameFolder;
        return folder;
    }
    std::string exe_;
    int language_ = 1;
};

TEST_F(StartupGlobals, CommandLineTable) {
    std::vector<std::string> forty(40, "x");
    std::vector<std::string> thirtyNine(39, "x");
    // forty1 puts Test_Of_Main as the 41st word and forty0 puts it as the 40th, on either side of
    // the limit on examined words.
    std::vector<std::string> forty1 = forty, forty0 = thirtyNine;
    forty1.push_back("Test_Of_Main");
    forty0.push_back("Test_Of_Main");
    // Words is the command line fed in; TestPlay and Folder are the expected flag and GameFolder.
    // The cases show that "-f" takes the next word as the folder without examining it, that "-f"
    // as the last word gives "/", and that an empty word ends the scan.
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
    // Both globals are reset for each case, because ReadCommandLine only changes them when a word
    // asks for it.
    for (const auto& c : cases) {
        TestPlayFlag = 0;
        GameFolder = "Data/";
        ReadCommandLine(c.Words);
        EXPECT_EQ(TestPlayFlag, c.TestPlay) << c.Name;
        EXPECT_EQ(GameFolder, c.Folder) << c.Name;
    }
    // Sixty words of 300 characters each come back as 50 words, each cut to 255 characters.
    std::vector<std::string> many(60, std::string(300, 'w'));
    std::vector<std::string> words = ReadCommandLine(many);
    EXPECT_EQ(words.size(), 50u);
    EXPECT_EQ(words[0].size(), 255u);
    // CommandLineText joins the words with single spaces.
    EXPECT_EQ(ReadCommandLine({"a", "Use_Debug_Window"}).size(), 2u);
    EXPECT_EQ(CommandLineText, "a Use_Debug_Window");
    // The word after "-f" is a folder name and is not counted, so three occurrences give 2.
    EXPECT_EQ(CountDebugWindowWords({"Use_Debug_Window", "-f", "Use_Debug_Window", "Use_Debug_Window"}), 2);
}

// Worked cases: 320x240 with chip 16 becomes a 640x480 screen at scale 2. With the snap argument
// at 1, 800x590 becomes 800x600 and chip 20 becomes 32, while 850 and 851 wide both become 848.
// With snap 3, 2000x1500 becomes 1280x960. With snap 0, 800x590 is kept as it is.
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
    // A value of 30 gives a multiplier of 2, and 0 gives 60.
    EXPECT_EQ(FrameMultiplierFor(30), 2);
    EXPECT_EQ(FrameMultiplierFor(0), 60);
    // Worked values: -1 gives 1.0 and 2000 gives 2.0. With 0, a 1000x960 desktop and a 1280x960
    // screen give 1000 / 1280 = 0.78125.
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(-1, 1920, 1000, 640, 480), 1.0);
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(2000, 1920, 1000, 640, 480), 2.0);
    EXPECT_DOUBLE_EQ(WindowMagnificationFor(0, 1000, 960, 1280, 960), 1000.0 / 1280);
}

TEST(Startup, PreloadLimits) {
    // 2^40 bytes of memory, so only the size limit decides the first three checks.
    const std::int64_t plenty = 1ll << 40;
    // An empty archive is not preloaded. The upper limit 134217728 (128 x 1024 x 1024) is
    // exclusive, so one byte less passes.
    EXPECT_FALSE(ShouldPreloadArchive(0, plenty));
    EXPECT_FALSE(ShouldPreloadArchive(134217728, plenty));
    EXPECT_TRUE(ShouldPreloadArchive(134217727, plenty));
    // The size must also be below the second argument: 999 against 1000 passes, 1000 against 1000
    // does not.
    EXPECT_FALSE(ShouldPreloadArchive(1000, 1000));
    EXPECT_TRUE(ShouldPreloadArchive(999, 1000));
    // 60 percent of 1000 is 600. For 100 GiB, 60 percent would be 64424509440, so the result holds
    // at 3145728000, which is 3000 x 1048576.
    EXPECT_EQ(PreloadBudget(1000), 600);
    EXPECT_EQ(PreloadBudget(100ull << 30), 3145728000ll);
}

TEST_F(StartupGlobals, PreloadsTheArchivesThatFit) {
    fs::path folder = UseGameFolder("preload");
    WriteBytes(folder / "Data" / "a.velk", Archive(0));
    // A zero-byte archive is left out, as ShouldPreloadArchive(0, ...) above refuses it.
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
    // The files hold text rather than font data; registration takes them by name and place. Beside
    // the executable .ttf, .otf and .fnt are listed, with the .ttf first; in the data folder only
    // .ttf and .ttc are listed.
    for (const char* name : {"a.otf", "b.fnt", "c.ttf", "Data/d.otf", "Data/e.fnt", "Data/f.ttf", "Data/g.ttc"})
        WriteBytes(folder / name, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    RegisterGameFonts();
    std::vector<std::u16string> expected = {u"c.ttf", u"a.otf", u"b.fnt", u"Data/f.ttf", u"Data/g.ttc"};
    EXPECT_EQ(AddedFontFiles, expected);
    // Registration leaves the current folder at ExeFolder, which the relative names in the list
    // depend on.
    EXPECT_EQ(fs::current_path().string() + "/", ExeFolder);
    RemoveGameFonts();
    EXPECT_TRUE(AddedFontFiles.empty());
}

TEST_F(StartupGlobals, PreviousFailedStartGivesWindowedModeAndAMessage) {
    UiLanguage = 1;
    WindowModeFlag = 0;
    ::testing::internal::CaptureStderr();
    // With WindowModeFlag at 0 and a first argument of 1, the mode becomes windowed and the
    // message mentions SoftModeFlag=1.
    ApplyWindowMode(1, 32);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_NE(said.find("SoftModeFlag=1"), std::string::npos) << said;

    // A 24-bit desktop forbids windowed mode, with a message; full screen asked for says nothing.
    ::testing::internal::CaptureStderr();
    // The flag is still 1 from the call above; at a 24-bit depth it becomes 0 with a message. The
    // repeated call finds full screen already set and prints nothing.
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
    // Inside the data folder, a .velk that is no archive does not stop start-up as long as the
    // real archives share one kind.
    EXPECT_TRUE(SetUpGameArchives());
    EXPECT_EQ(fs::current_path().string() + "/", ExeFolder);

    // An archive of kind 300 beside the kind 0 ones makes a mix, and the message names a file of
    // each kind.
    WriteBytes(folder / "Data" / "c.velk", Archive(300));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetUpGameArchives());
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("a.velk"), std::string::npos) << said;
    EXPECT_NE(said.find("c.velk"), std::string::npos) << said;
    // The current folder ends at ExeFolder on failure as well as on success.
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
    // The folder is rebuilt for each case, so no file carries over from the case before.
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The empty name is the case with nothing written at all.
        if (c.Name[0] != '\0') WriteBytes(folder / c.Name, c.Bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SetUpGameArchives(), c.Starts) << c.Name;
        std::string said = ::testing::internal::GetCapturedStderr();
        // Start-up succeeds exactly when nothing was printed to stderr.
        EXPECT_EQ(said.empty(), c.Starts) << c.Name << ": " << said;
    }
}

TEST_F(StartupGlobals, StartUpCaptions) {
    UiLanguage = 1;
    GameInfo.TextSettings[0] = "Lantern Road";
    GameInfo.TextSettings[8] = " +";
    SoftModeFlag = 1;
    // With -1 the caption is the game name followed by TextSettings[8] and the key hints.
    EXPECT_EQ(WindowCaptionText(-1), "Lantern Road +      F4:Change Display / F8:Change Info");
    std::string progress = WindowCaptionText(2);
    EXPECT_NE(progress.find(" //||"), std::string::npos) << progress;
    EXPECT_NE(progress.find("[Software Mode]"), std::string::npos) << progress;
    SoftModeFlag = 0;
    // The software-mode mark follows SoftModeFlag alone.
    EXPECT_EQ(WindowCaptionText(2).find("[Software Mode]"), std::string::npos);
    UiLanguage = 0;
    EXPECT_NE(WindowCaptionText(1).find("■ □ □ □ "), std::string::npos);
    // GameInfo is global and is reset so that later tests do not see this name.
    GameInfo = GameInfoRecord();
}

// The steps before the library starts, on a game folder of its own: Game.dat with the screen size and scaling
// setting, Game.ini with the player's settings. The graphics and window settings are put back afterwards.
class LibraryStartSettings : public StartupGlobals {
protected:
    void SetUp() override {
        StartupGlobals::SetUp();
        RaZod::ReleaseDisplayInformation();  // the copy kept must not share the display table
        keptGraphics_ = RaZod::GraphicsSys;
        keptWindow_ = RaZod::WindowData;
        folder_ = UseGameFolder("library-start");
    }
    void TearDown() override {
        RaZod::ReleaseDisplayInformation();
        RaZod::GraphicsSys = keptGraphics_;
        RaZod::WindowData = keptWindow_;
        GameInfo = GameInfoRecord();
        Display_Number = 0;
        Old_DirectX_Use = 0;
        // PrepareLibraryStart changes the screen size globals, so they are set back to 640x480 at
        // scale 1.
        ChooseScreenSize(32, 640, 480, 0);
        StartupGlobals::TearDown();
    }
    void WriteGame(int width, int height, int scaling) {
        DataWriter::GameDatContent game = DataWriter::DefaultGameDat("Screens");
        game.Words[16] = static_cast<std::int16_t>(width);
        game.Words[17] = static_cast<std::int16_t>(height);
        // Scaling 0 ends as ScalingFilterMode 1, and scaling 1 ends as 0, as the table of the next
        // test shows.
        game.Bytes[18] = static_cast<std::int8_t>(scaling);
        game.Bytes[21] = 1;  // the size as stored (a standard one), not the chip size's 20 x 15 chips
        WriteBytes(folder_ / "Data" / "BasicData" / "Game.dat", DataWriter::BuildGameDat(game));
    }
    std::string WriteIni(int windowMode, int display, int softMode, int oldDirectX) {
        // Start=0 is written so the test can tell whether start-up wrote Start=1; the text is
        // returned so that an untouched file can be compared byte for byte.
        const std::string text = "[DEFAULT]\r\nStart=0\r\nSoftModeFlag=" + std::to_string(softMode) + "\r\nWindowModeFlag=" +
                                 std::to_string(windowMode) + "\r\nDisplay_Number=" + std::to_string(display) +
                                 "\r\nOld_DirectX_Use=" + std::to_string(oldDirectX) + "\r\n";
        WriteBytes(folder_ / "Game.ini", std::vector<std::uint8_t>(text.begin(), text.end()));
        return text;
    }
    // A graphics system as it stands before start-up, with software rendering asked for, so that the hardware
    // request of start-up shows; the window mode windowed.
    static void FreshGraphics() {
        // Released before the reset, so the display table is not lost while the state is replaced.
        RaZod::ReleaseDisplayInformation();
        RaZod::GraphicsSys = RaZod::GraphicsSystemState{};
        RaZod::GraphicsSys.SoftwareRequest = 1;
        RaZod::ChangeWindowMode(1);
    }
    std::string ReadText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder_;
    RaZod::GraphicsSystemState keptGraphics_{};
    RaZod::MainWindowState keptWindow_{};
};

TEST_F(LibraryStartSettings, GameAndPlayerSettingsReachTheGraphics) {
    // The dummy video driver has one display, under the mouse: Display_Number 2 names none, so no display is
    // chosen (-1 below) and full screen stays on the primary one.
    FreshGraphics();
    ASSERT_EQ(RaZod::CountDisplays(), 1);
    // Traced cases: a 24-bit desktop always ends at depth 32 and full screen, and prints a message
    // only when windowed was asked for. Window mode -1 gives full screen with policy 2. Soft or
    // Old_DirectX set disallows D3D11. Soft set leaves Game.ini unwritten. The font size is 22 at
    // 640x480, 12 for the 320x240 game and 28 otherwise.
    const struct {
        int Desktop, Width, Height, Scaling, WindowMode, Display, Soft, OldDirectX;
        int Depth, ScreenW, ScreenH, Filter, Windowed, Policy, SoftwareRequest, NoD3D11, StartWritten, Chosen, FontSize;
    } cases[] = {
        {32, 640, 480, 0, 1, 0, 0, 0, /**/ 32, 640, 480, 1, 1, 0, 0, 0, 1, 0, 22},
        {16, 800, 600, 1, 1, 0, 0, 0, /**/ 16, 800, 600, 0, 1, 0, 0, 0, 1, 0, 28},
        {24, 800, 600, 0, 1, 2, 0, 1, /**/ 32, 800, 600, 1, 0, 0, 0, 1, 1, -1, 28},
        {24, 640, 480, 1, 0, 1, 1, 0, /**/ 32, 640, 480, 0, 0, 0, 1, 1, 0, 0, 22},
        {32, 1280, 720, 1, 0, 1, 1, 0, /**/ 32, 1280, 720, 0, 0, 0, 1, 1, 0, 0, 28},
        {32, 320, 240, 0, -1, 2, 1, 1, /**/ 32, 640, 480, 1, 0, 2, 1, 1, 0, -1, 12},
        {16, 960, 540, 1, -1, 0, 0, 1, /**/ 16, 960, 540, 0, 0, 2, 0, 1, 1, 0, 28},
        {32, 848, 480, 0, 1, 0, 0, 1, /**/ 32, 848, 480, 1, 1, 0, 0, 1, 1, 0, 28},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.Desktop) + "-bit desktop, " + std::to_string(c.Width) + "x" +
                                 std::to_string(c.Height) + " scaling " + std::to_string(c.Scaling) + ", window " +
                                 std::to_string(c.WindowMode) + " display " + std::to_string(c.Display) + " soft " +
                                 std::to_string(c.Soft) + " old " + std::to_string(c.OldDirectX);
        FreshGraphics();
        WriteGame(c.Width, c.Height, c.Scaling);
        const std::string ini = WriteIni(c.WindowMode, c.Display, c.Soft, c.OldDirectX);
        // Zeroed so that each case's font size is set by this start-up alone.
        LiveScreenState().MessageFontSize = 0;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(PrepareLibraryStart(ExeFolder, c.Desktop)) << name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), !(c.Desktop == 24 && c.WindowMode == 1)) << name << ": " << said;

        const RaZod::GraphicsSystemState& g = RaZod::GraphicsSys;
        int width = 0, height = 0, depth = 0;
        RaZod::GetScreenModeValues(&width, &height, &depth);
        EXPECT_EQ(width, c.ScreenW) << name;
        EXPECT_EQ(height, c.ScreenH) << name;
        EXPECT_EQ(depth, c.Depth) << name;
        EXPECT_EQ(g.RefreshRate, 60) << name;
        // Only the quarter-size 320x240 game is doubled.
        EXPECT_EQ(ScreenScale, c.Width == 320 ? 2 : 1) << name;
        EXPECT_EQ(g.ScalingFilterMode, c.Filter) << name;
        EXPECT_EQ(RaZod::IsWindowedMode(), c.Windowed) << name;
        EXPECT_EQ(g.FullScreenResolutionModeRequested, c.Policy) << name;
        EXPECT_EQ(g.SoftwareRequest, c.SoftwareRequest) << name;
        EXPECT_EQ(g.D3D11Disallowed, c.NoD3D11) << name;
        EXPECT_EQ(g.CreateNoPaletteGraphs, c.Soft) << name;
        EXPECT_EQ(g.CreateNoSeparateAlpha, 1) << name;
        // -1 stands for "no display chosen", as Display_Number 2 names none on the one-display
        // driver.
        EXPECT_EQ(g.DisplayChosenFlag ? g.DisplayIndex : -1, c.Chosen) << name;
        EXPECT_EQ(LiveScreenState().MessageFontSize, c.FontSize) << name;
        // Start 1 marks a start-up under way; the software renderer leaves Game.ini alone until the library runs.
        const std::string after = ReadText(folder_ / "Game.ini");
        if (c.StartWritten)
            EXPECT_NE(after.find("Start=1\r\n"), std::string::npos) << name << ": " << after;
        else
            EXPECT_EQ(after, ini) << name;
    }
}

TEST_F(LibraryStartSettings, QuarterSizeGameStartsOnADoubledScreenInFullColour) {
    // The runtime folder and the joypad variable are set before InitializeLibrary, as in the
    // restart test.
    TestSupport::UsePrivateRuntimeFolder();
    setenv("RAZOD_JOYPADS", "virtual", 1);
    FreshGraphics();
    WriteGame(320, 240, 0);
    WriteIni(1, 0, 0, 0);
    ASSERT_TRUE(PrepareLibraryStart(ExeFolder, 32));
    ASSERT_EQ(RaZod::InitializeLibrary(), 0);
    int width = 0, height = 0, depth = 0;
    RaZod::GetScreenModeValues(&width, &height, &depth);
    const RaZod::MEMIMG& screen = RaZod::GraphicsSys.MainScreenImage;
    // The pixel type, renderer type, hardware flag and display flag are read while the library
    // runs; TerminateLibrary follows.
    const int pixelType = screen.base != nullptr ? screen.base->pixelType : -1;
    const int api = RaZod::GraphicsSys.GraphicsApiType;
    const int hardware = RaZod::IsHardwareRenderingActive();
    const int chosen = RaZod::GraphicsSys.DisplayChosenFlag;
    RaZod::TerminateLibrary();
    // The file layer ended with the library (its handles lived in the library's heap) and starts again on use.
    std::vector<std::uint8_t> gameDat;
    // The file must be read back after termination, which shows the file layer starting again.
    EXPECT_TRUE(ReadWholeGameFile(ExeFolder + "Data/BasicData/Game.dat", gameDat));
    EXPECT_FALSE(gameDat.empty());
    EXPECT_EQ(ScreenScale, 2);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(pixelType, RaZod::MemImgType_X8R8G8B8);
    // Hardware rendering is asked for, but no hardware back end exists: the software renderer draws.
    EXPECT_EQ(api, RaZod::GraphicsApi_Software);
    EXPECT_EQ(hardware, 0);
    EXPECT_EQ(chosen, 1);
}

}  // namespace
