// User32 message queues: posting, peeking, sending, dispatching, the default window procedure and timers.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"

namespace Win32 {

namespace {

// A queue holds at most this many posted messages; further posts fail, as the system's do.
constexpr std::size_t kQueueLimit = 10000;
// Shorter intervals, including 0, are raised to this, so such a timer fires at most every 10 ms.
constexpr UINT kMinimumTimerElapse = 10;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// There is one record per thread id. Posted messages wait in FIFO order. A quit request is kept as
// a flag rather than as a queued message, so it is delivered only after the matching posted
// messages. Repeated PostQuitMessage calls leave a single pending quit carrying the last code.
struct ThreadQueue {
    std::deque<MSG> Posted;
    bool QuitPosted = false;
    int QuitCode = 0;
};

// ThreadId is the thread of the owning window, or the thread that called SetTimer when there is no
// window. Due is the next moment the timer can be delivered. Function travels in the lParam of
// WM_TIMER.
struct Timer {
    HWND Window;
    UINT_PTR Id;
    UINT Elapse;
    TIMERPROC Function;
    DWORD ThreadId;
    std::chrono::steady_clock::time_point Due;
};

// One mutex guards every queue and every timer. The condition variable is signalled on each post
// and wakes every waiting thread, and each of them then checks its own queue.
struct Queues {
    std::mutex Lock;
    std::condition_variable Posted;
    std::map<DWORD, ThreadQueue> ByThread;
    std::vector<Timer> Timers;
    // Timers without a window are numbered by pre-incrementing this, so the first one gets one
    // more than this starting value.
    UINT_PTR NextTimerId = 0x7F00;
};

// The queues are created once and never destroyed, so they stay valid while other statics are
// destroyed.
Queues& Q() {
    static Queues* queues = new Queues;
    return *queues;
}

// Both bounds at 0 means no filter. Otherwise the range is inclusive, so a minimum above the
// maximum matches nothing.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// A null filter takes every message of the thread. HWND_THREAD_MESSAGES takes only messages with
// no window. Any other value must match exactly.
bool WindowMatches(HWND messageWindow, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == HWND_THREAD_MESSAGES) return messageWindow == nullptr;
    return messageWindow == filter;
}

bool Post(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(Q().Lock);
        // operator[] creates the queue if none exists, so a post to a thread that has never peeked
        // is kept until it does.
        ThreadQueue& q = Q().ByThread[threadId];
        if (q.Posted.size() >= kQueueLimit) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        q.Posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
    }
    // The notification is sent after the lock is released, so woken threads do not block on it at
    // once.
    Q().Posted.notify_all();
    return true;
}

// The window's thread and procedure, or false for a window that no longer exists.
bool WindowTarget(HWND window, DWORD* threadId, WNDPROC* proc) {
    // Thread and procedure are read as copies under the registry lock. The window can be destroyed
    // as soon as the lock is released.
    std::lock_guard<std::recursive_mutex> guard(Sdl::RegistryLock());
    if (!Sdl::IsLiveLocked(window)) return false;
    if (threadId) *threadId = window->ThreadId;
    if (proc) *proc = window->Proc;
    return true;
}

// SendDepth is counted under the registry lock, but the lock is not held while the procedure runs,
// so the procedure can send messages or create and destroy windows. The count is only lowered if
// the window still exists, because a procedure may destroy its own window.
LRESULT CallProcedure(HWND window, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::recursive_mutex> guard(Sdl::RegistryLock());
        if (!Sdl::IsLiveLocked(window)) return 0;
        ++window->SendDepth;
    }
    LRESULT result = proc ? proc(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
    std::lock_guard<std::recursive_mutex> guard(Sdl::RegistryLock());
    if (Sdl::IsLiveLocked(window)) --window->SendDepth;
    return result;
}

// The first due timer in vector order is returned. A peek without removal leaves Due alone, so the
// timer stays due. Removal reschedules from now rather than from the old Due, so several missed
// periods come out as a single WM_TIMER.
bool TakeDueTimer(DWORD threadId, HWND filter, bool remove, MSG* out) {
    std::lock_guard<std::mutex> guard(Q().Lock);
    auto now = std::chrono::steady_clock::now();
    for (Timer& t : Q().Timers) {
        if (t.ThreadId != threadId || t.Due > now || !WindowMatches(t.Window, filter)) continue;
        *out = MSG{t.Window, WM_TIMER, t.Id, reinterpret_cast<LPARAM>(t.Function), GetTickCount(), POINT{0, 0}};
        if (remove) t.Due = now + std::chrono::milliseconds(t.Elapse);
        return true;
    }
    return false;
}

}  // namespace

namespace Sdl {

// Posted messages for this window are dropped from every thread's queue, not only from its
// owner's.
void DiscardWindowMessages(HWND window) {
    std::lock_guard<std::mutex> guard(Q().Lock);
    for (auto& [thread, q] : Q().ByThread)
        q.Posted.erase(std::remove_if(q.Posted.begin(), q.Posted.end(), [window](const MSG& m) { return m.hwnd == window; }),
                       q.Posted.end());
}

void KillWindowTimers(HWND window) {
    std::lock_guard<std::mutex> guard(Q().Lock);
    auto& t = Q().Timers;
    t.erase(std::remove_if(t.begin(), t.end(), [window](const Timer& x) { return x.Window == window; }), t.end());
}

// Every waiting thread is woken, whatever id is passed.
void WakeThread(DWORD) { Q().Posted.notify_all(); }

}  // namespace Sdl

// The order of delivery is: matching posted messages, then WM_QUIT, then WM_PAINT for a window
// needing paint, then due timers. SDL events are pumped first so that input is queued before the
// queue is searched.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (message == nullptr) return FALSE;
    Sdl::PumpEvents();
    DWORD self = GetCurrentThreadId();
    bool take = (remove & PM_REMOVE) != 0;
    {
        std::lock_guard<std::mutex> guard(Q().Lock);
        ThreadQueue& q = Q().ByThread[self];
        // The first match in FIFO order wins. Erasing invalidates the iterator, but the function
        // returns at once.
        for (auto it = q.Posted.begin(); it != q.Posted.end(); ++it) {
            if (!WindowMatches(it->hwnd, window) || !InRange(it->message, filterMin, filterMax)) continue;
            *message = *it;
            if (take) q.Posted.erase(it);
            return TRUE;
        }
        // The quit flag is cleared only when the message is removed.
        if (q.QuitPosted && InRange(WM_QUIT, filterMin, filterMax)) {
            *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.QuitCode), 0, GetTickCount(), POINT{0, 0}};
            if (take) q.QuitPosted = false;
            return TRUE;
        }
    }
    // WM_PAINT is never queued. It is produced each time while the window still needs paint, and
    // stops only once BeginPaint validates it. The thread-message filter excludes it because a
    // paint message always has a window.
    if (window != HWND_THREAD_MESSAGES && InRange(WM_PAINT, filterMin, filterMax)) {
        if (HWND painted = Sdl::FindWindowNeedingPaint(self, window)) {
            *message = MSG{painted, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
            return TRUE;
        }
    }
    if (InRange(WM_TIMER, filterMin, filterMax) && TakeDueTimer(self, window, take, message)) return TRUE;
    return FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    // -1 reports the error through the BOOL result.
    if (message == nullptr) return -1;
    for (;;) {
        // FALSE is returned only for WM_QUIT, which ends the caller's message loop.
        if (PeekMessageW(message, window, filterMin, filterMax, PM_REMOVE)) return message->message == WM_QUIT ? FALSE : TRUE;
        // The video thread waits on SDL, so its input still arrives. Other threads wait on the
        // condition variable. Both waits end after 10 ms, because nothing signals when a timer
        // falls due or a window needs paint, so those are polled.
        if (Sdl::IsVideoThread()) {
            SDL_WaitEventTimeout(nullptr, 10);
        } else {
            std::unique_lock<std::mutex> guard(Q().Lock);
            Q().Posted.wait_for(guard, std::chrono::milliseconds(10));
        }
    }
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window posts a thread message to the calling thread.
    if (window == nullptr) return Post(GetCurrentThreadId(), nullptr, message, wParam, lParam) ? TRUE : FALSE;
    DWORD thread = 0;
    if (!WindowTarget(window, &thread, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Post(thread, window, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // Any other id is accepted, even one with no running thread, and a queue is created for it.
    if (threadId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Post(threadId, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> guard(Q().Lock);
        ThreadQueue& q = Q().ByThread[GetCurrentThreadId()];
        q.QuitPosted = true;
        q.QuitCode = exitCode;
    }
    Q().Posted.notify_all();
}

// Same thread: the procedure runs now. Another thread's window: the message is posted to that thread and 0
// is answered at once (the sender is never blocked on a thread that may be waiting for it).
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = 0;
    WNDPROC proc = nullptr;
    if (!WindowTarget(window, &thread, &proc)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (thread != GetCurrentThreadId()) {
        Post(thread, window, message, wParam, lParam);
        return 0;
    }
    // On the window's own thread, the procedure runs now and its result is returned.
    return CallProcedure(window, proc, message, wParam, lParam);
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr) return 0;
    // A timer that has a callback calls it directly with the current tick count instead of going
    // to the window procedure. The callback is skipped if the window no longer exists.
    if (message->message == WM_TIMER && message->lParam != 0) {
        if (!IsWindow(message->hwnd)) return 0;
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    WNDPROC proc = nullptr;
    if (!WindowTarget(message->hwnd, nullptr, &proc)) return 0;
    return CallProcedure(message->hwnd, proc, message->message, message->wParam, message->lParam);
}

// SDL delivers typed text separately (WM_CHAR from its text events); what it never delivers as text are the
// control characters, so these come from the key messages here.
BOOL TranslateMessage(const MSG* message) {
    // Only key-down messages can produce characters. Key-up and every other message give FALSE.
    if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return FALSE;
    WPARAM vk = message->wParam;
    bool control = SDL_GetModState() & KMOD_CTRL;
    bool system = message->message == WM_SYSKEYDOWN;
    WPARAM character = 0;
    switch (vk) {
        case VK_BACK: character = 0x08; break;
        case VK_TAB: character = 0x09; break;
        // Ctrl+Enter gives a line feed; Enter alone gives a carriage return.
        case VK_RETURN: character = control ? 0x0A : 0x0D; break;
        case VK_ESCAPE: character = 0x1B; break;
        default:
            // Alt+letter gives the lower-case letter as WM_SYSCHAR. Ctrl+letter gives its control
            // code; for example, Ctrl+C gives 'C' - 'A' + 1 = 3. A plain letter gives nothing
            // here, because it arrives through the text events.
            if (vk >= 'A' && vk <= 'Z') {
                if (system)
                    character = vk + ('a' - 'A');
                else if (control)
                    character = vk - 'A' + 1;
            } else if (system && vk >= '0' && vk <= '9') {
                // Alt+digit gives the digit itself as WM_SYSCHAR.
                character = vk;
            }
            break;
    }
    // When no character applies, nothing is posted and the result is FALSE.
    if (character == 0) return FALSE;
    DWORD thread = 0;
    // The character goes to the queue of the window's own thread, which need not be the calling
    // thread.
    if (!WindowTarget(message->hwnd, &thread, nullptr)) return FALSE;
    std::lock_guard<std::mutex> guard(Q().Lock);
    ThreadQueue& q = Q().ByThread[thread];
    // The character comes next, ahead of anything that was queued after the key.
    q.Posted.push_front(MSG{message->hwnd, system ? WM_SYSCHAR : WM_CHAR, character, message->lParam, message->time, message->pt});
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // By default, closing a window destroys it.
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command code are masked off before it is compared.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); return 0;
                case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
                default: return 0;
            }
        case WM_SYSKEYDOWN:
            // Alt+F4 arrives with wParam VK_F4 and bit 29 set, which marks Alt as held. It becomes
            // SC_CLOSE, then WM_CLOSE, and then DestroyWindow, unless a procedure handles one of
            // these first.
            if (wParam == VK_F1 + 3 && (lParam & (1 << 29))) SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        // The BeginPaint and EndPaint pair validates the window, which stops PeekMessageW from
        // producing WM_PAINT for it again.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        // Returning nonzero reports the background as erased.
        case WM_ERASEBKGND: return 1;
        // Every point counts as client area.
        case WM_NCHITTEST: return HTCLIENT;
        default: return 0;
    }
}

// A window timer belongs to the window's thread. A windowless timer belongs to the caller, and the
// given id is replaced by a fresh one, so each such call makes a new timer.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function) {
    DWORD thread = GetCurrentThreadId();
    if (window != nullptr && !WindowTarget(window, &thread, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // For example, an elapse of 0 or 5 becomes 10.
    elapse = std::max(elapse, kMinimumTimerElapse);
    std::lock_guard<std::mutex> guard(Q().Lock);
    if (window == nullptr) id = ++Q().NextTimerId;
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(elapse);
    for (Timer& t : Q().Timers) {
        if (t.Window == window && t.Id == id) {
            t.Elapse = elapse;
            t.Function = function;
            t.Due = due;
            // An existing timer with the same window and id is re-armed from now rather than
            // duplicated. Window timers report 1; windowless ones report their generated id.
            return window ? 1 : id;
        }
    }
    // The owning thread is fixed when the timer is created; setting it again does not change it.
    Q().Timers.push_back(Timer{window, id, elapse, function, thread, due});
    return window ? 1 : id;
}

// Window and id must both match, so a windowless timer is killed with a null window and the id
// SetTimer returned. WM_TIMER is generated only while peeking, so nothing from this timer arrives
// after it is killed.
BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(Q().Lock);
    auto& t = Q().Timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.Window == window && x.Id == id; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}

// These message functions are registered under User32.dll.
static ModuleExports s_user32Messages{
    "User32.dll",
    {WIN32_EXPORT(PeekMessageW), WIN32_EXPORT(GetMessageW), WIN32_EXPORT(TranslateMessage),
     WIN32_EXPORT(DispatchMessageW), WIN32_EXPORT(PostMessageW), WIN32_EXPORT(PostThreadMessageW),
     WIN32_EXPORT(SendMessageW), WIN32_EXPORT(PostQuitMessage), WIN32_EXPORT(DefWindowProcW),
     WIN32_EXPORT(IsDialogMessageW), WIN32_EXPORT(SetTimer), WIN32_EXPORT(KillTimer)}};

}  // namespace Win32
