// Tests of the queued Direct3D 9 wrappers: calls from a loading thread run on the main thread and hand back the
// call's result; the buffer creations refuse without a device.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Library/Main/Windows/D3D9/DxGraphicsD3D9.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9State.h"
#include "tests/library/async/LoaderFixture.h"

using namespace RaZod;
using namespace loadertest;

namespace {

// An object whose Release records the thread it ran on.
class ThreadRecordingObject final : public Win32::IUnknown {
public:
    // Only Release does any work. It returns 42, a value a real reference count would not give
    // here, so the tests can tell that a caller got this object's own result.
    Win32::HRESULT QueryInterface(Win32::REFIID, void**) override { return Win32::E_NOINTERFACE; }
    Win32::ULONG AddRef() override { return 1; }
    Win32::ULONG Release() override {
        ReleasedOn = System_GetCurrentThreadId();
        return 42;
    }
    std::atomic<int> ReleasedOn{0};
};

// The results start at -1, so a step that never ran cannot be mistaken for D3D_OK, which is 0.
struct LoadResults {
    std::atomic<int> Done{0};
    Win32::HRESULT Create = -1, Lock = -1, Level = -1, SurfaceLock = -1;
    int Release = -1, ObjectRelease = -1;
    int LoadThread = 0;
};
LoadResults g_results;
ThreadRecordingObject g_object;

// A loading thread's texture work: create, lock and write, unlock, release; all queued.
void TextureLoad(ASyncLoadData*) {
    // The loading thread records its id so the test can check it differs from the main thread.
    g_results.LoadThread = System_GetCurrentThreadId();
    Win32::IDirect3DTexture9* texture = nullptr;
    g_results.Create = D3D9Dev_CreateTexture_OnMainThread(4, 4, 1, 0, Win32::D3DFMT_A8R8G8B8, Win32::D3DPOOL_MANAGED,
                                                          &texture, nullptr, 1);
    if (texture != nullptr) {
        Win32::D3DLOCKED_RECT locked{};
        g_results.Lock = D3D9Tex_LockRect_OnMainThread(texture, 0, &locked, nullptr, 0, 1);
        // The pixel is written only when the lock succeeded, because pBits is not filled
        // otherwise.
        if (g_results.Lock == 0) static_cast<std::uint32_t*>(locked.pBits)[0] = 0xFF123456u;
        D3D9Tex_UnlockRect_OnMainThread(texture, 0, 1);
        Win32::IDirect3DSurface9* level = nullptr;
        g_results.Level = D3D9Tex_GetSurfaceLevel_OnMainThread(texture, 0, &level, 1);
        if (level != nullptr) {
            g_results.SurfaceLock = D3D9Surf_LockRect_OnMainThread(level, &locked, nullptr, Win32::D3DLOCK_READONLY, 1);
            // -2 marks a lock that succeeded but read back the wrong pixel, which is a different
            // failure from a lock error.
            if (g_results.SurfaceLock == 0 && static_cast<std::uint32_t*>(locked.pBits)[0] != 0xFF123456u)
                g_results.SurfaceLock = -2;
            D3D9Surf_UnlockRect_OnMainThread(level, 1);
            // The surface level is released before the texture it came from.
            D3D9Obj_Release_OnMainThread(level, 1);
        }
        g_results.Release = D3D9Obj_Release_OnMainThread(texture, 1);
    }
    // The object's Release records the thread it ran on, which shows where a queued call executes.
    g_results.ObjectRelease = D3D9Obj_Release_OnMainThread(&g_object, 1);
    ++g_results.Done;
}

class D3D9Queue : public Loader {
protected:
    void SetUp() override {
        Loader::SetUp();
        // Two loading threads are started, and the device is created on this thread, the one that
        // pumps the queue.
        StartThreads(2);
        Win32::IDirect3D9* d3d = Win32::Direct3DCreate9(Win32::D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        Win32::D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 16;
        p.BackBufferHeight = 16;
        p.BackBufferFormat = Win32::D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        Win32::IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, Win32::D3DDEVTYPE_HAL, nullptr, 0, &p, &device), Win32::D3D_OK)
            << "the tests run with RAZOD_GL=offscreen";
        D3D9DeviceInfo = D3D9DeviceState{};
        D3D9DeviceInfo.Direct3D9 = d3d;
        D3D9DeviceInfo.Device = device;
    }
    void TearDown() override {
        if (D3D9DeviceInfo.Device != nullptr) {
            EXPECT_EQ(D3D9DeviceInfo.Device->Release(), 0u);
        }
        D3D9DeviceInfo.Device = nullptr;
        // Releasing Direct3D returns 0, and afterwards it is reported as no longer created.
        EXPECT_EQ(D3D9_Release(), 0);
        EXPECT_EQ(Graphics_D3D9_IsDirect3DCreated(), 0);
        Loader::TearDown();
    }
};

TEST_F(D3D9Queue, ALoadingThreadsCreateLockAndReleaseRunOnTheMainThread) {
    g_results.Done = 0;
    ASSERT_EQ(QueueLoad(TextureLoad, -1, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_results.Done.load() == 1; }, 120000));
    EXPECT_NE(g_results.LoadThread, System_GetCurrentThreadId());
    EXPECT_EQ(g_results.Create, Win32::D3D_OK);
    EXPECT_EQ(g_results.Lock, Win32::D3D_OK);
    EXPECT_EQ(g_results.Level, Win32::D3D_OK);
    EXPECT_EQ(g_results.SurfaceLock, Win32::D3D_OK) << "the written pixel reads back";
    // The texture's queued Release returns its reference count, and 0 means the texture is gone.
    EXPECT_EQ(g_results.Release, 0);
    // The release ran on this (the main) thread and its result reached the loading thread.
    EXPECT_EQ(g_results.ObjectRelease, 42);
    EXPECT_EQ(g_object.ReleasedOn.load(), System_GetCurrentThreadId());
}

std::atomic<int> g_flushDone{0};
std::atomic<int> g_flushResult{-2};

void FlushLoad(ASyncLoadData*) {
    g_flushResult = Graphics_D3D9_FlushVertexBatch(1);
    ++g_flushDone;
}

TEST_F(D3D9Queue, ALoadingThreadsBatchFlushRunsOnTheMainThread) {
    // Three pending untextured vertices.
    D3D9Batch.Format = 0;
    D3D9Batch.PrimitiveType = Win32::D3DPT_TRIANGLELIST;
    D3D9Batch.DrawNothing = 0;
    D3D9Batch.VertexCount = 3;
    D3D9Batch.WritePosition = D3D9Batch.Arrays[0] + 3 * D3D9BatchStride[0];
    std::memset(D3D9Batch.Arrays[0], 0, 3 * D3D9BatchStride[0]);
    // The batch starts outside a scene, and the draw counts are reset, so exactly the flushed draw
    // is counted.
    D3D9RenderState.InScene = 0;
    Win32::D3D9Test_ResetCounts(D3D9DeviceInfo.Device);
    ASSERT_EQ(QueueLoad(FlushLoad, -1, 0), 0);
    ASSERT_TRUE(PumpUntil([] { return g_flushDone.load() == 1; }, 120000));
    EXPECT_EQ(g_flushResult.load(), 0);
    // The flush empties the batch and issues a single draw call.
    EXPECT_EQ(D3D9Batch.VertexCount, 0);
    EXPECT_EQ(Win32::D3D9Test_Counts(D3D9DeviceInfo.Device).Draw, 1);
    // EndScene returns 0 here, and any scene the draw opened is closed before teardown.
    EXPECT_EQ(Graphics_D3D9_EndScene(), 0);
}

TEST_F(D3D9Queue, AsyncZeroCallsDirectlyAndOtherThreadsAreRefused) {
    // With async 0 the call runs at once on the calling thread and returns the object's own
    // result.
    EXPECT_EQ(D3D9Obj_Release_OnMainThread(&g_object, 0), 42);
    EXPECT_EQ(g_object.ReleasedOn.load(), System_GetCurrentThreadId());
    int fromOther = 0;
    // A thread that is neither the main thread nor a loading thread asks for a queued call. It
    // gets -1.
    std::thread other([&] { fromOther = D3D9Obj_Release_OnMainThread(&g_object, 1); });
    other.join();
    EXPECT_EQ(fromOther, -1);
    Win32::IDirect3DVertexBuffer9* buffer = nullptr;
    // A direct creation with async 0 succeeds while a device exists and fills the out pointer.
    EXPECT_EQ(D3D9Dev_CreateVertexBuffer_OnMainThread(32, 0, 0, Win32::D3DPOOL_MANAGED, &buffer, 0), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(D3D9Obj_Release_OnMainThread(buffer, 0), 0);
}

// A Direct3D object whose multisample check records the thread it ran on and offers types up to 4 with 3 levels.
class ThreadRecordingDirect3D final : public Win32::IDirect3D9 {
public:
    // Only CheckDeviceMultiSampleType does any work. The other methods report failure or return
    // fixed values.
    Win32::HRESULT QueryInterface(Win32::REFIID, void**) override { return Win32::E_NOINTERFACE; }
    Win32::ULONG AddRef() override { return 2; }
    Win32::ULONG Release() override { return 1; }
    Win32::UINT GetAdapterCount() override { return 1; }
    Win32::HRESULT GetAdapterIdentifier(Win32::UINT, Win32::DWORD, Win32::D3DADAPTER_IDENTIFIER9*) override {
        return Win32::E_NOTIMPL;
    }
    Win32::UINT GetAdapterModeCount(Win32::UINT, Win32::D3DFORMAT) override { return 0; }
    Win32::HRESULT EnumAdapterModes(Win32::UINT, Win32::D3DFORMAT, Win32::UINT, Win32::D3DDISPLAYMODE*) override {
        return Win32::E_NOTIMPL;
    }
    Win32::HRESULT GetAdapterDisplayMode(Win32::UINT, Win32::D3DDISPLAYMODE*) override { return Win32::E_NOTIMPL; }
    Win32::HRESULT CheckDeviceFormat(Win32::UINT, Win32::D3DDEVTYPE, Win32::D3DFORMAT, Win32::DWORD,
                                     Win32::D3DRESOURCETYPE, Win32::D3DFORMAT) override {
        return Win32::E_NOTIMPL;
    }
    Win32::HRESULT CheckDeviceMultiSampleType(Win32::UINT, Win32::D3DDEVTYPE, Win32::D3DFORMAT, Win32::BOOL,
                                              Win32::D3DMULTISAMPLE_TYPE type, Win32::DWORD* levels) override {
        CheckedOn = System_GetCurrentThreadId();
        if (levels != nullptr) *levels = 3;
        // Types up to 4 are accepted and higher ones are refused. Three quality levels are
        // reported whatever the type.
        return type <= 4 ? Win32::D3D_OK : Win32::D3DERR_NOTAVAILABLE;
    }
    Win32::HRESULT CheckDepthStencilMatch(Win32::UINT, Win32::D3DDEVTYPE, Win32::D3DFORMAT, Win32::D3DFORMAT,
                                          Win32::D3DFORMAT) override {
        return Win32::E_NOTIMPL;
    }
    Win32::HRESULT GetDeviceCaps(Win32::UINT, Win32::D3DDEVTYPE, Win32::D3DCAPS9*) override { return Win32::E_NOTIMPL; }
    Win32::HMONITOR GetAdapterMonitor(Win32::UINT) override { return nullptr; }
    Win32::HRESULT CreateDevice(Win32::UINT, Win32::D3DDEVTYPE, Win32::HWND, Win32::DWORD,
                                Win32::D3DPRESENT_PARAMETERS*, Win32::IDirect3DDevice9**) override {
        return Win32::E_NOTIMPL;
    }
    std::atomic<int> CheckedOn{0};
};

struct MultisampleResults {
    std::atomic<int> Done{0};
    int Result = -5, Type = 0;
    Win32::DWORD Quality = 0;
};
MultisampleResults g_multisample;

void MultisampleCheck(ASyncLoadData*) {
    // The request starts higher than the fake accepts. The test expects the type to come down from
    // 8 to 4, and the quality from 7 to 2, one below the 3 levels reported.
    int type = 8;
    Win32::DWORD quality = 7;
    // Any non-zero async word queues the check (a word other than 1 did not before).
    g_multisample.Result = D3D9_CheckMultisample_OnMainThread(Win32::D3DFMT_X8R8G8B8, &type, &quality, 0, 2);
    g_multisample.Type = type;
    g_multisample.Quality = quality;
    ++g_multisample.Done;
}

TEST_F(D3D9Queue, TheMultisampleCheckRunsOnTheMainThreadForAnyAsyncWord) {
    ThreadRecordingDirect3D fake;
    Win32::IDirect3D9* real = D3D9DeviceInfo.Direct3D9;
    // The fake is swapped in only for this test. The real object is put back before any assert, so
    // a failed wait does not leave a stack object in the global.
    D3D9DeviceInfo.Direct3D9 = &fake;
    g_multisample.Done = 0;
    ASSERT_EQ(QueueLoad(MultisampleCheck, -1, 0), 0);
    const bool done = PumpUntil([] { return g_multisample.Done.load() == 1; }, 120000);
    D3D9DeviceInfo.Direct3D9 = real;
    ASSERT_TRUE(done);
    // The multisample check ran on the main thread, even though the load asked for it with async
    // word 2.
    EXPECT_EQ(fake.CheckedOn.load(), System_GetCurrentThreadId());
    EXPECT_EQ(g_multisample.Result, 0);
    EXPECT_EQ(g_multisample.Type, 4);
    EXPECT_EQ(g_multisample.Quality, 2u);
}

TEST(D3D9Wrappers, BufferCreationWithoutADeviceCallsNothing) {
    // Clearing the device state leaves no device, so the creation wrappers must refuse.
    D3D9DeviceInfo = D3D9DeviceState{};
    EXPECT_EQ(Graphics_D3D9_IsDeviceCreated(), 0);
    // The out pointers are preset to marker values that are never dereferenced. They show whether
    // a refused call wrote anything.
    auto* const untouched = reinterpret_cast<Win32::IDirect3DVertexBuffer9*>(0x10);
    Win32::IDirect3DVertexBuffer9* vertices = untouched;
    EXPECT_EQ(D3D9Dev_CreateVertexBuffer_OnMainThread(64, 0, 0, Win32::D3DPOOL_MANAGED, &vertices, 0), -1);
    EXPECT_EQ(vertices, untouched);
    auto* const untouchedIndices = reinterpret_cast<Win32::IDirect3DIndexBuffer9*>(0x20);
    Win32::IDirect3DIndexBuffer9* indices = untouchedIndices;
    EXPECT_EQ(D3D9Dev_CreateIndexBuffer_OnMainThread(64, 0, Win32::D3DFMT_INDEX16, Win32::D3DPOOL_MANAGED, &indices, 0),
              -1);
    EXPECT_EQ(indices, untouchedIndices);
    // Releasing with nothing created still returns 0.
    EXPECT_EQ(D3D9_Release(), 0);
}

}  // namespace
