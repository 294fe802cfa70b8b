// The loader: asynchronous loading threads, the load queue and the main-thread request queue.
//
// Set-up, on the main thread: ASyncLoad_Initialize (the main thread's id), then ASyncLoad_SetupThreads (the
// processor count from GetSystemInfo); the message pump then calls Handle_ProcessDeferredDeletes (0) and
// ASyncLoad_ProcessMainThreadRequests () on every call, after the window messages. Shutdown: switch the
// loaders off, ASyncLoad_WaitAllDataProcessed (a time-out), Handle_ProcessDeferredDeletes (1),
// ASyncLoad_CloseThreads, ASyncLoad_Terminate.
//
// A loader that queues work: Handle_Add; measure the parameters with the Put functions and a null block;
// ASyncLoad_AllocData; set ProcessFunction; pack into entry->Data; ASyncLoad_AddDataForHandle (entry,
// handle), which queues it and records it on the handle; on failure DXFREE (entry) and delete the handle.
// Prefer it to ASyncLoad_AddData followed by Handle_IncASyncLoadCount: once queued, an entry may run and be
// freed at any moment, so nothing may be read from it after ASyncLoad_AddData returns. The
// process function runs on a loading thread, reads the parameters back in the same order and ends with
// Handle_DecASyncLoadCount on the handle. It may delete handles only deferred (Handle_Delete does that by
// itself on a loading thread) and hands work that must run on the main thread over with
// ASyncLoad_RequestMainThread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Main/Windows/DxSystemWin.h"

namespace RaZod {

constexpr int ASYNCLOAD_WORKER_COUNT = 32;
constexpr int ASYNCLOAD_THREAD_COUNT = ASYNCLOAD_WORKER_COUNT + 1;  // the last one is the priority thread
constexpr int ASYNCLOAD_MAX_ENTRIES = 0x8000;

struct ASyncLoadData;
using ASyncLoadProcessFunction = void (*)(ASyncLoadData* entry);

// One queued load, with its packed parameter block behind the fixed fields.
struct ASyncLoadData {
    int EntryIndex;
    int RunFlag;
    int* DoneFlag;
    int AddTime;
    ASyncLoadProcessFunction ProcessFunction;
    alignas(16) unsigned char Data[];
};

// A request for the main thread; the caller's own arguments follow it in a record that begins with it.
struct MainThreadRequest;
using MainThreadRequestCallback = int (*)(MainThreadRequest* request);
struct MainThreadRequest {
    MainThreadRequestCallback RequestCallback;
    int RequestThreadIndex;
    int RequestResult;
};

struct ASyncLoadThreadRecord {
    ThreadRecord Thread;
    int EndFlag;
    int RunEntryFlag;
    int MainThreadWaitFlag;
    int RequestSuspendFlag;
    int SleepFlag;
    int SleepStartTime;
    ASyncLoadData* CurrentEntry;
};

// The loader's process-wide state; its fields change only under Lock.
struct ASyncLoadState {
    int InitializeFlag;
    int MainThreadId;
    CriticalSectionRecord Lock;
    int CloseFlag;
    int ThreadCount;  // workers, 32 once the threads are set up
    int ThreadLimit;
    int ThreadLimitSetFlag;
    int RunningCount;
    ASyncLoadThreadRecord Threads[ASYNCLOAD_THREAD_COUNT];
    MainThreadRequest* Requests[ASYNCLOAD_THREAD_COUNT];
    int RequestCount;
    ASyncLoadData* Entries[ASYNCLOAD_MAX_ENTRIES];
    int EntryCount;
    int UsedEnd;
    int UntakenCount;  // queued entries no thread has taken yet
    int PriorityFlag;
    int PriorityEntryIndex;
};

extern ASyncLoadState ASyncLoadSystem;

int ASyncLoad_Initialize(int mainThreadId);
int ASyncLoad_SetupThreads(int processorCount);
int ASyncLoad_SetThreadLimit(int limit);
ASyncLoadData* ASyncLoad_AllocData(int parameterSize);
int ASyncLoad_AddData(ASyncLoadData* entry);
// ASyncLoad_AddData and Handle_IncASyncLoadCount (handle, entry->EntryIndex) in one step: the load cannot
// finish (and free its entry) before it is recorded on the handle. 0, or -1 (entry not queued).
int ASyncLoad_AddDataForHandle(ASyncLoadData* entry, int handle);
int ASyncLoad_DeleteData(int index, int onlyIfNotRunning);
int ASyncLoad_GetDataCount();
int ASyncLoad_ProcessDataNow(int index);
int ASyncLoad_RequestMainThread(MainThreadRequest* request);
int ASyncLoad_ProcessMainThreadRequests();
int ASyncLoad_ResumeThreads(int extra);
int ASyncLoad_IsMainThread();
// 1 on one of the 33 loading threads.
int ASyncLoad_IsLoadingThread();
// On a loading thread, the queue index of the entry it runs; -1 elsewhere.
int ASyncLoad_GetRunningEntryIndex();
int ASyncLoad_CloseThreads();
int ASyncLoad_Terminate();
void ASyncLoad_ThreadMain(ThreadRecord* record, void* parameter);

// Shutdown's drain: until the queue is empty or timeoutMilliseconds have passed, runs the deferred deletes
// (without waiting), the main-thread requests and 1 ms sleeps. Logs what is left; returns the entries left.
int ASyncLoad_WaitAllDataProcessed(int timeoutMilliseconds);

// The message pump that ASyncLoad_ProcessDataNow runs while it waits (the window layer installs its
// PumpWindowMessagesUnlocked at start-up; a result other than 0 means the program ends). Null: no pump.
using ASyncLoadMessagePump = int (*)();
void ASyncLoad_SetMessagePump(ASyncLoadMessagePump pump);

// Parameter-block packers: with a null block only the offset advances (the measuring pass). Strings are
// UTF-16 with a 16-bit length L = 2 x (characters + 1) + 2, a null string L = 2; blocks have length n + 2
// and are padded to an even size. Longer fields than a 16-bit length can carry use the length 0 followed by
// a 32-bit length.
int ASyncLoad_PutInt(void* block, int* offset, int value);
int ASyncLoad_PutInt64(void* block, int* offset, std::int64_t value);
int ASyncLoad_PutString(void* block, int* offset, const char16_t* text);
int ASyncLoad_PutStruct(void* block, int* offset, const void* data, int size);
int ASyncLoad_GetInt(const void* block, int* offset);
std::int64_t ASyncLoad_GetInt64(const void* block, int* offset);
const char16_t* ASyncLoad_GetString(const void* block, int* offset);
const void* ASyncLoad_GetStruct(const void* block, int* offset);

}  // namespace RaZod
