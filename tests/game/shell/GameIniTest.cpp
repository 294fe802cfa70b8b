// Tests of reading and writing Game.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/shell/GameIni.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so CR LF pairs are compared byte for byte. A missing file
// gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The empty text shows the defaults: Start 0, SoftModeFlag 0, WindowModeFlag 1, SEandBGM 3,
// FrameSkip 0 and empty proxy texts. Every row keeps these for the keys it lacks.
TEST(GameIni, ReaderTable) {
    const struct {
        const char* Text;
        int Start, Soft, Window, Sound, Skip;
        const char* Proxy;
        const char* ProxyPort;
    } cases[] = {
        {"", 0, 0, 1, 3, 0, "", ""},
        {"[DEFAULT]\r\nStart=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=2\r\nFrameSkip=1\r\n", 1, 1, 0, 2, 1, "", ""},
        // spaces inside and around the key and "=" are removed first
        {" Soft Mode Flag = 1 \r\n  Window ModeFlag =  -1\r\n", 0, 1, -1, 3, 0, "", ""},
        // one character, two characters, the whole line
        {"SoftModeFlag=12\nWindowModeFlag=123\nStart=4567\n", 4567, 1, 12, 3, 0, "", ""},
        {"WindowModeFlag=10\r\nSEandBGM=x\r\n", 0, 0, 10, 0, 0, "", ""},
        // the first occurrence wins, also inside a longer name
        {"#OldSEandBGM=1\nSEandBGM=2\nFrameSkip=1\nFrameSkip=0\n", 0, 0, 1, 1, 1, "", ""},
        // CR LF and LF lines, an empty value on an LF line, a last line without a line end
        {"Proxy=host.example\r\nProxyPort=8080\r\n", 0, 0, 1, 3, 0, "host.example", "8080"},
        {"Proxy=\nProxyPort=81\nFrameSkip=1\n", 0, 0, 1, 3, 1, "", "81"},
        {"Proxy=\r\nProxyPort=3128", 0, 0, 1, 3, 0, "", "3128"},
    };
    // In the length row, SoftModeFlag=12 reads as 1 and WindowModeFlag=123 as 12, while Start
    // takes all of 4567. A non-numeric SEandBGM=x reads as 0.
    for (const auto& c : cases) {
        GameIniValues v = ParseGameIniText(c.Text);
        EXPECT_EQ(v.Start, c.Start) << c.Text;
        EXPECT_EQ(v.SoftModeFlag, c.Soft) << c.Text;
        EXPECT_EQ(v.WindowModeFlag, c.Window) << c.Text;
        EXPECT_EQ(v.SEandBGM, c.Sound) << c.Text;
        EXPECT_EQ(v.FrameSkip, c.Skip) << c.Text;
        EXPECT_EQ(v.Proxy, c.Proxy) << c.Text;
        EXPECT_EQ(v.ProxyPort, c.ProxyPort) << c.Text;
    }
    // The text ends at its first NUL.
    EXPECT_EQ(ParseGameIniText(std::string("SoftModeFlag=1\0WindowModeFlag=0", 31)).WindowModeFlag, 1);
}

// Each test gets an empty gameini folder and points ExeFolder at it, so Game.ini is read and
// written there. ExeFolder and UiLanguage are saved so they can be restored.
class GameIniFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::absolute("gameini");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        savedExe_ = ExeFolder;
        savedLanguage_ = UiLanguage;
        ExeFolder = folder_.string() + "/";
    }
    // Permissions are reset to full owner access so the folder can be removed again. The other
    // globals go back to the reader's defaults because the tests change them.
    void TearDown() override {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
        ExeFolder = savedExe_;
        UiLanguage = savedLanguage_;
        SoftModeFlag = 0;
        WindowModeFlag = 1;
        SEandBGM = 3;
        ProxyText.clear();
        ProxyPortText.clear();
        Display_Number = 0;
    }
    fs::path folder_;
    std::string savedExe_;
    int savedLanguage_ = 1;
};

// Both languages write identical bytes except for the comment after SEandBGM, so the shared lines
// are kept in tail.
TEST_F(GameIniFile, WriterBytesInBothLanguages) {
    WindowModeFlag = -1;
    ProxyText = "proxy.local";
    ProxyPortText = "8080";
    Display_Number = 2;
    const std::string tail =
        "FrameSkip=1\r\nProxy=proxy.local\r\nProxyPort=8080\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=2\r\n"
        "Old_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n";
    UiLanguage = 0;
    ASSERT_EQ(WriteGameIni(0, 1), 1);
    EXPECT_EQ(ReadFile(folder_ / "Game.ini"),
              "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=-1\r\n"
              "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n" + tail);
    UiLanguage = 1;
    ASSERT_EQ(WriteGameIni(0, 1), 1);
    std::string english = ReadFile(folder_ / "Game.ini");
    EXPECT_EQ(english, "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=-1\r\n"
                       "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\n" + tail);
    EXPECT_FALSE(fs::exists(folder_ / "Game.ini.new"));

    // What was written reads back.
    int start = 9, soft = 9, window = 9, sound = 9, skip = 9;
    // ProxyText and Display_Number are cleared and the outputs start at 9, so matching values
    // prove they were read from the file.
    ProxyText.clear();
    Display_Number = 0;
    EXPECT_EQ(ReadGameIni(&start, &soft, &window, &sound, &skip), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(window, -1);
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(ProxyText, "proxy.local");
    EXPECT_EQ(Display_Number, 2);
}

TEST_F(GameIniFile, OnlyTheFirst5000BytesAreRead) {
    // A key within the first 5000 bytes counts; one that stands past them is never looked at.
    std::ofstream(folder_ / "Game.ini", std::ios::binary)
        << "[DEFAULT]\r\nStart=1\r\n" << std::string(6000, '#') << "\r\nSEandBGM=1\r\n";
    // [DEFAULT]\r\nStart=1\r\n takes 20 bytes, and the 6000 hash marks push SEandBGM past byte
    // 6020. So Start reads 1 while the sound keeps its default of 3.
    int start, soft, window, sound, skip;
    ReadGameIni(&start, &soft, &window, &sound, &skip);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(sound, 3);
}

// The fresh folder holds no Game.ini, so every output is overwritten with its default, and
// ScreenShotFlag is expected at 1 as well.
TEST_F(GameIniFile, MissingFileGivesDefaults) {
    int start = 5, soft = 5, window = 5, sound = 5, skip = 5;
    ReadGameIni(&start, &soft, &window, &sound, &skip);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(soft, 0);
    EXPECT_EQ(window, 1);
    EXPECT_EQ(sound, 3);
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(ScreenShotFlag, 1);
}

TEST_F(GameIniFile, FailedWriteKeepsTheOldFileAndSaysSo) {
    std::ofstream(folder_ / "Game.ini", std::ios::binary) << "Start=0\r\nSEandBGM=2\r\n";
    // Folders on every name the new file may take beside the old one: the write fails whoever runs the test.
    fs::create_directories(folder_ / "Game.ini_tmp");
    for (int i = 1; i < 100; ++i) fs::create_directories(folder_ / ("Game.ini_tmp" + std::to_string(i)));
    UiLanguage = 1;
    ::testing::internal::CaptureStderr();
    // WriteGameIni reports 0, and the stderr message must name Game.ini. The old two-line file is
    // then checked byte for byte.
    EXPECT_EQ(WriteGameIni(1, 0), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Game.ini"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(folder_ / "Game.ini"), "Start=0\r\nSEandBGM=2\r\n");
}

}  // namespace
