// Tests of the system function table and its wide-function wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxSoundSystem.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSoundWinOutput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "tests/common/SystemFunctionOverride.h"

using namespace RaZod;

namespace {

// Every test starts and ends with the table emptied and the module controls reset, so hidden
// modules, hidden functions and overrides from one test never reach the next.
class WinAPITable : public ::testing::Test {
protected:
    void SetUp() override {
        WinAPI_FreeFunctions();
        Win32::Stub_ResetModuleControls();
    }
    void TearDown() override {
        WinAPI_FreeFunctions();
        Win32::Stub_ResetModuleControls();
    }
};

TEST_F(WinAPITable, ListsEveryFunctionOnceIn19Loads) {
    EXPECT_EQ(WinAPIFunctionCount, 362);
    // Collecting the names into a set shows there are no duplicates: 362 entries give 362 distinct
    // names. Libraries 4 and 7 differ only in letter case and are separate entries.
    std::set<std::string> names;
    for (int f = 0; f < WinAPIFunctionCount; ++f) names.insert(WinAPI_GetFunctionName(f));
    EXPECT_EQ(names.size(), 362u);
    EXPECT_STREQ(WinAPI_GetLibraryName(0), "ws2_32.dll");
    EXPECT_STREQ(WinAPI_GetLibraryName(4), "ole32.dll");
    EXPECT_STREQ(WinAPI_GetLibraryName(7), "Ole32.dll");
    EXPECT_STREQ(WinAPI_GetLibraryName(18), "dwmapi.dll");
    EXPECT_EQ(WinAPI_GetFunctionLibrary(WinAPIIndex_Sleep), 3);
}

TEST_F(WinAPITable, LoadsWhatExistsAndLeavesTheRestNull) {
    WinAPI_EnsureLoaded();
    EXPECT_EQ(WinAPIData.LoadedFlag, 1);
    EXPECT_EQ(WinAPIData.WideUsable, 1);
    EXPECT_TRUE(WINAPI_HAS(Sleep));
    EXPECT_TRUE(WINAPI_HAS(EnterCriticalSection));
    // A function the loaded modules lack stays null instead of failing the load.
    EXPECT_FALSE(WINAPI_HAS(PropVariantToInt64));
    EXPECT_TRUE(WINAPI_HAS(GetDpiForMonitor));  // the display stand-ins provide it
    EXPECT_TRUE(WINAPI_HAS(ScriptShape));  // the font stand-ins provide it
    // Loading again changes nothing.
    WinAPIFunctionTable before = WinAPIData;
    WinAPI_LoadFunctions();
    EXPECT_EQ(0, std::memcmp(&before, &WinAPIData, sizeof before));
}

TEST_F(WinAPITable, MissingLibraryOrFunctionStillLoadsTheTable) {
    // With gdi32.dll hidden, module slot 9 stays null. With Sleep hidden, only that entry is null
    // while the rest of kernel32.dll loads. Freeing clears the loaded flag and the entries.
    Win32::Stub_HideModule("gdi32.dll", true);
    Win32::Stub_HideFunction("kernel32.dll", "Sleep", true);
    WinAPI_LoadFunctions();
    EXPECT_EQ(WinAPIData.LoadedFlag, 1);
    EXPECT_EQ(WinAPIData.Modules[9], nullptr);
    EXPECT_FALSE(WINAPI_HAS(Sleep));
    EXPECT_TRUE(WINAPI_HAS(SetEvent));
    WinAPI_FreeFunctions();
    EXPECT_EQ(WinAPIData.LoadedFlag, 0);
    EXPECT_FALSE(WINAPI_HAS(SetEvent));
}

TEST_F(WinAPITable, FirstLoadFromManyThreadsAtOnceIsSafe) {
    // Eight threads race to make the first load, and each must find CreateThread. Afterwards,
    // freeing drops the load count of winmm.dll by exactly one.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] {
        WinAPI_EnsureLoaded();
        EXPECT_TRUE(WINAPI_HAS(CreateThread));
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("kernel32.dll") > 0, true);
    int loads = Win32::Stub_GetModuleLoadCount("winmm.dll");
    WinAPI_FreeFunctions();
    EXPECT_EQ(Win32::Stub_GetModuleLoadCount("winmm.dll"), loads - 1);
}

// Answering 0 from GetCurrentDirectoryW makes the library judge the wide functions unusable, as
// the WideUsable checks below show.
Win32::DWORD WriteNothing(Win32::DWORD, char16_t*) { return 0; }

// Each narrow output is kept with the allocation count at the moment of the call. That count tells
// whether the converted text was on the stack or came from the allocator.
std::vector<std::string> g_narrowOutput;
std::vector<int> g_allocCountAtCall;
void RecordNarrowOutput(const char* text) {
    g_narrowOutput.push_back(text);
    g_allocCountAtCall.push_back(Memory_GetAllocCount());
}

TEST_F(WinAPITable, NarrowPathWhenWideFunctionsDoNotWork) {
    Win32::Stub_OverrideFunction("kernel32.dll", "GetCurrentDirectoryW", reinterpret_cast<void*>(&WriteNothing));
    Win32::Stub_OverrideFunction("kernel32.dll", "OutputDebugStringA", reinterpret_cast<void*>(&RecordNarrowOutput));
    WinAPI_EnsureLoaded();
    ASSERT_EQ(WinAPIData.WideUsable, 0);

    g_narrowOutput.clear();
    g_allocCountAtCall.clear();
    int base = Memory_GetAllocCount();
    std::u16string at82(82, u'x'), at83(83, u'y');
    WinAPI_OutputDebugStringW(at82.c_str());  // 82 * 6 + 16 = 508 bytes: on the stack
    WinAPI_OutputDebugStringW(at83.c_str());  // 83 * 6 + 16 = 514 bytes: from the allocator
    ASSERT_EQ(g_narrowOutput.size(), 2u);
    EXPECT_EQ(g_narrowOutput[0], std::string(82, 'x'));
    EXPECT_EQ(g_narrowOutput[1], std::string(83, 'y'));
    EXPECT_EQ(g_allocCountAtCall[0], base);
    EXPECT_EQ(g_allocCountAtCall[1], base + 1);
    // The count is back at the base afterwards, so the allocated buffer was released.
    EXPECT_EQ(Memory_GetAllocCount(), base);

    // The library's own wide routines serve the string helpers.
    char16_t copy[8];
    EXPECT_EQ(WinAPI_StringLengthWide(u"abcd"), 4);
    // With room for 4 units, the copy takes 3 characters and the terminator.
    WinAPI_CopyStringWideN(copy, u"abcdefgh", 4);
    EXPECT_EQ(std::u16string(copy), u"abc");
    EXPECT_LT(WinAPI_CompareStringWide(u"abc", u"abd"), 0);
    EXPECT_EQ(WinAPI_CompareStringWide(u"abc", u"abc"), 0);
}

TEST_F(WinAPITable, ConvertingWrappersTakeTheNarrowFunctions) {
    Win32::Stub_OverrideFunction("kernel32.dll", "GetCurrentDirectoryW", reinterpret_cast<void*>(&WriteNothing));
    WinAPI_EnsureLoaded();
    ASSERT_EQ(WinAPIData.WideUsable, 0);
    SetNarrowCharCodeFormat(DX_CHARCODEFORMAT_UTF8);  // as the game sets it; the narrow file functions take UTF-8
    Win32::HANDLE file = WinAPI_CreateFileW(u"wrapped-\u00e9.txt", Win32::GENERIC_WRITE, 0, nullptr, Win32::CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, Win32::INVALID_HANDLE_VALUE);
    ASSERT_NE(file, nullptr);
    Win32::CloseHandle(file);
    Win32::WIN32_FIND_DATAW found{};
    // The upper-case pattern finds the lower-case name, and the name comes back in UTF-16 with its
    // é. Only one file matches.
    Win32::HANDLE search = WinAPI_FindFirstFileW(u"WRAPPED-*.TXT", &found);
    ASSERT_NE(search, Win32::INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"wrapped-\u00e9.txt");
    EXPECT_FALSE(WinAPI_FindNextFileW(search, &found));
    Win32::FindClose(search);
    // Deleting the file leaves the working folder as it was for the next run.
    EXPECT_TRUE(WinAPI_DeleteFileW(u"wrapped-\u00e9.txt"));
    // The window functions exist only in their wide form here: the narrow path answers like a failed call.
    EXPECT_EQ(WinAPI_PostMessageW(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(WinAPI_MessageBoxW(nullptr, u"text", u"caption", 0), 0);
}

TEST_F(WinAPITable, CoCreateWithoutTheLoadingThreadFlagCallsDirectly) {
    Win32::CLSID none{};
    // The object pointer starts non-null so that the test can see it cleared.
    void* object = reinterpret_cast<void*>(1);
    // No COM class exists here: the answer is "class not registered" and a null object.
    EXPECT_EQ(WinAPI_CoCreateInstanceFromAnyThread(none, nullptr, 1, none, &object, 0), Win32::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

// ---- one entry replaced while library threads run ----

constexpr Win32::DWORD kFirstClock = 0x1111, kSecondClock = 0x2222;
Win32::DWORD FirstClock() { return kFirstClock; }
Win32::DWORD SecondClock() { return kSecondClock; }

// Counts how often the reader thread saw each clock value. It also records whether the reader ever
// found the entry null, which would show a gap while one function replaced another.
struct ClockReader {
    std::atomic<bool> stop{false};
    std::atomic<int> firstSeen{0}, secondSeen{0}, otherSeen{0};
    std::atomic<bool> emptySeen{false};
};

// A library thread that calls through the table's timeGetTime until told to stop.
Win32::DWORD ReadClockUntilStopped(void* parameter) {
    auto& reader = *static_cast<ClockReader*>(parameter);
    while (!reader.stop.load()) {
        // The entry is read once per pass, and that copy is both checked and called, so a
        // replacement between the check and the call cannot lead to a null call.
        auto clock = WINAPI_FN(timeGetTime);
        if (clock == nullptr) {
            reader.emptySeen = true;
            continue;
        }
        const Win32::DWORD now = clock();
        if (now == kFirstClock)
            ++reader.firstSeen;
        else if (now == kSecondClock)
            ++reader.secondSeen;
        else
            ++reader.otherSeen;
    }
    return 0;
}

// Waits (with a generous deadline) until `counter` has moved past `from`.
bool SeenAgain(const std::atomic<int>& counter, int from) {
    // Passing the counter's present value waits for a read made after the caller's change. The 20
    // seconds allow for a heavily loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.load() <= from)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

TEST_F(WinAPITable, AnEntryReplacedForAScopeIsSeenByARunningThreadAndPutBack) {
    WinAPI_EnsureLoaded();
    void* const own = WinAPI_Entry(WinAPIIndex_timeGetTime).load();
    ASSERT_NE(own, nullptr);
    ClockReader reader;
    Win32::DWORD id = 0;
    Win32::HANDLE thread = WinAPI_CreateLibraryThread("clock reader", ReadClockUntilStopped, &reader, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WinAPI_RunningThreadCount(), 1);
    // Each round nests two overrides. The reader must see the first, then the second, then the
    // first again once the inner scope ends, and finally the module's own function after Restore.
    // Previous must report the module's function in every round.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto first = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, &FirstClock);
        EXPECT_EQ(first.Previous(), own);
        ASSERT_TRUE(SeenAgain(reader.firstSeen, reader.firstSeen.load()));
        {
            auto second = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, &SecondClock);
            ASSERT_TRUE(SeenAgain(reader.secondSeen, reader.secondSeen.load()));
        }
        ASSERT_TRUE(SeenAgain(reader.firstSeen, reader.firstSeen.load()));
        first.Restore();
        EXPECT_EQ(WinAPI_Entry(WinAPIIndex_timeGetTime).load(), own);
        ASSERT_TRUE(SeenAgain(reader.otherSeen, reader.otherSeen.load()));
    }
    // The reader is stopped and waited on before the final checks, so its counters no longer move.
    reader.stop = true;
    EXPECT_EQ(Win32::WaitForSingleObject(thread, 20000), Win32::WAIT_OBJECT_0);
    Win32::CloseHandle(thread);
    EXPECT_FALSE(reader.emptySeen.load());
    EXPECT_EQ(WinAPI_Entry(WinAPIIndex_timeGetTime).load(), own);
    // The thread's mark went with it, so the table may be emptied again.
    EXPECT_EQ(WinAPI_WaitForThreadsToEnd(20000), 0);
}

TEST_F(WinAPITable, AThreadThatCannotStartLeavesNoMark) {
    // The CreateThread override always fails. WinAPI_CreateLibraryThread then returns null and the
    // running-thread count stays 0, so a thread that never ran leaves no mark.
    static Win32::HANDLE (*refuse)(Win32::SECURITY_ATTRIBUTES*, Win32::SIZE_T, Win32::LPTHREAD_START_ROUTINE, void*,
                                   Win32::DWORD, Win32::DWORD*) =
        [](Win32::SECURITY_ATTRIBUTES*, Win32::SIZE_T, Win32::LPTHREAD_START_ROUTINE, void*, Win32::DWORD,
           Win32::DWORD*) -> Win32::HANDLE { return nullptr; };
    auto noThreads = SYSTEM_FUNCTION_OVERRIDE(CreateThread, refuse);
    Win32::DWORD id = 0;
    EXPECT_EQ(WinAPI_CreateLibraryThread("never", ReadClockUntilStopped, nullptr, &id), nullptr);
    EXPECT_EQ(WinAPI_RunningThreadCount(), 0);
}

// Emptying the table under the null sound output's thread stops the test at once, naming the thread; after the
// sound layer's own end it empties.
TEST_F(WinAPITable, EmptyingTheTableWhileTheSoundOutputRunsIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("RAZOD_AUDIO", "null", 1);  // no sound device: the null output
    WindowData.ProcessorCount = 1;     // its thread without the sound timer's
    // The pattern is the message printed when emptying is refused, naming the thread of the null
    // sound output.
    EXPECT_DEATH(
        {
            StartSoundSystem();
            if (NullSoundOutputActive) WinAPI_FreeFunctions();
        },
        "not emptied while library threads call through it: null sound output\\. End them");
    // Back in the parent, the null output's thread is counted while it runs. The count returns to
    // 0 once ShutdownSoundSystem ends it, and only then is the table emptied.
    ASSERT_EQ(StartSoundSystem(), 0);
    ASSERT_EQ(NullSoundOutputActive, 1);
    EXPECT_EQ(WinAPI_RunningThreadCount(), 1);
    ShutdownSoundSystem();
    EXPECT_EQ(WinAPI_RunningThreadCount(), 0);
    unsetenv("RAZOD_AUDIO");
    WinAPI_FreeFunctions();
    EXPECT_EQ(WinAPIData.LoadedFlag, 0);
}

}  // namespace
