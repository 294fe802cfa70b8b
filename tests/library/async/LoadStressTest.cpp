// Stress test of the loader and the handle manager: many loads, main-thread requests and deletions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "tests/library/async/LoaderFixture.h"

using namespace RaZod;
using loadertest::Loader;
using loadertest::PumpUntil;
using loadertest::QueueLoad;

namespace {

constexpr int kStressType = 6;
constexpr int kLoads = 1500;

struct StressRecord {
    HandleHeader Header;
    int Serial;
    int Loaded;
};

std::atomic<int> g_runs[kLoads];
std::atomic<int> g_deletes[kLoads];
std::atomic<int> g_running[kLoads];
std::atomic<int> g_requests{0};
std::atomic<int> g_badDeletes{0};

int StressDelete(HandleHeader* header) {
    auto* record = reinterpret_cast<StressRecord*>(header);
    // Deletion never overlaps a load of the record (a queued one is dropped), and a record is deleted once.
    if (g_running[record->Serial].load()) ++g_badDeletes;
    ++g_deletes[record->Serial];
    return 0;
}

int CountRequest(MainThreadRequest*) {
    if (!ASyncLoad_IsMainThread()) return -1;
    ++g_requests;
    return 1;
}

void StressLoad(ASyncLoadData* entry) {
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const int serial = ASyncLoad_GetInt(entry->Data, &offset);
    ++g_runs[serial];
    g_running[serial] = 1;
    auto* record = reinterpret_cast<StressRecord*>(Handle_GetRecord(handle));
    if (record == nullptr || record->Serial != serial) {
        ++g_badDeletes;  // the record went away while its load was pending
        g_running[serial] = 0;
        return;
    }
    if (serial % 7 == 0) {
        MainThreadRequest request{CountRequest, 0, 0};
        EXPECT_EQ(ASyncLoad_RequestMainThread(&request), 1);
    }
    record->Loaded = 1;
    // Some loads give their handle up themselves: from a loading thread that is always deferred.
    if (serial % 11 == 0) Handle_Delete(handle, 0, 0);
    g_running[serial] = 0;
    Handle_DecASyncLoadCount(handle);
}

TEST_F(Loader, ConcurrentLoadsRequestsAndDeletions) {
    const int processors = loadertest::ProcessorCount();
    StartThreads(processors < 4 ? 4 : processors);
    ASSERT_EQ(Handle_InitializeManager(kStressType, sizeof(StressRecord), 4096, nullptr, StressDelete, nullptr,
                                       u"Stress"),
              0);
    for (int i = 0; i < kLoads; ++i) g_runs[i] = g_deletes[i] = g_running[i] = 0;
    g_requests = 0;
    g_badDeletes = 0;

    std::mt19937 random(20261212);
    std::vector<int> handles(kLoads, -1);
    int expectedRequests = 0;
    for (int i = 0; i < kLoads; ++i) {
        const int h = Handle_Add(kStressType, 0, -1);
        ASSERT_GE(h, 0);
        reinterpret_cast<StressRecord*>(Handle_GetRecord(h))->Serial = i;
        handles[i] = h;
        ASSERT_EQ(QueueLoad(StressLoad, h, i), 0);
        // Meanwhile the main thread deletes earlier handles at once or deferred, forces some loads and pumps.
        const int pick = static_cast<int>(random() % static_cast<unsigned>(i + 1));
        switch (random() % 8) {
            case 0:
                if (Handle_GetRecord(handles[pick]) && !Handle_GetRecord(handles[pick])->DeferredDelete) {
                    // A load that gives its handle up itself may defer that deletion between the look above and
                    // this one, on a busy machine; then the handle waits on the deferred list and this is refused.
                    if (Handle_Delete(handles[pick], 0, 0) != 0) {
                        EXPECT_EQ(pick % 11, 0) << "handle " << pick << " refused without a deletion of its own";
                        ASSERT_NE(Handle_GetRecord(handles[pick]), nullptr);
                        EXPECT_TRUE(Handle_GetRecord(handles[pick])->DeferredDelete);
                    }
                }
                break;
            case 1:
                Handle_Delete(handles[pick], 1, 0);
                break;
            case 2:
                Handle_FinishPendingLoad(handles[pick]);
                break;
            default:
                break;
        }
        if (i % 16 == 0) {
            Handle_ProcessDeferredDeletes(0);
            ASyncLoad_ProcessMainThreadRequests();
        }
    }
    ASSERT_TRUE(PumpUntil([] { return ASyncLoad_GetDataCount() == 0; }, 60000));
    EXPECT_EQ(Handle_ProcessDeferredDeletes(1), 0);
    for (int i = 0; i < kLoads; ++i) {
        if (i % 7 == 0 && g_runs[i].load() == 1) ++expectedRequests;
    }
    EXPECT_EQ(Handle_DeleteAll(kStressType, nullptr), 0);
    EXPECT_EQ(HandleManageArray[kStressType].Count, 0);
    EXPECT_EQ(g_badDeletes.load(), 0);
    EXPECT_EQ(g_requests.load(), expectedRequests);
    for (int i = 0; i < kLoads; ++i) {
        EXPECT_LE(g_runs[i].load(), 1) << "load " << i << " ran twice";
        EXPECT_EQ(g_deletes[i].load(), 1) << "handle " << i;
    }
    Handle_TerminateManager(kStressType);
}

}  // namespace
