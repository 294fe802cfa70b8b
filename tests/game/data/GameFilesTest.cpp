// Tests of the game layer's folder, path and file services.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Library/Main/DxChar.h"
#include "Platform/Win32/kernel/Files.h"
#include "game/data/GameFiles.h"
#include "game/data/SystemMessage.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"
#include "tests/common/OutsideNames.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(GameFiles, SafeRelativePaths) {
    const struct {
        const char* Path;
        int Flag;
        bool Safe;
    } cases[] = {
        {"Save/file.txt", 0, true},   {"..abc", 0, true},          {"..", 0, true},
        {"C:\\Windows\\x", 0, false}, {"a/../b", 0, false},        {"./x", 0, false},
        {".\\x", 0, false},           {"//server/x", 0, false},    {"\\\\server\\x", 0, false},
        {"%APPDATA%/x", 0, false},    {"/etc/passwd", 0, false},   {"\\etc\\passwd", 0, false},
        {"../x", 1, false},           {"Data/x.png", 1, true},     {"..", 1, false},
        {"..\\x", 1, false},         {"", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeRelativePath(c.Path, c.Flag), c.Safe) << c.Path << " flag " << c.Flag;
}

TEST(GameFiles, MovieExtensions) {
    const struct {
        const char* Name;
        bool Movie;
    } cases[] = {{"intro.OGV", true}, {".avi", true}, {"a.mp4", true}, {"a.MPG", true},
                 {"a.mpeg", false},   {"avi", false}, {"a.png", false}, {"aavi", false}};
    for (const auto& c : cases) EXPECT_EQ(HasMovieExtension(c.Name), c.Movie) << c.Name;
}

TEST(GameFiles, ChipNumbers) {
    UiLanguage = 0;
    SceneMode = 1;
    std::remove("Game_ErrorLog.txt");
    const int cases[][2] = {{7, 7}, {8, 32}, {0, 0}, {-11, 8}, {-18, 15}, {-19, 16}, {-34, 31}, {-1, 0}, {-35, 0}};
    for (const auto& c : cases) EXPECT_EQ(ConvertChipNumber(c[0]), c[1]) << c[0];
    std::string log = ReadFile("Game_ErrorLog.txt");
    EXPECT_NE(log.find("[-1]"), std::string::npos);
    EXPECT_NE(log.find("[-35]"), std::string::npos);
}

TEST(GameFiles, EnsureFoldersCreatesTheFoldersOfAPath) {
    fs::path work = fs::current_path();
    fs::path base = work / "ensure";
    fs::remove_all(base);
    fs::create_directories(base);
    std::string baseText = base.string() + "/";
    EXPECT_EQ(EnsureFolders("Save/Sub/file.sav", baseText), "file.sav");
    EXPECT_TRUE(fs::is_directory(base / "Save" / "Sub"));
    EXPECT_EQ(EnsureFolders("C:\\x\\y.txt", baseText), "");
    EXPECT_EQ(EnsureFolders("/abs/y.txt", baseText), "");
    EXPECT_EQ(EnsureFolders("plain.txt", baseText), "plain.txt");
    EXPECT_EQ(EnsureFolders("Up\\..\\..\\Esc\\f", baseText), "f");  // ".." removed: stays below the base
    EXPECT_TRUE(fs::is_directory(base / "Up" / "Esc"));
    // The current folder is the executable's folder afterwards.
    EXPECT_EQ(fs::current_path().string() + "/", GetExeFolderUtf8());
    fs::current_path(work);
}

TEST(GameFiles, MoveFolderContentsSkipsDotFiles) {
    fs::path root = fs::temp_directory_path() / "razod-move-test";
    fs::remove_all(root);
    fs::create_directories(root / "src" / "inner");
    fs::create_directories(root / "dst");
    std::ofstream(root / "src" / "a.txt") << "new";
    std::ofstream(root / "src" / "inner" / "b.txt") << "b";
    std::ofstream(root / "src" / ".hidden") << "h";
    std::ofstream(root / "dst" / "a.txt") << "old";
    EXPECT_TRUE(MoveFolderContents((root / "src").string(), (root / "dst").string()));
    EXPECT_EQ(ReadFile((root / "dst" / "a.txt").string()), "new");
    EXPECT_EQ(ReadFile((root / "dst" / "inner" / "b.txt").string()), "b");
    EXPECT_FALSE(fs::exists(root / "src" / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "src" / "inner"));
    EXPECT_TRUE(fs::exists(root / "src" / ".hidden"));
    EXPECT_FALSE(MoveFolderContents((root / "nothing").string(), (root / "dst").string()));
    EXPECT_FALSE(MoveFolderContents((root / "dst").string(), (root / "DST").string()));
    fs::remove_all(root);
}

TEST(GameFiles, ClipboardRoundTrip) {
    EXPECT_FALSE(SetClipboardText(""));
    ASSERT_TRUE(SetClipboardText("copy \xE3\x81\x82"));
    EXPECT_EQ(GetClipboardText(), u"copy \u3042");
}

TEST(GameFiles, ErrorLogAndTextFiles) {
    RemoveErrorLog();
    EXPECT_TRUE(AppendErrorLog("first"));
    EXPECT_TRUE(AppendErrorLog(""));
    EXPECT_EQ(ReadFile("Game_ErrorLog.txt"), "first\r\r\n\r\r\n");
    EXPECT_TRUE(WriteTextFile("a\nb", "written.txt"));
    EXPECT_EQ(ReadFile("written.txt"), "a\r\nb");
    EXPECT_FALSE(WriteTextFile("x", "no/such/folder/file.txt"));
}

// File errors are told in a system message box (headless, the box stand-in writes "caption: text" to standard
// error and answers its default button).
TEST(GameFiles, FailedWritesAreToldInAMessageBox) {
    UiLanguage = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteTextFile("x", "no/such/folder/file.txt"));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("書き込みエラー: no/such/folder/file.txtに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
              std::string::npos)
        << told;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowSystemMessageBox("question", "caption", SystemMessageOkCancel), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: question\n");
    // A carriage return that begins no line break is no character to draw (the database box breaks its lines as
    // "\n\r\n\r" before the path).
    testing::internal::CaptureStderr();
    ShowSystemMessageBox("read:\n\r\n\rData/BasicData/DataBase.dat\r\nend\r", "caption", SystemMessageOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: read:\n\r\nData/BasicData/DataBase.dat\r\nend\n");
}

// A game folder with a link inside and links that lead outside, beside a folder "outside".
class GameFolderLinks : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::current_path() / "game_folder_links";
        fs::remove_all(root);
        fs::create_directories(root / "game" / "Save");
        fs::create_directories(root / "game" / "Real");
        fs::create_directories(root / "outside");
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        fs::create_directory_symlink("Real", root / "game" / "link_in");
        fs::create_directory_symlink("../outside", root / "game" / "link_out");
        fs::create_symlink("../../outside/secret.txt", root / "game" / "Save" / "out.sav");
        savedExeFolder = ExeFolder;
        ExeFolder = (root / "game").string() + "/";
    }
    void TearDown() override {
        ExeFolder = savedExeFolder;
        fs::remove_all(root);
    }
    fs::path root;
    std::string savedExeFolder;
};

TEST_F(GameFolderLinks, WritesReplaceOnlyInsideTheGameFolder) {
    EXPECT_TRUE(ResolvesInsideGameFolder("link_in/a.txt"));
    EXPECT_FALSE(ResolvesInsideGameFolder("link_out/a.txt"));
    EXPECT_FALSE(ResolvesInsideGameFolder("Save/out.sav"));

    EXPECT_TRUE(WriteFileReplacing(ExeFolder + "link_in/a.txt", "in"));
    EXPECT_EQ(ReadFile((root / "game" / "Real" / "a.txt").string()), "in");
    EXPECT_TRUE(fs::is_symlink(root / "game" / "link_in"));

    EXPECT_FALSE(WriteFileReplacing(ExeFolder + "link_out/secret.txt", "overwritten"));
    EXPECT_FALSE(WriteFileReplacing(ExeFolder + "link_out/new.txt", "new"));
    EXPECT_FALSE(WriteFileReplacing(ExeFolder + "Save/out.sav", "overwritten"));
    EXPECT_EQ(ReadFile((root / "outside" / "secret.txt").string()), "secret");
    EXPECT_FALSE(fs::exists(root / "outside" / "new.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), {}), 1);

    // Folders of a path are made only inside.
    EXPECT_EQ(EnsureFolders("link_out/Made/file.sav", ExeFolder), "file.sav");
    EXPECT_EQ(EnsureFolders("link_in/Made/file.sav", ExeFolder), "file.sav");
    EXPECT_FALSE(fs::exists(root / "outside" / "Made"));
    EXPECT_TRUE(fs::is_directory(root / "game" / "Real" / "Made"));
}

// A file where the path needs a folder leaves nothing outside the game folder: the name is no outside one, and the
// write itself fails (and says so).
TEST_F(GameFolderLinks, AFileInPlaceOfAFolderIsNoPathOutside) {
    std::ofstream(root / "game" / "notdir") << "a file";
    fs::remove_all(root / "game" / "Save");
    std::ofstream(root / "game" / "Save") << "a file";
    for (const char* name : {"notdir/items.csv", "Save/Save01.sav"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ResolvesInsideGameFolder(name));
        EXPECT_FALSE(WriteFileReplacing(ExeFolder + name, "data"));
    }
    EXPECT_FALSE(ResolvesInsideGameFolder("link_out/a.txt"));
}

// Interrupted writes leave "_tmp" files behind; the next write of the same file removes them and succeeds.
TEST_F(GameFolderLinks, StaleTemporariesNeverBlockAWrite) {
    const fs::path save = root / "game" / "Save" / "SaveData01.sav";
    std::ofstream(save) << "old";
    for (int n = 0; n < 100; ++n)
        std::ofstream(save.string() + "_tmp" + (n == 0 ? std::string() : std::to_string(n))) << "partial";
    EXPECT_TRUE(WriteFileReplacing(ExeFolder + "Save/SaveData01.sav", "new"));
    EXPECT_EQ(ReadFile(save.string()), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "game" / "Save"), {}), 2);  // the save and out.sav

    // A write that fails leaves the old file and no temporary.
    Win32::Stub_SetWriteFailureAfter(1);
    EXPECT_FALSE(WriteFileReplacing(ExeFolder + "Save/SaveData01.sav", "newer"));
    Win32::Stub_SetWriteFailureAfter(-1);
    EXPECT_EQ(ReadFile(save.string()), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "game" / "Save"), {}), 2);
}

// The path a named file is opened by: inside the game folder in the spelling on disk, or nothing for every way
// of naming the folder beside it (the game folder given as a full path and as the current folder).
TEST(GameFilePaths, NamesResolveInsideTheGameFolderOrNotAtAll) {
    RaZod::SetNarrowCharCodeFormat(RaZod::DX_CHARCODEFORMAT_UTF8);
    const std::string savedExeFolder = ExeFolder;
    TestSupport::OutsideNames tree({{"txt", ""}});
    // The path is always a full one: the game folder's, or the current folder's while no game folder is set.
    const std::string game = fs::current_path().string() + "/";
    for (const std::string& exe : {game, std::string()}) {
        SCOPED_TRACE("game folder \"" + exe + "\"");
        ExeFolder = exe;
        EXPECT_EQ(GameFilePath("Data/in.txt"), game + "Data/in.txt");
        EXPECT_EQ(GameFilePath(game + "data/IN.TXT"), game + "Data/in.txt");
        EXPECT_EQ(GameFilePath("link_in/in.txt"), game + "Data/in.txt");
        EXPECT_EQ(GameFilePath("Data\\..\\Save\\new.sav"), game + "Save/new.sav");  // another folder of the game
        EXPECT_EQ(GameFilePath("Data/missing/../in.txt"), game + "Data/in.txt");
        EXPECT_EQ(GameFilePath("Data/missing/new.txt"), game + "Data/missing/new.txt");
        EXPECT_EQ(GameFilePath("Data/in.txt\xC0\xAE"), "");  // the file layer would read "Data/in.txt"
        for (const TestSupport::OutsideNameRow& row : tree.Rows())
            EXPECT_EQ(GameFilePath(TestSupport::OutsideNames::Name(row, "txt")), "") << row.What;
        EXPECT_EQ(GameFilePath(".."), "");
        EXPECT_EQ(GameFilePath("C:../in.txt"), "");
        EXPECT_EQ(GameFilePath("C:" + game + "Data/in.txt"), game + "Data/in.txt");  // a drive means nothing
        EXPECT_EQ(GameFilePath("Data/../C:../x.txt"), game + "C:../x.txt");  // a name, not a drive
    }
    ExeFolder = savedExeFolder;
}

// A named pipe or a device as a game file (Game.ini, Game.dat, a map, a picture: all read this way) is refused
// at once, as a file that cannot be read; an open that waited is freed by a writer and fails the test.
TEST(GameFilePaths, PipesAndDevicesAreRefusedAtOnce) {
    const fs::path folder = fs::current_path() / "pipes_and_devices";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(std::system(("mkfifo '" + (folder / "pipe.dat").string() + "'").c_str()), 0);
    fs::create_symlink("/dev/zero", folder / "device.dat");
    for (const char* name : {"pipe.dat", "device.dat"}) {
        const std::string path = (folder / name).string();
        auto reading = std::async(std::launch::async, [&] {
            std::vector<std::uint8_t> image;
            return ReadWholeGameFile(path, image) || ReadGameFileStart(path, 16, image);
        });
        if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            std::ofstream(folder / "pipe.dat") << "x";
            ADD_FAILURE() << name << " was waited on";
        }
        EXPECT_FALSE(reading.get()) << name;
    }
    fs::remove_all(folder);
}

}  // namespace
