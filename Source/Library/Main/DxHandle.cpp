// The handle manager: handle types, slots, check counters, live and deferred-delete lists, load counts.
#include "Library/Main/DxHandle.h"

#include <cassert>
#include <cstring>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

HandleManager HandleManageArray[HANDLE_TYPE_COUNT];

namespace {

// Time each pump call may spend on deferred deletes.
constexpr int kDeferredBudgetMilliseconds = 2;
// Handle_ProcessDeferredDeletes (1) gives up when no deferred record could be deleted for this long.
constexpr int kDeferredStallMilliseconds = 5000;
// Handle_DeleteAll passes over a record whose delete callback keeps it this many times in a row.
constexpr int kDeleteAllKeepLimit = 0x10000;

int NowMilliseconds() {
    WinAPI_EnsureLoaded();
    return static_cast<int>(WINAPI_FN(GetTickCount)());
}

// Fields read outside the type's lock are accessed atomically.
int Load(const int& field) { return std::atomic_ref<int>(const_cast<int&>(field)).load(std::memory_order_acquire); }
void Store(int& field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_release); }
HandleHeader* LoadSlot(HandleHeader** slot) {
    return std::atomic_ref<HandleHeader*>(*slot).load(std::memory_order_acquire);
}
void StoreSlot(HandleHeader** slot, HandleHeader* record) {
    std::atomic_ref<HandleHeader*>(*slot).store(record, std::memory_order_release);
}

void Lock(HandleManager* m) { CRITICALSECTION_LOCK(&m->Lock); }
void Unlock(HandleManager* m) { CRITICALSECTION_UNLOCK(&m->Lock); }

bool ValidType(int type) { return type >= 0 && type < HANDLE_TYPE_COUNT; }

// The manager of a handle's type and its record, when the handle is valid. No lock.
HandleHeader* Validate(int handle, HandleManager** manager) {
    if (handle < 0) return nullptr;
    HandleManager* m = &HandleManageArray[Handle_GetType(handle)];
    if (!Load(m->InitializeFlag)) return nullptr;
    if ((handle & HANDLE_TYPE_MASK) != m->TypeBits) return nullptr;
    int index = handle & HANDLE_INDEX_MASK;
    if (index >= m->MaxCount) return nullptr;
    HandleHeader* record = LoadSlot(&m->Slots[index]);
    if (record == nullptr) return nullptr;
    if ((record->CheckCounter << HANDLE_CHECK_SHIFT) != (handle & HANDLE_CHECK_MASK)) return nullptr;
    if (manager) *manager = m;
    return record;
}

// Deletes one record; the type's lock is held (once) by the caller. The record may wait on the deferred
// list: it is unlinked from there too. Returns 0 when the record is gone or was taken over by the delete
// callback, -1 when it vanished meanwhile.
int DeleteRecordLocked(HandleManager* m, HandleHeader* record) {
    // Immediate deletions happen on the main thread (or another thread of the program), never on a loading
    // thread: validation without the lock relies on it.
    assert(!ASyncLoad_IsLoadingThread() && "a loading thread may only defer deletions");
    const int handle = record->Handle;
    if (Handle_GetASyncLoadCount(record) != 0) {
        int dropped = -2;
        const int entry = Load(record->ASyncLoadEntry);
        if (entry >= 0) dropped = ASyncLoad_DeleteData(entry, 1);
        if (dropped == -2) {
            // The load runs (or has no queue entry): let it finish without holding the lock.
            Unlock(m);
            for (;;) {
                HandleHeader* current = Validate(handle, nullptr);
                if (current == nullptr || Handle_GetASyncLoadCount(current) == 0) break;
                ASyncLoad_ProcessMainThreadRequests();
                System_Sleep(0);
            }
            Lock(m);
            record = Validate(handle, nullptr);
            if (record == nullptr) return -1;
        }
    }
    if (m->DeleteCallback && m->DeleteCallback(record) == 1) return 0;
    if (record->LostFlag) *record->LostFlag = -1;
    HandleList_Remove(&record->ListNode);
    if (record->DeferredDelete) {
        HandleList_Remove(&record->DeferredNode);
        record->DeferredDelete = 0;
        Store(m->DeferredCount, m->DeferredCount - 1);
    }
    const int index = handle & HANDLE_INDEX_MASK;
    StoreSlot(&m->Slots[index], nullptr);
    DXFREE(record);
    --m->Count;
    if (m->Count == 0) {
        m->LowestIndex = m->HighestIndex = 0;
    } else if (index == m->HighestIndex) {
        int i = index - 1;
        while (i > 0 && m->Slots[i] == nullptr) --i;
        m->HighestIndex = i;
    } else if (index == m->LowestIndex) {
        int i = index + 1;
        while (i < m->HighestIndex && m->Slots[i] == nullptr) ++i;
        m->LowestIndex = i;
    }
    return 0;
}

}  // namespace

int HandleList_Initialize(HandleListNode* head, HandleListNode* tail) {
    head->Handle = -1;
    head->Record = nullptr;
    head->Prev = nullptr;
    head->Next = tail;
    tail->Handle = -1;
    tail->Record = nullptr;
    tail->Prev = head;
    tail->Next = nullptr;
    return 0;
}

namespace {
// Both list kinds link their nodes the same way, between a head and a tail node.
template <class Node>
void LinkBehind(Node* behind, Node* node) {
    node->Prev = behind;
    node->Next = behind->Next;
    behind->Next->Prev = node;
    behind->Next = node;
}

template <class Node>
void Unlink(Node* node) {
    node->Prev->Next = node->Next;
    node->Next->Prev = node->Prev;
    node->Prev = node->Next = nullptr;
}
}  // namespace

int HandleList_Add(HandleListNode* behind, HandleListNode* node, int handle, void* record) {
    node->Handle = handle;
    node->Record = record;
    LinkBehind(behind, node);
    return 0;
}

int HandleList_Remove(HandleListNode* node) {
    Unlink(node);
    return 0;
}

int PointerList_Initialize(PointerListNode* head, PointerListNode* tail) {
    head->Data = nullptr;
    head->Prev = nullptr;
    head->Next = tail;
    tail->Data = nullptr;
    tail->Prev = head;
    tail->Next = nullptr;
    return 0;
}

int PointerList_Add(PointerListNode* behind, PointerListNode* node, void* data) {
    node->Data = data;
    LinkBehind(behind, node);
    return 0;
}

int PointerList_Remove(PointerListNode* node) {
    Unlink(node);
    return 0;
}

int Handle_InitializeManager(int handleType, int recordSize, int maxCount, HandleAddCallback addCallback,
                             HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback,
                             const char16_t* name) {
    if (!ValidType(handleType)) return -1;
    HandleManager* m = &HandleManageArray[handleType];
    if (Load(m->InitializeFlag)) return -1;
    if (recordSize < static_cast<int>(sizeof(HandleHeader)) || maxCount <= 0 || maxCount > HANDLE_INDEX_MASK + 1)
        return -1;
    const int nextCheckCounter = m->NextCheckCounter;
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->NextCheckCounter = nextCheckCounter;
    m->RecordSize = recordSize;
    m->AddCallback = addCallback;
    m->DeleteCallback = deleteCallback;
    m->DumpCallback = dumpCallback;
    m->TypeBits = handleType << HANDLE_TYPE_SHIFT;
    m->MaxCount = maxCount;
    m->Name = name;
    if (name) Char_ConvertString(name, -1, Char_GetWideCodeFormat(), m->NameW, sizeof m->NameW, DX_CHARCODEFORMAT_UTF16LE);
    m->Slots = static_cast<HandleHeader**>(DXCALLOC(sizeof(HandleHeader*) * static_cast<std::size_t>(maxCount)));
    if (m->Slots == nullptr) return -1;
    HandleList_Initialize(&m->ListHead, &m->ListTail);
    HandleList_Initialize(&m->DeferredHead, &m->DeferredTail);
    System_InitializeCriticalSection(&m->Lock);
    Store(m->InitializeFlag, 1);
    return 0;
}

int Handle_TerminateManager(int handleType) {
    if (!ValidType(handleType)) return -1;
    HandleManager* m = &HandleManageArray[handleType];
    if (!Load(m->InitializeFlag)) return -1;
    if (ASyncLoad_IsLoadingThread()) {
        Log_AddFormatUtf16(u"%sハンドルの管理を非同期読み込みスレッドから終了することはできません", m->NameW);
        return -1;
    }
    Handle_DeleteAll(handleType, nullptr);
    Lock(m);
    Store(m->InitializeFlag, 0);
    DXFREE(m->Slots);
    m->Slots = nullptr;
    Unlock(m);
    System_DeleteCriticalSection(&m->Lock);
    const int nextCheckCounter = m->NextCheckCounter;
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->NextCheckCounter = nextCheckCounter;
    return 0;
}

int Handle_Add(int handleType, int asyncFlag, int wantedHandle) {
    if (!ValidType(handleType)) return -1;
    HandleManager* m = &HandleManageArray[handleType];
    if (!Load(m->InitializeFlag)) return -1;
    Lock(m);
    if (m->Count >= m->MaxCount) {
        Unlock(m);
        Log_AddFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", m->NameW, m->MaxCount);
        return -1;
    }
    // A wanted handle outside the table (or not a handle at all) is treated as no wish.
    if (wantedHandle < 0 || (wantedHandle & HANDLE_INDEX_MASK) >= m->MaxCount ||
        Handle_GetCheck(wantedHandle) >= HANDLE_CHECK_LIMIT)
        wantedHandle = -1;

    int index;
    if (wantedHandle != -1 && m->Slots[wantedHandle & HANDLE_INDEX_MASK] == nullptr) {
        index = wantedHandle & HANDLE_INDEX_MASK;
    } else if (m->Count == 0) {
        index = 0;
    } else if (m->HighestIndex + 1 < m->MaxCount) {
        index = m->HighestIndex + 1;
    } else if (m->LowestIndex - 1 >= 1) {
        index = m->LowestIndex - 1;
    } else {
        for (index = 0; m->Slots[index] != nullptr; ++index) {
        }
    }

    auto* record = static_cast<HandleHeader*>(DXCALLOC(static_cast<std::size_t>(m->RecordSize)));
    if (record == nullptr) {
        Unlock(m);
        Log_AddFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", m->NameW);
        return -1;
    }

    int check;
    if (wantedHandle == -1) {
        if (++m->NextCheckCounter >= HANDLE_CHECK_LIMIT) m->NextCheckCounter = 0;
        check = m->NextCheckCounter;
    } else {
        check = Handle_GetCheck(wantedHandle);
    }

    record->CheckCounter = check;
    record->RecordSize = m->RecordSize;
    record->DeleteWhenLoaded = 0;
    record->LoadFinishedCallback = nullptr;
    record->LoadFinishedData = nullptr;
    record->ASyncLoadEntry = -1;
    if (asyncFlag) Store(record->ASyncLoadCount, 1);
    const int handle = (check << HANDLE_CHECK_SHIFT) | m->TypeBits | index;
    record->Handle = handle;

    ++m->Count;
    if (m->Count == 1) {
        m->LowestIndex = m->HighestIndex = index;
    } else {
        if (index < m->LowestIndex) m->LowestIndex = index;
        if (index > m->HighestIndex) m->HighestIndex = index;
    }
    HandleList_Add(&m->ListHead, &record->ListNode, handle, record);
    StoreSlot(&m->Slots[index], record);
    if (m->AddCallback) m->AddCallback(record);
    Unlock(m);
    return handle;
}

HandleHeader* Handle_GetRecord(int handle) { return Validate(handle, nullptr); }

int Handle_Delete(int handle, int deferFlag, int onLoadingThread) {
    HandleManager* m = nullptr;
    if (Validate(handle, &m) == nullptr) return -1;
    // A loading thread never deletes at once: its deletion always waits for the main thread.
    if (ASyncLoad_IsLoadingThread()) onLoadingThread = 1;
    Lock(m);
    HandleHeader* record = Validate(handle, nullptr);
    if (record == nullptr || record->DeferredDelete) {
        Unlock(m);
        return -1;
    }
    if (deferFlag || onLoadingThread) {
        HandleList_Add(&m->DeferredHead, &record->DeferredNode, handle, record);
        record->DeferredDelete = 1;
        Store(m->DeferredCount, m->DeferredCount + 1);
        Unlock(m);
        return 0;
    }
    DeleteRecordLocked(m, record);
    Unlock(m);
    return 0;
}

int Handle_DeleteAll(int handleType, HandleKeepCallback keepCallback) {
    if (!ValidType(handleType)) return -1;
    HandleManager* m = &HandleManageArray[handleType];
    if (!Load(m->InitializeFlag)) return -1;
    if (ASyncLoad_IsLoadingThread()) {
        Log_AddFormatUtf16(u"%sハンドルの一括削除は非同期読み込みスレッドからは行えません", m->NameW);
        return -1;
    }
    // Each pass deletes the first record not kept; one whose delete callback keeps it is offered again (the
    // callback may count references down), but only so often in a row, then it is passed over.
    int scanFrom = 0;
    int lastHandle = -1;
    int keptInRow = 0;
    for (;;) {
        Lock(m);
        if (!Load(m->InitializeFlag)) {
            Unlock(m);
            return 0;
        }
        HandleHeader* found = nullptr;
        if (m->Count > 0) {
            int from = scanFrom > m->LowestIndex ? scanFrom : m->LowestIndex;
            for (int i = from; i <= m->HighestIndex; ++i) {
                HandleHeader* record = m->Slots[i];
                if (record == nullptr) continue;
                if (keepCallback == nullptr || keepCallback(record) == 0) {
                    found = record;
                    break;
                }
            }
        }
        if (found == nullptr) {
            Unlock(m);
            return 0;
        }
        const int handle = found->Handle;
        // The record deletion also takes records off the deferred list, so a record waiting there is deleted
        // now instead of being refused again on every pass.
        DeleteRecordLocked(m, found);
        const bool stillThere = Validate(handle, nullptr) != nullptr;
        Unlock(m);
        if (!stillThere) {
            keptInRow = 0;
            lastHandle = -1;
            continue;
        }
        keptInRow = handle == lastHandle ? keptInRow + 1 : 1;
        lastHandle = handle;
        if (keptInRow >= kDeleteAllKeepLimit) {
            Log_AddFormatUtf16(u"%sハンドル 0x%08x は削除できないため残します", m->NameW, handle);
            scanFrom = (handle & HANDLE_INDEX_MASK) + 1;
            keptInRow = 0;
            lastHandle = -1;
        }
    }
}

int Handle_ProcessDeferredDeletes(int waitFlag) {
    const int start = NowMilliseconds();
    if (!ASyncLoad_IsMainThread()) return -1;
    int lastProgress = start;
    int lastTotal = -1;
    for (;;) {
        int total = 0;
        for (int type = 0; type < HANDLE_TYPE_COUNT; ++type) {
            HandleManager* m = &HandleManageArray[type];
            if (!Load(m->InitializeFlag) || Load(m->DeferredCount) <= 0) continue;
            Lock(m);
            if (!Load(m->InitializeFlag)) {
                Unlock(m);
                continue;
            }
            // Oldest first; a record the delete callback keeps is not offered again in this pass.
            HandleListNode* searchFrom = m->DeferredTail.Prev;
            bool first = true;
            while (m->DeferredCount > 0 && (first || NowMilliseconds() - start < kDeferredBudgetMilliseconds)) {
                HandleListNode* node = searchFrom;
                while (node != &m->DeferredHead &&
                       Handle_GetASyncLoadCount(static_cast<HandleHeader*>(node->Record)) != 0)
                    node = node->Prev;
                if (node == &m->DeferredHead) break;
                first = false;
                auto* record = static_cast<HandleHeader*>(node->Record);
                HandleListNode* newer = node->Prev;
                const int handle = record->Handle;
                DeleteRecordLocked(m, record);
                HandleHeader* left = Validate(handle, nullptr);
                searchFrom = (left && left->DeferredDelete) ? newer : m->DeferredTail.Prev;
            }
            total += m->DeferredCount;
            Unlock(m);
        }
        if (!waitFlag || total == 0) return 0;
        const int now = NowMilliseconds();
        if (total != lastTotal) {
            lastTotal = total;
            lastProgress = now;
        } else if (now - lastProgress >= kDeferredStallMilliseconds) {
            // Records whose loads never finish (or whose callbacks keep them) would hold shutdown forever.
            for (int type = 0; type < HANDLE_TYPE_COUNT; ++type) {
                HandleManager* m = &HandleManageArray[type];
                if (Load(m->InitializeFlag) && Load(m->DeferredCount) > 0)
                    Log_AddFormatUtf16(u"%sハンドルの遅延削除が %d 個終わらないまま中断しました", m->NameW,
                                       Load(m->DeferredCount));
            }
            return -1;
        }
        ASyncLoad_ProcessMainThreadRequests();
        System_Sleep(1);
    }
}

int Handle_SetLostFlag(int handle, int* lostFlag) {
    HandleHeader* record = Validate(handle, nullptr);
    if (record == nullptr) return -1;
    record->LostFlag = lostFlag;
    return 0;
}

int Handle_ResizeRecord(int handle, int newSize) {
    HandleManager* m = nullptr;
    HandleHeader* record = Validate(handle, &m);
    if (record == nullptr) return -1;
    if (newSize == record->RecordSize) return 0;
    if (newSize < static_cast<int>(sizeof(HandleHeader))) return -1;
    Lock(m);
    record = Validate(handle, nullptr);
    // A record on the deferred-delete list is not moved: its deferred node would be left dangling.
    if (record == nullptr || record->DeferredDelete) {
        Unlock(m);
        return -1;
    }
    auto* moved = static_cast<HandleHeader*>(DXREALLOC(record, static_cast<std::size_t>(newSize)));
    if (moved == nullptr) {
        Unlock(m);
        return -1;
    }
    moved->RecordSize = newSize;
    if (moved != record) {
        moved->ListNode.Record = moved;
        moved->ListNode.Prev->Next = &moved->ListNode;
        moved->ListNode.Next->Prev = &moved->ListNode;
        StoreSlot(&m->Slots[handle & HANDLE_INDEX_MASK], moved);
    }
    Unlock(m);
    return 0;
}

namespace {

// The end-of-load actions, when a record's count has dropped to 0. The type's lock is held.
void FinishLoadLocked(HandleHeader* record, int handle) {
    Store(record->ASyncLoadEntry, -1);
    if (record->LoadFinishedCallback) record->LoadFinishedCallback(handle, record->LoadFinishedData);
    if (record->DeleteWhenLoaded && Validate(handle, nullptr) == record) Handle_Delete(handle, 0, 0);
}

}  // namespace

int Handle_IncASyncLoadCount(int handle, int entryIndex) {
    HandleManager* m = nullptr;
    if (Validate(handle, &m) == nullptr) return -1;
    Lock(m);
    HandleHeader* record = Validate(handle, nullptr);
    if (record == nullptr) {
        Unlock(m);
        return -1;
    }
    const int after = std::atomic_ref<int>(record->ASyncLoadCount).fetch_add(1, std::memory_order_acq_rel) + 1;
    if (after == 0) {
        // The queued load already ran and counted itself down before the loader recorded it here.
        FinishLoadLocked(record, handle);
    } else {
        Store(record->ASyncLoadEntry, entryIndex);
    }
    Unlock(m);
    return 0;
}

int Handle_DecASyncLoadCount(int handle) {
    HandleManager* m = nullptr;
    if (Validate(handle, &m) == nullptr) return -1;
    Lock(m);
    HandleHeader* record = Validate(handle, nullptr);
    if (record == nullptr) {
        Unlock(m);
        return -1;
    }
    // The entry index names a queue slot only while that entry waits: once the load it names is over, the
    // slot may be reused by another handle's entry.
    const int entry = Load(record->ASyncLoadEntry);
    if (entry >= 0 && entry == ASyncLoad_GetRunningEntryIndex()) Store(record->ASyncLoadEntry, -1);
    // A count below 0 means the load finished before its queueing was recorded; the recording evens it out.
    const int before = std::atomic_ref<int>(record->ASyncLoadCount).fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) FinishLoadLocked(record, handle);
    Unlock(m);
    return 0;
}

int ASyncLoad_AddDataForHandle(ASyncLoadData* entry, int handle) {
    HandleManager* m = nullptr;
    if (entry == nullptr || Validate(handle, &m) == nullptr) return -1;
    // The type's lock keeps the load's own count-down (and so the entry's release) behind its recording.
    Lock(m);
    int result = -1;
    if (Validate(handle, nullptr) != nullptr && ASyncLoad_AddData(entry) == 0) {
        Handle_IncASyncLoadCount(handle, entry->EntryIndex);
        result = 0;
    }
    Unlock(m);
    return result;
}

int Handle_IsASyncLoading(int handle) {
    HandleManager* m = nullptr;
    if (Validate(handle, &m) == nullptr) return -1;
    Lock(m);
    HandleHeader* record = Validate(handle, nullptr);
    int result = record == nullptr ? -1 : (Handle_GetASyncLoadCount(record) != 0 ? 1 : 0);
    Unlock(m);
    return result;
}

int Handle_WaitASyncLoad(int handle) {
    if (!ASyncLoad_IsMainThread()) return -1;
    HandleManager* m = nullptr;
    if (Validate(handle, &m) == nullptr) return -1;
    Lock(m);
    bool valid = Validate(handle, nullptr) != nullptr;
    Unlock(m);
    if (!valid) return -1;
    for (;;) {
        HandleHeader* record = Validate(handle, nullptr);
        if (record == nullptr || Handle_GetASyncLoadCount(record) == 0) break;
        ASyncLoad_ProcessMainThreadRequests();
        System_Sleep(1);
    }
    return 0;
}

HandleHeader* Handle_FinishPendingLoad(int handle, int noWait) {
    HandleHeader* record = Validate(handle, nullptr);
    if (record == nullptr) return nullptr;
    if (noWait || Handle_GetASyncLoadCount(record) == 0) return record;
    int result;
    const int entry = Load(record->ASyncLoadEntry);
    if (Handle_GetASyncLoadCount(record) == 1 && entry >= 0) {
        result = ASyncLoad_ProcessDataNow(entry);
        // The entry may have finished between the two reads: then wait as for any other load.
        if (result == -1 && ASyncLoad_IsMainThread()) result = Handle_WaitASyncLoad(handle);
    } else {
        result = Handle_WaitASyncLoad(handle);
    }
    if (result < 0) return nullptr;
    return Validate(handle, nullptr);
}

}  // namespace RaZod
