// The Direct3D 9 back end's pools of system-memory surfaces and textures: acquire by key, release, the idle drop.
#include <cstring>

#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/Windows/D3D9/DxGraphicsD3D9Textures.h"
#include "Library/Main/Windows/DxQueuedCall.h"
#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

using namespace Win32;

D3D9SysMemSurfacePoolState D3D9SysMemSurfacePool;
// The texture pool starts with its entries and count zeroed and its last member at -1.
D3D9SysMemTexturePoolState D3D9SysMemTexturePool = {{}, 0, -1};

namespace {

bool SameKey(const D3D9SysMemSurfaceEntry& e, const D3D9SysMemSurfaceEntry& key) {
    // Only size and format form the key; Used, LentOut, ReuseCount and ReleaseTime are ignored.
    return e.Width == key.Width && e.Height == key.Height && e.Format == key.Format;
}

bool SameKey(const D3D9SysMemTextureEntry& e, const D3D9SysMemTextureEntry& key) {
    // Cube is part of the key, so a cube texture never serves a plain request of the same size.
    return e.Cube == key.Cube && e.Width == key.Width && e.Height == key.Height && e.Levels == key.Levels &&
           e.Format == key.Format;
}

void ReleaseObject(D3D9SysMemSurfaceEntry& e) {
    if (e.Surface != nullptr) e.Surface->Release();
    e.Surface = nullptr;
}

void ReleaseObject(D3D9SysMemTextureEntry& e) {
    if (e.Texture != nullptr) e.Texture->Release();
    e.Texture = nullptr;
}

// The object is made from the key fields already stored in the entry.
int CreateObject(D3D9SysMemSurfaceEntry& e) { return Graphics_D3D9_CreateSysMemSurfaceObject(&e); }
int CreateObject(D3D9SysMemTextureEntry& e) { return Graphics_D3D9_CreateSysMemTextureObject(&e); }

// Drops every idle entry of the pool; the pool argument serves only to choose the overload.
int DestroyIdle(D3D9SysMemSurfacePoolState&) { return Graphics_D3D9_DestroySysMemSurfaces(1); }
int DestroyIdle(D3D9SysMemTexturePoolState&) { return Graphics_D3D9_DestroySysMemTextures(1); }

// Empties an entry (its object released) and lowers the pool's count.
template <class Pool, class Entry>
void Destroy(Pool& pool, Entry& e) {
    // Every caller passes a used entry; on an unused one UsedCount would fall below the true
    // count.
    ReleaseObject(e);
    e.Used = 0;
    e.LentOut = 0;
    e.ReuseCount = 0;
    --pool.UsedCount;
}

// Returns the entry's index, or -1 when the key is lent out too often, a full pool has no idle
// entry, or creation fails twice. Example: used entries 0 (lent, other key) and 2 (idle, this
// key), UsedCount 2: entry 1 is noted as firstEmpty, entry 2 is lent again with its reuse count
// raised, and 2 is returned.
template <class Pool, class Entry>
int Acquire(Pool& pool, const Entry& key) {
    // 1. The used entries (not necessarily contiguous): an idle one of the key is lent again.
    int firstEmpty = -1, seen = 0, lent = 0, index = 0;
    // The scan stops once UsedCount used entries are seen, so index ends just past the last used
    // entry, where a new one can go if no gap came before it.
    for (; index < D3D9SysMemPoolEntries && seen < pool.UsedCount; ++index) {
        Entry& e = pool.Entries[index];
        if (!e.Used) {
            if (firstEmpty < 0) firstEmpty = index;
            continue;
        }
        ++seen;
        if (!SameKey(e, key)) continue;
        if (!e.LentOut) {
            e.LentOut = 1;
            ++e.ReuseCount;
            return index;
        }
        // Each lent entry of the same key counts toward D3D9SysMemLendLimit; reaching it refuses
        // the request without making another copy.
        if (++lent >= D3D9SysMemLendLimit) return -1;
    }
    // 2. A new entry: in a full pool the idle entry reused least (the last of equals) makes room.
    int slot;
    if (pool.UsedCount >= D3D9SysMemPoolEntries) {
        slot = -1;
        for (int i = 0; i < D3D9SysMemPoolEntries; ++i) {
            const Entry& e = pool.Entries[i];
            // The <= makes the last of equal counts win: idle entries at 0, 4 and 7 with counts 3,
            // 1, 1 give slot 7.
            if (e.Used && !e.LentOut && (slot < 0 || e.ReuseCount <= pool.Entries[slot].ReuseCount)) slot = i;
        }
        if (slot < 0) return -1;
        Destroy(pool, pool.Entries[slot]);
    } else {
        slot = firstEmpty >= 0 ? firstEmpty : index;
    }
    // 3. The key, a reuse count of 1 and the object; one retry after the idle entries are dropped.
    Entry& e = pool.Entries[slot];
    // The whole key is copied in, then the bookkeeping is reset.
    e = key;
    // Used stays 0 while creating, so DestroyIdle below cannot destroy this entry, and a failed
    // creation leaves it empty without touching UsedCount.
    e.Used = 0;
    e.LentOut = 0;
    e.ReuseCount = 1;
    if (CreateObject(e) < 0) {
        // Dropping the idle objects frees memory before the single retry.
        DestroyIdle(pool);
        if (CreateObject(e) < 0) {
            e.ReuseCount = 0;
            return -1;
        }
    }
    // 4. In use and lent out.
    e.Used = 1;
    e.LentOut = 1;
    ++pool.UsedCount;
    return slot;
}

template <class Pool>
int GiveBack(Pool& pool, int index) {
    // Out-of-range indexes and entries not lent out are ignored; the result is 0 in all cases.
    if (index < 0 || index >= D3D9SysMemPoolEntries) return 0;
    auto& e = pool.Entries[index];
    if (e.Used && e.LentOut) {
        e.LentOut = 0;
        // The stamp is what DropIdle measures idle time from.
        e.ReleaseTime = System_GetTickMilliseconds();
    }
    return 0;
}

template <class Pool>
int DestroyAll(Pool& pool, int idleOnly) {
    for (auto& e : pool.Entries)
        if (e.Used && (!idleOnly || !e.LentOut)) Destroy(pool, e);
    return 0;
}

template <class Pool>
int DropIdle(Pool& pool, int now) {
    // Does nothing and returns -1 on the loading thread.
    if (ASyncLoad_IsLoadingThread()) return -1;
    for (auto& e : pool.Entries)
        if (e.Used && !e.LentOut && now - e.ReleaseTime >= D3D9SysMemIdleMilliseconds) Destroy(pool, e);
    return 0;
}

int AcquireSurfaceDirect(int width, int height, D3DFORMAT format) {
    D3D9SysMemSurfaceEntry key{};
    // KeyFits has already limited both sides to 1..65535, so the 16-bit fields hold them without
    // loss.
    key.Width = static_cast<std::uint16_t>(width);
    key.Height = static_cast<std::uint16_t>(height);
    key.Format = format;
    return Acquire(D3D9SysMemSurfacePool, key);
}

int AcquireTextureDirect(int cube, int width, int height, int levels, D3DFORMAT format) {
    D3D9SysMemTextureEntry key{};
    // Any non-zero cube becomes 1, so all non-zero values share a key.
    key.Cube = static_cast<std::uint8_t>(cube != 0);
    key.Width = static_cast<std::uint16_t>(width);
    key.Height = static_cast<std::uint16_t>(height);
    key.Levels = static_cast<std::uint8_t>(levels);
    key.Format = format;
    return Acquire(D3D9SysMemTexturePool, key);
}

int ReleaseSurfaceDirect(int index) { return GiveBack(D3D9SysMemSurfacePool, index); }
int ReleaseTextureDirect(int index) { return GiveBack(D3D9SysMemTexturePool, index); }

bool KeyFits(int width, int height) { return width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF; }

}  // namespace

int Graphics_D3D9_AcquireSysMemSurface(int width, int height, D3DFORMAT format, int async) {
    if (!KeyFits(width, height)) return -1;
    return RunCall<AcquireSurfaceDirect>(async, width, height, format);
}

int Graphics_D3D9_AcquireSysMemTexture(int cube, int width, int height, int levels, D3DFORMAT format, int async) {
    if (!KeyFits(width, height) || levels < 1 || levels > 255) return -1;
    return RunCall<AcquireTextureDirect>(async, cube, width, height, levels, format);
}

int Graphics_D3D9_AcquireSysMemTextureForGraph(const GraphImage* image, const GraphTile* tile, int async) {
    if (image == nullptr || tile == nullptr) return -1;
    // A mip level count of 0 or less is asked for as 1 level.
    return Graphics_D3D9_AcquireSysMemTexture(image->Format.CubeMap, tile->TextureWidth, tile->TextureHeight,
                                              image->MipLevels > 0 ? image->MipLevels : 1,
                                              Graphics_D3D9_ImageFormat(image), async);
}

int Graphics_D3D9_ReleaseSysMemSurface(int index, int async) { return RunCall<ReleaseSurfaceDirect>(async, index); }
int Graphics_D3D9_ReleaseSysMemTexture(int index, int async) { return RunCall<ReleaseTextureDirect>(async, index); }

int Graphics_D3D9_DestroySysMemSurfaces(int idleOnly) { return DestroyAll(D3D9SysMemSurfacePool, idleOnly); }
int Graphics_D3D9_DestroySysMemTextures(int idleOnly) { return DestroyAll(D3D9SysMemTexturePool, idleOnly); }

int Graphics_D3D9_ReleaseIdleSysMemSurfacesAt(int now) { return DropIdle(D3D9SysMemSurfacePool, now); }
int Graphics_D3D9_ReleaseIdleSysMemTexturesAt(int now) { return DropIdle(D3D9SysMemTexturePool, now); }
int Graphics_D3D9_ReleaseIdleSysMemSurfaces() {
    return Graphics_D3D9_ReleaseIdleSysMemSurfacesAt(System_GetTickMilliseconds());
}
int Graphics_D3D9_ReleaseIdleSysMemTextures() {
    return Graphics_D3D9_ReleaseIdleSysMemTexturesAt(System_GetTickMilliseconds());
}

int Graphics_D3D9_ReleaseAllSysMemPools() {
    Graphics_D3D9_DestroySysMemTextures(0);
    Graphics_D3D9_DestroySysMemSurfaces(0);
    // With every entry destroyed, no entry can still be marked, so the index is reset to -1.
    D3D9SysMemTexturePool.LockedEntry = -1;
    return 0;
}

namespace {

// Tries until an entry comes: the main thread pumps its window messages between tries; a loading thread only
// sleeps (the main thread serves its queued acquisitions and owns the pump).
template <class Try>
int AcquireWaiting(Try tryOnce) {
    for (;;) {
        const int index = tryOnce();
        if (index >= 0) return index;
        // The main thread gives up when the message pump returns non-zero, a loading thread when
        // an end is requested; otherwise it retries every millisecond with no limit.
        if (!ASyncLoad_IsLoadingThread() && PumpWindowMessagesUnlocked() != 0) return -1;
        if (ASyncLoad_IsLoadingThread() && System_GetEndRequestFlag()) return -1;
        System_Sleep(1);
    }
}

}  // namespace

int Graphics_D3D9_AcquireSysMemSurfaceWaiting(int width, int height, D3DFORMAT format, int async) {
    // Checked here as well because a key that never fits would fail every try and the loop would
    // not stop.
    if (!KeyFits(width, height)) return -1;
    return AcquireWaiting([&] { return Graphics_D3D9_AcquireSysMemSurface(width, height, format, async); });
}

int Graphics_D3D9_AcquireSysMemTextureWaiting(int cube, int width, int height, int levels, D3DFORMAT format,
                                              int async) {
    // Same up-front check as for surfaces, including the 1..255 level range, so the wait can only
    // end by success or by the loop's own exits.
    if (!KeyFits(width, height) || levels < 1 || levels > 255) return -1;
    return AcquireWaiting(
        [&] { return Graphics_D3D9_AcquireSysMemTexture(cube, width, height, levels, format, async); });
}

}  // namespace RaZod
