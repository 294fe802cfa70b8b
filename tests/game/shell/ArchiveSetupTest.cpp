// Tests of the data-archive set-up: header probe, list file search, key file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/data/ArchiveSetup.h"
#include "game/shell/ShellGlobals.h"
#include "tools/archive/ArchiveWriter.h"
#include "tools/archive/ListFiles.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders first, so a path under a folder not yet made, such as
// ListData/, can be written directly.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a real one-file archive that differs only in the Kind option, so the k0 to k1000 cases
// below differ in nothing else.
std::vector<std::uint8_t> Archive(std::uint16_t kind) {
    ArchiveWriter::ArchiveBuilder builder;
    builder.AddFile("BasicData/a.txt", {'a'});
    ArchiveWriter::Options options;
    options.Kind = kind;
    return builder.Build(options);
}

// A 64-byte header with nothing else in it: 'D' and 'X' in bytes 0 and 1, the version in byte 2,
// and the flags little-endian in bytes 44 to 47. For example, flags 5u << 16 | 1 puts 0x01 in byte
// 44 and 0x05 in byte 46.
std::vector<std::uint8_t> Header(std::uint16_t version, std::uint32_t flags) {
    std::vector<std::uint8_t> bytes(64, 0);
    bytes[0] = 'D';
    bytes[1] = 'X';
    bytes[2] = static_cast<std::uint8_t>(version);
    for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
    return bytes;
}

// Data.velk, Other.velk and none.dir are never created, so their codes come from the path alone.
// Data.velk is expected to classify as the existing Data folder.
TEST(ArchiveSetup, ClassifiesDataPaths) {
    const fs::path root = fs::absolute("classify");
    fs::remove_all(root);
    fs::create_directories(root / "Data");
    fs::create_directories(root / "my");
    fs::create_directories(root / "my.dir");
    WriteBytes(root / "text.velk", {'h', 'e', 'l', 'l', 'o'});
    WriteBytes(root / "short.velk", {'D', 'X', 8, 0, 0, 0});
    WriteBytes(root / "v7.velk", Header(7, 0));
    WriteBytes(root / "k0.velk", Archive(0));
    WriteBytes(root / "k300.velk", Archive(300));
    WriteBytes(root / "k314.velk", Archive(314));
    WriteBytes(root / "k1000.velk", Archive(1000));
    // Flags with 5 in the upper half are expected to be an unknown kind, while flags 3, with the
    // upper half empty, classify like kind 0 (code 10).
    WriteBytes(root / "k5.velk", Header(8, 5u << 16 | 1));
    WriteBytes(root / "k0flags.velk", Header(8, 3));
    const struct {
        const char* Name;
        int Code;
    } cases[] = {
        {"text.velk", DataPathNotArchive}, {"short.velk", DataPathNotArchive}, {"v7.velk", DataPathOldVersion},
        {"k0.velk", 10},   {"k300.velk", 11},  {"k314.velk", 12},  {"k1000.velk", 1000},
        {"k5.velk", DataPathUnknownKind},  {"k0flags.velk", 10},
        {"Data.velk", DataPathFolder},     {"Other.velk", DataPathMissing},
        // the only dot lies in a folder name: cut there, and "my" exists
        {"my.dir/Data", DataPathFolder},   {"my.dir/none", DataPathFolder},
        {"none.dir/x", DataPathMissing},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyDataPath((root / c.Name).string()), c.Code) << c.Name;
}

// A list made with index 3 and a key parses back to both. Each damaged copy below either drops the
// last byte or changes a single byte, and each must be refused.
TEST(ArchiveSetup, ListFileContents) {
    ArchiveList list = ParseArchiveList(ArchiveWriter::MakeListFile(3, "secret key"));
    EXPECT_TRUE(list.Valid);
    EXPECT_EQ(list.ExtensionIndex, 3);
    EXPECT_EQ(list.Key, "secret key");

    std::vector<std::uint8_t> shortList = ArchiveWriter::MakeListFile(0, "k");
    shortList.pop_back();
    EXPECT_FALSE(ParseArchiveList(shortList).Valid);
    std::vector<std::uint8_t> badIndex = ArchiveWriter::MakeListFile(0, "k");
    badIndex[2] = 8;
    EXPECT_FALSE(ParseArchiveList(badIndex).Valid);
    std::vector<std::uint8_t> noCheck = ArchiveWriter::MakeListFile(0, "k");
    noCheck[23735] = 0;
    EXPECT_FALSE(ParseArchiveList(noCheck).Valid);
    // A key text is at most 127 characters, whatever the length byte says.
    std::vector<std::uint8_t> longKey = ArchiveWriter::MakeListFile(0, std::string(127, 'x'));
    EXPECT_EQ(ParseArchiveList(longKey).Key.size(), 127u);

    // A key file gives back its text unchanged, and empty input gives an empty key.
    EXPECT_EQ(ParseArchiveKeyFile(ArchiveWriter::MakeKeyFile("from key file")), "from key file");
    EXPECT_EQ(ParseArchiveKeyFile({}), "");
}

// List files beside the executable (the test's start folder) and in its data folder.
class ArchiveListSearch : public ::testing::Test {
protected:
    // Puts the globals ArchiveExtension and GameFolder back to .velk and Data/ so that each test
    // starts from them.
    void TearDown() override {
        for (const fs::path& p : made_) fs::remove_all(p);
        ArchiveExtension = ".velk";
        GameFolder = "Data/";
    }
    // Writes into the start folder, where the search looks beside the executable, and records the
    // path for TearDown.
    void Make(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        WriteBytes(fs::current_path() / name, bytes);
        made_.push_back(fs::current_path() / name);
    }
    std::vector<fs::path> made_;
};

// Game.data wins over List.velk even though .velk is the current extension. Game.velk is passed
// over because it is an archive, not a list. The winning list's extension is written back through
// the pointer.
TEST_F(ArchiveListSearch, NamesComeBeforeExtensionsAndArchivesAreNoLists) {
    Make("List.velk", ArchiveWriter::MakeListFile(0, "second"));
    Make("Game.data", ArchiveWriter::MakeListFile(1, "first"));
    Make("Game.velk", Archive(0));
    std::string extension = ".velk";
    EXPECT_EQ(SetUpDataArchives(-1, &extension), "first");
    EXPECT_EQ(extension, ".data");
}

// A list with byte 2 set to 9 is refused, so the call returns an empty key and leaves the
// extension alone.
TEST_F(ArchiveListSearch, RefusedListsLeaveTheExtension) {
    std::vector<std::uint8_t> badIndex = ArchiveWriter::MakeListFile(2, "k");
    badIndex[2] = 9;
    Make("Game.pak", badIndex);
    std::string extension = ".velk";
    EXPECT_EQ(SetUpDataArchives(-1, &extension), "");
    EXPECT_EQ(extension, ".velk");
    // No list at all.
    fs::remove(fs::current_path() / "Game.pak");
    EXPECT_EQ(SetUpDataArchives(-1, &extension), "");
    EXPECT_EQ(extension, ".velk");
}

// With 0 instead of -1, the list is found in GameFolder. Its key is empty, so the key comes from
// GameFile.data beside it. BuildArchiveKey reads that file again on each call and gives an empty
// key once the file is gone.
TEST_F(ArchiveListSearch, DataFolderListWithoutKeyUsesTheKeyFile) {
    GameFolder = "ListData/";
    Make("ListData/BasicData2.res", ArchiveWriter::MakeListFile(6, ""));
    Make("ListData/GameFile.data", ArchiveWriter::MakeKeyFile("kept in the key file"));
    std::string extension = ".velk";
    EXPECT_EQ(SetUpDataArchives(0, &extension), "kept in the key file");
    EXPECT_EQ(BuildArchiveKey(), "kept in the key file");
    fs::remove(fs::current_path() / "ListData/GameFile.data");
    EXPECT_EQ(BuildArchiveKey(), "");
}

}  // namespace
