// Tests of the files-beneath-a-folder services: links that stay inside work, links that lead outside are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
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
        // ".." steps back out of parts that do not exist; the walk then goes on through what does exist.
        {"New/../Inside/Text.txt", true, "Inside/Text.txt"},
        {"New/Sub/../../link_in/Text.txt", true, "Inside/Text.txt"},
        {"New/Sub/../x.txt", true, "New/x.txt"},
        {"New/Sub/../../link_out/secret.txt", false, ""},
        {"New/../..", false, ""},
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

// A named pipe or a device in place of a file is refused at once (the usual error of a file that cannot be read),
// never waited on. An open that waits is freed by a writer after ten seconds and fails the test.
TEST_F(FilesBeneath, PipesAndDevicesAreRefusedAtOnce) {
    const fs::path pipe = game / "Inside" / "pipe.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", game / "Inside" / "device.txt");
    auto refusedAtOnce = [&](const std::function<HANDLE()>& open, const std::string& what) {
        auto opening = std::async(std::launch::async, open);
        if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            std::ofstream(pipe) << "x";  // frees the waiting open
            ADD_FAILURE() << what << " waited on the pipe";
        }
        HANDLE file = opening.get();
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << what;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        else EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << what;
    };
    for (const char* name : {"Inside/pipe.txt", "Inside/device.txt"}) {
        for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
            refusedAtOnce([&] { return CreateFileBeneath(folder, name, access, OPEN_EXISTING); },
                          std::string("beneath ") + name + " " + std::to_string(access));
        }
    }
    const std::u16string pipeWide(pipe.u16string());
    refusedAtOnce([&] { return CreateFileW(pipeWide.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr); },
                  "CreateFileW of the pipe");
    refusedAtOnce([&] { return CreateFileW(u"/dev/zero", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr); },
                  "CreateFileW of a device");
    EXPECT_EQ(OpenRegularFileForReading(pipe.string()), -1);
    EXPECT_EQ(OpenRegularFileStream(pipe.string()), nullptr);
    EXPECT_EQ(OpenRegularFileForReading("/dev/zero"), -1);
    // A regular file opens as before, and a device still takes writes (a full disk is tested on one).
    const int regular = OpenRegularFileForReading((game / "Inside" / "Text.txt").string());
    EXPECT_GE(regular, 0);
    if (regular >= 0) close(regular);
    HANDLE device = CreateFileW(u"/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseHandle(device);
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
