// User32 windows over SDL: classes, creation and destruction, geometry, styles, the instance lock files and
// the translation of SDL events into window messages.
#include "Platform/Win32/gdi/Gdi32Window.h"
#include "Platform/Win32/gl/GlCore.h"
#include "Platform/Win32/user/SdlVideo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Platform/Win32/input/InputImm.h"
#include "Platform/Win32/kernel/CRuntime.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// A class registered by RegisterClassExW, owned by the registry's Classes list. CreateWindowExW
// copies its name, procedure and icon into each new window record, so a window keeps the copied
// values whatever later happens to the class entry.
struct WindowClass {
    std::u16string Name;
    UINT Style = 0;
    WNDPROC Proc = nullptr;
    HINSTANCE Instance = nullptr;
    HICON Icon = nullptr;
    HCURSOR Cursor = nullptr;
};

// The lock of one class name. Count is the number of top-level windows of the class that this
// process has made and not yet destroyed. Fd is the open lock file, or -1 when no file could be
// opened or another process already held the lock. The file is opened at the first window and
// closed at the last.
struct InstanceLock {
    int Fd = -1;
    int Count = 0;
};

// Lock order: a window's canvas lock (Gdi32Window.cpp) before this one, never after it; this one is never held
// while a window procedure runs or a canvas is released.
struct Registry {
    std::recursive_mutex Lock;
    // Held through unique_ptr so that the WindowClass pointers returned by FindClassLocked stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<WindowClass>> Classes;
    // An HWND is the WindowRecord pointer itself. A handle counts as live only while it is in this
    // list (see Live). Records come from new in CreateWindowExW and are deleted at the end of
    // DestroyWindow.
    std::vector<WindowRecord*> Windows;
    std::map<std::u16string, InstanceLock> Locks;      // keyed by folded class name
    std::map<std::u16string, int> HeldForTests;        // locks held as another process would
    // The window last activated: by ShowWindow, SetForegroundWindow, SetActiveWindow or an SDL
    // focus gain. It is cleared when that window loses focus or is destroyed.
    HWND Foreground = nullptr;
    // EnsureVideo tries SDL video only once. Whether that try succeeded is kept in VideoOk and
    // returned by every later call.
    bool VideoTried = false;
    bool VideoOk = false;
    // The thread that made the first EnsureVideo call. IsVideoThread and PumpEvents let only this
    // thread turn SDL events into messages.
    DWORD VideoThread = 0;
    bool QuitRequested = false;  // SDL_QUIT was seen (a termination signal, the session ending)
};

// Made on first use, so code running during static initialisation or destruction in any order
// still finds a registry.
Registry& Reg() {
    static Registry* registry = new Registry;  // outlives static destructors
    return *registry;
}

// The one record standing for a window of another process. It is never put in Windows, so Live
// rejects it and most calls fail on it. IsWindow answers TRUE for it, and FindWindowW returns it
// when the class lock is held elsewhere.
WindowRecord s_foreignWindow = [] {
    WindowRecord r;
    r.Foreign = true;
    return r;
}();

// Upper-cases only ASCII a–z and leaves every other unit as it is, so u"Game" and u"GAME" both
// fold to u"GAME". A null text folds to an empty string.
std::u16string Fold(LPCWSTR text) {
    std::u16string s;
    for (const char16_t* p = text; p && *p; ++p) s += (*p >= u'a' && *p <= u'z') ? char16_t(*p - 32) : *p;
    return s;
}

// A pointer value below 0x10000 carries an integer atom instead of a string. Lookups here treat
// such a value as no name.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// A linear search comparing folded names; the caller holds the registry lock. An atom or null
// never matches, so a class can be found only by its name string.
WindowClass* FindClassLocked(LPCWSTR name) {
    if (name == nullptr || IsAtom(name)) return nullptr;
    std::u16string key = Fold(name);
    for (auto& c : Reg().Classes)
        if (Fold(c->Name.c_str()) == key) return c.get();
    return nullptr;
}

// Finds the handle in the registry without dereferencing it, and returns it unchanged or null.
// Windows marked Destroying still count as live here; IsWindow filters those out itself. Call with
// the registry lock held.
WindowRecord* Live(HWND window) {
    if (window == nullptr) return nullptr;
    auto& w = Reg().Windows;
    return std::find(w.begin(), w.end(), window) != w.end() ? window : nullptr;
}

// ---- Instance lock files: one per class, held while a window of the class exists. ----

std::string LockFolder() {
    // Prefers XDG_RUNTIME_DIR when it is an absolute path to a real directory (lstat does not
    // follow a link) owned by this user. Otherwise it uses /tmp/razod-<uid>. An empty result means
    // no usable folder, and then no lock file is made or read.
    uid_t uid = getuid();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st{};
        if (lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return runtime;
    }
    std::string folder = "/tmp/razod-" + std::to_string(uid);
    // Fails harmlessly when the folder exists already; the lstat check below decides whether it
    // can be used.
    mkdir(folder.c_str(), 0700);
    struct stat st{};
    // Only a real folder of our own, never one another user prepared or a link.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0)
        return {};
    return folder;
}

// The class name made safe as one file-name component: letters, digits, '-' and '_' stay, every other byte
// becomes %XX; long names keep their start and get a hash so that different names stay apart.
std::string SafeClassFileName(LPCWSTR className) {
    // Encoded to UTF-8 first, so each non-ASCII character turns into several %XX groups. For
    // example, one Japanese character becomes three groups, nine bytes.
    std::string utf8 = Utf16ToUtf8(className);
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    // For example, u"Razod Box" gives "Razod%20Box", and u"a.b" gives "a%2Eb". No '/' or '.'
    // survives, so the result can never name another folder or a hidden file.
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // Over 160 characters, the name keeps its first 140 characters, then '~' and the 16 hex digits
    // of a 64-bit hash of the whole UTF-8 name: 157 characters. With the 13-character prefix and
    // ".lock" that makes 175 bytes. Two names that agree in their first 140 characters still
    // differ in the hash.
    if (out.size() > 160) {
        // Each byte is xor-ed in and the state multiplied by a fixed odd constant. The arithmetic
        // wraps modulo 2^64 because the type is unsigned.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ull;
        out.resize(140);
        out += '~';
        // The most significant nibble is written first.
        for (int i = 15; i >= 0; --i) out += hex[(h >> (i * 4)) & 15];
    }
    return "razod-window-" + out + ".lock";
}

// Class names compare without regard to letter case, so the lock file is named after the folded name.
std::string LockPath(LPCWSTR className) {
    // An empty path tells OpenLockFile to fail, so a process without a lock folder neither holds
    // nor sees instance locks.
    std::string folder = LockFolder();
    if (folder.empty()) return {};
    // The name is folded before it is encoded, so differently cased class names share one file,
    // just as they share one class.
    return folder + "/" + SafeClassFileName(Fold(className).c_str());
}

// O_NOFOLLOW refuses a symbolic link planted at the file name. O_CLOEXEC keeps the descriptor, and
// with it the flock, out of programs started by exec. Only the acquiring side creates the file, so
// a query never leaves files behind.
int OpenLockFile(const std::string& path, bool create) {
    if (path.empty()) return -1;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    return open(path.c_str(), flags, 0600);
}

// The count is per folded name. The first window of a class opens and locks the file; later ones
// only raise the count. For example, the first u"Game" window sets Count to 1 and takes the flock,
// and a second one only makes Count 2.
void AcquireClassLockLocked(const std::u16string& className) {
    InstanceLock& lock = Reg().Locks[Fold(className.c_str())];
    if (lock.Count++ > 0) return;
    lock.Fd = OpenLockFile(LockPath(className.c_str()), true);
    // LOCK_NB never waits. On failure the descriptor is dropped, but Count keeps its increment, so
    // the matching release still pairs with it.
    if (lock.Fd >= 0 && flock(lock.Fd, LOCK_EX | LOCK_NB) != 0) {
        // Another process holds it: it found no window of ours either; keep going without the lock.
        close(lock.Fd);
        lock.Fd = -1;
    }
}

// The last release closes the descriptor, which drops the flock, and removes the entry. A name
// with no entry is ignored.
void ReleaseClassLockLocked(const std::u16string& className) {
    auto it = Reg().Locks.find(Fold(className.c_str()));
    if (it == Reg().Locks.end()) return;
    if (--it->second.Count > 0) return;
    // The file stays: removing it would let a copy that opened it just before lock a file nobody else sees.
    if (it->second.Fd >= 0) close(it->second.Fd);  // closing releases the lock
    Reg().Locks.erase(it);
}

// Opens without creating; with no file, no process can be holding the lock. A shared lock that
// fails without waiting means someone holds the file exclusively. flock locks belong to the open
// file description, so an exclusive lock on another descriptor of this same process also counts.
bool ClassLockedElsewhere(LPCWSTR className) {
    int fd = OpenLockFile(LockPath(className), false);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

// ---- Geometry ----

RECT WindowRectOf(const WindowRecord* w) {
    // The outer rectangle is the client area grown by the frame insets. Example: caption plus
    // thick frame gives insets {8,31,8,8}, so a 640 x 480 client at (100,100) gives
    // {92,69,748,588}.
    RECT f = Stub_FrameInsets(w->Style, w->ExStyle);
    return RECT{w->ClientX - f.left, w->ClientY - f.top, w->ClientX + w->ClientW + f.right,
                w->ClientY + w->ClientH + f.bottom};
}

// Packs two 16-bit halves, as window messages carry coordinates. A negative value keeps its low 16
// bits: x = -8 becomes 0xFFF8, which a receiver reads back as -8 through a signed short cast, as
// BoxProc does.
LPARAM MakeLong(int low, int high) {
    return static_cast<LPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}

void SendIfLive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window) || window->SendDepth > 8) return;  // a procedure that keeps resizing itself stops here
    guard.unlock();
    SendMessageW(window, message, wParam, lParam);
}

// Only an exact match counts: the client rectangle must equal one display's bounds. A client of
// (0,0) 1920 x 1080 matches a display at (0,0) of that size; being one pixel off in any value does
// not.
bool CoversDisplay(const WindowRecord* w) {
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0 && b.x == w->ClientX && b.y == w->ClientY && b.w == w->ClientW &&
            b.h == w->ClientH)
            return true;
    }
    return false;
}

// The SDL window follows the style: frame or none, user sizing, always-on-top, and full screen for a
// frameless topmost popup that covers a whole display.
void ApplyStyleToSdl(WindowRecord* w) {
    // Windows without an SDL window, such as child windows, are left alone. The caller holds the
    // registry lock.
    if (w->Sdl == nullptr) return;
    // Any bit of WS_CAPTION gives the SDL window a border here, while Stub_FrameInsets counts a
    // caption only when both bits are set.
    bool caption = (w->Style & WS_CAPTION) != 0;
    SDL_SetWindowBordered(w->Sdl, caption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(w->Sdl, (w->Style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w->Sdl, (w->ExStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    // All four conditions must hold. Dropping WS_EX_TOPMOST, adding a caption or moving the window
    // one pixel off the display takes it back to a plain window at the next call.
    bool fullScreen = (w->Style & WS_POPUP) && !caption && (w->ExStyle & WS_EX_TOPMOST) && CoversDisplay(w);
    // SDL is called only when the full-screen state has to change, so repeated placements cause no
    // mode switches.
    bool isFull = (SDL_GetWindowFlags(w->Sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (fullScreen != isFull) SDL_SetWindowFullscreen(w->Sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Moves and sizes the client area; sends WM_MOVE / WM_SIZE for what changed, as the system does. The style
// goes to SDL first, so that leaving full screen does not undo the new size.
void PlaceClient(HWND window, int x, int y, int width, int height, bool move, bool size) {
    // Sizes are clamped to at least 1 x 1. Only a position or size that differs from the record
    // counts as a change; equal values make no SDL call and send no message.
    bool moved = false, sized = false;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowRecord* w = Live(window);
        if (!w) return;
        width = std::max(width, 1);
        height = std::max(height, 1);
        moved = move && (x != w->ClientX || y != w->ClientY);
        sized = size && (width != w->ClientW || height != w->ClientH);
        if (!moved && !sized) return;
        if (moved) w->ClientX = x, w->ClientY = y;
        // A new size needs a repaint of the whole client area.
        if (sized) w->ClientW = width, w->ClientH = height, w->NeedsPaint = true;
        // Runs after the record is updated, so CoversDisplay judges the new rectangle.
        ApplyStyleToSdl(w);
        // While full screen, SDL decides the window's size. The record keeps the size that was
        // asked for and gets it back when the window leaves full screen.
        if (w->Sdl && !(SDL_GetWindowFlags(w->Sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
            if (sized) SDL_SetWindowSize(w->Sdl, w->ClientW, w->ClientH);
            if (moved) SDL_SetWindowPosition(w->Sdl, w->ClientX, w->ClientY);
        }
    }
    // Sent after the lock is dropped, carrying the client position and the clamped size that were
    // recorded.
    if (moved) SendIfLive(window, WM_MOVE, 0, MakeLong(x, y));
    if (sized) SendIfLive(window, WM_SIZE, window->Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLong(width, height));
}

// ---- Keys: SDL scancode -> virtual key, set-1 scan code and extended flag ----

struct KeyInfo {
    // Vk goes out as wParam. Scan and Extended go into lParam bits 16–23 and bit 24 of the key
    // messages.
    WPARAM Vk;
    int Scan;
    bool Extended;
};

// Contiguous SDL ranges are mapped by arithmetic, the rest by the switch. Example: SDL_SCANCODE_F3
// gives VK_F1 + 2 with scan 0x3B + 2 = 0x3D; SDL_SCANCODE_5 gives '5' with scan 6. An unmapped
// scancode returns Vk 0, which TranslateEvent drops.
KeyInfo KeyFor(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        static const int scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {WPARAM('A' + (code - SDL_SCANCODE_A)), scans[code - SDL_SCANCODE_A], false};
    }
    // SDL orders the digit keys 1..9 and then 0, so 0 has its own case in the switch.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return {WPARAM('1' + (code - SDL_SCANCODE_1)), 2 + (code - SDL_SCANCODE_1), false};
    // The range stops at F10 because the scan codes of F11 and F12 do not continue the run; those
    // two have their own cases below.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return {VK_F1 + (code - SDL_SCANCODE_F1), 0x3B + (code - SDL_SCANCODE_F1), false};
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) return {VK_F1 + 12 + (code - SDL_SCANCODE_F13), 0x64 + (code - SDL_SCANCODE_F13), false};
    // The keypad digits 1–9 map to VK_NUMPAD1..VK_NUMPAD9; their scan codes come from the table in
    // SDL's order. Keypad 0 has its own case.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        static const int scans[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return {VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1), scans[code - SDL_SCANCODE_KP_1], false};
    }
    // The left and right Ctrl keys share a virtual key and scan code, and so do the Alt keys; only
    // the extended flag tells them apart. The two Shift keys differ by scan code instead.
    switch (code) {
        case SDL_SCANCODE_0: return {'0', 0x0B, false};
        case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
        case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
        case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
        case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
        case SDL_SCANCODE_SPACE: return {VK_SPACE, 0x39, false};
        case SDL_SCANCODE_MINUS: return {0xBD, 0x0C, false};
        case SDL_SCANCODE_EQUALS: return {0xBB, 0x0D, false};
        case SDL_SCANCODE_LEFTBRACKET: return {0xDB, 0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET: return {0xDD, 0x1B, false};
        case SDL_SCANCODE_BACKSLASH: return {0xDC, 0x2B, false};
        case SDL_SCANCODE_SEMICOLON: return {0xBA, 0x27, false};
        case SDL_SCANCODE_APOSTROPHE: return {0xDE, 0x28, false};
        case SDL_SCANCODE_GRAVE: return {0xC0, 0x29, false};
        case SDL_SCANCODE_COMMA: return {0xBC, 0x33, false};
        case SDL_SCANCODE_PERIOD: return {0xBE, 0x34, false};
        case SDL_SCANCODE_SLASH: return {0xBF, 0x35, false};
        case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
        case SDL_SCANCODE_F11: return {VK_F1 + 10, 0x57, false};
        case SDL_SCANCODE_F12: return {VK_F1 + 11, 0x58, false};
        case SDL_SCANCODE_PRINTSCREEN: return {VK_SNAPSHOT, 0x37, true};
        case SDL_SCANCODE_SCROLLLOCK: return {VK_SCROLL, 0x46, false};
        case SDL_SCANCODE_PAUSE: return {VK_PAUSE, 0x45, false};
        case SDL_SCANCODE_INSERT: return {VK_INSERT, 0x52, true};
        case SDL_SCANCODE_HOME: return {VK_HOME, 0x47, true};
        case SDL_SCANCODE_PAGEUP: return {VK_PRIOR, 0x49, true};
        case SDL_SCANCODE_DELETE: return {VK_DELETE, 0x53, true};
        case SDL_SCANCODE_END: return {VK_END, 0x4F, true};
        case SDL_SCANCODE_PAGEDOWN: return {VK_NEXT, 0x51, true};
        case SDL_SCANCODE_RIGHT: return {VK_RIGHT, 0x4D, true};
        case SDL_SCANCODE_LEFT: return {VK_LEFT, 0x4B, true};
        case SDL_SCANCODE_DOWN: return {VK_DOWN, 0x50, true};
        case SDL_SCANCODE_UP: return {VK_UP, 0x48, true};
        case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, true};
        case SDL_SCANCODE_KP_DIVIDE: return {VK_DIVIDE, 0x35, true};
        case SDL_SCANCODE_KP_MULTIPLY: return {VK_MULTIPLY, 0x37, false};
        case SDL_SCANCODE_KP_MINUS: return {VK_SUBTRACT, 0x4A, false};
        case SDL_SCANCODE_KP_PLUS: return {VK_ADD, 0x4E, false};
        case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
        case SDL_SCANCODE_KP_0: return {VK_NUMPAD0, 0x52, false};
        case SDL_SCANCODE_KP_PERIOD: return {VK_DECIMAL, 0x53, false};
        case SDL_SCANCODE_NONUSBACKSLASH: return {0xE2, 0x56, false};
        case SDL_SCANCODE_APPLICATION: return {VK_APPS, 0x5D, true};
        case SDL_SCANCODE_INTERNATIONAL1: return {0xE2, 0x73, false};
        case SDL_SCANCODE_INTERNATIONAL3: return {0xDC, 0x7D, false};
        case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
        case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
        case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
        case SDL_SCANCODE_LGUI: return {VK_LWIN, 0x5B, true};
        case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
        case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
        case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
        case SDL_SCANCODE_RGUI: return {VK_RWIN, 0x5C, true};
        default: return {0, 0, false};
    }
}

// The mouse buttons come from the given SDL mask. Shift and Ctrl come from the keyboard state at
// the time of the call, not at the time of the event.
WPARAM MouseKeyState(Uint32 buttons) {
    WPARAM state = 0;
    if (buttons & SDL_BUTTON_LMASK) state |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) state |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) state |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) state |= MK_SHIFT;
    if (mod & KMOD_CTRL) state |= MK_CONTROL;
    return state;
}

// Windows being destroyed are skipped, so their late SDL events are dropped. The caller holds the
// registry lock.
HWND WindowOfSdlId(Uint32 id) {
    for (WindowRecord* w : Reg().Windows)
        if (w->SdlId == id && !w->Destroying) return w;
    return nullptr;
}

// The user resized the window: the system would have asked the window procedure about the new rectangle while
// dragging (WM_SIZING); SDL only tells afterwards, so ask now and apply the corrected rectangle.
void UserResized(HWND window, int width, int height) {
    // Records the new size at once and builds the proposed outer rectangle. Outside the lock it
    // lets the procedure correct that rectangle through WM_SIZING, then applies the corrected
    // rectangle to the record and to SDL. Example: insets {8,31,8,8}, client at (100,100) growing
    // to 700 x 480 proposes {92,69,808,588}. A procedure that sets bottom to 633 yields a client
    // of 700 x 525, and WM_SIZE reports 700 x 525.
    RECT proposed;
    WPARAM edge;
    bool sizable;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowRecord* w = Live(window);
        // A minimised window is ignored, and so is a size the record already has, so the same size
        // twice produces nothing.
        if (!w || w->Minimized || (width == w->ClientW && height == w->ClientH)) return;
        bool dw = width != w->ClientW, dh = height != w->ClientH;
        // SDL does not say which edge was dragged, so the edge is inferred from what changed:
        // width only gives WMSZ_RIGHT, height only WMSZ_BOTTOM, both WMSZ_BOTTOMRIGHT.
        edge = dw && dh ? WMSZ_BOTTOMRIGHT : dw ? WMSZ_RIGHT : WMSZ_BOTTOM;
        w->ClientW = width;
        w->ClientH = height;
        w->NeedsPaint = true;
        proposed = WindowRectOf(w);
        // Only a window with a sizing frame that is not maximised is asked. For any other window
        // the size SDL reports is taken as it is.
        sizable = (w->Style & WS_THICKFRAME) != 0 && !w->Maximized;
    }
    if (sizable) {
        RECT corrected = proposed;
        SendIfLive(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&corrected));
        // The procedure ran without the lock and may have destroyed the window, so liveness is
        // checked again.
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowRecord* w = Live(window);
        if (!w) return;
        RECT f = Stub_FrameInsets(w->Style, w->ExStyle);
        int cw = std::max<int>(1, corrected.right - corrected.left - f.left - f.right);
        int ch = std::max<int>(1, corrected.bottom - corrected.top - f.top - f.bottom);
        // The corrected rectangle can also move the left or top edge, and then the window moves
        // with it.
        int cx = corrected.left + f.left, cy = corrected.top + f.top;
        if (cw != w->ClientW || ch != w->ClientH) {
            w->ClientW = cw;
            w->ClientH = ch;
            if (w->Sdl) SDL_SetWindowSize(w->Sdl, cw, ch);
        }
        if (cx != w->ClientX || cy != w->ClientY) {
            w->ClientX = cx;
            w->ClientY = cy;
            if (w->Sdl) SDL_SetWindowPosition(w->Sdl, cx, cy);
        }
        width = cw;
        height = ch;
    }
    // Posted, unlike PlaceClient's sent WM_SIZE, since this runs while SDL events are being
    // translated.
    PostMessageW(window, WM_SIZE, window->Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLong(width, height));
}

// Does nothing when the state is unchanged, so repeated SDL events post nothing twice. Minimising
// posts SIZE_MINIMIZED with no size and WA_INACTIVE with the minimised flag in the high word.
// Restoring marks a repaint and posts the recorded size and WA_ACTIVE.
void SetMinimized(HWND window, bool minimized) {
    std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
    WindowRecord* w = Live(window);
    if (!w || w->Minimized == minimized) return;
    w->Minimized = minimized;
    if (minimized) {
        w->Style |= WS_MINIMIZE;
        guard.unlock();
        PostMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        PostMessageW(window, WM_ACTIVATE, WA_INACTIVE | (1u << 16), 0);
    } else {
        w->Style &= ~WS_MINIMIZE;
        w->NeedsPaint = true;
        // The size is read while the lock is still held.
        LPARAM size = MakeLong(w->ClientW, w->ClientH);
        guard.unlock();
        PostMessageW(window, WM_SIZE, window->Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, size);
        PostMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

// SC_MAXIMIZE or SC_RESTORE for a change the window manager made (the record does not show it yet); a change
// the program asked for through ShowWindow has already been recorded and sends nothing.
// True when the command was sent and the window procedure carried it out (the default procedure does).
bool SendSystemCommandForState(HWND window, bool maximized) {
    // Maximising sends the command when the record is not maximised yet. Restoring sends it when
    // the record is maximised or minimised. Success is then judged from the record, which a
    // procedure changes through ShowWindow. When false, the caller records the state itself.
    bool send;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window)) return false;
        send = maximized ? !window->Maximized : (window->Maximized || window->Minimized);
    }
    if (!send) return false;
    SendIfLive(window, WM_SYSCOMMAND, maximized ? SC_MAXIMIZE : SC_RESTORE, 0);
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return false;
    return maximized ? window->Maximized : (!window->Maximized && !window->Minimized);
}

// The window is looked up under the lock and the lock is released. Each case locks again as it
// needs and sends or posts only after unlocking.
void TranslateWindowEvent(const SDL_WindowEvent& e) {
    HWND window;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        window = WindowOfSdlId(e.windowID);
        if (!window) return;
    }
    switch (e.event) {
        // These only mark a pending repaint. The WM_PAINT comes when the thread's loop finds the
        // window through FindWindowNeedingPaint.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN: {
            std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
            window->NeedsPaint = true;
            break;
        }
        case SDL_WINDOWEVENT_MOVED: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            // Positions reported while the window is minimised are ignored, so the recorded
            // restore position survives. An unchanged position posts nothing.
            if (window->Minimized || (window->ClientX == e.data1 && window->ClientY == e.data2)) break;
            window->ClientX = e.data1;
            window->ClientY = e.data2;
            guard.unlock();
            PostMessageW(window, WM_MOVE, 0, MakeLong(e.data1, e.data2));
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
            // Only the latest size counts: an event that a later change has overtaken is left alone.
            int cw = 0, ch = 0;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                // SDL's current size tells whether a later resize has overtaken this event. For
                // example, with events for 800 x 600 and then 1024 x 768 queued, SDL already
                // reports 1024 x 768 when the first is translated, so only the second is applied.
                if (window->Sdl) SDL_GetWindowSize(window->Sdl, &cw, &ch);
            }
            if (cw == e.data1 && ch == e.data2) UserResized(window, e.data1, e.data2);
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: SetMinimized(window, true); break;
        case SDL_WINDOWEVENT_MAXIMIZED: {
            // The window manager maximised it: the window hears the system command first, as on the system.
            if (SendSystemCommandForState(window, true)) break;
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            if (!Live(window)) break;
            window->Maximized = true;
            window->Style |= WS_MAXIMIZE;
            guard.unlock();
            // When the window was minimised, SetMinimized posts WM_SIZE and WM_ACTIVATE ahead of
            // the WM_SIZE below.
            SetMinimized(window, false);
            PostMessageW(window, WM_SIZE, SIZE_MAXIMIZED, MakeLong(window->ClientW, window->ClientH));
            break;
        }
        case SDL_WINDOWEVENT_RESTORED: {
            if (SendSystemCommandForState(window, false)) break;
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            if (!Live(window)) break;
            // From minimised, SetMinimized posts the messages; from maximised only, a restored
            // WM_SIZE is posted; from the normal state, nothing is posted.
            bool wasMaximized = window->Maximized;
            window->Maximized = false;
            window->Style &= ~WS_MAXIMIZE;
            bool wasMinimized = window->Minimized;
            guard.unlock();
            if (wasMinimized)
                SetMinimized(window, false);
            else if (wasMaximized)
                PostMessageW(window, WM_SIZE, SIZE_RESTORED, MakeLong(window->ClientW, window->ClientH));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            // A window below a modal box does not take the keyboard: the box is raised and takes it (SDL drops the
            // click that focused the window, so this is where the box learns of it).
            if (WindowRecord* box = Live(window->ModalBox); box && !box->Destroying && box->Sdl && box->Visible) {
                SDL_RaiseWindow(box->Sdl);
                SDL_SetWindowInputFocus(box->Sdl);
                break;
            }
            // Recorded before the sends, so a procedure that asks for the foreground window during
            // activation gets this one.
            Reg().Foreground = window;
            WPARAM minimized = window->Minimized ? 1 : 0;
            guard.unlock();
            // Activation is sent to the procedure, as the system does, never queued: a message loop must not
            // see it (the library's pump reads a queued WM_ACTIVATEAPP as the new active state).
            SendIfLive(window, WM_ACTIVATEAPP, 1, 0);
            // The high word carries the minimised flag: 1 when the window gains focus while
            // minimised.
            SendIfLive(window, WM_ACTIVATE, WA_ACTIVE | (minimized << 16), 0);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            // Cleared only if this window still holds it, since another window may already have
            // taken the focus.
            if (Reg().Foreground == window) Reg().Foreground = nullptr;
            WPARAM minimized = window->Minimized ? 1 : 0;
            guard.unlock();
            // The mirror of a focus gain: WM_ACTIVATE goes first, then WM_ACTIVATEAPP.
            SendIfLive(window, WM_ACTIVATE, WA_INACTIVE | (minimized << 16), 0);
            SendIfLive(window, WM_ACTIVATEAPP, 0, 0);
            break;
        }
        // Nothing is destroyed here. The window's procedure decides what WM_CLOSE does.
        case SDL_WINDOWEVENT_CLOSE: PostMessageW(window, WM_CLOSE, 0, 0); break;
        default: break;
    }
}

// Each SDL event becomes messages posted to the window that owns its SDL window ID. Events for
// unknown or dying windows are dropped.
void TranslateEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
        case SDL_QUIT: {
            // Asked to end (a signal, or the session closing): every top-level window is asked to close.
            std::vector<HWND> windows;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                // Once set, this stays set. MessageBoxW reads it to write to standard error
                // instead of opening a box, and to end the process when nothing else would.
                Reg().QuitRequested = true;
                for (WindowRecord* w : Reg().Windows)
                    if (!w->Destroying && !(w->Style & WS_CHILD)) windows.push_back(w);
            }
            for (HWND w : windows) PostMessageW(w, WM_CLOSE, 0, 0);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            HWND window;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                window = WindowOfSdlId(e.key.windowID);
            }
            if (!window) break;
            // Keys KeyFor cannot map are dropped.
            KeyInfo key = KeyFor(e.key.keysym.scancode);
            if (key.Vk == 0) break;
            bool down = e.type == SDL_KEYDOWN;
            bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            bool system = alt || key.Vk == VK_F1 + 9;  // F10 and Alt combinations are system keys
            // The repeat count is 1. The scan code goes in bits 16–23, the extended flag in bit
            // 24, and Alt in bit 29. Example: releasing Right arrow gives 1 | 0x4D<<16 | 1<<24 |
            // 1<<30 | 1<<31 = 0xC14D0001.
            LPARAM lParam = 1 | (key.Scan << 16) | (key.Extended ? (1 << 24) : 0) | (alt ? (1 << 29) : 0);
            // Bit 30 is the previous key state: set on every release and on SDL's auto-repeated
            // presses.
            if (!down || e.key.repeat) lParam |= 1 << 30;
            // Bit 31 marks a release.
            if (!down) lParam |= static_cast<LPARAM>(1u << 31) & 0xFFFFFFFF;
            UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            PostMessageW(window, message, key.Vk, lParam);
            break;
        }
        case SDL_TEXTINPUT: {
            HWND window;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                window = WindowOfSdlId(e.text.windowID);
            }
            if (!window) break;
            // A composition still shown ends before its committed text arrives as characters.
            ImeWindowMessage ime[4];
            // The IME messages that end a shown composition are posted before the committed
            // characters.
            int n = Imm_MessagesForTextInput(ime);
            for (int i = 0; i < n; ++i) PostMessageW(window, ime[i].Message, ime[i].WParam, ime[i].LParam);
            std::u16string text = Utf8ToUtf16(e.text.text);
            // Each UTF-16 unit is posted as one WM_CHAR with a repeat count of 1, so a character
            // outside the BMP arrives as two surrogate messages.
            for (char16_t c : text) PostMessageW(window, WM_CHAR, c, 1);
            break;
        }
        case SDL_TEXTEDITING: {
            HWND window;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                window = WindowOfSdlId(e.edit.windowID);
            }
            if (!window) break;
            ImeWindowMessage ime[4];
            // Turns SDL's composition text and cursor into the IME messages of an ongoing
            // composition.
            int n = Imm_MessagesForTextEditing(e.edit.text, e.edit.start, e.edit.length, ime);
            for (int i = 0; i < n; ++i) PostMessageW(window, ime[i].Message, ime[i].WParam, ime[i].LParam);
            break;
        }
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: {
            // A pad came or went: the windows hear of changed device nodes, as on Windows.
            std::vector<HWND> windows;
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                for (WindowRecord* w : Reg().Windows)
                    if (!w->Destroying && !(w->Style & WS_CHILD)) windows.push_back(w);
            }
            // Posted with wParam 7 and no data to every top-level window that is not being
            // destroyed.
            for (HWND w : windows) PostMessageW(w, WM_DEVICECHANGE, 7, 0);
            break;
        }
        case SDL_MOUSEMOTION: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            HWND window = WindowOfSdlId(e.motion.windowID);
            guard.unlock();
            // SDL's motion coordinates are relative to the window, so they are already client
            // coordinates. The buttons come from the event's own state.
            if (window) PostMessageW(window, WM_MOUSEMOVE, MouseKeyState(e.motion.state), MakeLong(e.motion.x, e.motion.y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            HWND window = WindowOfSdlId(e.button.windowID);
            guard.unlock();
            if (!window) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            UINT message;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
                case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
                case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
                // Buttons other than left, right and middle post nothing.
                default: return;
            }
            // The button and key state is read when the event is translated, so it already
            // includes this press or release.
            PostMessageW(window, message, MouseKeyState(SDL_GetMouseState(nullptr, nullptr)), MakeLong(e.button.x, e.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            std::unique_lock<std::recursive_mutex> guard(Reg().Lock);
            HWND window = WindowOfSdlId(e.wheel.windowID);
            guard.unlock();
            if (!window) break;
            int x = 0, y = 0;
            // The wheel messages carry screen coordinates, so the position comes from the global
            // mouse state, not from the event.
            SDL_GetGlobalMouseState(&x, &y);
            // One notch is WHEEL_DELTA, and SDL's flipped direction reverses the sign. Example: y
            // = -2, not flipped, gives -240, which goes into the high word of wParam as 0xFF10.
            int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            WPARAM keys = MouseKeyState(SDL_GetMouseState(nullptr, nullptr));
            if (e.wheel.y != 0) {
                int delta = sign * e.wheel.y * WHEEL_DELTA;
                PostMessageW(window, WM_MOUSEWHEEL, keys | (static_cast<WPARAM>(delta & 0xFFFF) << 16), MakeLong(x, y));
            }
            if (e.wheel.x != 0) {
                int delta = sign * e.wheel.x * WHEEL_DELTA;
                PostMessageW(window, WM_MOUSEHWHEEL, keys | (static_cast<WPARAM>(delta & 0xFFFF) << 16), MakeLong(x, y));
            }
            break;
        }
        default: break;
    }
}

}  // namespace

// ---- Services for the other stand-in files ----

namespace Sdl {

std::recursive_mutex& RegistryLock() { return Reg().Lock; }
bool IsLiveLocked(HWND window) { return Live(window) != nullptr; }

// Includes child windows and windows being destroyed.
std::vector<HWND> WindowsOfThread(DWORD threadId) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    std::vector<HWND> out;
    for (WindowRecord* w : Reg().Windows)
        if (w->ThreadId == threadId) out.push_back(w);
    return out;
}

HWND BoxOwner(HWND owner) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    // A window that can carry a box: live, not being destroyed, top-level, with an SDL window and
    // shown.
    auto usable = [](WindowRecord* w) {
        return Live(w) != nullptr && !w->Destroying && !(w->Style & WS_CHILD) && w->Sdl && w->Visible;
    };
    // A named owner on any thread is used if it is usable; otherwise no owner is used, and there
    // is no fallback to another window.
    if (owner != nullptr) return usable(owner) ? owner : nullptr;
    const DWORD thread = GetCurrentThreadId();
    WindowRecord* foreground = Reg().Foreground;
    if (usable(foreground) && foreground->ThreadId == thread) return foreground;
    for (WindowRecord* w : Reg().Windows)
        if (usable(w) && w->ThreadId == thread) return w;
    return nullptr;
}

HWND KeepAbove(HWND box, HWND owner) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(box) || !Live(owner) || box->Sdl == nullptr || owner->Sdl == nullptr) return nullptr;
    // The box that was kept above the owner before is handed back to the caller, so nested boxes
    // form a chain that ReleaseAbove walks back.
    const HWND before = owner->ModalBox;
    owner->ModalBox = box;
    SDL_SetWindowModalFor(box->Sdl, owner->Sdl);
    return before;
}

void ReleaseAbove(HWND box, HWND owner, HWND before) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    // Acts only while this box is still the one recorded, so a box that closes after a newer one
    // leaves the newer one in place. A predecessor that is gone by then leaves no box recorded.
    if (Live(owner) && owner->ModalBox == box) owner->ModalBox = Live(before) ? before : nullptr;
}

bool EnsureVideo() {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    // Every call after the first returns the stored result; SDL is tried only once.
    if (Reg().VideoTried) return Reg().VideoOk;
    Reg().VideoTried = true;
    // Hints must be set before the subsystem starts. Without minimise-on-focus-loss, a full-screen
    // window stays up when another window, such as a message box, takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    Reg().VideoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // Recorded even when starting fails, but IsVideoThread also needs VideoOk, so no thread pumps
    // events then.
    Reg().VideoThread = GetCurrentThreadId();
    // When no display can be opened, SDL quietly takes its offscreen driver: the game would run in windows nobody
    // sees. A driver without a screen counts only when it was asked for by name (SDL_VIDEODRIVER).
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (Reg().VideoOk && (requested == nullptr || *requested == '\0')) {
        const char* driver = SDL_GetCurrentVideoDriver();
        // The offscreen and dummy drivers count as failure unless SDL_VIDEODRIVER asked for one.
        // In that case video is shut down again and IsHeadless reports true.
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            const char* display = SDL_getenv("DISPLAY");
            SDL_SetError("no display could be opened (DISPLAY=%s)", display ? display : "");
            Reg().VideoOk = false;
        }
    }
    if (!Reg().VideoOk) {
        const char* reason = SDL_GetError();
        OutputDebugStringA("SDL video could not start: ");
        OutputDebugStringA(reason ? reason : "");
        OutputDebugStringA("\n");
    }
    return Reg().VideoOk;
}

bool QuitRequested() {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Reg().QuitRequested;
}

bool HasTopLevelWindowsBesides(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    for (WindowRecord* w : Reg().Windows)
        if (w != window && !w->Destroying && !w->Foreign && !(w->Style & WS_CHILD)) return true;
    return false;
}

bool VideoStarted() {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Reg().VideoOk;
}

// Starts video when nothing has yet. It also reports true for a dummy or offscreen driver that was
// asked for by name, which EnsureVideo accepts.
bool IsHeadless() {
    if (!EnsureVideo()) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

bool IsVideoThread() {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Reg().VideoOk && Reg().VideoThread == GetCurrentThreadId();
}

void PumpEvents() {
    // Other threads return without touching SDL, so SDL is driven from one thread only.
    if (!IsVideoThread()) return;
    // The display connection is read at most once a millisecond: a message loop peeks many times a frame and
    // each read costs several system calls. What SDL has queued already is taken at every call.
    static std::chrono::steady_clock::time_point lastRead;  // the video thread's alone
    const auto now = std::chrono::steady_clock::now();
    // For example, a loop that peeks a thousand times in a 16 ms frame reads the display
    // connection about sixteen times.
    if (now - lastRead >= std::chrono::milliseconds(1)) {
        lastRead = now;
        SDL_PumpEvents();
    }
    SDL_Event events[64];
    if (TakeTerminationRequest()) {  // a termination signal, taken as SDL takes one when the signal is its own
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        TranslateEvent(quit);
    }
    // Takes events in batches of 64, removing them from SDL's queue, until the queue is empty.
    for (;;) {
        int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) TranslateEvent(events[i]);
    }
}

// Returns the first match in creation order. A non-null filter limits the search to that one
// window.
HWND FindWindowNeedingPaint(DWORD threadId, HWND filter) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    for (WindowRecord* w : Reg().Windows) {
        if (w->ThreadId != threadId || !w->NeedsPaint || !w->Visible || w->Minimized || w->Destroying) continue;
        if (filter != nullptr && filter != w) continue;
        return w;
    }
    return nullptr;
}

void ValidateWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (Live(window)) window->NeedsPaint = false;
}

std::string ToUtf8(LPCWSTR text) { return Utf16ToUtf8(text); }

}  // namespace Sdl

// ---- Classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    // Rejects a missing structure, a missing or empty name, an atom instead of a name and a
    // missing procedure.
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || IsAtom(windowClass->lpszClassName) ||
        windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    // Names are compared folded, so u"Game" and u"GAME" are the same class.
    if (FindClassLocked(windowClass->lpszClassName)) {
        SetLastError(1410);  // the class already exists
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->Name = windowClass->lpszClassName;
    c->Style = windowClass->style;
    c->Proc = windowClass->lpfnWndProc;
    c->Instance = windowClass->hInstance;
    c->Icon = windowClass->hIcon;
    c->Cursor = windowClass->hCursor;
    Reg().Classes.push_back(std::move(c));
    // Only a non-zero success value, e.g. 0xC001 for the first class; classes are never looked up
    // by it.
    return static_cast<ATOM>(0xC000 + Reg().Classes.size());
}

// The instance argument is ignored. Any window of the class, including child windows and windows
// being destroyed, keeps the class registered.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    WindowClass* c = FindClassLocked(className);
    if (!c) {
        SetLastError(1411);  // no such class
        return FALSE;
    }
    std::u16string key = Fold(className);
    for (WindowRecord* w : Reg().Windows)
        if (Fold(w->ClassName.c_str()) == key) {
            SetLastError(1412);  // windows of the class still exist
            return FALSE;
        }
    auto& list = Reg().Classes;
    list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; }), list.end());
    return TRUE;
}

// ---- Windows ----

RECT Stub_FrameInsets(DWORD style, DWORD exStyle) {
    // A child window has no frame. Sides are 8 with a sizing frame and 3 with a thin border. A
    // caption of 23, or 17 for a tool window, needs both WS_CAPTION bits. Example: WS_POPUP |
    // WS_CAPTION | WS_SYSMENU gives {3,26,3,3}.
    if (style & WS_CHILD) return RECT{0, 0, 0, 0};
    int side = 0;
    if (style & WS_THICKFRAME)
        side = 8;
    else if (style & (WS_BORDER | WS_DLGFRAME))
        side = 3;
    int caption = (style & WS_CAPTION) == WS_CAPTION ? ((exStyle & WS_EX_TOOLWINDOW) ? 17 : 23) : 0;
    return RECT{side, side + caption, side, side};
}

// The menu flag is ignored. Example: a 300 x 150 client under the insets {3,26,3,3} becomes
// {-3,-26,303,153}, an outer size of 306 x 179.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (rect == nullptr) return FALSE;
    RECT f = Stub_FrameInsets(style, exStyle);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

// Null for a child window, which has no SDL window of its own, and for a dead handle.
void* Stub_GetSdlWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Live(window) ? window->Sdl : nullptr;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, void*) {
    // CW_USEDEFAULT: for x it centres the window, for width it picks a default size.
    constexpr int kUseDefault = static_cast<int>(0x80000000u);
    if (!Sdl::EnsureVideo()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A child window lives inside its parent's client area and is drawn by the parent: no SDL window.
    const bool ownSdlWindow = !((style & WS_CHILD) && parent != nullptr);
    // Any window may later carry a Direct3D device: make it GL-capable whenever the driver offers GL. Asked before
    // the registry is locked: the answer may wait for the GL driver to load.
    const bool offerGl = ownSdlWindow && Gl::WindowsOfferGl();
    // Allocated before the lock is taken, and deleted on each failure path before it is ever
    // listed.
    auto* w = new WindowRecord;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowClass* c = FindClassLocked(className);
        if (!c) {
            delete w;
            SetLastError(1407);  // no such class
            return nullptr;
        }
        if (parent != nullptr && !Live(parent)) {
            delete w;
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        w->ClassName = c->Name;
        w->Proc = c->Proc;
        w->Icon = c->Icon;
        // The record keeps WS_VISIBLE out of Style. Visibility lives in Visible and is applied by
        // the ShowWindow at the end, after WM_CREATE.
        w->Style = style & ~WS_VISIBLE;
        w->ExStyle = exStyle;
        w->Title = title ? title : u"";
        w->ThreadId = GetCurrentThreadId();
        w->Instance = instance;
        w->Menu = menu;
        RECT f = Stub_FrameInsets(w->Style, exStyle);
        // Only the width argument is tested; a default width also replaces the height. Example:
        // caption plus thick frame gives an outer 656 x 519 and so a 640 x 480 client.
        if (width == kUseDefault) width = 640 + f.left + f.right, height = 480 + f.top + f.bottom;
        w->ClientW = std::max<int>(1, width - f.left - f.right);
        w->ClientH = std::max<int>(1, height - f.top - f.bottom);
        // A centred window gets its real position from SDL just after creation.
        bool centre = x == kUseDefault;
        w->ClientX = centre ? 0 : x + f.left;
        w->ClientY = centre ? 0 : y + f.top;
        if (ownSdlWindow) {
            // Created hidden, so nothing appears before WM_CREATE has run and ShowWindow is
            // called.
            Uint32 flags = SDL_WINDOW_HIDDEN;
            if (!(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
            if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
            if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
            if (offerGl) flags |= SDL_WINDOW_OPENGL;
            std::string utf8 = Utf16ToUtf8(w->Title.c_str());
            int sx = centre ? int(SDL_WINDOWPOS_CENTERED) : w->ClientX, sy = centre ? int(SDL_WINDOWPOS_CENTERED) : w->ClientY;
            w->Sdl = SDL_CreateWindow(utf8.c_str(), sx, sy, w->ClientW, w->ClientH, flags);
            if (w->Sdl == nullptr && (flags & SDL_WINDOW_OPENGL) != 0)  // no GL visual: a plain window still serves
                w->Sdl = SDL_CreateWindow(utf8.c_str(), sx, sy, w->ClientW, w->ClientH, flags & ~SDL_WINDOW_OPENGL);
            if (w->Sdl == nullptr) {
                delete w;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            w->SdlId = SDL_GetWindowID(w->Sdl);
            // SDL chose the centred position, and the record takes it back.
            if (centre) SDL_GetWindowPosition(w->Sdl, &w->ClientX, &w->ClientY);
        }
        Reg().Windows.push_back(w);
        // Only top-level windows hold the instance lock; DestroyWindow releases it under the same
        // condition.
        if (!(style & WS_CHILD)) AcquireClassLockLocked(w->ClassName);
    }
    // Sent without the registry lock. A result of -1 destroys the window, so the procedure also
    // gets WM_DESTROY.
    if (SendMessageW(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        // The procedure may have destroyed the window during WM_CREATE.
        if (!Live(w)) return nullptr;
        // The procedure may have changed the style during WM_CREATE, so the SDL window follows it
        // again.
        ApplyStyleToSdl(w);
    }
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return Live(w) ? w : nullptr;
}

// The teardown runs in order: mark and hide, WM_DESTROY, drop timers and queued messages, unlist
// and release the class lock, release the canvas, then destroy the SDL window and free the record.
BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowRecord* w = Live(window);
        // The Destroying mark makes a second DestroyWindow, such as one from the window's own
        // WM_DESTROY, return FALSE.
        if (!w || w->Destroying) return FALSE;
        w->Destroying = true;
        if (w->Sdl) SDL_HideWindow(w->Sdl);
    }
    // Sent while the window is still listed but marked, so IsWindow already reports it gone.
    SendMessageW(window, WM_DESTROY, 0, 0);
    Sdl::KillWindowTimers(window);
    // Runs after WM_DESTROY, so messages posted while it was handled are dropped too, before the
    // record is freed.
    Sdl::DiscardWindowMessages(window);
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        auto& list = Reg().Windows;
        list.erase(std::remove(list.begin(), list.end(), window), list.end());
        if (Reg().Foreground == window) Reg().Foreground = nullptr;
        if (!(window->Style & WS_CHILD)) ReleaseClassLockLocked(window->ClassName);
    }
    // No longer live, so no draw makes its canvas again; released outside the registry lock (canvas lock first).
    Sdl::ReleaseCanvas(window);
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    // After this the handle points at freed memory; Live rejects it because it is no longer
    // listed.
    if (window->Sdl) SDL_DestroyWindow(window->Sdl);
    delete window;
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (window == &s_foreignWindow) return TRUE;
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Live(window) && !window->Destroying ? TRUE : FALSE;
}

// Returns the first top-level window in creation order, skipping windows being destroyed. A null
// or atom class matches any class. A non-null title must match exactly, including letter case.
HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    std::u16string key = className && !IsAtom(className) ? Fold(className) : std::u16string();
    for (WindowRecord* w : Reg().Windows) {
        if (w->Destroying || (w->Style & WS_CHILD)) continue;
        if (!key.empty() && Fold(w->ClassName.c_str()) != key) continue;
        if (title && w->Title != title) continue;
        return w;
    }
    // Asked only for a class name with a null title. Example: a second copy calling
    // FindWindowW(u"Game", nullptr) finds no window of its own; the first copy holds the lock, so
    // it gets s_foreignWindow.
    if (!key.empty() && title == nullptr && ClassLockedElsewhere(className)) return &s_foreignWindow;
    return nullptr;
}

std::string Stub_InstanceLockFileName(LPCWSTR className) { return LockPath(className); }

// Runs the same path as an SDL resize event, then hands SDL the final corrected size.
void Stub_SimulateUserResize(HWND window, int clientWidth, int clientHeight) {
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window)) return;
    }
    UserResized(window, clientWidth, clientHeight);
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (Live(window) && window->Sdl) SDL_SetWindowSize(window->Sdl, window->ClientW, window->ClientH);
}

// Pushed into SDL's queue, so the event reaches the window through PumpEvents and
// TranslateWindowEvent like one from the window manager.
void Stub_SimulateWindowManagerState(HWND window, bool maximized) {
    SDL_Event e{};
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window) || window->Sdl == nullptr) return;
        e.window.windowID = window->SdlId;
    }
    e.type = SDL_WINDOWEVENT;
    e.window.event = maximized ? SDL_WINDOWEVENT_MAXIMIZED : SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
}

// Uses a descriptor of its own, and flock conflicts between descriptors even within one process,
// so the lock blocks this process's own acquire and makes ClassLockedElsewhere report true.
// Holding twice returns true; releasing what is not held returns false.
bool Stub_HoldInstanceLock(LPCWSTR className, bool hold) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    std::u16string key = Fold(className);
    auto it = Reg().HeldForTests.find(key);
    if (!hold) {
        if (it == Reg().HeldForTests.end()) return false;
        close(it->second);
        Reg().HeldForTests.erase(it);
        return true;
    }
    if (it != Reg().HeldForTests.end()) return true;
    int fd = OpenLockFile(LockPath(className), true);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    Reg().HeldForTests[key] = fd;
    return true;
}

// Returns the visibility before the call. SW_HIDE only hides. Every other command shows the
// window, marks a repaint, and makes a top-level window the foreground unless it is
// SW_SHOWNOACTIVATE; then the minimise, maximise and restore commands apply.
BOOL ShowWindow(HWND window, int command) {
    bool wasVisible;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        WindowRecord* w = Live(window);
        if (!w) return FALSE;
        wasVisible = w->Visible;
        if (command == SW_HIDE) {
            w->Visible = false;
            w->Style &= ~WS_VISIBLE;
            if (w->Sdl) SDL_HideWindow(w->Sdl);
            return wasVisible;
        }
        w->Visible = true;
        w->Style |= WS_VISIBLE;
        w->NeedsPaint = true;
        if (w->Sdl) SDL_ShowWindow(w->Sdl);
        if (command != SW_SHOWNOACTIVATE && !(w->Style & WS_CHILD)) Reg().Foreground = w;
    }
    switch (command) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            if (window->Sdl) SDL_MinimizeWindow(window->Sdl);
            SetMinimized(window, true);
            break;
        case SW_MAXIMIZE:
            // The record is maximised here. SDL's later MAXIMIZED event then finds it so and sends
            // no WM_SYSCOMMAND.
            if (window->Sdl) SDL_MaximizeWindow(window->Sdl);
            {
                std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
                window->Maximized = true;
                window->Style |= WS_MAXIMIZE;
            }
            SetMinimized(window, false);
            PostMessageW(window, WM_SIZE, SIZE_MAXIMIZED, MakeLong(window->ClientW, window->ClientH));
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            // A window in the normal state gets nothing more.
            if (window->Minimized || window->Maximized) {
                bool wasMinimized = window->Minimized;
                if (window->Sdl) SDL_RestoreWindow(window->Sdl);
                window->Maximized = false;
                window->Style &= ~WS_MAXIMIZE;
                if (wasMinimized)
                    SetMinimized(window, false);
                else
                    PostMessageW(window, WM_SIZE, SIZE_RESTORED, MakeLong(window->ClientW, window->ClientH));
            }
            break;
        default: break;
    }
    return wasVisible;
}

// Sends WM_PAINT straight to the procedure, but only when a repaint is pending and the window is
// shown.
BOOL UpdateWindow(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window)) return FALSE;
        if (!window->NeedsPaint || !window->Visible) return TRUE;
    }
    SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

// Only raises a shown window; the foreground record is unchanged.
BOOL BringWindowToTop(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return FALSE;
    if (window->Sdl && window->Visible) SDL_RaiseWindow(window->Sdl);
    return TRUE;
}

// Records the window as foreground even when it is hidden or a child; only the raise needs it
// shown.
BOOL SetForegroundWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return FALSE;
    if (window->Sdl && window->Visible) SDL_RaiseWindow(window->Sdl);
    Reg().Foreground = window;
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    return Reg().Foreground;
}

// Returns the previous foreground window even when the given handle is dead, in which case nothing
// changes.
HWND SetActiveWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    HWND previous = Reg().Foreground;
    if (Live(window)) Reg().Foreground = window;
    return previous;
}

HWND GetDesktopWindow() { return nullptr; }

// Every window belongs to this process, so the process ID is this process's for any handle. The
// thread is 0 for a dead handle.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (processId) *processId = static_cast<DWORD>(getpid());
    return Live(window) ? window->ThreadId : 0;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// Converts the outer rectangle to a client one. Example: insets {8,31,8,8} and MoveWindow(w, 0, 0,
// 656, 519) place a 640 x 480 client at (8,31).
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    RECT f;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window)) return FALSE;
        f = Stub_FrameInsets(window->Style, window->ExStyle);
        if (repaint) window->NeedsPaint = true;
    }
    PlaceClient(window, x + f.left, y + f.top, width - f.left - f.right, height - f.top - f.bottom, true, true);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    RECT f;
    {
        std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
        if (!Live(window)) return FALSE;
        // The z-order part is skipped under SWP_NOZORDER. HWND_TOPMOST and HWND_NOTOPMOST set or
        // clear WS_EX_TOPMOST; a shown window is also raised unless sent to the bottom or
        // SWP_NOACTIVATE is given.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) window->ExStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) window->ExStyle &= ~WS_EX_TOPMOST;
            if (window->Sdl) {
                SDL_SetWindowAlwaysOnTop(window->Sdl, (window->ExStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
                if (insertAfter != HWND_BOTTOM && window->Visible && !(flags & SWP_NOACTIVATE)) SDL_RaiseWindow(window->Sdl);
            }
        }
        f = Stub_FrameInsets(window->Style, window->ExStyle);
        // The frame follows the style at every placement (the system asks for SWP_FRAMECHANGED; SDL windows
        // have no cached frame to refresh).
        ApplyStyleToSdl(window);
    }
    PlaceClient(window, x + f.left, y + f.top, width - f.left - f.right, height - f.top - f.bottom,
                !(flags & SWP_NOMOVE), !(flags & SWP_NOSIZE));
    // Showing or hiding happens after the placement, so the window appears at its new place.
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

// A minimised window reports an empty client area.
BOOL GetClientRect(HWND window, RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window) || rect == nullptr) return FALSE;
    *rect = window->Minimized ? RECT{0, 0, 0, 0} : RECT{0, 0, window->ClientW, window->ClientH};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window) || rect == nullptr) return FALSE;
    *rect = WindowRectOf(window);
    return TRUE;
}

// Adds the recorded client origin. For a child window that is the position it was created or
// placed at.
BOOL ClientToScreen(HWND window, POINT* point) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window) || point == nullptr) return FALSE;
    point->x += window->ClientX;
    point->y += window->ClientY;
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) {
        SetLastError(1400);  // invalid window
        return 0;
    }
    switch (index) {
        // Style is stored without WS_VISIBLE, so the bit is added back from Visible.
        case GWL_STYLE: return static_cast<LONG>(window->Style | (window->Visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE: return static_cast<LONG>(window->ExStyle);
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->Proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->Instance);
        // Reports the menu handle given at creation, which for a child window is its identifier.
        case GWLP_ID: return reinterpret_cast<LONG_PTR>(window->Menu);
        case GWLP_USERDATA: return window->UserData;
        default: SetLastError(1413); return 0;  // invalid index
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) {
        SetLastError(1400);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
        case GWL_STYLE:
            previous = static_cast<LONG>(window->Style | (window->Visible ? WS_VISIBLE : 0));
            // WS_VISIBLE is kept out of the stored style again. Only showing is taken from the new
            // value, together with the sizing frame; the rest of the frame waits for SetWindowPos.
            window->Style = static_cast<DWORD>(value) & ~WS_VISIBLE;
            if ((static_cast<DWORD>(value) & WS_VISIBLE) && !window->Visible) {
                window->Visible = true;
                window->NeedsPaint = true;
                if (window->Sdl) SDL_ShowWindow(window->Sdl);
            }
            // The frame follows with SetWindowPos (SWP_FRAMECHANGED), as on the system; sizing applies at once.
            if (window->Sdl) SDL_SetWindowResizable(window->Sdl, (window->Style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->ExStyle);
            window->ExStyle = static_cast<DWORD>(value);
            break;
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->Proc);
            // A null procedure is ignored, but the old one is still returned.
            if (value) window->Proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(window->Instance);
            window->Instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_ID:
            previous = reinterpret_cast<LONG_PTR>(window->Menu);
            window->Menu = reinterpret_cast<HMENU>(value);
            break;
        case GWLP_USERDATA:
            previous = window->UserData;
            window->UserData = value;
            break;
        default: SetLastError(1413); return 0;
    }
    return previous;
}

// The 32-bit form truncates pointer-sized values.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) {
    // A procedure address does not fit 32 bits: only the pointer-sized form changes it.
    if (index == GWLP_WNDPROC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// Changes the class entry and this one window's icon. Other windows of the class keep the icon
// they copied at creation. The small-icon index writes the same single icon. Other indexes change
// nothing and return 0.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return 0;
    WindowClass* c = FindClassLocked(window->ClassName.c_str());
    if (!c) return 0;
    ULONG_PTR previous = 0;
    if (index == GCLP_HICON || index == GCLP_HICONSM) {
        previous = reinterpret_cast<ULONG_PTR>(c->Icon);
        c->Icon = reinterpret_cast<HICON>(value);
        window->Icon = c->Icon;
    } else if (index == GCLP_HCURSOR) {
        previous = reinterpret_cast<ULONG_PTR>(c->Cursor);
        c->Cursor = reinterpret_cast<HCURSOR>(value);
    }
    return previous;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return FALSE;
    window->Title = text ? text : u"";
    // The SDL title gets the UTF-8 form of the stored text.
    if (window->Sdl) SDL_SetWindowTitle(window->Sdl, Utf16ToUtf8(window->Title.c_str()).c_str());
    return TRUE;
}

// Copies at most size - 1 units and always terminates. Example: size 5 and title u"Razod Game"
// give u"Razo" and return 4.
int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window) || buffer == nullptr || size <= 0) return 0;
    int n = std::min<int>(size - 1, static_cast<int>(window->Title.size()));
    std::copy_n(window->Title.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// The rectangle and the erase flag are ignored: the whole client area is marked for repaint.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return FALSE;
    window->NeedsPaint = true;
    return TRUE;
}

// Returns the previous setting; only the record's flag changes.
BOOL WINNLSEnableIME(HWND window, BOOL enable) {
    std::lock_guard<std::recursive_mutex> guard(Reg().Lock);
    if (!Live(window)) return FALSE;
    BOOL previous = window->ImeEnabled ? TRUE : FALSE;
    window->ImeEnabled = enable != FALSE;
    return previous;
}

// This file's User32 functions, entered with the User32.dll module under their own names.
static ModuleExports s_user32Windows{
    "User32.dll",
    {WIN32_EXPORT(RegisterClassExW), WIN32_EXPORT(UnregisterClassW), WIN32_EXPORT(CreateWindowExW),
     WIN32_EXPORT(DestroyWindow), WIN32_EXPORT(IsWindow), WIN32_EXPORT(FindWindowW), WIN32_EXPORT(ShowWindow),
     WIN32_EXPORT(UpdateWindow), WIN32_EXPORT(BringWindowToTop), WIN32_EXPORT(SetForegroundWindow),
     WIN32_EXPORT(GetForegroundWindow), WIN32_EXPORT(SetActiveWindow), WIN32_EXPORT(GetDesktopWindow),
     WIN32_EXPORT(GetWindowThreadProcessId), WIN32_EXPORT(AttachThreadInput), WIN32_EXPORT(MoveWindow),
     WIN32_EXPORT(SetWindowPos), WIN32_EXPORT(GetClientRect), WIN32_EXPORT(GetWindowRect),
     WIN32_EXPORT(ClientToScreen), WIN32_EXPORT(AdjustWindowRectEx), WIN32_EXPORT(GetWindowLongW),
     WIN32_EXPORT(SetWindowLongW), WIN32_EXPORT(GetWindowLongPtrW), WIN32_EXPORT(SetWindowLongPtrW),
     WIN32_EXPORT(SetClassLongPtrW), WIN32_EXPORT(SetWindowTextW), WIN32_EXPORT(GetWindowTextW),
     WIN32_EXPORT(InvalidateRect), WIN32_EXPORT(WINNLSEnableIME)}};

}  // namespace Win32
