// Tests of Game.dat reading into GameInfo, with files made by our writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tools/gamedata/GameDataWriter.h"

using namespace Game;

namespace {

class GameDat : public ::testing::Test {
protected:
    void SetUp() override {
        GameInfo = GameInfoRecord();
        TextEncodingIndex = 1;
        SceneMode = 1;
        std::remove("Game_ErrorLog.txt");
    }
    // Writes the content and reads it back; the result of the load.
    int Load(const DataWriter::GameDatContent& content) {
        EXPECT_TRUE(DataWriter::WriteFile("Game.dat", DataWriter::BuildGameDat(content)));
        return LoadGameInfoFile("Game.dat", false);
    }
};

TEST_F(GameDat, DefaultsBeforeAnyFile) {
    EXPECT_EQ(GameInfo.ChipSize(), 32);
    EXPECT_EQ(GameInfo.ScreenWidth(), 640);
    EXPECT_EQ(GameInfo.ScreenHeight(), 480);
    EXPECT_EQ(GameInfo.DataVersion(), 10000);
    EXPECT_EQ(GameInfo.SpeedTable1(6), 64);
    EXPECT_EQ(GameInfo.DataTextsAreUtf8, -1);
    EXPECT_EQ(GameInfo.TextSettings[1], "0000-0000");
}

TEST_F(GameDat, PlainAndScrambledFilesRead) {
    for (bool scrambled : {false, true}) {
        DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Lantern Road");
        c.Frame.Scrambled = scrambled;
        c.Frame.Seeds = {11, 22, 33};
        c.Bytes[21] = 1;  // keep the stored screen size
        c.Words[16] = 800;
        c.Words[17] = 600;
        ASSERT_EQ(Load(c), 1) << "scrambled " << scrambled;
        EXPECT_EQ(GameInfo.Title(), "Lantern Road");
        EXPECT_EQ(GameInfo.DataTextsAreUtf8, 1);
        EXPECT_EQ(GameInfo.ScreenWidth(), 800);
        EXPECT_EQ(GameInfo.ScreenHeight(), 600);
        EXPECT_EQ(GameInfo.DataVersion(), 300);
        EXPECT_EQ(GameInfo.ByteSettings[23], 0);
        EXPECT_EQ(GameInfo.ByteSettings[22], 1);
    }
}

TEST_F(GameDat, FewerEntriesKeepDefaultsMoreEntriesGrow) {
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Short");
    c.Bytes.resize(20);
    c.Bytes[0] = 16;
    c.Words.resize(40, 7);
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.ByteSettings.size(), 35u);
    EXPECT_EQ(GameInfo.ByteSettings[34], 0);
    EXPECT_EQ(GameInfo.WordSettings.size(), 40u);
    // Byte 21 kept its default 0: the screen follows the chip size.
    EXPECT_EQ(GameInfo.ScreenWidth(), 320);
    EXPECT_EQ(GameInfo.ScreenHeight(), 240);
}

TEST_F(GameDat, ClampsAndEncodingRules) {
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Clamp");
    c.Bytes[21] = 1;
    c.Words[16] = 4000;
    c.Words[17] = 50;
    c.Words[3] = 0;
    c.Words[4] = -5;
    c.Bytes[17] = 5;
    c.Bytes[20] = 0;
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.ScreenWidth(), 1920);
    EXPECT_EQ(GameInfo.ScreenHeight(), 100);
    EXPECT_EQ(GameInfo.SpeedTable1(1), 1);
    EXPECT_EQ(GameInfo.SpeedTable2(1), 1);
    EXPECT_EQ(TextEncodingIndex, 5);
    EXPECT_EQ(UiLanguage, 1);

    c.Bytes[17] = 0;
    c.Bytes[20] = 0;
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(TextEncodingIndex, 1);
    EXPECT_EQ(UiLanguage, 0);
}

// The message fonts' settings: faces from texts 3 to 6, spacing bytes 10 to 12 (signed), smoothing byte 14 and
// the language of byte 17; a file that stores fewer entries leaves them at their defaults.
TEST_F(GameDat, MessageFontSettingsFromTheirSlots) {
    EXPECT_EQ(GameInfo.FontFaceName(0), "");
    EXPECT_EQ(GameInfo.FontLanguage(), 1);
    EXPECT_EQ(GameInfo.FontSmoothing(), 0);
    EXPECT_EQ(GameInfo.CharacterSpacing(), 0);
    EXPECT_EQ(GameInfo.MessageLineSpacing(), 6);
    EXPECT_EQ(GameInfo.ChoiceLineSpacing(), 6);

    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Fonts");
    c.Texts[3] = "First Face";
    c.Texts[6] = "\xE6\x98\x8E\xE6\x9C\x9D";  // a Japanese face name
    c.Bytes[10] = -2;
    c.Bytes[11] = 12;
    c.Bytes[12] = -3;
    c.Bytes[14] = 2;
    c.Bytes[17] = 101;
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.FontFaceName(0), "First Face");
    EXPECT_EQ(GameInfo.FontFaceName(1), "");
    EXPECT_EQ(GameInfo.FontFaceName(3), "\xE6\x98\x8E\xE6\x9C\x9D");
    EXPECT_EQ(GameInfo.FontFaceName(4), "");   // no fifth slot in the file's texts
    EXPECT_EQ(GameInfo.FontFaceName(-1), "");
    EXPECT_EQ(GameInfo.CharacterSpacing(), -2);
    EXPECT_EQ(GameInfo.MessageLineSpacing(), 12);
    EXPECT_EQ(GameInfo.ChoiceLineSpacing(), -3);
    EXPECT_EQ(GameInfo.FontSmoothing(), 2);
    EXPECT_EQ(GameInfo.FontLanguage(), 101);

    GameInfo = GameInfoRecord();
    c.Bytes.resize(10);
    c.Texts.resize(2);
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.FontFaceName(0), "");
    EXPECT_EQ(GameInfo.CharacterSpacing(), 0);
    EXPECT_EQ(GameInfo.MessageLineSpacing(), 6);
    EXPECT_EQ(GameInfo.FontLanguage(), 1);
}

TEST_F(GameDat, OldDataWithoutUtf8RunsAsVersion229) {
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Old");
    c.Frame.Utf8 = false;
    c.Words[15] = 10001;
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.DataTextsAreUtf8, 0);
    EXPECT_EQ(GameInfo.DataVersion(), 229);
}

TEST_F(GameDat, CodePageTitleBecomesUtf8) {
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("");
    c.Frame.Utf8 = false;
    c.Bytes[17] = 1;                       // Shift_JIS data
    c.Texts[0] = "\x83\x65\x83\x58\x83\x67";  // "テスト" in code page 932
    ASSERT_EQ(Load(c), 1);
    EXPECT_EQ(GameInfo.Title(), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
}

// Texts are kept to 511 bytes after conversion; the limit never splits a character, whatever the file's encoding.
TEST_F(GameDat, LongTitlesAreCutBeforeAWholeCharacter) {
    struct Case {
        bool utf8;            // the file's texts are UTF-8
        int encodingIndex;    // byte setting 17
        const char* stored;   // the last character as stored
        std::size_t storedLength;
        const char* converted;  // the same character in UTF-8
    };
    const Case cases[] = {
        {true, 1, "\xC3\xA9", 2, "\xC3\xA9"},                  // é
        {true, 1, "\xE3\x83\x86", 3, "\xE3\x83\x86"},          // テ
        {true, 1, "\xF0\x9F\x8C\x99", 4, "\xF0\x9F\x8C\x99"},  // a crescent moon
        {false, 5, "\xE9", 1, "\xC3\xA9"},                     // é in code page 1252
        {false, 1, "\x83\x65", 2, "\xE3\x83\x86"},             // テ in code page 932
        {false, 4, "\xB0\xA1", 2, "\xE5\x95\x8A"},             // 啊 in code page 936
    };
    for (const Case& k : cases) {
        std::size_t charLength = std::strlen(k.converted);
        for (std::size_t total : {510u, 511u, 512u}) {
            std::string lead(total - charLength, 'a');
            DataWriter::GameDatContent c = DataWriter::DefaultGameDat(lead + std::string(k.stored, k.storedLength));
            c.Frame.Utf8 = k.utf8;
            c.Bytes[17] = static_cast<std::int8_t>(k.encodingIndex);
            ASSERT_EQ(Load(c), 1);
            std::string expected = total <= 511 ? lead + k.converted : lead;
            EXPECT_EQ(GameInfo.Title(), expected) << "total " << total << ", character of " << charLength
                                                  << " bytes, utf8 " << k.utf8;
            EXPECT_TRUE(IsValidUtf8(GameInfo.Title().c_str()));
        }
    }
}

TEST_F(GameDat, DamagedFilesAreRefused) {
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Bad");
    c.EndByte = 7;
    EXPECT_EQ(Load(c), 0);
    std::FILE* log = std::fopen("Game_ErrorLog.txt", "rb");
    ASSERT_NE(log, nullptr);
    std::fclose(log);

    c.EndByte = 194;
    c.EndOffsetOverride = 1 << 30;  // outside the file
    EXPECT_EQ(Load(c), 0);

    // Only the header: refused, never over-read.
    std::vector<std::uint8_t> header = DataWriter::BuildGameDat(DataWriter::DefaultGameDat("x"));
    header.resize(20);
    ASSERT_TRUE(DataWriter::WriteFile("Game.dat", header));
    EXPECT_EQ(LoadGameInfoFile("Game.dat", false), 0);
    EXPECT_EQ(LoadGameInfoFile("NoSuchGame.dat", false), 0);
}

// The system's language overrides Game.dat's as soon as Game.dat is read: English unless the system's language is
// unknown or Japanese. A file damaged past its language setting is then reported in that language.
TEST_F(GameDat, TheSystemLanguageOverridesGameDatAtOnce) {
    struct Case {
        const char* System;
        std::int8_t Stored;
        int Expect;
    };
    const Case cases[] = {{"", 0, 0}, {"Japanese", 0, 0}, {"English", 0, 1}, {"German", 0, 1}, {"Japanese", 1, 1}};
    const std::string kept = SystemLanguageName;
    for (const Case& k : cases) {
        SystemLanguageName = k.System;
        DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Language");
        c.Bytes[17] = 0;
        c.Bytes[20] = k.Stored;
        ASSERT_EQ(Load(c), 1);
        EXPECT_EQ(UiLanguage, k.Expect) << "system \"" << k.System << "\", stored " << int(k.Stored);
    }

    SystemLanguageName = "English";
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("Damaged");
    c.Bytes[17] = 0;
    c.Bytes[20] = 0;
    std::vector<std::uint8_t> bytes = DataWriter::BuildGameDat(c);
    const std::size_t textCountAt = 10 + 4 + c.Bytes.size();  // after the header and the byte settings
    for (std::size_t i = 0; i < 4; ++i) bytes[textCountAt + i] = i == 3 ? 0x7F : 0xFF;
    ASSERT_TRUE(DataWriter::WriteFile("Game.dat", bytes));
    EXPECT_EQ(LoadGameInfoFile("Game.dat", false), 0);
    std::FILE* log = std::fopen("Game_ErrorLog.txt", "rb");
    ASSERT_NE(log, nullptr);
    char text[4096] = {};
    std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    EXPECT_NE(std::strstr(text, "Game.dat is broken"), nullptr) << text;
    SystemLanguageName = kept;
}

// With the report flag, a missing file and data newer than the runtime are told in message boxes (headless, the
// box stand-in writes "caption: text" to standard error).
TEST_F(GameDat, AFileThatIsThereButCannotBeReadIsToldDamagedWithItsPathInTheGameFolder) {
    // What start-up passes: the game folder's path and the file below it.
    std::filesystem::remove_all("gamedat-folder");
    std::filesystem::create_directories("gamedat-folder/Data/BasicData");
    const std::string folder = std::filesystem::absolute("gamedat-folder").string() + "/";
    const std::string path = folder + "Data/BasicData/Game.dat";
    const std::vector<std::uint8_t> whole = DataWriter::BuildGameDat(DataWriter::DefaultGameDat("Whole"));
    std::vector<std::uint8_t> truncated = whole, flipped = whole;
    truncated.resize(10);
    for (std::size_t i = 10; i < flipped.size(); ++i) flipped[i] = static_cast<std::uint8_t>(~flipped[i]);
    // Cut right after byte settings whose language setting is no language: the report cannot be in it.
    DataWriter::GameDatContent strange = DataWriter::DefaultGameDat("Whole");
    strange.Bytes[17] = 0;
    strange.Bytes[20] = 55;
    std::vector<std::uint8_t> cutAfterLanguage = DataWriter::BuildGameDat(strange);
    const std::vector<std::uint8_t> settings(strange.Bytes.begin(), strange.Bytes.end());
    const auto at = std::search(cutAfterLanguage.begin(), cutAfterLanguage.end(), settings.begin(), settings.end());
    ASSERT_NE(at, cutAfterLanguage.end());
    cutAfterLanguage.erase(at + static_cast<std::ptrdiff_t>(settings.size()), cutAfterLanguage.end());
    const std::string keptFolder = ExeFolder;
    ExeFolder = folder;
    UiLanguage = 0;
    const struct {
        const char* Name;
        const std::vector<std::uint8_t>* Content;  // null: a folder of that name
    } cases[] = {{"truncated", &truncated},
                 {"flipped", &flipped},
                 {"cut after a language that is none", &cutAfterLanguage},
                 {"a folder", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(path);
        if (c.Content != nullptr)
            ASSERT_TRUE(DataWriter::WriteFile(path, *c.Content));
        else
            std::filesystem::create_directories(path);
        std::remove("Game_ErrorLog.txt");
        UiLanguage = 0;
        bool damaged = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadGameInfoFile(path, true, &damaged), 0);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(damaged);
        // A file damaged past its language setting is told in the language it set, if it is one.
        EXPECT_TRUE(UiLanguage == 0 || UiLanguage == 1) << UiLanguage;
        const std::string text = UiLanguage == 0 ? "基本情報データ Data/BasicData/Game.dat が破損しています"
                                                 : "The basic information data Data/BasicData/Game.dat is broken";
        EXPECT_NE(told.find(text), std::string::npos) << told;
        std::FILE* f = std::fopen("Game_ErrorLog.txt", "rb");
        ASSERT_NE(f, nullptr);
        char buffer[512] = {};
        buffer[std::fread(buffer, 1, sizeof buffer - 1, f)] = 0;
        std::fclose(f);
        EXPECT_EQ(std::string(buffer), text + "\r\r\n\r\r\n\r\r\n--------------------\r\r\n");
        // Without the flag nothing is shown, and a missing file is no damaged one.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadGameInfoFile(path, false, &damaged), 0);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    bool damaged = true;
    EXPECT_EQ(LoadGameInfoFile(folder + "NoSuchGame.dat", false, &damaged), 0);
    EXPECT_FALSE(damaged);
    ExeFolder = keptFolder;
    std::filesystem::remove_all("gamedat-folder");
}

TEST_F(GameDat, ReportFlagTellsMissingFilesAndNewerData) {
    UiLanguage = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadGameInfoFile("NoSuchGame.dat", true), 0);
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("読み込みエラー: 基本情報データ NoSuchGame.dat が見つかりません。"), std::string::npos) << told;

    int keptVersion = RuntimeVersion;
    RuntimeVersion = 210;
    DataWriter::GameDatContent c = DataWriter::DefaultGameDat("New");
    c.Words[18] = 305;
    ASSERT_TRUE(DataWriter::WriteFile("Game.dat", DataWriter::BuildGameDat(c)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadGameInfoFile("Game.dat", true), 1);  // loading goes on
    told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("エラー: 編集されたゲームデータのバージョンよりGameのバージョンの方が\r\n"), std::string::npos) << told;
    EXPECT_NE(told.find("ゲームデータのバージョン:3.05\r\nGameのバージョン:2.10"), std::string::npos) << told;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadGameInfoFile("Game.dat", false), 1);  // no warning without the flag
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    RuntimeVersion = keptVersion;
}

}  // namespace
