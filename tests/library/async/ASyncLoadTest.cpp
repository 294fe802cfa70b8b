// Tests of the loader: parameter blocks, the queue, thread limits, the priority thread and main-thread requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/shell/Com.h"
#include "tests/common/SystemFunctionOverride.h"
#include "tests/library/async/LoaderFixture.h"

using namespace RaZod;
using loadertest::Loader;
using loadertest::PumpUntil;
using loadertest::QueueLoad;

namespace {

// ---- parameter blocks ----

struct PackCase {
    const char* What;
    // Called twice by CheckPacking: first with a null buffer, where it only advances the int
    // through its second argument by the field's size, then with a real buffer, where it writes
    // the field at that offset and advances it the same way.
    std::function<void(void*, int*)> Put;
    // The total number of bytes the field takes, and the offset that both calls through Put must
    // report.
    int Size;
    std::vector<unsigned char> Bytes;  // the first bytes written (all of them when short)
};

// Measures the field, then writes it into a buffer with 8 spare bytes filled with 0xEE. It checks
// that the measured size, the written size and the leading bytes match the case, and that the byte
// just past the size still holds 0xEE.
void CheckPacking(const PackCase& c) {
    SCOPED_TRACE(c.What);
    int measured = 0;
    c.Put(nullptr, &measured);
    EXPECT_EQ(measured, c.Size);
    std::vector<unsigned char> block(static_cast<std::size_t>(c.Size) + 8, 0xEE);
    int written = 0;
    c.Put(block.data(), &written);
    EXPECT_EQ(written, c.Size);
    // Compares only the first Bytes.size() bytes of the buffer, so a case may list a prefix of
    // what was written.
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + static_cast<long>(c.Bytes.size())), c.Bytes);
    // A 0xEE still at index Size shows that nothing was written beyond the reported size.
    EXPECT_EQ(block[static_cast<std::size_t>(c.Size)], 0xEE) << "wrote past its size";
}

TEST(ParameterBlock, FieldsAndTheirBytes) {
    // Worked sizes. 0x12345678 is stored low byte first as 78 56 34 12. "ab" takes 8 bytes: a
    // 2-byte count holding 8, two 2-byte characters, and a 2-byte zero. The empty string takes 4
    // (count 4, then the zero). A null string takes only its 2-byte count of 2, which is how it
    // stays distinct from empty when read back. The 3-byte block records 5 (count plus data) but
    // takes 6, the extra byte being a zero pad.
    const PackCase cases[] = {
        {"int", [](void* b, int* o) { ASyncLoad_PutInt(b, o, 0x12345678); }, 4, {0x78, 0x56, 0x34, 0x12}},
        {"int64 low then high",
         [](void* b, int* o) { ASyncLoad_PutInt64(b, o, 0x0102030405060708ll); },
         8,
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"two-character string", [](void* b, int* o) { ASyncLoad_PutString(b, o, u"ab"); }, 8, {8, 0, 'a', 0, 'b', 0, 0, 0}},
        {"empty string", [](void* b, int* o) { ASyncLoad_PutString(b, o, u""); }, 4, {4, 0, 0, 0}},
        {"null string", [](void* b, int* o) { ASyncLoad_PutString(b, o, nullptr); }, 2, {2, 0}},
        {"block of 3 bytes, padded", [](void* b, int* o) { ASyncLoad_PutStruct(b, o, "xyz", 3); }, 6,
         {5, 0, 'x', 'y', 'z', 0}},
    };
    for (const PackCase& c : cases) CheckPacking(c);
}

TEST(ParameterBlock, ReadsBackInOrder) {
    std::u16string longText(40000, u'q');  // longer than a 16-bit length can carry
    // Mixes an odd-sized block, a non-ASCII path, negative numbers, a null string and an over-long
    // string, so any offset the reader gets wrong shows up in a later field.
    auto pack = [&](void* b, int* o) {
        ASyncLoad_PutStruct(b, o, "odd", 3);
        ASyncLoad_PutString(b, o, u"パス/ファイル.png");
        ASyncLoad_PutInt(b, o, -7);
        ASyncLoad_PutString(b, o, nullptr);
        ASyncLoad_PutInt64(b, o, -1234567890123ll);
        ASyncLoad_PutString(b, o, longText.c_str());
        ASyncLoad_PutInt(b, o, 99);
    };
    int size = 0;
    pack(nullptr, &size);
    // The size measured with a null buffer is the amount allocated for the entry's Data.
    ASyncLoadData* entry = ASyncLoad_AllocData(size);
    ASSERT_NE(entry, nullptr);
    int offset = 0;
    pack(entry->Data, &offset);
    EXPECT_EQ(offset, size);
    offset = 0;
    // Reading restarts at offset 0 and must take the fields back in the same order and with the
    // same sizes as they were packed.
    EXPECT_EQ(std::memcmp(ASyncLoad_GetStruct(entry->Data, &offset), "odd", 3), 0);
    const char16_t* path = ASyncLoad_GetString(entry->Data, &offset);
    // The path comes right after the 3-byte block, so this passes only if the one-byte pad keeps
    // the following text on a char16_t boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(path) % alignof(char16_t), 0u);
    EXPECT_TRUE(std::u16string(path) == u"パス/ファイル.png");
    EXPECT_EQ(ASyncLoad_GetInt(entry->Data, &offset), -7);
    EXPECT_EQ(ASyncLoad_GetString(entry->Data, &offset), nullptr) << "a null string reads back as null, not empty";
    EXPECT_EQ(ASyncLoad_GetInt64(entry->Data, &offset), -1234567890123ll);
    // The 40000-character text takes more than 80000 bytes, yet it must come back whole.
    EXPECT_TRUE(std::u16string(ASyncLoad_GetString(entry->Data, &offset)) == longText);
    EXPECT_EQ(ASyncLoad_GetInt(entry->Data, &offset), 99);
    EXPECT_EQ(offset, size);
    DXFREE(entry);
}

// ---- the queue without threads ----

std::vector<int> g_runOrder;  // values of the entries run, in order (one thread at a time)
// Reads the handle and then the value, as QueueLoad packs them. It appends the value to g_runOrder
// without a lock, which holds only while a single thread runs entries.
void RecordValue(ASyncLoadData* entry) {
    int offset = 0;
    int handle = ASyncLoad_GetInt(entry->Data, &offset);
    g_runOrder.push_back(ASyncLoad_GetInt(entry->Data, &offset));
    // QueueLoad ties an entry to a handle only when the handle is not negative, so only then is
    // there a load count to give back.
    if (handle >= 0) Handle_DecASyncLoadCount(handle);
}

// No threads are started here, so entries stay queued and the test only watches the slot table.
TEST_F(Loader, SlotsAndUsedEnd) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(QueueLoad(RecordValue, -1, i), 0);
    EXPECT_EQ(ASyncLoad_GetDataCount(), 10);
    EXPECT_EQ(ASyncLoadSystem.UsedEnd, 10);
    // This leaves entries in slots 0, 5 and 9.
    for (int i : {1, 2, 3, 4, 6, 7, 8}) ASSERT_EQ(ASyncLoad_DeleteData(i, 1), 0);
    EXPECT_EQ(ASyncLoad_DeleteData(3, 0), -1) << "no entry there";
    // Entries in slots 0, 5 and 9: deleting slot 9 moves the used end to 6.
    ASSERT_EQ(ASyncLoad_DeleteData(9, 0), 0);
    // The used end drops past the empty slots 6 to 8 to just after slot 5, not merely to 9.
    EXPECT_EQ(ASyncLoadSystem.UsedEnd, 6);
    // With UsedEnd at 6, the new entry is expected in slot 6 rather than in the freed slots 1 to
    // 4.
    ASSERT_EQ(QueueLoad(RecordValue, -1, 10), 0);
    EXPECT_NE(ASyncLoadSystem.Entries[6], nullptr) << "new entries go to the used end";
    int done = 0;
    // DoneFlag points at a local int, which the deletion is expected to set to 1.
    ASyncLoadSystem.Entries[5]->DoneFlag = &done;
    ASSERT_EQ(ASyncLoad_DeleteData(5, 0), 0);
    EXPECT_EQ(done, 1) << "a deleted entry sets its done flag";
    // Removing the last two entries, in slots 0 and 6, brings the used end back to 0.
    ASyncLoad_DeleteData(0, 0);
    ASyncLoad_DeleteData(6, 0);
    EXPECT_EQ(ASyncLoadSystem.UsedEnd, 0);
    EXPECT_EQ(ASyncLoad_GetDataCount(), 0);
    EXPECT_TRUE(g_runOrder.empty());
    // Nothing ran, because no threads were ever started.
    EXPECT_EQ(ASyncLoad_ProcessDataNow(0), -1) << "empty slot";
}

// Ages are set by hand after queueing so that the choice does not depend on the clock.
TEST_F(Loader, OldestFirstAndEqualAgesLaterSlotFirst) {
    g_runOrder.clear();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QueueLoad(RecordValue, -1, i), 0);
    // Slot 0 is given the largest AddTime, and slots 1 and 2 tie at 5. The expected order 2, 1, 0
    // means the smallest AddTime runs first and a tie goes to the higher slot.
    ASyncLoadSystem.Entries[0]->AddTime = 10;
    ASyncLoadSystem.Entries[1]->AddTime = 5;
    ASyncLoadSystem.Entries[2]->AddTime = 5;
    ASyncLoad_SetThreadLimit(1);  // one thread at a time: the order is observable
    StartThreads(8);
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 1) << "a limit set before the threads is applied again";
    ASSERT_TRUE(PumpUntil([] { return ASyncLoad_GetDataCount() == 0; }));
    // 2 and 1 come first because their AddTime of 5 is below 10, and 2 comes before 1 because it
    // is in the later slot.
    EXPECT_EQ(g_runOrder, (std::vector<int>{2, 1, 0}));
}

TEST_F(Loader, ThreadLimits) {
    // With one processor the default limit of processors less one would be 0. The expectation
    // below shows it is raised to 1.
    StartThreads(1);
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 1) << "one processor";
    // The thread count is 32 whatever the processor count, and the limit is kept within 1 to 32,
    // as the next steps show.
    EXPECT_EQ(ASyncLoadSystem.ThreadCount, 32);
    ASyncLoad_SetThreadLimit(100);
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 32);
    ASyncLoad_SetThreadLimit(0);
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 1);
    ASyncLoad_SetThreadLimit(3);
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 3);
    // Every record in Threads must hold a live thread, including any beyond the limit.
    for (const ASyncLoadThreadRecord& t : ASyncLoadSystem.Threads) EXPECT_EQ(System_IsThreadValid(const_cast<ThreadRecord*>(&t.Thread)), 1);
}

TEST_F(Loader, DefaultLimitIsProcessorsLessOne) {
    StartThreads(6);
    // Six processors give a default limit of 5.
    EXPECT_EQ(ASyncLoadSystem.ThreadLimit, 5);
}

// ---- loads on handles, the priority thread ----

constexpr int kType = 5;
struct Record {
    HandleHeader Header;
    int Value;
};

// Atomic fields, because a loading thread writes them while the test thread polls them, and the
// reverse for Release.
struct Probe {
    std::atomic<int> Started{0};
    std::atomic<int> Finished{0};
    std::atomic<int> Release{0};
    std::atomic<int> ThreadId{0};
};
// Indexed by the value packed into each entry, so values 0 to 3 select a probe.
Probe g_probes[4];

// Runs until released; records where it ran.
void BlockingLoad(ASyncLoadData* entry) {
    // Reads the handle first, then the probe index, in the order QueueLoad packs them.
    int offset = 0;
    int handle = ASyncLoad_GetInt(entry->Data, &offset);
    Probe& p = g_probes[ASyncLoad_GetInt(entry->Data, &offset)];
    p.ThreadId = System_GetCurrentThreadId();
    p.Started = 1;
    while (!p.Release.load()) System_Sleep(1);
    // Value is set before the load count is given back, so a caller that waits for the load to
    // finish sees Value equal to 1.
    reinterpret_cast<Record*>(Handle_GetRecord(handle))->Value = 1;
    p.Finished = 1;
    Handle_DecASyncLoadCount(handle);
}

std::atomic<int> g_deleted{0};
// Stands in as the delete callback of the handle manager, counting each deletion and returning 0.
int CountDelete(HandleHeader*) {
    ++g_deleted;
    return 0;
}

class HandleLoads : public Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        for (Probe& p : g_probes) {
            // Probes are reset before the threads start, so stale flags from an earlier test
            // cannot release or mark a new load.
            p.Started = p.Finished = p.Release = p.ThreadId = 0;
        }
        g_deleted = 0;
        ASSERT_EQ(Handle_InitializeManager(kType, sizeof(Record), 64, nullptr, CountDelete, nullptr, u"Test"), 0);
        // The limit is set before the threads start, so only one worker runs entries at a time,
        // and a second entry waits while the first blocks.
        ASyncLoad_SetThreadLimit(1);
        StartThreads(loadertest::ProcessorCount());
    }
    void TearDown() override {
        // Every probe is released first, because the base TearDown waits for all entries, and a
        // BlockingLoad left unreleased would never end.
        for (Probe& p : g_probes) p.Release = 1;
        Loader::TearDown();
        // The handle manager is terminated only after the loader threads have closed.
        Handle_TerminateManager(kType);
    }
    // The slot in the loader's entry table that holds this handle's queued entry.
    static int Entry(int handle) { return Handle_GetRecord(handle)->ASyncLoadEntry; }
    // Reads the thread record at index 32, which these tests compare against as the priority
    // thread.
    static int PriorityThreadId() { return static_cast<int>(ASyncLoadSystem.Threads[32].Thread.ThreadId); }
};

TEST_F(HandleLoads, ProcessDataNowUsesThePriorityThreadOrWaitsForTheRunningWorker) {
    int a = Handle_Add(kType, 0, -1);
    int b = Handle_Add(kType, 0, -1);
    ASSERT_EQ(QueueLoad(BlockingLoad, a, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_probes[0].Started.load() == 1; }));
    // -2 means the entry was found but is running, so it stays, and the count stays at 1.
    EXPECT_EQ(ASyncLoad_DeleteData(Entry(a), 1), -2) << "a running entry is not dropped";
    EXPECT_EQ(ASyncLoad_GetDataCount(), 1);

    // The one allowed thread is busy: b waits in the queue until the main thread needs it.
    g_probes[1].Release = 1;
    // b's probe was released beforehand, so b finishes as soon as any thread starts it.
    ASSERT_EQ(QueueLoad(BlockingLoad, b, 1), 0);
    System_Sleep(20);
    // After 20 ms b has still not started, because the single allowed worker is held by a.
    EXPECT_EQ(g_probes[1].Started.load(), 0);
    EXPECT_EQ(Handle_IsASyncLoading(b), 1);
    HandleHeader* record = Handle_FinishPendingLoad(b);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(reinterpret_cast<Record*>(record)->Value, 1);
    EXPECT_EQ(Handle_IsASyncLoading(b), 0);
    // b ran on the priority thread, while a still holds the worker.
    EXPECT_EQ(g_probes[1].ThreadId.load(), PriorityThreadId());
    EXPECT_EQ(g_probes[0].Finished.load(), 0) << "a still runs";

    // a runs on a worker: the main thread waits for that worker instead of using the priority thread.
    std::thread releaser([] {
        System_Sleep(30);
        g_probes[0].Release = 1;
    });
    // This blocks until the releaser frees a 30 ms later, and the work stays on the worker that
    // already runs it.
    record = Handle_FinishPendingLoad(a);
    releaser.join();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(g_probes[0].Finished.load(), 1);
    EXPECT_NE(g_probes[0].ThreadId.load(), PriorityThreadId());
    EXPECT_EQ(ASyncLoad_GetDataCount(), 0);

    int offMain = 0;
    // Called from a thread other than the one passed to ASyncLoad_Initialize.
    std::thread other([&] { offMain = ASyncLoad_ProcessDataNow(0); });
    other.join();
    EXPECT_EQ(offMain, -1) << "main thread only";
}

TEST_F(HandleLoads, DeletingAHandleDropsItsQueuedLoadOrWaitsForTheRunningOne) {
    int a = Handle_Add(kType, 0, -1);
    int b = Handle_Add(kType, 0, -1);
    ASSERT_EQ(QueueLoad(BlockingLoad, a, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_probes[0].Started.load() == 1; }));
    ASSERT_EQ(QueueLoad(BlockingLoad, b, 1), 0);
    // b is still queued behind a, so its deletion returns at once after dropping the entry and
    // calling the delete callback.
    ASSERT_EQ(Handle_Delete(b, 0, 0), 0);
    EXPECT_EQ(ASyncLoad_GetDataCount(), 1) << "b's queued load was dropped";
    EXPECT_EQ(g_deleted.load(), 1);

    std::thread releaser([] {
        System_Sleep(30);
        g_probes[0].Release = 1;
    });
    // a is running, so this call blocks until the releaser frees it, and only then deletes the
    // record.
    ASSERT_EQ(Handle_Delete(a, 0, 0), 0);
    EXPECT_EQ(g_probes[0].Finished.load(), 1) << "the deletion waited for the running load";
    releaser.join();
    EXPECT_EQ(g_deleted.load(), 2);
    // b's load never started, because it was dropped while queued.
    EXPECT_EQ(g_probes[1].Started.load(), 0);
}

TEST_F(HandleLoads, ProcessDataNowStopsWaitingWhenThePumpEnds) {
    int a = Handle_Add(kType, 0, -1);
    int b = Handle_Add(kType, 0, -1);
    ASSERT_EQ(QueueLoad(BlockingLoad, a, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_probes[0].Started.load() == 1; }));
    ASSERT_EQ(QueueLoad(BlockingLoad, b, 1), 0);
    // A pump that returns -1 makes the wait in ProcessDataNow end early.
    ASyncLoad_SetMessagePump([] { return -1; });
    // The call returns 0 while b has not finished. b's probe was never released, so b could not
    // have finished in any case.
    EXPECT_EQ(ASyncLoad_ProcessDataNow(Entry(b)), 0);
    EXPECT_EQ(g_probes[1].Finished.load(), 0) << "gave up waiting";
    ASyncLoad_SetMessagePump(nullptr);
    // Both probes are released and the pump is removed, so the queue can drain before TearDown.
    g_probes[0].Release = g_probes[1].Release = 1;
    ASSERT_TRUE(PumpUntil([] { return ASyncLoad_GetDataCount() == 0; }));
}

std::atomic<int> g_finishCalls{0};
void SelfDeletingLoad(ASyncLoadData* entry) {
    int offset = 0;
    int handle = ASyncLoad_GetInt(entry->Data, &offset);
    // On a loading thread even a plain deletion waits for the main thread.
    EXPECT_EQ(Handle_Delete(handle, 0, 0), 0);
    EXPECT_NE(Handle_GetRecord(handle), nullptr);
    EXPECT_EQ(Handle_GetRecord(handle)->DeferredDelete, 1);
    EXPECT_EQ(Handle_DeleteAll(kType, nullptr), -1) << "no immediate deletions on a loading thread";
    EXPECT_EQ(Handle_TerminateManager(kType), -1);
    // The load count is given back last, after the checks above have run on the still-present
    // record.
    Handle_DecASyncLoadCount(handle);
}

TEST_F(HandleLoads, FinishCallbackOnceAndLoadingThreadsOnlyDefer) {
    int h = Handle_Add(kType, 0, -1);
    HandleHeader* record = Handle_GetRecord(h);
    // A captureless lambda, so it converts to the plain function pointer the record holds.
    record->LoadFinishedCallback = [](int, void*) { ++g_finishCalls; };
    g_finishCalls = 0;
    ASSERT_EQ(QueueLoad(SelfDeletingLoad, h, 0), 0);
    // PumpUntil processes deferred deletions on each step, which is what finally removes the
    // record.
    ASSERT_TRUE(PumpUntil([h] { return Handle_GetRecord(h) == nullptr; }));
    EXPECT_EQ(g_finishCalls.load(), 1);
    EXPECT_EQ(g_deleted.load(), 1);
    // No deferred deletion is left pending for this type.
    EXPECT_EQ(HandleManageArray[kType].DeferredCount, 0);
}

// ---- main-thread requests ----

struct ValueRequest {
    // Request is the first member, so the callback can cast the MainThreadRequest pointer back to
    // the whole ValueRequest.
    MainThreadRequest Request;
    int Value;
    int ServedOn;
};
std::atomic<int> g_requestResult{0};
std::atomic<int> g_servedOn{0};
std::atomic<int> g_requestsDone{0};

void RequestingLoad(ASyncLoadData* entry) {
    int offset = 0;
    // The handle slot holds -1 for this load and is skipped; only the value is used.
    ASyncLoad_GetInt(entry->Data, &offset);
    ValueRequest request{};
    request.Request.RequestCallback = [](MainThreadRequest* r) {
        auto* v = reinterpret_cast<ValueRequest*>(r);
        v->ServedOn = System_GetCurrentThreadId();
        return v->Value * 2;
    };
    request.Value = ASyncLoad_GetInt(entry->Data, &offset);
    // ServedOn is read after this call returns, and it is expected to name the thread that ran the
    // callback.
    g_requestResult = ASyncLoad_RequestMainThread(&request.Request);
    g_servedOn = request.ServedOn;
    ++g_requestsDone;
}

TEST_F(Loader, MainThreadRequestFromALoadingThreadIsServedByThePump) {
    StartThreads(4);
    g_requestsDone = 0;
    ASSERT_EQ(QueueLoad(RequestingLoad, -1, 21), 0);
    ASSERT_TRUE(PumpUntil([] { return g_requestsDone.load() == 1; }));
    // The value 21 is doubled by the callback, giving 42.
    EXPECT_EQ(g_requestResult.load(), 42);
    EXPECT_EQ(g_servedOn.load(), System_GetCurrentThreadId());

    // Requests from any other thread are refused.
    ValueRequest own{};
    own.Request.RequestCallback = [](MainThreadRequest*) { return 1; };
    // Even the main thread itself gets -1.
    EXPECT_EQ(ASyncLoad_RequestMainThread(&own.Request), -1) << "the main thread itself";
    int fromOther = 0;
    std::thread other([&] { fromOther = ASyncLoad_RequestMainThread(&own.Request); });
    other.join();
    EXPECT_EQ(fromOther, -1);
    // On the main thread with nothing pending, this returns 0. On any other thread it returns -1.
    EXPECT_EQ(ASyncLoad_ProcessMainThreadRequests(), 0);
    std::thread offMain([&] { fromOther = ASyncLoad_ProcessMainThreadRequests(); });
    offMain.join();
    EXPECT_EQ(fromOther, -1);
}

std::atomic<int> g_createdOn{0};
// Records the thread that made the call and returns the class id's Data1 plus the context as the
// object pointer, so the test can check that the arguments passed through.
Win32::HRESULT FakeCoCreateInstance(const Win32::CLSID& classId, void*, Win32::DWORD context, const Win32::IID&, void** result) {
    g_createdOn = System_GetCurrentThreadId();
    *result = reinterpret_cast<void*>(static_cast<std::uintptr_t>(classId.Data1 + context));
    return Win32::S_OK;
}

std::atomic<int> g_comDone{0};
std::atomic<void*> g_comObject{nullptr};
std::atomic<int> g_comResult{-1};
void ComLoad(ASyncLoadData* entry) {
    int offset = 0;
    ASyncLoad_GetInt(entry->Data, &offset);
    int flag = ASyncLoad_GetInt(entry->Data, &offset);
    Win32::CLSID id{};
    id.Data1 = 100;
    void* object = nullptr;
    // With Data1 set to 100 and a context of 5, the fake returns object 105.
    g_comResult = WinAPI_CoCreateInstanceFromAnyThread(id, nullptr, 5, id, &object, flag);
    g_comObject = object;
    ++g_comDone;
}

TEST_F(Loader, CoCreateInstanceFromALoadingThreadRunsOnTheMainThread) {
    StartThreads(4);
    WinAPI_EnsureLoaded();
    // The API table is loaded first, then CoCreateInstance is replaced by the fake, held through
    // fakeCom.
    auto fakeCom = SYSTEM_FUNCTION_OVERRIDE(CoCreateInstance, &FakeCoCreateInstance);
    // Flag 1 sends the creation to the main thread through a request. Flag 0 creates the object on
    // the loading thread itself.
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        g_comDone = 0;
        g_createdOn = 0;
        ASSERT_EQ(QueueLoad(ComLoad, -1, flag), 0);
        ASSERT_TRUE(PumpUntil([] { return g_comDone.load() == 1; }));
        EXPECT_EQ(g_comResult.load(), Win32::S_OK);
        EXPECT_EQ(g_comObject.load(), reinterpret_cast<void*>(105));
        if (flag) {
            EXPECT_EQ(g_createdOn.load(), System_GetCurrentThreadId());
        } else {
            EXPECT_NE(g_createdOn.load(), System_GetCurrentThreadId()) << "without the flag, no request";
        }
    }
}

// An entry that runs until the test lets it end.
std::atomic<int> g_slowStarted{0};
std::atomic<int> g_slowRelease{0};
std::atomic<int> g_slowDone{0};
// Spins until g_slowRelease is set. g_slowStarted and g_slowDone let the test see the start and
// the end.
void SlowLoad(ASyncLoadData*) {
    ++g_slowStarted;
    while (!g_slowRelease.load()) System_Sleep(1);
    ++g_slowDone;
}

std::mutex g_logLock;
std::u16string g_log;
// Appends under g_logLock because the debug output may come from another thread than the releaser,
// which reads g_log.
void CaptureLog(const char16_t* text) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log += text;
}

TEST_F(Loader, ClosingWaitsForAThreadThatIsStillRunningAnEntry) {
    g_log.clear();
    Win32::Stub_SetDebugOutputHook(CaptureLog);
    StartThreads(2);
    ASSERT_EQ(QueueLoad(SlowLoad, -1, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_slowStarted.load() == 1; }));
    std::atomic<int> closed{0};
    std::thread releaser([&] {
        // The close names the thread once it has waited past its limit; a close that gave up then comes back
        // within the second the entry still runs.
        auto waitFor = [](auto done, int milliseconds) {
            for (int waited = 0; waited < milliseconds && !done(); ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        waitFor([&] {
            std::lock_guard<std::mutex> hold(g_logLock);
            return closed.load() == 1 || g_log.find(u"が終了しません") != std::u16string::npos;
        }, 120000);
        // If the close had given up while the entry still ran, it would return within this second,
        // and g_slowDone would still read 0 below.
        waitFor([&] { return closed.load() == 1; }, 1000);
        g_slowRelease = 1;
    });
    // Stays blocked until the releaser sets g_slowRelease, which happens only after the log text
    // appears or 120 s pass, and then after one more second.
    EXPECT_EQ(ASyncLoad_CloseThreads(), 0);
    EXPECT_EQ(g_slowDone.load(), 1) << "the close came back while the entry still ran";
    // Set only after the close returns, so the releaser's second wait lasts its full second unless
    // the close is already done.
    closed = 1;
    releaser.join();
    Win32::Stub_SetDebugOutputHook(nullptr);
}

TEST_F(Loader, ShutdownDrainIsBoundedAndReportsWhatIsLeft) {
    // No threads: the entry can never run; the drain gives up after its time-out.
    ASSERT_EQ(QueueLoad(RecordValue, -1, 1), 0);
    // No threads were started, so the entry cannot run, and 1 reports that something was still
    // left when the 20 ms ran out.
    EXPECT_EQ(ASyncLoad_WaitAllDataProcessed(20), 1);
    // Removes the leftover entry so that TearDown's drain finds the queue empty.
    ASyncLoad_DeleteData(0, 0);
}

}  // namespace
