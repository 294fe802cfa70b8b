// Tests of the files-beneath-a-folder services: links that stay inside work, links that lead outside are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

using namespace Win32;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A game folder "game" with links that stay inside and links that lead out, beside an "outside" folder.
class FilesBeneath : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::current_path() / ("beneath_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        game = root / "game";
        fs::create_directories(game / "Inside" / "Deep");
        fs::create_directories(game / "Save");
        fs::create_directories(root / "outside");
        std::ofstream(game / "Inside" / "Text.txt") << "inside";
        std::ofstream(root / "outside" / "secret.txt") << "secret";
        fs::create_directory_symlink("Inside", game / "link_in");
        fs::create_symlink("Inside/Text.txt", game / "file_in");
        fs::create_directory_symlink("../Inside", game / "Save" / "up_in");
        fs::create_directory_symlink("../outside", game / "link_out");
        fs::create_directory_symlink((root / "outside").string(), game / "link_abs");
        fs::create_symlink("../../outside/secret.txt", game / "Save" / "file_out.sav");
        fs::create_symlink("../outside/new.txt", game / "dangling_out");
        fs::create_symlink("loop", game / "loop");
        folder = game.string() + "/";
    }
    void TearDown() override {
        Stub_SetWriteFailureAfter(-1);
        fs::remove_all(root);
    }
    fs::path root, game;
    std::string folder;
};

TEST_F(FilesBeneath, ResolvesOnlyWhatStaysInside) {
    const struct {
        const char* Relative;
        bool Inside;
        const char* Resolved;
    } cases[] = {
        {"Inside/Text.txt", true, "Inside/Text.txt"},
        {"inside\\TEXT.TXT", true, "Inside/Text.txt"},  // either separator, any case
        {"link_in/Text.txt", true, "Inside/Text.txt"},
        {"file_in", true, "Inside/Text.txt"},
        {"Save/up_in/Deep", true, "Inside/Deep"},
        {"Save/up_in/../Save", true, "Save"},
        {"New/Folder/file.txt", true, "New/Folder/file.txt"},  // missing parts kept as written
        {"link_in/new.txt", true, "Inside/new.txt"},
        {"", true, ""},
        {"link_out/secret.txt", false, ""},
        {"LINK_OUT/secret.txt", false, ""},
        {"link_out", false, ""},
        {"link_abs/secret.txt", false, ""},
        {"Save/file_out.sav", false, ""},
        {"dangling_out", false, ""},
        {"loop", false, ""},
        {"..", false, ""},
        {"../outside/secret.txt", false, ""},
        {"Inside/../../outside", false, ""},
        {"/etc/passwd", false, ""},
        {"New/../../x", false, ""},
    };
    for (const auto& c : cases) {
        std::string resolved = "unchanged";
        const bool inside = ResolveBeneath(folder, c.Relative, resolved) != 0;
        EXPECT_EQ(inside, c.Inside) << c.Relative;
        if (c.Inside) {
            EXPECT_EQ(resolved, c.Resolved) << c.Relative;
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.Relative;
        }
    }
}

TEST_F(FilesBeneath, OpensReadsAndWritesOnlyInside) {
    // Through a link that stays inside: read and written.
    HANDLE file = CreateFileBeneath(folder, "link_in/Text.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "inside");
    CloseHandle(file);
    file = CreateFileBeneath(folder, "file_in", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "new", 3, &n, nullptr));
    CloseHandle(file);
    EXPECT_EQ(ReadAll(game / "Inside" / "Text.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(game / "file_in"));

    // Leading out: nothing opened, created or emptied outside.
    for (const char* relative : {"link_out/secret.txt", "Save/file_out.sav", "link_abs/secret.txt", "dangling_out"}) {
        for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS}) {
            EXPECT_EQ(CreateFileBeneath(folder, relative, GENERIC_READ | GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE)
                << relative << " " << disposition;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << relative;
        }
    }
    EXPECT_EQ(ReadAll(root / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(root / "outside" / "new.txt"));

    // A new file is always new: a link of the name is neither followed nor replaced.
    EXPECT_EQ(CreateFileBeneath(folder, "Save/file_out.sav", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(CreateFileBeneath(folder, "file_in", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileBeneath(folder, "Missing/x.txt", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateFileBeneath(folder, "Inside", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesBeneath, FoldersMovesAndDeletesStayInside) {
    EXPECT_TRUE(CreateFoldersBeneath(folder, "link_in/A/B"));
    EXPECT_TRUE(fs::is_directory(game / "Inside" / "A" / "B"));
    EXPECT_TRUE(CreateFoldersBeneath(folder, "Inside"));
    EXPECT_FALSE(CreateFoldersBeneath(folder, "link_out/Made"));
    EXPECT_FALSE(CreateFoldersBeneath(folder, "link_abs/Made/Deeper"));
    EXPECT_FALSE(CreateFoldersBeneath(folder, "Inside/Text.txt/Sub"));
    EXPECT_FALSE(fs::exists(root / "outside" / "Made"));

    // A move replaces the link itself, never the file it leads to.
    std::ofstream(game / "Save" / "new.sav") << "saved";
    EXPECT_TRUE(MoveFileBeneath(folder, "Save/new.sav", "Save/file_out.sav"));
    EXPECT_FALSE(fs::is_symlink(game / "Save" / "file_out.sav"));
    EXPECT_EQ(ReadAll(game / "Save" / "file_out.sav"), "saved");
    EXPECT_EQ(ReadAll(root / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(MoveFileBeneath(folder, "Save/file_out.sav", "link_out/moved.txt"));
    EXPECT_FALSE(MoveFileBeneath(folder, "Save/file_out.sav", "Inside"));  // a folder is never replaced
    EXPECT_FALSE(fs::exists(root / "outside" / "moved.txt"));

    // A delete takes the link, never its target; a link that leads out on the way is refused.
    EXPECT_TRUE(DeleteFileBeneath(folder, "file_in"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "file_in")));
    EXPECT_TRUE(fs::exists(game / "Inside" / "Text.txt"));
    EXPECT_FALSE(DeleteFileBeneath(folder, "link_out/secret.txt"));
    EXPECT_FALSE(DeleteFileBeneath(folder, "Inside"));
    EXPECT_TRUE(fs::exists(root / "outside" / "secret.txt"));
}

}  // namespace
