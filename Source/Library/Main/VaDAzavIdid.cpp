// The loader: loading threads, the load queue, the priority thread and the main-thread request queue.
#include "Library/Main/VaDAzavIdid.h"

#include <atomic>
#include <cstring>

#include "Library/Main/DxHandle.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

ASyncLoadState ASyncLoadSystem;

namespace {

ASyncLoadState& S = ASyncLoadSystem;

// Index of the calling thread in the thread table, -1 on any other thread.
thread_local int t_loadingThreadIndex = -1;

std::atomic<ASyncLoadMessagePump> s_messagePump{nullptr};

// How long the thread shutdown waits for a thread that is still busy.
constexpr int kCloseWaitMilliseconds = 5000;

int NowMilliseconds() {
    WinAPI_EnsureLoaded();
    return static_cast<int>(WINAPI_FN(GetTickCount)());
}

// Fields that a waiting thread reads outside the lock are accessed atomically everywhere.
int Load(const int& field) { return std::atomic_ref<int>(const_cast<int&>(field)).load(std::memory_order_acquire); }
void Store(int& field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_release); }

void LockLoader() { CRITICALSECTION_LOCK(&S.Lock); }
void UnlockLoader() { CRITICALSECTION_UNLOCK(&S.Lock); }

bool IsOlder(int timeA, int timeB) { return static_cast<int>(static_cast<unsigned>(timeA) - static_cast<unsigned>(timeB)) < 0; }

// Resumes a sleeping thread; on success it counts as running again. Lock held.
bool TryResume(ASyncLoadThreadRecord& t) {
    if (!System_IsThreadValid(&t.Thread)) return false;
    if (System_ResumeThread(&t.Thread) == 0) return false;  // it has not suspended itself yet
    Store(t.SleepFlag, 0);
    ++S.RunningCount;
    return true;
}

// Resumes a thread whose main-thread request is done. It set its flags under the lock before releasing it,
// so it is about to suspend itself if it has not yet: try until it has. Lock held.
void WakeRequester(ASyncLoadThreadRecord& t) {
    while (Load(t.SleepFlag) && Load(t.RequestSuspendFlag) && !Load(t.EndFlag)) {
        if (System_ResumeThread(&t.Thread) != 0) {
            t.RequestSuspendFlag = 0;
            Store(t.SleepFlag, 0);
            ++S.RunningCount;
            return;
        }
        System_Sleep(0);
    }
}

int ResumeThreadsLocked(int extra) {
    // Step 1: a thread whose main-thread request has been served.
    for (int i = 0; i < ASYNCLOAD_THREAD_COUNT; ++i) {
        ASyncLoadThreadRecord& t = S.Threads[i];
        if (Load(t.EndFlag) || !Load(t.SleepFlag) || !t.RunEntryFlag || !t.RequestSuspendFlag || t.MainThreadWaitFlag)
            continue;
        if (TryResume(t)) {
            t.RequestSuspendFlag = 0;
            break;
        }
    }
    // Step 2: one more worker, while fewer than the limit run. Threads that hold an entry come first; idle ones
    // are woken only while entries wait for a thread, so idle threads never wake each other in turn.
    int failedTries = 0;
    int lastTried = -1;
    while (S.RunningCount < S.ThreadLimit + extra) {
        int chosen = -1;
        for (int i = 0; i < S.ThreadCount; ++i) {
            ASyncLoadThreadRecord& t = S.Threads[i];
            if (Load(t.EndFlag) || !Load(t.SleepFlag) || t.MainThreadWaitFlag || !t.RunEntryFlag) continue;
            if (!System_IsThreadValid(&t.Thread)) continue;
            if (chosen < 0 || IsOlder(t.CurrentEntry->AddTime, S.Threads[chosen].CurrentEntry->AddTime)) chosen = i;
        }
        if (chosen < 0 && S.UntakenCount > 0) {
            for (int i = 0; i < S.ThreadCount; ++i) {
                ASyncLoadThreadRecord& t = S.Threads[i];
                if (Load(t.EndFlag) || !Load(t.SleepFlag) || t.MainThreadWaitFlag) continue;
                if (!System_IsThreadValid(&t.Thread)) continue;
                if (chosen < 0 || IsOlder(t.SleepStartTime, S.Threads[chosen].SleepStartTime)) chosen = i;
            }
        }
        if (chosen < 0) break;
        if (TryResume(S.Threads[chosen])) {
            S.Threads[chosen].RequestSuspendFlag = 0;
            break;
        }
        failedTries = (chosen == lastTried) ? failedTries + 1 : 1;
        lastTried = chosen;
        if (failedTries >= 3) break;
    }
    return 0;
}

// The oldest entry no thread has taken; of equal ages the later slot. Lock held.
ASyncLoadData* ChooseOldestEntry() {
    ASyncLoadData* best = nullptr;
    for (int i = 0; i < S.UsedEnd; ++i) {
        ASyncLoadData* e = S.Entries[i];
        if (e == nullptr || e->RunFlag) continue;
        if (best == nullptr || !IsOlder(best->AddTime, e->AddTime)) best = e;
    }
    return best;
}

void LogEntriesLeft(const char16_t* what) {
    Log_AddFormatUtf16(u"%s: 非同期読み込みデータが %d 個残っています", what, S.EntryCount);
    int now = NowMilliseconds();
    for (int i = 0; i < S.UsedEnd; ++i) {
        ASyncLoadData* e = S.Entries[i];
        if (e == nullptr) continue;
        Log_AddFormatUtf16(u"    番号 %d  実行中 %d  登録から %d ms", e->EntryIndex, e->RunFlag, now - e->AddTime);
    }
}

// Little-endian field access for the parameter block.
void PutU16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
unsigned GetU16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }
std::uint32_t GetU32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Writes a length field (16 bits, or 0 and 32 bits for long fields); returns its size.
int PutLength(unsigned char* p, std::uint32_t length) {
    if (length <= 0xFFFF) {
        if (p) PutU16(p, length);
        return 2;
    }
    if (p) {
        PutU16(p, 0);
        PutU32(p + 2, length);
    }
    return 6;
}
std::uint32_t GetLength(const unsigned char* p, int* fieldSize) {
    unsigned short16 = GetU16(p);
    if (short16 != 0) {
        *fieldSize = 2;
        return short16;
    }
    *fieldSize = 6;
    return GetU32(p + 2);
}

}  // namespace

int ASyncLoad_IsMainThread() {
    if (!Load(S.InitializeFlag)) return 0;
    return System_GetCurrentThreadId() == S.MainThreadId ? 1 : 0;
}

int ASyncLoad_IsLoadingThread() { return t_loadingThreadIndex >= 0 ? 1 : 0; }

int ASyncLoad_GetRunningEntryIndex() {
    if (t_loadingThreadIndex < 0) return -1;
    // Written by this same thread when it took the entry.
    const ASyncLoadData* entry = S.Threads[t_loadingThreadIndex].CurrentEntry;
    return entry ? entry->EntryIndex : -1;
}

void ASyncLoad_SetMessagePump(ASyncLoadMessagePump pump) { s_messagePump.store(pump); }

int ASyncLoad_Initialize(int mainThreadId) {
    if (Load(S.InitializeFlag)) return -1;
    Log_AddTextUtf16(u"非同期読み込み処理の初期化...");
    int limit = S.ThreadLimit;
    int limitSet = S.ThreadLimitSetFlag;
    std::memset(static_cast<void*>(&S), 0, sizeof S);
    S.ThreadLimit = limit;
    S.ThreadLimitSetFlag = limitSet;
    S.MainThreadId = mainThreadId;
    S.PriorityEntryIndex = -1;
    System_InitializeCriticalSection(&S.Lock);
    Store(S.InitializeFlag, 1);
    Log_AddTextUtf16(u"成功\n");
    return 0;
}

int ASyncLoad_SetThreadLimit(int limit) {
    if (!Load(S.InitializeFlag) || S.ThreadCount == 0) {
        S.ThreadLimit = limit;
        S.ThreadLimitSetFlag = 1;
        return 0;
    }
    LockLoader();
    if (limit <= 0) limit = 1;
    S.ThreadLimit = limit < S.ThreadCount ? limit : S.ThreadCount;
    S.ThreadLimitSetFlag = 1;
    UnlockLoader();
    return 0;
}

int ASyncLoad_SetupThreads(int processorCount) {
    if (!Load(S.InitializeFlag)) return -1;
    LockLoader();
    S.ThreadCount = ASYNCLOAD_WORKER_COUNT;
    if (S.ThreadLimitSetFlag) {
        ASyncLoad_SetThreadLimit(S.ThreadLimit);
    } else {
        S.ThreadLimit = processorCount > 1 ? processorCount - 1 : 1;
    }
    std::memset(static_cast<void*>(S.Threads), 0, sizeof S.Threads);
    S.RunningCount = 0;
    int now = NowMilliseconds();
    int result = 0;
    for (int i = 0; i < ASYNCLOAD_THREAD_COUNT; ++i) {
        ASyncLoadThreadRecord& t = S.Threads[i];
        if (System_CreateThread(&t.Thread, ASyncLoad_ThreadMain, nullptr, "loading thread") < 0) {
            result = -1;
            break;
        }
        System_SetThreadPriorityLevel(&t.Thread, i < ASYNCLOAD_WORKER_COUNT ? 1 : 2);
        Store(t.SleepFlag, 1);
        t.SleepStartTime = now;
    }
    UnlockLoader();
    if (result < 0) {
        // End the threads that did start, so that a failed start-up leaves nothing running.
        ASyncLoad_CloseThreads();
        return -1;
    }
    System_Sleep(16);
    return 0;
}

ASyncLoadData* ASyncLoad_AllocData(int parameterSize) {
    if (parameterSize < 0) parameterSize = 0;
    std::size_t size = offsetof(ASyncLoadData, Data) + static_cast<std::size_t>(parameterSize);
    auto* entry = static_cast<ASyncLoadData*>(DXALLOC(size));
    if (entry == nullptr) {
        Log_AddFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", static_cast<int>(size));
        return nullptr;
    }
    std::memset(static_cast<void*>(entry), 0, offsetof(ASyncLoadData, Data));
    entry->EntryIndex = -1;
    return entry;
}

int ASyncLoad_AddData(ASyncLoadData* entry) {
    if (entry == nullptr || !Load(S.InitializeFlag)) return -1;
    LockLoader();
    if (S.EntryCount >= ASYNCLOAD_MAX_ENTRIES) {
        UnlockLoader();
        Log_AddTextUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
        return -1;
    }
    int slot = S.UsedEnd;
    if (slot >= ASYNCLOAD_MAX_ENTRIES) {
        for (slot = 0; S.Entries[slot] != nullptr; ++slot) {
        }
    }
    entry->EntryIndex = slot;
    entry->RunFlag = 0;
    entry->DoneFlag = nullptr;
    entry->AddTime = NowMilliseconds();
    if (slot == S.UsedEnd) ++S.UsedEnd;
    S.Entries[slot] = entry;
    ++S.EntryCount;
    ++S.UntakenCount;
    ResumeThreadsLocked(0);
    UnlockLoader();
    return 0;
}

int ASyncLoad_DeleteData(int index, int onlyIfNotRunning) {
    if (!Load(S.InitializeFlag)) return -1;
    LockLoader();
    if (index < 0 || index >= ASYNCLOAD_MAX_ENTRIES || S.Entries[index] == nullptr) {
        UnlockLoader();
        return -1;
    }
    ASyncLoadData* entry = S.Entries[index];
    if (onlyIfNotRunning && entry->RunFlag) {
        UnlockLoader();
        return -2;
    }
    if (entry->DoneFlag) Store(*entry->DoneFlag, 1);
    if (!entry->RunFlag) --S.UntakenCount;
    --S.EntryCount;
    S.Entries[index] = nullptr;
    if (index == S.UsedEnd - 1) {
        while (S.UsedEnd > 0 && S.Entries[S.UsedEnd - 1] == nullptr) --S.UsedEnd;
    }
    DXFREE(entry);
    UnlockLoader();
    return 0;
}

int ASyncLoad_GetDataCount() {
    if (!Load(S.InitializeFlag)) return 0;
    LockLoader();
    int count = S.EntryCount;
    UnlockLoader();
    return count;
}

int ASyncLoad_ResumeThreads(int extra) {
    if (!Load(S.InitializeFlag)) return -1;
    LockLoader();
    ResumeThreadsLocked(extra);
    UnlockLoader();
    return 0;
}

void ASyncLoad_ThreadMain(ThreadRecord* record, void*) {
    auto* self = reinterpret_cast<ASyncLoadThreadRecord*>(record);
    const int index = static_cast<int>(self - S.Threads);
    t_loadingThreadIndex = index;
    LockLoader();
    const bool priority = index == S.ThreadCount;
    while (!S.CloseFlag) {
        ASyncLoadData* entry = nullptr;
        if (priority) {
            if (Load(S.PriorityFlag)) entry = S.Entries[S.PriorityEntryIndex];
        } else if (S.UsedEnd > 0) {
            entry = ChooseOldestEntry();
            if (entry) {
                entry->RunFlag = 1;
                --S.UntakenCount;
            }
        }
        if (entry) {
            self->RunEntryFlag = 1;
            self->CurrentEntry = entry;
            const int entryIndex = entry->EntryIndex;
            UnlockLoader();
            entry->ProcessFunction(entry);
            LockLoader();
            ASyncLoad_DeleteData(entryIndex, 0);
            self->RunEntryFlag = 0;
            self->CurrentEntry = nullptr;
            if (priority) Store(S.PriorityFlag, 0);
            continue;
        }
        if (!priority) ResumeThreadsLocked(1);
        // Nothing to do: sleep until woken. The flags are set in the same locked section as the search, so a
        // waker that finds this thread asleep finds it about to suspend itself and tries again.
        Store(self->SleepFlag, 1);
        self->SleepStartTime = NowMilliseconds();
        --S.RunningCount;
        UnlockLoader();
        System_SuspendCurrentThread();
        LockLoader();
    }
    Store(self->EndFlag, 1);
    --S.RunningCount;
    UnlockLoader();
    t_loadingThreadIndex = -1;
}

int ASyncLoad_RequestMainThread(MainThreadRequest* request) {
    if (request == nullptr || !Load(S.InitializeFlag)) return -1;
    const int index = t_loadingThreadIndex;
    if (index < 0) {
        Log_AddTextUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
        return -1;
    }
    LockLoader();
    ASyncLoadThreadRecord& self = S.Threads[index];
    request->RequestResult = 0;
    request->RequestThreadIndex = index;
    S.Requests[S.RequestCount++] = request;
    self.MainThreadWaitFlag = 1;
    // Another thread may run in this one's place while it waits.
    ResumeThreadsLocked(1);
    do {
        Store(self.SleepFlag, 1);
        self.SleepStartTime = NowMilliseconds();
        --S.RunningCount;
        self.RequestSuspendFlag = 1;
        UnlockLoader();
        System_SuspendCurrentThread();
        LockLoader();
        // Only the main thread's request step wakes a waiting requester; anything else is a spurious wake.
    } while (self.MainThreadWaitFlag);
    int result = request->RequestResult;
    UnlockLoader();
    return result;
}

int ASyncLoad_ProcessMainThreadRequests() {
    if (!Load(S.InitializeFlag) || !ASyncLoad_IsMainThread()) return -1;
    LockLoader();
    if (S.RequestCount > 0) {
        const int start = NowMilliseconds();
        bool first = true;
        while (S.RequestCount > 0 && (first || NowMilliseconds() - start <= 2)) {
            first = false;
            MainThreadRequest* request = S.Requests[0];
            --S.RequestCount;
            std::memmove(&S.Requests[0], &S.Requests[1], sizeof S.Requests[0] * static_cast<std::size_t>(S.RequestCount));
            S.Requests[S.RequestCount] = nullptr;
            UnlockLoader();
            int result = request->RequestCallback(request);
            LockLoader();
            ASyncLoadThreadRecord& requester = S.Threads[request->RequestThreadIndex];
            request->RequestResult = result;
            requester.MainThreadWaitFlag = 0;
            WakeRequester(requester);
        }
    }
    if (S.EntryCount > 0) {
        int wanted = S.ThreadLimit - 1;
        if (wanted < 1) wanted = 1;
        if (wanted > S.EntryCount) wanted = S.EntryCount;
        for (int missing = wanted - S.RunningCount; missing > 0; --missing) ResumeThreadsLocked(0);
    }
    UnlockLoader();
    return 0;
}

int ASyncLoad_ProcessDataNow(int index) {
    if (!Load(S.InitializeFlag) || !ASyncLoad_IsMainThread()) return -1;
    LockLoader();
    if (index < 0 || index >= ASYNCLOAD_MAX_ENTRIES || S.Entries[index] == nullptr) {
        UnlockLoader();
        return -1;
    }
    if (S.ThreadCount == 0) {
        UnlockLoader();
        return -1;  // no thread could run it
    }
    ASyncLoadData* entry = S.Entries[index];
    ASyncLoadThreadRecord& priority = S.Threads[S.ThreadCount];
    const bool priorityUsable = S.ThreadCount > 0 && System_IsThreadValid(&priority.Thread) && !Load(S.PriorityFlag);
    if (entry->RunFlag || !priorityUsable) {
        // A thread runs it already (or the priority thread is busy with another entry): wait until the entry
        // is done. A wait further down this thread's stack may already watch it: share its flag.
        int done = 0;
        int* doneFlag = entry->DoneFlag ? entry->DoneFlag : &done;
        entry->DoneFlag = doneFlag;
        if (!entry->RunFlag) ResumeThreadsLocked(1);
        UnlockLoader();
        while (!Load(*doneFlag)) {
            ASyncLoad_ProcessMainThreadRequests();
            System_Sleep(0);
        }
        return 0;
    }
    entry->RunFlag = 1;
    --S.UntakenCount;
    S.PriorityEntryIndex = index;
    Store(S.PriorityFlag, 1);
    Store(priority.SleepFlag, 0);
    ++S.RunningCount;
    UnlockLoader();
    while (System_ResumeThread(&priority.Thread) == 0) System_Sleep(0);
    for (;;) {
        if (!Load(S.PriorityFlag) && Load(priority.SleepFlag)) break;
        ASyncLoadMessagePump pump = s_messagePump.load();
        if (pump && pump() != 0) break;
        ASyncLoad_ProcessMainThreadRequests();
        System_Sleep(1);
    }
    return 0;
}

int ASyncLoad_WaitAllDataProcessed(int timeoutMilliseconds) {
    if (!Load(S.InitializeFlag)) return 0;
    const int start = NowMilliseconds();
    while (ASyncLoad_GetDataCount() > 0 && NowMilliseconds() - start < timeoutMilliseconds) {
        Handle_ProcessDeferredDeletes(0);
        ASyncLoad_ProcessMainThreadRequests();
        System_Sleep(1);
    }
    LockLoader();
    int left = S.EntryCount;
    if (left > 0) LogEntriesLeft(u"ASyncLoad_WaitAllDataProcessed");
    UnlockLoader();
    return left;
}

int ASyncLoad_CloseThreads() {
    if (!Load(S.InitializeFlag)) return -1;
    LockLoader();
    S.CloseFlag = 1;
    UnlockLoader();
    const int start = NowMilliseconds();
    bool allEnded = true;
    // The workers and the priority thread all end: a thread finishes the entry it runs first, and the library's
    // end goes on to free what that thread uses, so the wait has no time limit (a long one is logged). Only the
    // end of a fatal error, after which the process ends, leaves a thread still busy then running, and the
    // loader's state is kept for it.
    for (int i = 0; i < ASYNCLOAD_THREAD_COUNT; ++i) {
        ASyncLoadThreadRecord& t = S.Threads[i];
        LockLoader();
        bool valid = System_IsThreadValid(&t.Thread) != 0;
        UnlockLoader();
        if (!valid) continue;
        bool told = false;
        for (;;) {
            LockLoader();
            bool ended = Load(t.EndFlag) != 0;
            if (!ended && Load(t.SleepFlag) && !t.MainThreadWaitFlag) TryResume(t);
            UnlockLoader();
            if (ended) break;
            if (!told && NowMilliseconds() - start >= kCloseWaitMilliseconds) {
                Log_AddFormatUtf16(u"非同期読み込みスレッド %d が終了しません", i);
                told = true;
                if (System_IsEndingOnFatalError()) {
                    allEnded = false;
                    break;
                }
            }
            ASyncLoad_ProcessMainThreadRequests();
            System_Sleep(1);
        }
        if (Load(t.EndFlag)) {
            LockLoader();
            System_CloseThread(&t.Thread);
            UnlockLoader();
        }
    }
    LockLoader();
    if (allEnded) {
        S.CloseFlag = 0;
        S.ThreadCount = 0;
    }
    UnlockLoader();
    return allEnded ? 0 : -1;
}

int ASyncLoad_Terminate() {
    if (!Load(S.InitializeFlag)) return -1;
    LockLoader();
    bool busy = false;
    for (ASyncLoadThreadRecord& t : S.Threads) {
        if (System_IsThreadValid(&t.Thread) && !Load(t.EndFlag)) busy = true;
    }
    if (busy) {
        // A loading thread still runs: its lock and records must stay.
        Log_AddTextUtf16(u"非同期読み込みスレッドが動作中のため終了処理を中止しました\n");
        UnlockLoader();
        return -1;
    }
    if (S.EntryCount > 0) LogEntriesLeft(u"ASyncLoad_Terminate");
    for (int i = 0; i < S.UsedEnd; ++i) {
        if (S.Entries[i]) {
            DXFREE(S.Entries[i]);
            S.Entries[i] = nullptr;
        }
    }
    S.EntryCount = 0;
    S.UsedEnd = 0;
    S.UntakenCount = 0;
    Store(S.InitializeFlag, 0);
    UnlockLoader();
    System_DeleteCriticalSection(&S.Lock);
    return 0;
}

int ASyncLoad_PutInt(void* block, int* offset, int value) {
    if (block) PutU32(static_cast<unsigned char*>(block) + *offset, static_cast<std::uint32_t>(value));
    *offset += 4;
    return 0;
}

int ASyncLoad_PutInt64(void* block, int* offset, std::int64_t value) {
    if (block) {
        auto* p = static_cast<unsigned char*>(block) + *offset;
        PutU32(p, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
        PutU32(p + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
    }
    *offset += 8;
    return 0;
}

int ASyncLoad_PutString(void* block, int* offset, const char16_t* text) {
    std::uint32_t units = 0;
    if (text) {
        while (text[units]) ++units;
        ++units;  // the terminating zero
    }
    const std::uint32_t length = units * 2 + 2;
    unsigned char* p = block ? static_cast<unsigned char*>(block) + *offset : nullptr;
    int field = PutLength(p, length);
    if (p && units) std::memcpy(p + field, text, units * 2);
    *offset += field + static_cast<int>(length) - 2;
    return 0;
}

int ASyncLoad_PutStruct(void* block, int* offset, const void* data, int size) {
    if (size < 0) size = 0;
    const std::uint32_t length = static_cast<std::uint32_t>(size) + 2;
    unsigned char* p = block ? static_cast<unsigned char*>(block) + *offset : nullptr;
    int field = PutLength(p, length);
    if (p) {
        if (size > 0 && data) std::memcpy(p + field, data, static_cast<std::size_t>(size));
        if (size & 1) p[field + size] = 0;
    }
    *offset += field + size + (size & 1);
    return 0;
}

int ASyncLoad_GetInt(const void* block, int* offset) {
    int value = static_cast<int>(GetU32(static_cast<const unsigned char*>(block) + *offset));
    *offset += 4;
    return value;
}

std::int64_t ASyncLoad_GetInt64(const void* block, int* offset) {
    const auto* p = static_cast<const unsigned char*>(block) + *offset;
    std::uint64_t value = GetU32(p) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
    *offset += 8;
    return static_cast<std::int64_t>(value);
}

const char16_t* ASyncLoad_GetString(const void* block, int* offset) {
    const auto* p = static_cast<const unsigned char*>(block) + *offset;
    int field = 0;
    std::uint32_t length = GetLength(p, &field);
    *offset += field + static_cast<int>(length) - 2;
    if (length <= 2) return nullptr;
    return reinterpret_cast<const char16_t*>(p + field);
}

const void* ASyncLoad_GetStruct(const void* block, int* offset) {
    const auto* p = static_cast<const unsigned char*>(block) + *offset;
    int field = 0;
    std::uint32_t length = GetLength(p, &field);
    int size = static_cast<int>(length) - 2;
    *offset += field + size + (size & 1);
    return p + field;
}

}  // namespace RaZod
