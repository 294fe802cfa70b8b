// User32 clipboard over SDL's clipboard text, and the kernel32 global memory blocks the clipboard exchanges.
#include <algorithm>
#include <cstring>
#include <set>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/user/SdlVideo.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

namespace {

// A handle given out by GlobalAlloc is the address of this record. Size keeps the byte count that
// was asked for, even 0, while Data always holds at least one byte. Locks counts GlobalLock calls
// not yet matched by GlobalUnlock. The record owns Data and frees it when the record is freed.
struct GlobalBlock {
    std::size_t Size;
    int Locks;
    unsigned char* Data;
};

// Lock guards every other field. Blocks lists every live handle, so a pointer that is not in it
// counts as an invalid handle. OpenThread 0 means the clipboard is closed.
struct ClipboardState {
    std::mutex Lock;
    std::set<GlobalBlock*> Blocks;
    DWORD OpenThread = 0;
    std::u16string Text;  // our own copy, used when SDL video is not running
    bool HasText = false;
    std::vector<HGLOBAL> Owned;   // blocks given to the clipboard, freed when it is emptied
    std::vector<HGLOBAL> Handed;  // blocks the clipboard handed out, freed when it is closed
};

// The state is created once and never destroyed, so calls made while other statics are being torn
// down still find it.
ClipboardState& C() {
    static ClipboardState* state = new ClipboardState;
    return *state;
}

// The caller must hold C().Lock. The handle is only cast, never read, and is returned only if it
// is registered, so a freed or foreign pointer gives nullptr.
GlobalBlock* BlockOf(HGLOBAL block) {
    auto* b = static_cast<GlobalBlock*>(block);
    return C().Blocks.count(b) ? b : nullptr;
}

// The caller holds C().Lock. Handles already released through GlobalFree are skipped because
// BlockOf no longer finds them, and the list is emptied either way.
void FreeBlocksLocked(std::vector<HGLOBAL>& list) {
    for (HGLOBAL h : list) {
        if (GlobalBlock* b = BlockOf(h)) {
            C().Blocks.erase(b);
            delete[] b->Data;
            delete b;
        }
    }
    list.clear();
}

// OpenThread 0 means closed, so a thread id of 0 can never match.
bool OpenedByCaller() { return C().OpenThread != 0 && C().OpenThread == GetCurrentThreadId(); }

// The clipboard text, from the desktop when SDL runs, else our own copy.
bool ReadText(std::u16string* text) {
    // While SDL video runs, the desktop clipboard is the only source and C().Text is not
    // consulted, although SetClipboardData still keeps it up to date.
    if (Sdl::VideoStarted()) {
        if (!SDL_HasClipboardText()) return false;
        char* utf8 = SDL_GetClipboardText();
        if (utf8 == nullptr) return false;
        *text = Utf8ToUtf16(utf8);
        SDL_free(utf8);
        return true;
    }
    if (!C().HasText) return false;
    *text = C().Text;
    return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    // A zero-byte request still gets one byte, so it has a distinct pointer that can be locked,
    // while GlobalSize goes on reporting 0. With nothrow, a failed allocation becomes
    // ERROR_NOT_ENOUGH_MEMORY instead of an exception.
    auto* b = new (std::nothrow) GlobalBlock{bytes, 0, new (std::nothrow) unsigned char[bytes ? bytes : 1]};
    if (b == nullptr || b->Data == nullptr) {
        if (b) delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Without GMEM_ZEROINIT the bytes are left uninitialised. Other flags such as GMEM_MOVEABLE
    // have no effect, since a block never moves.
    if (flags & GMEM_ZEROINIT) std::memset(b->Data, 0, bytes ? bytes : 1);
    std::lock_guard<std::mutex> guard(C().Lock);
    C().Blocks.insert(b);
    return b;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(C().Lock);
    GlobalBlock* b = BlockOf(block);
    if (!b) return block;  // failure answers the handle back
    // Taking the handle out of both lists means a later block that reuses the same address cannot
    // be freed by EmptyClipboard or CloseClipboard.
    for (auto* list : {&C().Owned, &C().Handed}) list->erase(std::remove(list->begin(), list->end(), block), list->end());
    C().Blocks.erase(b);
    delete[] b->Data;
    delete b;
    return nullptr;
}

void* GlobalLock(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(C().Lock);
    GlobalBlock* b = BlockOf(block);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Locks may nest, and every call returns the same Data pointer.
    ++b->Locks;
    return b->Data;
}

BOOL GlobalUnlock(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(C().Lock);
    GlobalBlock* b = BlockOf(block);
    // Unlocking a block with no locks fails. Otherwise the result is TRUE while locks remain and
    // FALSE once the count reaches zero; for example 2→1 gives TRUE and 1→0 gives FALSE.
    if (!b || b->Locks == 0) return FALSE;
    return --b->Locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(C().Lock);
    GlobalBlock* b = BlockOf(block);
    // This is 0 both for an unknown handle and for a block allocated with 0 bytes.
    return b ? b->Size : 0;
}

BOOL OpenClipboard(HWND) {
    std::lock_guard<std::mutex> guard(C().Lock);
    // The thread that already has it open may open it again. Any other thread is refused until it
    // is closed. The window argument is ignored.
    if (C().OpenThread != 0 && !OpenedByCaller()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    C().OpenThread = GetCurrentThreadId();
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> guard(C().Lock);
    if (!OpenedByCaller()) return FALSE;
    C().OpenThread = 0;
    // Every block GetClipboardData handed out during this opening is freed here, so callers must
    // stop using those handles once the clipboard is closed.
    FreeBlocksLocked(C().Handed);
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> guard(C().Lock);
    if (!OpenedByCaller()) return FALSE;
    // This frees the blocks given earlier by SetClipboardData and drops the private text. The
    // desktop clipboard under SDL is not cleared.
    FreeBlocksLocked(C().Owned);
    C().Text.clear();
    C().HasText = false;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard<std::mutex> guard(C().Lock);
    GlobalBlock* b = BlockOf(data);
    // Only the two text formats are accepted, and the data must be a live GlobalAlloc handle.
    if (!OpenedByCaller() || !b || (format != CF_UNICODETEXT && format != CF_TEXT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string text;
    if (format == CF_UNICODETEXT) {
        // At most Size/2 units are read, stopping at the first zero. A trailing odd byte is
        // ignored; for example, a 7-byte block gives at most 3 units.
        std::size_t units = b->Size / 2;
        for (std::size_t i = 0; i < units; ++i) {
            char16_t c;
            std::memcpy(&c, b->Data + i * 2, 2);
            if (c == 0) break;
            text += c;
        }
    } else {
        // CF_TEXT bytes are decoded as UTF-8. The length is bounded by Size, so a block with no
        // terminator is not read past its end.
        std::size_t n = strnlen(reinterpret_cast<const char*>(b->Data), b->Size);
        text = Utf8ToUtf16(reinterpret_cast<const char*>(b->Data), n);
    }
    C().Text = text;
    C().HasText = true;
    C().Owned.push_back(data);  // the clipboard owns the block from now on
    if (Sdl::VideoStarted()) SDL_SetClipboardText(Utf16ToUtf8(text.c_str()).c_str());
    return data;
}

HANDLE GetClipboardData(UINT format) {
    std::unique_lock<std::mutex> guard(C().Lock);
    // Any format other than the two text formats gives nullptr without setting an error.
    if (!OpenedByCaller() || (format != CF_UNICODETEXT && format != CF_TEXT)) return nullptr;
    std::u16string text;
    if (!ReadText(&text)) return nullptr;
    // The lock must be released here, because GlobalAlloc, GlobalLock and GlobalUnlock take
    // C().Lock themselves and std::mutex is not recursive.
    guard.unlock();
    HGLOBAL block;
    if (format == CF_UNICODETEXT) {
        // One zero unit is added as the terminator; for example, "hi" needs (2 + 1) * 2 = 6 bytes.
        block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
        if (!block) return nullptr;
        auto* p = static_cast<unsigned char*>(GlobalLock(block));
        for (std::size_t i = 0; i <= text.size(); ++i) {
            char16_t c = i < text.size() ? text[i] : 0;
            std::memcpy(p + i * 2, &c, 2);
        }
    } else {
        std::string utf8 = Utf16ToUtf8(text.c_str());
        // The block holds the UTF-8 bytes plus one NUL.
        block = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
        if (!block) return nullptr;
        std::memcpy(GlobalLock(block), utf8.c_str(), utf8.size() + 1);
    }
    GlobalUnlock(block);
    guard.lock();
    // Recording the block in Handed lets CloseClipboard free it. If the caller frees it earlier,
    // GlobalFree takes it back out of the list.
    C().Handed.push_back(block);
    return block;
}

// The clipboard does not have to be open for this call.
BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_UNICODETEXT && format != CF_TEXT) return FALSE;
    std::lock_guard<std::mutex> guard(C().Lock);
    if (Sdl::VideoStarted()) return SDL_HasClipboardText() ? TRUE : FALSE;
    return C().HasText ? TRUE : FALSE;
}

// These are registered as User32.dll exports. The Global functions are registered under
// kernel32.dll below.
static ModuleExports s_user32Clipboard{
    "User32.dll",
    {WIN32_EXPORT(OpenClipboard), WIN32_EXPORT(CloseClipboard), WIN32_EXPORT(EmptyClipboard),
     WIN32_EXPORT(SetClipboardData), WIN32_EXPORT(GetClipboardData), WIN32_EXPORT(IsClipboardFormatAvailable)}};
static ModuleExports s_kernel32Global{
    "kernel32.dll",
    {WIN32_EXPORT(GlobalAlloc), WIN32_EXPORT(GlobalFree), WIN32_EXPORT(GlobalLock), WIN32_EXPORT(GlobalUnlock),
     WIN32_EXPORT(GlobalSize)}};

}  // namespace Win32
