// Kernel objects behind HANDLE values, for the stand-in modules (not for the library).
//
// Every object is registered while it lives, so a stale or made-up HANDLE is refused instead of followed.
// Waitable objects are tested and consumed under one process-wide wait lock; whoever changes an object's
// signal state does so under that lock and, still holding it, calls NotifyWaiters(object), which wakes only the
// threads waiting on that object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

// One waiting thread; it sits in the waiter list of every object it waits on.
struct Waiter {
    std::condition_variable Wake;
};

class KernelObject {
public:
    KernelObject();
    virtual ~KernelObject();
    // Under the wait lock: is the object signalled for the calling thread?
    virtual bool IsSignaled() { return false; }
    // Under the wait lock: a wait was satisfied by this object (auto-reset events and semaphores consume).
    virtual void Acquire() {}
    virtual bool IsWaitable() const { return false; }

    void AddRef() { ++m_refs; }
    void Release();

    // Under the wait lock.
    std::vector<Waiter*> Waiters;

private:
    std::atomic<int> m_refs{1};
};

// Registers a new object (reference count 1) and returns its handle.
HANDLE RegisterKernelObject(KernelObject* object);
// The object behind a handle with one more reference (release it with Release()), or null when unknown.
KernelObject* ReferenceKernelObject(HANDLE handle);

std::mutex& WaitLock();
void NotifyWaiters(KernelObject* object);  // call with the wait lock held

}  // namespace Win32
