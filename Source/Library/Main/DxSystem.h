// The library's life cycle: start-up, shutdown, the per-frame message pump, and the library lock.
//
// The game calls InitializeLibrary once, PumpWindowMessages once per frame and from every wait loop (it goes on
// while that returns 0), and TerminateLibrary at the end; all three run on the main thread (the thread that
// starts the library creates the window). Library code already inside the lock calls the ...Unlocked bodies.
// LockLibrary / UnlockLibrary may be called from any thread; the lock is recursive for its owner and
// first-come-first-served for everyone else.
#pragma once

#include "Library/Main/Windows/DxSystemWin.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

constexpr int LibraryLockWaiterMax = 4096;

struct LibraryLockWaiter {
    int ThreadId;
    Win32::HANDLE Event;
};

struct LibraryLock {
    int RecursionCount;
    int HeldFlag;
    int OwnerThreadId;  // -1 when nobody owns it
    LibraryLockWaiter Waiters[LibraryLockWaiterMax];  // slot 0 is the head of the queue
    int EventsCreatedFlag;
    int WaiterCount;
    CriticalSectionRecord Section;
};

extern LibraryLock LibraryLockData;

// Start-up error codes, logged with their message and kept as the last error.
constexpr int LibraryError_ColorDepth24 = 0x01010001;
constexpr int LibraryError_SecondInstance = 0x01010002;
constexpr int LibraryError_WindowCreation = 0x01010003;
constexpr int LibraryError_LoadingThreads = 0x01010004;

// Each shutdown wait ends after this long at the latest; what it gave up on is logged.
constexpr int ShutdownWaitLimitMilliseconds = 3000;

int InitializeLibrary();
int TerminateLibrary();
int PumpWindowMessages();  // 0 while the program may go on, -1 once the quit flag is set
void LockLibrary();
void UnlockLibrary();

int InitializeLibraryUnlocked();
int TerminateLibraryUnlocked();
int PumpWindowMessagesUnlocked();

int System_RequestEnd();
int System_ClearEndRequest();
int System_GetEndRequestFlag();

int ASyncLoad_SetUseFlag(int flag);
int ASyncLoad_GetUseFlag();

int System_IsLibraryInitialized();
int System_IsStartupInProgress();
int System_IsPumpRunning();

// Closes the lock's events and deletes its critical section (the next LockLibrary builds them again).
int System_ReleaseLibraryLockObjects();

int LogSystemInformation();

// The start-up's check that a full screen at a chosen resolution (not the desktop's) asks for a display mode the
// display has: logs the configured mode, and when the display lacks it, that it does. The default 640 x 480 at 16
// bits gets one more try in 32 bits. 0 when a mode matches (or in a window), -1 otherwise; start-up goes on either
// way.
int CheckFullScreenDisplayMode();

}  // namespace RaZod
