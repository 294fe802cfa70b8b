// Tests of file handles: opening, reading and closing through the active table, the handle limit, queued opens and reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxHandle.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxSystemWin.h"

using namespace RaZod;
namespace fs = std::filesystem;

namespace {

// Reads the file table's counter only after that table has been set up, so a layer that was never
// started counts as zero live handles instead of reading a stale count.
int LiveFileHandles() { return HandleManageArray[HandleType_File].InitializeFlag ? HandleManageArray[HandleType_File].Count : 0; }

// Each test gets a fresh 100,000-byte file in a folder named after the test, so no test sees
// another's files or handles.
class FileHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Char_SetNarrowCodeFormat(DX_CHARCODEFORMAT_UTF8);
        folder = fs::current_path() / ("handles_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Data" / "BasicData");
        content.resize(100000);
        // Byte i is (i * 31 + 7) truncated to a char, so byte 0 is 7 and byte 1 is 38; a read
        // landing at the wrong offset shows as a mismatch unless the offset is a multiple of 256.
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
        std::ofstream(folder / "Data" / "BasicData" / "Game.dat", std::ios::binary).write(content.data(), content.size());
        // The case differs from what was written and the separators are backslashes, so the opens
        // below depend on the library matching the path this way.
        mixedCasePath = folder.string() + "\\data\\BASICDATA\\game.DAT";
    }
    void TearDown() override {
        // Puts back the default stream table, which the limit test replaces, so later tests open
        // real files.
        File_InstallStreamFunctionsW(nullptr);
        fs::remove_all(folder);
    }
    fs::path folder;
    std::vector<char> content;
    std::string mixedCasePath;
};

TEST_F(FileHandleTest, OpensSizesReadsAndCloses) {
    EXPECT_EQ(GetFileSizeByPath(mixedCasePath.c_str()), static_cast<std::int64_t>(content.size()));
    const int before = LiveFileHandles();
    int handle = OpenFileHandle(mixedCasePath.c_str(), 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Handle_GetType(handle), HandleType_File);
    EXPECT_EQ(LiveFileHandles(), before + 1);
    std::vector<char> got(content.size() + 10);
    // The second read asks for 60,010 bytes but gets only the 60,000 that remain.
    EXPECT_EQ(ReadFileHandle(got.data(), 40000, handle), 40000);
    EXPECT_EQ(ReadFileHandle(got.data() + 40000, got.size() - 40000, handle), 60000);
    got.resize(content.size());
    EXPECT_TRUE(got == content);
    // At the end of the file a read gives 0, not -1.
    EXPECT_EQ(ReadFileHandle(got.data(), 10, handle), 0);
    File_DumpFileHandle(Handle_GetRecord(handle));
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(LiveFileHandles(), before);
    // After the close the handle is stale, so both the read and a second close give -1.
    EXPECT_EQ(ReadFileHandle(got.data(), 10, handle), -1);
    EXPECT_EQ(CloseFileHandle(handle), -1);
}

// A missing file and a null path both give handle 0 and leave the live count unchanged, and the
// size query gives -1.
TEST_F(FileHandleTest, AMissingFileGivesZeroAndLeavesNoHandle) {
    const int before = LiveFileHandles();
    EXPECT_EQ(OpenFileHandle((folder.string() + "/Data/none.dat").c_str(), 0), 0);
    EXPECT_EQ(OpenFileHandle(nullptr, 0), 0);
    EXPECT_EQ(LiveFileHandles(), before);
    EXPECT_EQ(GetFileSizeByPath((folder.string() + "/Data/none.dat").c_str()), -1);
}

// A table whose streams are numbers: no file is opened, so the handle limit can be reached.
std::uintptr_t g_nextStream = 1;
// Counts streams still open, so the test can check that ending the layer closed every one.
int g_openStreams = 0;
// Ignores every argument and hands out 1, 2, 3 and so on, so no stream value is ever 0.
StreamValue CountingOpen(const char16_t*, int, int, int) {
    ++g_openStreams;
    return g_nextStream++;
}
int CountingClose(StreamValue) {
    --g_openStreams;
    return 0;
}

TEST_F(FileHandleTest, The0x8001stHandleFails) {
    StreamFunctions counting = DefaultPlainStreamFunctions;
    counting.Open = CountingOpen;
    counting.Close = CountingClose;
    File_InstallStreamFunctionsW(&counting);
    const int before = LiveFileHandles();
    // The limit is reached exactly only if no handle is left over from an earlier test.
    ASSERT_EQ(before, 0);
    std::vector<int> handles;
    for (int i = 0; i < FileHandleMaxCount; ++i) {
        int h = OpenFileHandle("x", 0);
        ASSERT_GT(h, 0) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(OpenFileHandle("x", 0), 0);
    // The refused open leaves no extra stream open.
    EXPECT_EQ(g_openStreams, FileHandleMaxCount);
    EXPECT_EQ(CloseFileHandle(handles.back()), 0);
    handles.pop_back();
    int again = OpenFileHandle("x", 0);
    EXPECT_GT(again, 0);
    handles.push_back(again);
    // Ending the layer deletes every handle and closes every stream.
    EXPECT_EQ(File_Terminate(), 0);
    // A second terminate gives -1 because the layer has already ended; the second initialize below
    // does the same.
    EXPECT_EQ(File_Terminate(), -1);
    EXPECT_EQ(g_openStreams, 0);
    EXPECT_EQ(ReadFileHandle(nullptr, 0, handles.front()), -1);
    // Starts the layer again so later tests find it running.
    EXPECT_EQ(File_Initialize(), 0);
    EXPECT_EQ(File_Initialize(), -1);
}

// Also starts the loading layer with four threads and turns queuing on, so opens and reads in
// these tests are queued.
class QueuedFileHandleTest : public FileHandleTest {
protected:
    void SetUp() override {
        FileHandleTest::SetUp();
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
        ASSERT_EQ(ASyncLoad_SetupThreads(4), 0);
        ASyncLoad_SetUseFlag(1);
    }
    // Queuing is turned off before the wait, and deferred deletes run before the threads close, so
    // no queued work or pending record is left when the base teardown deletes the folder.
    void TearDown() override {
        ASyncLoad_SetUseFlag(0);
        EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(10000), 0);
        EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
        EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
        EXPECT_EQ(ASyncLoad_Terminate(), 0);
        FileHandleTest::TearDown();
    }
    // Each pass serves deferred deletes and main-thread requests itself; it tries up to 10,000
    // times, sleeping 1 between tries, and gives false if the handle is still loading.
    static bool PumpUntilLoaded(int handle) {
        for (int i = 0; i < 10000; ++i) {
            Handle_ProcessDeferredDeletes(0);
            ASyncLoad_ProcessMainThreadRequests();
            if (Handle_IsASyncLoading(handle) <= 0) return true;
            System_Sleep(1);
        }
        return false;
    }
};

TEST_F(QueuedFileHandleTest, QueuedOpenAndReadGiveThePlainBytes) {
    int handle = OpenFileHandle(mixedCasePath.c_str(), 0);
    ASSERT_GT(handle, 0);
    std::vector<char> got(content.size());
    // The read waits for the queued open, then is queued itself.
    EXPECT_EQ(ReadFileHandle(got.data(), got.size(), handle), 0);
    ASSERT_TRUE(PumpUntilLoaded(handle));
    // The queued read's byte count is kept in ASyncLoadResult.
    EXPECT_EQ(Handle_GetRecord(handle)->ASyncLoadResult, static_cast<int>(content.size()));
    EXPECT_TRUE(got == content);
    EXPECT_EQ(CloseFileHandle(handle), 0);  // deferred while loaders are on
    Handle_ProcessDeferredDeletes(1);
    // After the deferred deletes have run, the record is gone.
    EXPECT_EQ(Handle_GetRecord(handle), nullptr);
}

TEST_F(QueuedFileHandleTest, AFailedQueuedOpenMakesReadsFail) {
    int handle = OpenFileHandle((folder.string() + "/Data/none.dat").c_str(), 0);
    // The read waits for the failed open and then gives -1; the handle is deleted with the
    // deferred deletes.
    ASSERT_GT(handle, 0);  // queued: the failure shows later
    char buffer[4];
    EXPECT_EQ(ReadFileHandle(buffer, sizeof buffer, handle), -1);
    Handle_ProcessDeferredDeletes(1);
    EXPECT_EQ(Handle_GetRecord(handle), nullptr);
}

}  // namespace
