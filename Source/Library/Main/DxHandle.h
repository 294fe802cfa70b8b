// The handle manager: integer handles for every object the library hands out, 32 handle types.
//
// An owning layer registers its type once (Handle_InitializeManager, normally during library start-up) and
// ends it with Handle_TerminateManager. Records begin with a HandleHeader, followed by the owner's own fields
// in the same zero-filled allocation. A handle value carries its type (bits 26-30), a check counter (bits
// 18-25, 1 ... 254, 0, 1 ..., never 255) and a slot index (bits 0-17); negative values mean "no handle".
//
// Any thread may create records, change load counts and ask for deletion; only the main thread (the one
// given to ASyncLoad_Initialize) deletes records at once. A loading thread's Handle_Delete is always deferred
// to the main thread, whatever flags it passes. Validation reads the slot table without the type's lock, so
// a record stays valid while its owner holds a pending load on it.
//
// Before touching a record, a library function validates the handle and, when a load is still pending,
// finishes it: Handle_FinishPendingLoad does that in one call.
#pragma once

#include <atomic>

#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

constexpr int HANDLE_TYPE_COUNT = 32;
constexpr int HANDLE_TYPE_SHIFT = 26;
constexpr int HANDLE_CHECK_SHIFT = 18;
constexpr int HANDLE_TYPE_MASK = 0x7C000000;
constexpr int HANDLE_CHECK_MASK = 0x03FC0000;
constexpr int HANDLE_INDEX_MASK = 0x0003FFFF;
constexpr int HANDLE_CHECK_LIMIT = 255;  // check counters run 0 .. 254

// Handle types registered by the library's layers.
enum HandleType : int {
    HandleType_Graph = 1,
    HandleType_SoftImage = 2,
    HandleType_Sound = 3,
    HandleType_SoftSound = 4,
    HandleType_Music = 5,
    HandleType_Movie = 6,
    HandleType_Mask = 7,
    HandleType_Font = 8,
    HandleType_KeyInput = 9,
    HandleType_Network = 10,
    HandleType_Light = 11,
    HandleType_Shader = 12,
    HandleType_ModelBase = 13,
    HandleType_Model = 14,
    HandleType_VertexBuffer = 15,
    HandleType_IndexBuffer = 16,
    HandleType_File = 17,
    HandleType_ShadowMap = 18,
    HandleType_ShaderConstantBuffer = 19,
    HandleType_Live2DModel = 20,
};

struct HandleHeader;

// A node of a doubly linked list bounded by a head and a tail sentinel (handle -1, no record). New nodes go
// directly behind the head: lists run from newest to oldest.
struct HandleListNode {
    int Handle;
    void* Record;
    HandleListNode* Prev;
    HandleListNode* Next;
};

// The same list with a data pointer only.
struct PointerListNode {
    void* Data;
    PointerListNode* Prev;
    PointerListNode* Next;
};

using HandleLoadFinishedCallback = void (*)(int handle, void* data);

struct HandleHeader {
    int CheckCounter;
    int Handle;
    int RecordSize;
    int* LostFlag;
    int ASyncLoadCount;  // read and written atomically by the manager (Handle_GetASyncLoadCount)
    int ASyncLoadResult;
    int ASyncLoadEntry;  // read and written atomically by the manager
    int DeleteWhenLoaded;
    HandleLoadFinishedCallback LoadFinishedCallback;
    void* LoadFinishedData;
    HandleListNode ListNode;
    int DeferredDelete;
    HandleListNode DeferredNode;
};

using HandleAddCallback = void (*)(HandleHeader* record);
using HandleDeleteCallback = int (*)(HandleHeader* record);  // 1 keeps the record
using HandleDumpCallback = void (*)(HandleHeader* record);
using HandleKeepCallback = int (*)(HandleHeader* record);  // non-zero keeps the record in Handle_DeleteAll

struct HandleManager {
    int InitializeFlag;
    HandleHeader** Slots;
    HandleListNode ListHead;
    HandleListNode ListTail;
    int TypeBits;
    int RecordSize;
    int MaxCount;
    int Count;
    int LowestIndex;
    int HighestIndex;
    int NextCheckCounter;
    CriticalSectionRecord Lock;
    HandleAddCallback AddCallback;
    HandleDeleteCallback DeleteCallback;
    HandleDumpCallback DumpCallback;
    const char16_t* Name;
    char16_t NameW[64];
    int DeferredCount;
    HandleListNode DeferredHead;
    HandleListNode DeferredTail;
};

// The 32 managers, indexed by type number.
extern HandleManager HandleManageArray[HANDLE_TYPE_COUNT];

int Handle_InitializeManager(int handleType, int recordSize, int maxCount, HandleAddCallback addCallback,
                             HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback,
                             const char16_t* name);
int Handle_TerminateManager(int handleType);

// Returns the new handle, or -1. asyncFlag: the record starts with one pending load (ASyncLoadCount 1,
// ASyncLoadEntry -1). wantedHandle -1 chooses freely; otherwise a handle of the same type whose slot and check
// counter the new one should reuse.
int Handle_Add(int handleType, int asyncFlag, int wantedHandle);
// The record of a valid handle (no lock, no wait for loads), else null.
HandleHeader* Handle_GetRecord(int handle);
// Deletes now, or puts the record on the deferred-delete list when a flag is set (always on a loading thread).
int Handle_Delete(int handle, int deferFlag, int onLoadingThread);
// Deletes every handle of the type for which keepCallback returns 0 (all of them when it is null).
int Handle_DeleteAll(int handleType, HandleKeepCallback keepCallback);
// Main thread only: deletes deferred records whose loads have finished, about 2 ms per call and at least one
// per type; with waitFlag 1 repeats until none is left (or until they stop finishing, which is logged).
int Handle_ProcessDeferredDeletes(int waitFlag);
int Handle_SetLostFlag(int handle, int* lostFlag);
int Handle_ResizeRecord(int handle, int newSize);
int Handle_IncASyncLoadCount(int handle, int entryIndex);
int Handle_DecASyncLoadCount(int handle);
int Handle_IsASyncLoading(int handle);
int Handle_WaitASyncLoad(int handle);

// The validation-and-wait step every handle function runs before it touches a record: validates the
// handle and, unless noWait is set, finishes its pending load (the queue entry is run at once on the priority
// thread, or the main thread waits for it). Returns the record, or null when the handle is invalid or was
// deleted meanwhile.
HandleHeader* Handle_FinishPendingLoad(int handle, int noWait = 0);

// The pending-load count of a record, read atomically (loading threads change it).
inline int Handle_GetASyncLoadCount(const HandleHeader* record) {
    return std::atomic_ref<int>(const_cast<HandleHeader*>(record)->ASyncLoadCount).load(std::memory_order_acquire);
}

inline int Handle_Make(int handleType, int checkCounter, int index) {
    return (checkCounter << HANDLE_CHECK_SHIFT) | (handleType << HANDLE_TYPE_SHIFT) | index;
}
inline int Handle_GetType(int handle) { return (handle & HANDLE_TYPE_MASK) >> HANDLE_TYPE_SHIFT; }
inline int Handle_GetCheck(int handle) { return (handle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT; }
inline int Handle_GetIndex(int handle) { return handle & HANDLE_INDEX_MASK; }

int HandleList_Initialize(HandleListNode* head, HandleListNode* tail);
int HandleList_Add(HandleListNode* behind, HandleListNode* node, int handle, void* record);
int HandleList_Remove(HandleListNode* node);
int PointerList_Initialize(PointerListNode* head, PointerListNode* tail);
int PointerList_Add(PointerListNode* behind, PointerListNode* node, void* data);
int PointerList_Remove(PointerListNode* node);

}  // namespace RaZod
