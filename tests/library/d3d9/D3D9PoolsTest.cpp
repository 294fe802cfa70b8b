// Tests of the Direct3D 9 back end's system-memory surface and texture pools: reuse by key, the lending limit,
// the idle drop, eviction in a full pool and the wait of a loading thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Library/Main/DxGraphicsScreen.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "tests/library/async/LoaderFixture.h"
#include "tests/library/d3d9/D3D9StateFixture.h"
#include "tests/library/memory/LogCapture.h"

namespace {

using namespace D3D9StateTesting;

class D3D9Pools : public D3D9StateDevice {
protected:
    // Both pools are emptied before the base teardown runs, and their counts must then read zero,
    // so no entry from one test is still taken when the next one starts.
    void TearDown() override {
        Graphics_D3D9_ReleaseAllSysMemPools();
        EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 0);
        EXPECT_EQ(D3D9SysMemTexturePool.UsedCount, 0);
        D3D9StateDevice::TearDown();
    }
};

// Checks that an acquire of a size and format that was released before hands back the same index,
// with ReuseCount going from 1 to 2, rather than taking a new entry.
TEST_F(D3D9Pools, AReleasedEntryIsLentAgainForItsKey) {
    const int first = Graphics_D3D9_AcquireSysMemSurface(16, 8, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[first].ReuseCount, 1);
    ASSERT_NE(D3D9SysMemSurfacePool.Entries[first].Surface, nullptr);
    // A release returns 0 and keeps the entry in the pool, idle, so the next acquire of the same
    // 16 x 8 A8R8G8B8 key can find it.
    EXPECT_EQ(Graphics_D3D9_ReleaseSysMemSurface(first, 0), 0);
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(16, 8, D3DFMT_A8R8G8B8, 0), first);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[first].ReuseCount, 2);
    // Another key gets another entry; releasing an entry that is not lent out changes nothing.
    const int other = Graphics_D3D9_AcquireSysMemSurface(16, 8, D3DFMT_X8R8G8B8, 0);
    // Only the format differs from the first key, and that is enough to need a separate entry.
    EXPECT_NE(other, first);
    EXPECT_EQ(Graphics_D3D9_ReleaseSysMemSurface(other, 0), 0);
    // The stamp is moved back 5 ms by hand. The second release below must leave it at stamp - 5,
    // which shows that releasing an idle entry does not stamp it again.
    const int stamp = D3D9SysMemSurfacePool.Entries[other].ReleaseTime;
    D3D9SysMemSurfacePool.Entries[other].ReleaseTime = stamp - 5;
    EXPECT_EQ(Graphics_D3D9_ReleaseSysMemSurface(other, 0), 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[other].ReleaseTime, stamp - 5);
    // Two keys, two entries. The repeated release added none.
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 2);

    // Textures are keyed by cube flag, size, levels and format.
    const int texture = Graphics_D3D9_AcquireSysMemTexture(0, 32, 32, 2, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(texture, 0);
    Graphics_D3D9_ReleaseSysMemTexture(texture, 0);
    // The cube request is a different key, so it takes a new entry and stays lent. The plain
    // request that follows then finds the released entry again.
    EXPECT_NE(Graphics_D3D9_AcquireSysMemTexture(1, 32, 32, 2, D3DFMT_A8R8G8B8, 0), texture);
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemTexture(0, 32, 32, 2, D3DFMT_A8R8G8B8, 0), texture);
    EXPECT_EQ(D3D9SysMemTexturePool.Entries[texture].ReuseCount, 2);
}

// At most D3D9SysMemLendLimit entries of one key can be lent at the same time. The next acquire of
// that key fails with -1, while a key that differs only in height still gets an entry. The texture
// pool keeps the same limit.
TEST_F(D3D9Pools, SixteenEntriesOfAKeyAreLentAtMost) {
    for (int i = 0; i < D3D9SysMemLendLimit; ++i) ASSERT_GE(Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), 0);
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_GE(Graphics_D3D9_AcquireSysMemSurface(4, 5, D3DFMT_A8R8G8B8, 0), 0) << "other keys are not limited";
    for (int i = 0; i < D3D9SysMemLendLimit; ++i) ASSERT_GE(Graphics_D3D9_AcquireSysMemTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8, 0), 0);
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8, 0), -1);
}

// An idle entry is dropped once the given time is at least 2000 ms past its ReleaseTime. For
// example, with a stamp of 10000, a call at 11999 (1999 ms) keeps it and a call at 12000 drops it.
// A lent entry is never dropped.
TEST_F(D3D9Pools, IdleEntriesGoAfterTwoSeconds) {
    const int surface = Graphics_D3D9_AcquireSysMemSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    const int lent = Graphics_D3D9_AcquireSysMemSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    const int texture = Graphics_D3D9_AcquireSysMemTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
    Graphics_D3D9_ReleaseSysMemSurface(surface, 0);
    Graphics_D3D9_ReleaseSysMemTexture(texture, 0);
    D3D9SysMemSurfacePool.Entries[surface].ReleaseTime = 10000;
    // The lent entry gets the oldest possible stamp. Only its lent state can keep it in the pool.
    D3D9SysMemSurfacePool.Entries[lent].ReleaseTime = 0;
    D3D9SysMemTexturePool.Entries[texture].ReleaseTime = 10000;

    // Both collection calls return 0 whether or not they drop anything.
    EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemSurfacesAt(11999), 0);
    EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemTexturesAt(11999), 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 2);
    EXPECT_EQ(D3D9SysMemTexturePool.UsedCount, 1);

    EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemSurfacesAt(12000), 0);
    EXPECT_EQ(Graphics_D3D9_ReleaseIdleSysMemTexturesAt(12000), 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 1) << "the lent entry stays however old its stamp";
    // A dropped entry is reset completely: it is unused, holds no surface and its reuse count is
    // back to zero.
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[surface].Used, 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[surface].Surface, nullptr);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[surface].ReuseCount, 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[lent].Used, 1);
    EXPECT_EQ(D3D9SysMemTexturePool.UsedCount, 0);

    // The freed entry is the first empty one a new key takes.
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(2, 2, D3DFMT_A8R8G8B8, 0), surface);
    // The pump's collection reaches the pools through the back end.
    GraphicsSys.GraphicsApiType = GraphicsApi_D3D9;
    Graphics_D3D9_ReleaseSysMemSurface(surface, 0);
    D3D9SysMemSurfacePool.Entries[surface].ReleaseTime = System_GetTickMilliseconds() - 5000;
    EXPECT_EQ(Graphics_Hardware_CollectIdleResources(), 0);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[surface].Used, 0);
}

// Every pool entry is filled with its own width, 1 + i. Entry i therefore holds width i + 1 and is
// left idle.
TEST_F(D3D9Pools, AFullPoolEvictsTheIdleEntryReusedLeast) {
    for (int i = 0; i < D3D9SysMemPoolEntries; ++i) {
        ASSERT_EQ(Graphics_D3D9_AcquireSysMemSurface(1 + i, 1, D3DFMT_A8R8G8B8, 0), i);
        Graphics_D3D9_ReleaseSysMemSurface(i, 0);
    }
    // Everything but entries 5 and 700 is used a second time: those two are reused least, 700 last of them.
    for (int i = 0; i < D3D9SysMemPoolEntries; ++i) {
        if (i == 5 || i == 700) continue;
        // The second lend raises the ReuseCount of every entry except 5 and 700 to 2. Those two
        // stay at 1.
        ASSERT_EQ(Graphics_D3D9_AcquireSysMemSurface(1 + i, 1, D3DFMT_A8R8G8B8, 0), i);
        Graphics_D3D9_ReleaseSysMemSurface(i, 0);
    }
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, D3D9SysMemPoolEntries);
    // A new key in a full pool takes over an idle entry in place, so UsedCount stays at the pool
    // size. Entry 700 now has width 3000 and its ReuseCount starts again at 1. Entry 5 keeps its
    // width of 6.
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(3000, 1, D3DFMT_A8R8G8B8, 0), 700);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[700].Width, 3000);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[700].ReuseCount, 1);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[5].Width, 6);
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, D3D9SysMemPoolEntries);
    // With every entry lent out nothing can go.
    for (int i = 0; i < D3D9SysMemPoolEntries; ++i) D3D9SysMemSurfacePool.Entries[i].LentOut = 1;
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(3001, 1, D3DFMT_A8R8G8B8, 0), -1);
}

TEST_F(D3D9Pools, AnObjectThatCannotBeMadeLeavesThePoolAsItWas) {
    const int idle = Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    const int kept = Graphics_D3D9_AcquireSysMemSurface(6, 2, D3DFMT_A8R8G8B8, 0);
    Graphics_D3D9_ReleaseSysMemSurface(idle, 0);
    // An unknown format fails twice; the idle entries were dropped for the retry, the lent one stays.
    MemoryTestSupport::LogCapture log;
    // 12345 is no format the device accepts, so both tries fail and the call returns -1.
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemSurface(4, 4, static_cast<D3DFORMAT>(12345), 0), -1);
    // Only the lent 6 x 2 entry is left; the idle 4 x 4 entry was dropped.
    EXPECT_EQ(D3D9SysMemSurfacePool.UsedCount, 1);
    EXPECT_EQ(D3D9SysMemSurfacePool.Entries[kept].Used, 1);
    const std::string text = log.Text();
    // The failure line carries the position number, the error code, the requested size and the raw
    // format value.
    EXPECT_NE(text.find("メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x8876086c SizeX:4 SizeY:4 Format:12345"),
              std::string::npos)
        << text;
    // The first failure of the process also lists what the pool holds (before the idle entry is dropped).
    EXPECT_NE(text.find("非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：2"), std::string::npos) << text;
    // Format:21 is the numeric value of D3DFMT_A8R8G8B8, the format of the kept 6 x 2 entry, which
    // is listed as used once.
    EXPECT_NE(text.find("UseFlag:1 UseCount:1 SizeX:6 SizeY:2 Format:21"), std::string::npos) << text;
    Graphics_D3D9_ReleaseSysMemSurface(kept, 0);
    // The texture pool fails the same way and keeps no entry for the failed request.
    EXPECT_EQ(Graphics_D3D9_AcquireSysMemTexture(0, 4, 4, 1, static_cast<D3DFORMAT>(12345), 0), -1);
    EXPECT_EQ(D3D9SysMemTexturePool.UsedCount, 0);
}

// ---- a loading thread's wait ----

std::atomic<int> g_waitDone{0};
// The load writes its result here. -2 is neither an index nor the -1 failure, so a value that was
// never written cannot pass as a result.
std::atomic<int> g_waitIndex{-2};

// This runs on a loading thread. The final argument 1 is the async word, the same one the queued
// wrapper calls receive, so the call blocks until the pool can lend a surface.
void WaitingLoad(ASyncLoadData*) {
    g_waitIndex = Graphics_D3D9_AcquireSysMemSurfaceWaiting(4, 4, D3DFMT_A8R8G8B8, 1);
    ++g_waitDone;
}

// This fixture starts the loader with two threads and gives the pools a device of their own. It
// saves the graphics state and puts it back in TearDown.
class D3D9PoolWait : public loadertest::Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        StartThreads(2);
        m_graphics = GraphicsSys;
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
        // The device state is reset to its defaults first, so nothing from an earlier fixture is
        // left apart from the two objects set here.
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9DeviceInfo.Direct3D9 = d3d;
        D3D9DeviceInfo.Device = device;
    }
    void TearDown() override {
        // The pools are emptied before the device is released, and the device's Release is
        // expected to return 0, meaning no reference is left.
        Graphics_D3D9_ReleaseAllSysMemPools();
        if (D3D9DeviceInfo.Device != nullptr) {
            EXPECT_EQ(D3D9DeviceInfo.Device->Release(), 0u);
        }
        D3D9DeviceInfo.Device = nullptr;
        D3D9_Release();
        // The graphics state saved in SetUp is put back before the loader shuts down.
        GraphicsSys = m_graphics;
        Loader::TearDown();
    }
    GraphicsSystemState m_graphics{};
};

TEST_F(D3D9PoolWait, ALoadingThreadWaitsForAFreeSurfaceWhileTheMainThreadServesIt) {
    int lent[D3D9SysMemLendLimit];
    // Every surface that one key may lend is taken, so the loading thread's request for that key
    // cannot be met.
    for (int& index : lent) ASSERT_GE(index = Graphics_D3D9_AcquireSysMemSurface(4, 4, D3DFMT_A8R8G8B8, 0), 0);
    g_waitDone = 0;
    ASSERT_EQ(loadertest::QueueLoad(WaitingLoad, -1, 0), 0);
    // The loading thread keeps asking (each try served here) until an entry comes back.
    int served = 0;
    // The predicate counts the pump rounds. It gives up waiting after 50 rounds, or stops sooner
    // if the load finishes.
    ASSERT_TRUE(loadertest::PumpUntil([&] { return ++served > 50 || g_waitDone.load() == 1; }, 120000));
    // After 50 served rounds the load must still be waiting, because no entry of its key has come
    // back.
    EXPECT_EQ(g_waitDone.load(), 0) << "nothing was free yet";
    // Releasing one lent surface gives the waiting request an idle entry of its own key. That
    // entry's index is the one the load must receive.
    Graphics_D3D9_ReleaseSysMemSurface(lent[7], 0);
    ASSERT_TRUE(loadertest::PumpUntil([] { return g_waitDone.load() == 1; }, 120000));
    EXPECT_EQ(g_waitIndex.load(), lent[7]);
}

}  // namespace
