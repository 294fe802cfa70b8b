// Tests of the handle manager: handle values, slots, check counters, deletion paths and load counts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Library/Main/DxHandle.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/kernel/Kernel32.h"

using namespace RaZod;

namespace {

// Log lines, caught from the debugger output.
std::mutex g_logMutex;
// Every debug-output string the library prints is appended here for the whole run and never
// cleared, so LogContains can also match text logged by an earlier test.
std::u16string g_log;
// Called through the debug-output hook; the mutex keeps appends from racing LogContains, since
// library code also runs on the extra thread one test starts.
void CatchLog(const char16_t* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log += text;
}
bool LogContains(const std::u16string& part) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log.find(part) != std::u16string::npos;
}

// This test program's main thread is the library's main thread.
class MainThreadEnvironment : public ::testing::Environment {
public:
    // The hook is installed before ASyncLoad_Initialize so that its messages are caught too;
    // passing the current thread id makes the gtest main thread the library's main thread, which
    // the deferred-delete tests rely on.
    void SetUp() override {
        Win32::Stub_SetDebugOutputHook(CatchLog);
        ASSERT_EQ(ASyncLoad_Initialize(System_GetCurrentThreadId()), 0);
    }
    // Undoes SetUp in reverse order, and removes the hook last so that messages printed while
    // terminating still reach the catcher.
    void TearDown() override {
        ASyncLoad_Terminate();
        Win32::Stub_SetDebugOutputHook(nullptr);
    }
};
// Registered during static initialisation so the environment exists before any test runs; gtest
// takes ownership of the object passed.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

// HandleHeader comes first so a HandleHeader* from the library can be cast to TestRecord* and
// back; its size is the record size passed at registration.
struct TestRecord {
    HandleHeader Header;
    int Value;
};

// Per-type test callbacks: how often the delete callback ran, and how often it should keep a record.
std::atomic<int> g_deleteCalls{0};
// While positive, each delete call returns 1 and uses one unit: with 3, the first three calls keep
// their record and the fourth deletes.
std::atomic<int> g_keepCount{0};
// Milliseconds each delete call sleeps, so the deferred-delete time budget is used up after a
// known number of deletions.
std::atomic<int> g_sleepInDelete{0};
// Counts every call, including calls that keep the record.
int CountingDelete(HandleHeader*) {
    ++g_deleteCalls;
    if (g_sleepInDelete.load()) System_Sleep(g_sleepInDelete.load());
    if (g_keepCount.load() > 0) {
        --g_keepCount;
        return 1;
    }
    return 0;
}

// Registers a type for one test and ends it afterwards.
class TypeScope {
public:
    // The globals are reset before registration so counts and keep or sleep settings left by an
    // earlier test do not carry over.
    TypeScope(int type, int maxCount, HandleDeleteCallback onDelete = CountingDelete, const char16_t* name = u"Test")
        : m_type(type) {
        g_deleteCalls = 0;
        g_keepCount = 0;
        g_sleepInDelete = 0;
        EXPECT_EQ(Handle_InitializeManager(type, sizeof(TestRecord), maxCount, nullptr, onDelete, nullptr, name), 0);
    }
    // Keep and sleep are cleared first so that the deletions done by Handle_TerminateManager are
    // neither refused nor slowed.
    ~TypeScope() {
        g_keepCount = 0;
        g_sleepInDelete = 0;
        Handle_TerminateManager(m_type);
    }
    // Gives tests direct access to the manager's fields (Count, LowestIndex, DeferredCount and the
    // others) to check its bookkeeping.
    HandleManager& Manager() const { return HandleManageArray[m_type]; }

private:
    int m_type;
};

TEST(HandleValue, FirstHandleAndBitFields) {
    TypeScope scope(21, 16);
    int h = Handle_Add(21, 0, -1);
    ASSERT_GE(h, 0);
    // For type 21: 21 << 26 is 1409286144, plus check 1 << 18 (262144) and index 0, gives
    // 1409548288.
    EXPECT_EQ(h, (1 << 18) | (21 << 26) | 0) << "first handle of a type: check counter 1, index 0";
    EXPECT_EQ(Handle_GetType(h), 21);
    EXPECT_EQ(Handle_GetCheck(h), 1);
    EXPECT_EQ(Handle_GetIndex(h), 0);
    HandleHeader* record = Handle_GetRecord(h);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Handle, h);
    EXPECT_EQ(record->CheckCounter, 1);
    EXPECT_EQ(record->RecordSize, static_cast<int>(sizeof(TestRecord)));
    EXPECT_EQ(record->ASyncLoadEntry, -1);
    EXPECT_EQ(reinterpret_cast<TestRecord*>(record)->Value, 0) << "records are zero-filled";
    EXPECT_EQ(record->ListNode.Record, record);
    EXPECT_EQ(scope.Manager().ListHead.Next, &record->ListNode);
    EXPECT_TRUE(std::u16string(scope.Manager().NameW) == u"Test");

    // Values that are not handles of this type fail validation.
    struct Case {
        int Value;
        const char* What;
    };
    // h + 1 points at index 1, which is empty because only one handle exists; index 16 equals
    // MaxCount and lies past the table.
    const Case bad[] = {
        {-1, "negative"},
        {static_cast<int>(static_cast<unsigned>(h) | 0x80000000u), "bit 31 set"},
        {(h & ~HANDLE_TYPE_MASK) | (22 << 26), "other type (unregistered)"},
        {h + 1, "empty slot"},
        {(h & ~HANDLE_INDEX_MASK) | 16, "index at MaxCount"},
        {(h & ~HANDLE_CHECK_MASK) | (2 << 18), "other check counter"},
    };
    // Each rejected value must fail in all three lookups: a null record, -1 from the loading query
    // and -1 from deletion.
    for (const Case& c : bad) {
        EXPECT_EQ(Handle_GetRecord(c.Value), nullptr) << c.What;
        EXPECT_EQ(Handle_IsASyncLoading(c.Value), -1) << c.What;
        EXPECT_EQ(Handle_Delete(c.Value, 0, 0), -1) << c.What;
    }
    EXPECT_EQ(Handle_Delete(h, 0, 0), 0);
}

// MaxCount 4 is enough because each handle is deleted before the next is added, so every handle
// lands in slot 0 and only the check counter changes.
TEST(HandleValue, CheckCounterRunsTo254ThenZeroAndStaleHandlesFail) {
    TypeScope scope(22, 4);
    const int first = Handle_Add(22, 0, -1);
    ASSERT_EQ(Handle_Delete(first, 0, 0), 0);
    EXPECT_EQ(Handle_GetRecord(first), nullptr) << "stale after deletion";
    // counters[0] belongs to the first handle, and round i stores counter i; the loop adds 255
    // more handles.
    std::vector<int> counters{Handle_GetCheck(first)};
    for (int i = 1; i < 256; ++i) {
        int h = Handle_Add(22, 0, -1);
        ASSERT_GE(h, 0);
        EXPECT_EQ(Handle_GetIndex(h), 0) << "an empty type starts again at slot 0";
        counters.push_back(Handle_GetCheck(h));
        // In round 255 the counter is back at 1 with index 0, so h equals first and the stale
        // check cannot apply.
        if (h != first) {
            EXPECT_EQ(Handle_GetRecord(first), nullptr) << "stale handle accepted at round " << i;
        }
        ASSERT_EQ(Handle_Delete(h, 0, 0), 0);
    }
    // The expected sequence is 1 to 254, then 0, then 1.
    for (int i = 0; i < 254; ++i) EXPECT_EQ(counters[i], i + 1) << "handle " << i;
    EXPECT_EQ(counters[254], 0) << "the 255th handle carries check counter 0";
    EXPECT_EQ(counters[255], 1) << "then the counter starts again at 1; 255 is never used";
}

// The inner scope ends with two live handles, so the terminate call in its destructor deletes
// both; the third handle's counter of 3 shows the counter outlives Handle_TerminateManager.
TEST(HandleValue, TerminatedTypeContinuesItsCheckCounterSequence) {
    {
        TypeScope scope(23, 4);
        Handle_Add(23, 0, -1);
        Handle_Add(23, 0, -1);
        EXPECT_EQ(g_deleteCalls.load(), 0);
    }
    EXPECT_EQ(g_deleteCalls.load(), 2) << "terminating the type deletes its handles";
    TypeScope again(23, 4);
    EXPECT_EQ(Handle_GetCheck(Handle_Add(23, 0, -1)), 3);
}

// Slots by index: the table of a type with MaxCount 8 filled, thinned and filled again.
TEST(HandleSlots, ChoiceOfSlotAndIndexBounds) {
    // Eight adds fill indices 0 to 7; a ninth fails and writes the limit message to the log.
    TypeScope scope(24, 8);
    HandleManager& m = scope.Manager();
    std::vector<int> h;
    for (int i = 0; i < 8; ++i) h.push_back(Handle_Add(24, 0, -1));
    EXPECT_EQ(Handle_Add(24, 0, -1), -1) << "table full";
    EXPECT_TRUE(LogContains(u"ハンドルの数が限界数"));
    for (int i : {0, 1, 2}) Handle_Delete(h[i], 0, 0);
    EXPECT_EQ(m.LowestIndex, 3);
    // Top full, two or more free slots below LowestIndex: LowestIndex - 1.
    EXPECT_EQ(Handle_GetIndex(Handle_Add(24, 0, -1)), 2);
    EXPECT_EQ(Handle_GetIndex(Handle_Add(24, 0, -1)), 1);
    // LowestIndex 1: the search from index 0 finds slot 0.
    EXPECT_EQ(Handle_GetIndex(Handle_Add(24, 0, -1)), 0);
    EXPECT_EQ(m.Count, 8);

    // Handle_DeleteAll resets Count and both index bounds; a, b and c then take indices 0, 1 and
    // 2.
    Handle_DeleteAll(24, nullptr);
    EXPECT_EQ(m.Count, 0);
    EXPECT_EQ(m.LowestIndex, 0);
    EXPECT_EQ(m.HighestIndex, 0);
    int a = Handle_Add(24, 0, -1);
    int b = Handle_Add(24, 0, -1);
    int c = Handle_Add(24, 0, -1);
    Handle_Delete(b, 0, 0);
    EXPECT_EQ(m.HighestIndex, 2);
    Handle_Delete(c, 0, 0);
    EXPECT_EQ(m.HighestIndex, 0) << "deleting the highest record moves HighestIndex down to the next live slot";
    Handle_Delete(a, 0, 0);
    EXPECT_EQ(m.LowestIndex, 0);
    EXPECT_EQ(m.HighestIndex, 0);
    EXPECT_EQ(Handle_GetIndex(Handle_Add(24, 0, -1)), 0);
}

// Handle_Add's third argument asks for a particular handle value; -1 asks for none.
TEST(HandleSlots, WantedHandleKeepsItsCheckCounter) {
    TypeScope scope(25, 8);
    HandleManager& m = scope.Manager();
    int a = Handle_Add(25, 0, -1);
    Handle_Delete(a, 0, 0);
    const int next = m.NextCheckCounter;
    // Free slot: the same handle value again.
    EXPECT_EQ(Handle_Add(25, 0, a), a);
    EXPECT_EQ(m.NextCheckCounter, next) << "a wanted handle leaves the counter alone";
    // Taken slot: another index, the wanted check counter.
    int b = Handle_Add(25, 0, a);
    EXPECT_NE(Handle_GetIndex(b), Handle_GetIndex(a));
    EXPECT_EQ(Handle_GetCheck(b), Handle_GetCheck(a));
    // A value outside the table is no wish at all.
    int c = Handle_Add(25, 0, (25 << 26) | (7 << 18) | 100);
    EXPECT_GE(c, 0);
    EXPECT_LT(Handle_GetIndex(c), 8);
    EXPECT_EQ(Handle_GetCheck(c), next + 1);
}

TEST(HandleDelete, DeferredDeletesAndTheirOrder) {
    TypeScope scope(26, 16);
    HandleManager& m = scope.Manager();
    int lost = 0;
    int older = Handle_Add(26, 0, -1);
    int newer = Handle_Add(26, 0, -1);
    Handle_SetLostFlag(newer, &lost);
    // A nonzero second argument queues the record for deferred deletion instead of deleting it at
    // once.
    ASSERT_EQ(Handle_Delete(older, 1, 0), 0);
    EXPECT_EQ(Handle_Delete(older, 1, 0), -1) << "already waiting";
    EXPECT_EQ(Handle_Delete(older, 0, 0), -1) << "already waiting";
    EXPECT_EQ(m.DeferredCount, 1);
    EXPECT_NE(Handle_GetRecord(older), nullptr) << "a deferred record stays until the main thread deletes it";
    // A nonzero third argument also defers the deletion, as DeferredCount rising to 2 shows.
    ASSERT_EQ(Handle_Delete(newer, 0, 1), 0);
    EXPECT_EQ(m.DeferredCount, 2);

    // The older one still loads: the newer one goes, the older stays.
    Handle_IncASyncLoadCount(older, -1);
    // With argument 0 one pass is made; with 1 the call keeps going until the list is empty.
    EXPECT_EQ(Handle_ProcessDeferredDeletes(0), 0);
    EXPECT_EQ(Handle_GetRecord(newer), nullptr);
    EXPECT_EQ(lost, -1) << "the lost flag receives -1";
    EXPECT_NE(Handle_GetRecord(older), nullptr);
    EXPECT_EQ(m.DeferredCount, 1);
    Handle_DecASyncLoadCount(older);
    EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
    EXPECT_EQ(Handle_GetRecord(older), nullptr);
    EXPECT_EQ(m.DeferredCount, 0);
    EXPECT_EQ(m.Count, 0);
}

// Only the thread id given to ASyncLoad_Initialize may process the list; another thread gets -1
// and nothing is deleted.
TEST(HandleDelete, DeferredDeletesOnlyOnTheMainThread) {
    TypeScope scope(27, 4);
    int h = Handle_Add(27, 0, -1);
    Handle_Delete(h, 1, 0);
    int result = 0;
    std::thread other([&] { result = Handle_ProcessDeferredDeletes(1); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_NE(Handle_GetRecord(h), nullptr);
    Handle_ProcessDeferredDeletes(1);
    EXPECT_EQ(Handle_GetRecord(h), nullptr);
}

// The deferred records stay live until processed, so MaxCount must hold all 300 at once.
TEST(HandleDelete, DeferredDeletesKeepToTheBudgetAndServeEveryType) {
    TypeScope first(28, 512);
    TypeScope second(29, 512);
    for (int i = 0; i < 300; ++i) Handle_Delete(Handle_Add(28, 0, -1), 1, 0);
    for (int i = 0; i < 3; ++i) Handle_Delete(Handle_Add(29, 0, -1), 1, 0);
    g_sleepInDelete = 1;  // every deletion takes at least 1 ms
    // With 1 ms per deletion a single pass removes between 1 and 10 of type 28's records, yet type
    // 29 still gets at least one deletion.
    Handle_ProcessDeferredDeletes(0);
    const int deletedFirst = 300 - first.Manager().DeferredCount;
    EXPECT_GE(deletedFirst, 1);
    EXPECT_LE(deletedFirst, 10) << "one pump call spends about 2 ms on deferred deletes";
    EXPECT_GE(3 - second.Manager().DeferredCount, 1) << "every type deletes at least one record per call";
    g_sleepInDelete = 0;
    EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
    EXPECT_EQ(first.Manager().Count, 0);
    EXPECT_EQ(second.Manager().Count, 0);
}

// This test waits about 5 s, for as long as the draining call tries before giving up.
TEST(HandleDelete, WaitingForDeferredDeletesGivesUpWhenLoadsNeverFinish) {
    TypeScope scope(31, 4, CountingDelete, u"Stuck");
    int h = Handle_Add(31, 0, -1);
    Handle_IncASyncLoadCount(h, -1);  // a load that never ends
    Handle_Delete(h, 1, 0);
    EXPECT_EQ(Handle_ProcessDeferredDeletes(1), -1) << "gives up after about 5 s without progress";
    EXPECT_TRUE(LogContains(u"遅延削除"));
    EXPECT_NE(Handle_GetRecord(h), nullptr);
    Handle_DecASyncLoadCount(h);
    EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
    EXPECT_EQ(Handle_GetRecord(h), nullptr);
}

// With keepCount 3, six delete calls are made: four for the record kept three times, then one each
// for the other two.
TEST(HandleDelete, DeleteAllEndsWithDeferredAndKeptRecords) {
    TypeScope scope(30, 16);
    HandleManager& m = scope.Manager();
    int a = Handle_Add(30, 0, -1);
    int b = Handle_Add(30, 0, -1);
    Handle_Add(30, 0, -1);
    Handle_Delete(a, 1, 0);  // waits on the deferred list
    g_keepCount = 3;         // the delete callback keeps the first record three times (reference counting)
    // The deferred record a is deleted too, which empties the deferred list.
    EXPECT_EQ(Handle_DeleteAll(30, nullptr), 0);
    EXPECT_EQ(m.Count, 0);
    EXPECT_EQ(m.DeferredCount, 0);
    EXPECT_EQ(g_deleteCalls.load(), 6);
    EXPECT_EQ(Handle_GetRecord(b), nullptr);

    // The keep callback spares records; a record whose delete callback always keeps it ends the call too.
    int kept = Handle_Add(30, 0, -1);
    reinterpret_cast<TestRecord*>(Handle_GetRecord(kept))->Value = 1;
    int stubborn = Handle_Add(30, 0, -1);
    g_keepCount = 1 << 30;
    EXPECT_EQ(Handle_DeleteAll(30, [](HandleHeader* r) { return reinterpret_cast<TestRecord*>(r)->Value; }), 0);
    EXPECT_NE(Handle_GetRecord(kept), nullptr);
    EXPECT_NE(Handle_GetRecord(stubborn), nullptr);
    g_keepCount = 0;
    EXPECT_EQ(Handle_DeleteAll(30, nullptr), 0);
    EXPECT_EQ(m.Count, 0);
    // Type 31 was registered only inside the earlier test's scope, so it is unregistered here.
    EXPECT_EQ(Handle_DeleteAll(31, nullptr), -1) << "unregistered type";
}

// Load counts: the finish callback runs once, when the count drops to 0; a pending delete follows it.
std::atomic<int> g_finished{0};
int g_finishedHandle = -1;
// The data pointer set in the record must come back unchanged as the second argument.
void OnFinished(int handle, void* data) {
    ++g_finished;
    g_finishedHandle = handle;
    EXPECT_EQ(data, &g_finished);
}

TEST(HandleLoad, CountsFinishCallbackAndDeleteWhenLoaded) {
    TypeScope scope(0, 8);
    // A second argument of 1 creates the record with a load count of 1 already taken.
    int h = Handle_Add(0, 1, -1);
    HandleHeader* record = Handle_GetRecord(h);
    EXPECT_EQ(Handle_GetASyncLoadCount(record), 1) << "created for a load";
    EXPECT_EQ(record->ASyncLoadEntry, -1);
    record->LoadFinishedCallback = OnFinished;
    record->LoadFinishedData = &g_finished;
    g_finished = 0;
    // The count goes from 1 to 2, and entry 7 is recorded; two decrements then bring it to zero
    // and the callback runs once.
    Handle_IncASyncLoadCount(h, 7);
    EXPECT_EQ(record->ASyncLoadEntry, 7);
    EXPECT_EQ(Handle_IsASyncLoading(h), 1);
    Handle_DecASyncLoadCount(h);
    EXPECT_EQ(g_finished.load(), 0);
    Handle_DecASyncLoadCount(h);
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_EQ(g_finishedHandle, h);
    EXPECT_EQ(Handle_IsASyncLoading(h), 0);
    // A load that counts itself down before its queueing is recorded finishes at the recording.
    Handle_DecASyncLoadCount(h);
    EXPECT_EQ(g_finished.load(), 1);
    Handle_IncASyncLoadCount(h, 9);
    EXPECT_EQ(g_finished.load(), 2);
    EXPECT_EQ(record->ASyncLoadEntry, -1) << "a finished load leaves no entry index behind";
    // With no load running, the wait returns 0 at once and Handle_FinishPendingLoad returns the
    // record itself.
    EXPECT_EQ(Handle_WaitASyncLoad(h), 0);
    EXPECT_EQ(Handle_FinishPendingLoad(h), record);

    // The increment and decrement bring the count back to zero; with DeleteWhenLoaded set, that
    // deletes the record.
    record->DeleteWhenLoaded = 1;
    Handle_IncASyncLoadCount(h, -1);
    Handle_DecASyncLoadCount(h);
    EXPECT_EQ(Handle_GetRecord(h), nullptr) << "deleted when its load finished";
    EXPECT_EQ(Handle_IsASyncLoading(h), -1) << "a stale handle answers -1, not 0";
    EXPECT_EQ(Handle_FinishPendingLoad(h), nullptr);
}

TEST(HandleRecord, ResizeMovesTheRecordAndKeepsTheLists) {
    TypeScope scope(1, 8);
    int a = Handle_Add(1, 0, -1);
    int b = Handle_Add(1, 0, -1);
    int c = Handle_Add(1, 0, -1);
    reinterpret_cast<TestRecord*>(Handle_GetRecord(b))->Value = 1234;
    // A resize to the current size succeeds and leaves the record where it is; the 1 MiB resize
    // below moves it.
    EXPECT_EQ(Handle_ResizeRecord(b, sizeof(TestRecord)), 0);
    ASSERT_EQ(Handle_ResizeRecord(b, 1 << 20), 0);
    HandleHeader* moved = Handle_GetRecord(b);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->RecordSize, 1 << 20);
    EXPECT_EQ(reinterpret_cast<TestRecord*>(moved)->Value, 1234);
    // The list node moved with the record, so its own pointer and both neighbours' links must
    // point at the new place.
    EXPECT_EQ(moved->ListNode.Record, moved);
    EXPECT_EQ(moved->ListNode.Prev->Next, &moved->ListNode);
    EXPECT_EQ(moved->ListNode.Next->Prev, &moved->ListNode);
    EXPECT_EQ(Handle_ResizeRecord(b, 4), -1) << "smaller than the header";
    Handle_Delete(a, 1, 0);
    EXPECT_EQ(Handle_ResizeRecord(a, 1 << 16), -1) << "a record on the deferred list is not moved";
    // Walk the live list: newest first.
    std::vector<int> order;
    for (HandleListNode* n = scope.Manager().ListHead.Next; n != &scope.Manager().ListTail; n = n->Next)
        order.push_back(n->Handle);
    EXPECT_EQ(order, (std::vector<int>{c, b, a}));
}

TEST(HandleList, PointerListLinksBehindTheHead) {
    // head and tail are sentinels; each added node is linked right after head, so head.Next is
    // always the newest.
    PointerListNode head, tail, one, two;
    PointerList_Initialize(&head, &tail);
    int x = 1, y = 2;
    PointerList_Add(&head, &one, &x);
    PointerList_Add(&head, &two, &y);
    EXPECT_EQ(head.Next, &two);
    EXPECT_EQ(tail.Prev, &one) << "the tail's previous node is the oldest";
    PointerList_Remove(&two);
    EXPECT_EQ(head.Next, &one);
    EXPECT_EQ(one.Prev, &head);
}

TEST(HandleManagerRegistration, RefusesDoubleAndBadRegistrations) {
    TypeScope scope(2, 8);
    // Registering type 2 a second time fails while the scope holds it.
    EXPECT_EQ(Handle_InitializeManager(2, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, u"X"), -1);
    EXPECT_EQ(Handle_InitializeManager(3, 4, 8, nullptr, nullptr, nullptr, u"X"), -1) << "record smaller than header";
    // 0x40001 is one more than 2^18, the number of indices the bits below the check field can
    // hold.
    EXPECT_EQ(Handle_InitializeManager(3, sizeof(TestRecord), 0x40001, nullptr, nullptr, nullptr, u"X"), -1)
        << "more slots than the index bits hold";
    EXPECT_EQ(Handle_InitializeManager(32, sizeof(TestRecord), 8, nullptr, nullptr, nullptr, u"X"), -1);
    // Type 3 was never registered, so terminating it and adding a handle to it both fail.
    EXPECT_EQ(Handle_TerminateManager(3), -1);
    EXPECT_EQ(Handle_Add(3, 0, -1), -1);
}

}  // namespace
