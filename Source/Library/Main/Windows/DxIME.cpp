// IME composition and candidates: enabling the IME, the IME window messages, reconversion and re-opening.
#include "Library/Main/Windows/DxIME.h"

#include <cstring>

#include "Library/Main/DiVivizIdedod.h"
#include "Library/Main/DxChar.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxInput.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

using namespace Win32;

using DefWindowProcFunction = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using EnableImeFunction = BOOL (*)(HWND, BOOL);

// Every ImeState access goes through this record in KeyInputSystem, so the state outlives each
// message and is shared with the key-input code.
ImeState& S() { return KeyInputSystem.Ime; }
const InputWindowLink& L() { return Input_GetWindowLink(); }

// When the DefWindowProcW entry is not loaded, the message is dropped and 0 returned.
LRESULT DefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WinAPI_EnsureLoaded();
    auto def = reinterpret_cast<DefWindowProcFunction>(
        WinAPI_Entry(WinAPIIndex_DefWindowProcW).load(std::memory_order_acquire));
    return def ? def(window, message, wParam, lParam) : 0;
}

// The default candidate source reads list 0 of the context, passing block and size through, so a
// null block asks only for the size. It gives 0 when ImmGetCandidateListW is missing.
DWORD FetchFromImm(HIMC context, void* block, DWORD size) {
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(ImmGetCandidateListW)) return 0;
    return WINAPI_FN(ImmGetCandidateListW)(context, 0, static_cast<CANDIDATELIST*>(block), size);
}
// Ime_SetCandidateSource replaces this source. FetchCandidates calls it twice: once for the size
// and once to fill the block.
ImeCandidateSource g_source{FetchFromImm};

// Frees through the tracked allocator and zeroes both fields, so a second call, or a call with no
// list, does nothing harmful.
void ReleaseCandidates() {
    if (S().CandidateList) DXFREE(S().CandidateList);
    S().CandidateList = nullptr;
    S().CandidateListSize = 0;
}

void FetchComposition(HIMC context) {
    LONG bytes = WINAPI_FN(ImmGetCompositionStringW)(context, GCS_COMPSTR, S().Composition, 1024);
    int units = bytes > 0 ? static_cast<int>(bytes / 2) : 0;
    // The system returns bytes, and 1024 bytes are 512 units, so index 512 is the last place the
    // terminator can go in the 1025-unit buffer. A negative error result leaves an empty string.
    if (units > 512) units = 512;  // 1024 bytes at most
    S().Composition[units] = 0;
}

// Counts characters in the first `units` UTF-16 units and stops early at a null. A high surrogate
// followed by a low one inside the range counts once, so a pair plus two plain units with units 4
// gives 3.
int CountCharacters(const char16_t* text, int units) {
    int n = 0;
    for (int i = 0; i < units && text[i]; ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        ++n;
    }
    return n;
}

// Reads only the parts named by the WM_IME_COMPOSITION flags, each into its ImeState buffer with
// that buffer's byte cap, then releases the input context.
void HandleComposition(HWND window, LPARAM flags) {
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(ImmGetContext) || !WINAPI_HAS(ImmGetCompositionStringW)) return;
    HIMC context = WINAPI_FN(ImmGetContext)(window);
    if (context == nullptr) return;
    if (flags & GCS_COMPSTR) FetchComposition(context);
    if (flags & GCS_RESULTSTR) {
        char16_t result[513];
        LONG bytes = WINAPI_FN(ImmGetCompositionStringW)(context, GCS_RESULTSTR, result, 1024);
        int units = bytes > 0 ? static_cast<int>(bytes / 2) : 0;
        if (units > 512) units = 512;
        // Committed text goes unit by unit into the character input queue, with surrogate halves
        // sent separately.
        for (int i = 0; i < units; ++i) InputChar_Stock(result[i]);
        // After a commit, the rest of the composition is read again and the candidate list is
        // dropped.
        FetchComposition(context);
        ReleaseCandidates();
    }
    if (flags & GCS_CURSORPOS) {
        LONG position = WINAPI_FN(ImmGetCompositionStringW)(context, GCS_CURSORPOS, nullptr, 0);
        // The system reports the cursor in UTF-16 units. It is stored in characters, so a
        // surrogate pair counts once.
        S().CompositionCursor = position > 0 ? CountCharacters(S().Composition, static_cast<int>(position)) : 0;
    }
    if (flags & GCS_COMPCLAUSE) {
        LONG bytes = WINAPI_FN(ImmGetCompositionStringW)(context, GCS_COMPCLAUSE, S().ClauseOffsets, 4096);
        // Clause data are 32-bit offsets, so the entry count is bytes / 4, and 4096 bytes fill all
        // 1024 slots.
        S().ClauseCount = bytes > 0 ? static_cast<int>(bytes / 4) : 0;
    }
    if (flags & GCS_COMPATTR) {
        LONG bytes = WINAPI_FN(ImmGetCompositionStringW)(context, GCS_COMPATTR, S().Attributes, 1024);
        // Attributes take one byte per unit, so the byte count is the entry count.
        S().AttributeCount = bytes > 0 ? static_cast<int>(bytes) : 0;
    }
    if (WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
}

// The old list is always dropped first. A new one is kept only when the source reports at least a
// CANDIDATELIST header's size and the second fetch fills it. Allocation or fetch failures are
// logged with the size and leave no list. A null context is passed to the source unchanged.
void FetchCandidates(HWND window) {
    WinAPI_EnsureLoaded();
    HIMC context = WINAPI_HAS(ImmGetContext) ? WINAPI_FN(ImmGetContext)(window) : nullptr;
    DWORD size = g_source.Fetch(context, nullptr, 0);
    ReleaseCandidates();
    if (size >= sizeof(CANDIDATELIST)) {
        void* block = DXALLOC(size);
        if (block == nullptr) {
            Log_AddFormatUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                               static_cast<int>(size));
        } else if (g_source.Fetch(context, block, size) == 0) {
            DXFREE(block);
            Log_AddFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d", static_cast<int>(size));
        } else {
            S().CandidateList = block;
            S().CandidateListSize = static_cast<int>(size);
        }
    }
    if (context && WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
}

void HandleOpenStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The guard blocks re-entry: the pump below can dispatch another IMN_SETOPENSTATUS, which then
    // returns at once.
    if (S().OpenStatusGuard) return;
    S().OpenStatusGuard = 1;
    DefaultProcedure(window, message, wParam, lParam);
    WinAPI_EnsureLoaded();
    LARGE_INTEGER frequency{}, start{}, now{};
    // Without a usable performance counter there is no pumping, only the default handling and the
    // status read below.
    bool timed = WINAPI_HAS(QueryPerformanceFrequency) && WINAPI_HAS(QueryPerformanceCounter) &&
                 WINAPI_FN(QueryPerformanceFrequency)(&frequency) && frequency.QuadPart > 0;
    if (timed) WINAPI_FN(QueryPerformanceCounter)(&start);
    // Pumps until the pump returns nonzero or 2 ms pass (elapsed ticks x 1000 >= 2 x frequency).
    // With a 10,000,000 Hz counter it stops after 20,000 ticks.
    while (timed) {
        if (L().Pump() != 0) break;
        WINAPI_FN(QueryPerformanceCounter)(&now);
        if ((now.QuadPart - start.QuadPart) * 1000 >= 2 * frequency.QuadPart) break;
    }
    S().OpenStatusGuard = 0;
    HIMC context = WINAPI_HAS(ImmGetContext) ? WINAPI_FN(ImmGetContext)(window) : nullptr;
    // OpenFlag is read after pumping, from the IME's open status. It is 0 when there is no context
    // or no ImmGetOpenStatus.
    S().OpenFlag = context && WINAPI_HAS(ImmGetOpenStatus) && WINAPI_FN(ImmGetOpenStatus)(context) ? 1 : 0;
    if (context && WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
}

LRESULT HandleReconversion(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KeyInputField* f = KeyInput_GetActiveField();
    // Other requests, and requests with no active field, go to the default procedure, but 0 is
    // returned whatever it gives.
    if (wParam != IMR_RECONVERTSTRING || f == nullptr) {
        DefaultProcedure(window, message, wParam, lParam);
        return 0;
    }
    // A selection counts only when it exists and is not empty. Its ends are put in order, so a
    // backwards selection gives the same range.
    bool selection = f->SelectStart != -1 && f->SelectStart != f->SelectEnd;
    int from = 0, count = f->Length;
    if (selection) {
        from = f->SelectStart < f->SelectEnd ? f->SelectStart : f->SelectEnd;
        count = (f->SelectStart < f->SelectEnd ? f->SelectEnd : f->SelectStart) - from;
    }
    // The block needs a 32-byte header, count units of text and one terminator: 5 units need 32 +
    // 10 + 2 = 44 bytes.
    DWORD needed = static_cast<DWORD>(count) * 2 + 34;
    auto* block = reinterpret_cast<RECONVERTSTRING*>(lParam);
    // A null lParam is the system asking for the block size, so `needed` is returned.
    if (block == nullptr) return static_cast<LRESULT>(needed);
    if (block->dwSize < needed) return 0;  // the system's block is too small for the string
    // The text goes right after the header at byte 32, which dwStrOffset records below.
    auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(block) + 32);
    std::memcpy(text, f->Text + from, static_cast<std::size_t>(count) * 2);
    text[count] = 0;
    block->dwStrLen = static_cast<DWORD>(count);
    block->dwStrOffset = 32;
    block->dwTargetStrLen = 0;
    block->dwTargetStrOffset = 0;
    if (selection) {
        block->dwCompStrOffset = 0;
        block->dwCompStrLen = static_cast<DWORD>(count);
    } else {
        // Without a selection, the part to convert starts at the cursor, given as a byte offset
        // (cursor x 2).
        block->dwCompStrOffset = static_cast<DWORD>(f->Cursor) * 2;
        block->dwCompStrLen = static_cast<DWORD>(f->Length);
    }
    WinAPI_EnsureLoaded();
    if (!WINAPI_HAS(ImmGetContext) || !WINAPI_HAS(ImmSetCompositionStringW)) return 0;
    HIMC context = WINAPI_FN(ImmGetContext)(window);
    // The query lets the IME adjust the block's part before the set request. Only the set
    // request's result decides whether the field changes.
    WINAPI_FN(ImmSetCompositionStringW)(context, SCS_QUERYRECONVERTSTRING, block, block->dwSize, nullptr, 0);
    if (WINAPI_FN(ImmSetCompositionStringW)(context, SCS_SETRECONVERTSTRING, block, block->dwSize, nullptr, 0)) {
        if (!selection) {
            // The part comes back from the IME: kept inside the text, whatever its offset and length.
            long long anchor = block->dwCompStrOffset / 2;
            long long end = anchor + static_cast<long long>(block->dwCompStrLen);
            if (anchor > f->Length) anchor = f->Length;
            if (end > f->Length) end = f->Length;
            f->SelectStart = static_cast<int>(anchor);
            f->SelectEnd = static_cast<int>(end);
            f->Cursor = static_cast<int>(anchor);
        }
        // The IME gives the text back as its result.
        KeyInput_DeleteSelection(f);
    }
    if (WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
    return 0;
}

// Writes "<number>:" or "<a>/<b>" forms without the printf engine.
int PutNumber(char16_t* out, int room, int value) {
    // Digits are produced least significant first, then copied out reversed. Negative values print
    // as 0 and no terminator is written. When room is short, the leading digits are kept: 305 with
    // room 2 writes "30" and returns 2.
    char16_t digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    int written = 0;
    while (n > 0 && written < room) out[written++] = digits[--n];
    return written;
}

}  // namespace

void Ime_SetCandidateSource(const ImeCandidateSource* source) {
    // A null source, or one without Fetch, restores the IMM32 default. Otherwise the structure is
    // copied, so the caller's copy need not stay alive.
    g_source = source && source->Fetch ? *source : ImeCandidateSource{FetchFromImm};
}

// Stores the setting and applies it at once, returning 0 whatever Ime_Refresh does.
int SetImeUseFlag(int flag) {
    S().UseFlag = flag;
    Ime_Refresh(0);
    return 0;
}

int Ime_Refresh(int force) {
    // The IME is wanted when either the use setting or the active field allows it. Nothing happens
    // when that already matches the applied state, unless force is set.
    int wanted = S().UseFlag || S().FieldAllowsFlag ? 1 : 0;
    if (wanted == S().EnabledFlag && !force) return 0;
    WinAPI_EnsureLoaded();
    HWND window = L().MainWindow();
    if (auto enable = reinterpret_cast<EnableImeFunction>(
            WinAPI_Entry(WinAPIIndex_WINNLSEnableIME).load(std::memory_order_acquire)))
        enable(window, wanted);
    S().EnabledFlag = wanted;
    if (WINAPI_HAS(ImmAssociateContext)) {
        // Disabling detaches the window's input context and keeps it in SavedContext. Enabling
        // reattaches that saved context, so it survives the IME being off. A null previous context
        // does not overwrite a saved one.
        if (!wanted) {
            HIMC previous = WINAPI_FN(ImmAssociateContext)(window, nullptr);
            if (previous) S().SavedContext = previous;
        } else if (S().SavedContext) {
            WINAPI_FN(ImmAssociateContext)(window, S().SavedContext);
        }
    }
    // Disabling also drops the candidates and the composition, so nothing stale remains.
    if (!wanted) {
        ReleaseCandidates();
        S().Composition[0] = 0;
        S().ComposingFlag = 0;
    }
    return 0;
}

LRESULT Ime_HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message, handled or not, restarts the cursor blink.
    KeyInput_ResetCursorBlink();
    switch (message) {
        case WM_IME_STARTCOMPOSITION:
            S().CompositionCursor = 0;
            S().ComposingFlag = 1;
            return 0;
        case WM_IME_ENDCOMPOSITION:
            S().Composition[0] = 0;
            S().ComposingFlag = 0;
            return 0;
        case WM_IME_COMPOSITION:
            HandleComposition(window, lParam);
            return 0;
        case WM_IME_SETCONTEXT:
            // The library draws the composition itself: the system shows none of its IME windows.
            return DefaultProcedure(window, message, wParam, 0);
        case WM_IME_NOTIFY:
            switch (wParam) {
                case IMN_CHANGECANDIDATE:
                case IMN_OPENCANDIDATE:
                // Each candidate change fetches the whole list again from the source.
                case IMN_SETCANDIDATEPOS: FetchCandidates(window); break;
                case IMN_CLOSECANDIDATE: ReleaseCandidates(); break;
                case IMN_SETOPENSTATUS: HandleOpenStatus(window, message, wParam, lParam); break;
                default: DefaultProcedure(window, message, wParam, lParam); break;
            }
            return 0;
        case WM_IME_REQUEST: return HandleReconversion(window, message, wParam, lParam);
        default: return DefaultProcedure(window, message, wParam, lParam);
    }
}

int Ime_ProcessReopen() {
    // Runs once per request: step 1 is reset to 0 before anything else, so a missing context still
    // uses it up.
    if (S().ReopenStep != 1) return 0;
    S().ReopenStep = 0;
    WinAPI_EnsureLoaded();
    HWND window = L().MainWindow();
    if (!WINAPI_HAS(ImmGetContext)) return 0;
    HIMC context = WINAPI_FN(ImmGetContext)(window);
    if (context == nullptr) return 0;
    // 1022 bytes are at most 511 units, which leaves index 511 of the 512-unit buffer for the
    // terminator.
    LONG bytes = WINAPI_HAS(ImmGetCompositionStringW)
                     ? WINAPI_FN(ImmGetCompositionStringW)(context, GCS_COMPSTR, S().SavedComposition, 1022)
                     : 0;
    int units = bytes > 0 ? static_cast<int>(bytes / 2) : 0;
    S().SavedComposition[units] = 0;
    // The pending composition, saved above, is cancelled, the IME is closed and opened again, and
    // the saved string is then set back as the composition.
    if (WINAPI_HAS(ImmNotifyIME)) WINAPI_FN(ImmNotifyIME)(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    if (WINAPI_HAS(ImmSetOpenStatus)) {
        WINAPI_FN(ImmSetOpenStatus)(context, FALSE);
        WINAPI_FN(ImmSetOpenStatus)(context, TRUE);
        WINAPI_FN(ImmSetOpenStatus)(context, TRUE);
    }
    // The byte length includes the terminator, so 3 units are passed as 8 bytes. An empty
    // composition passes 0.
    if (WINAPI_HAS(ImmSetCompositionStringW))
        WINAPI_FN(ImmSetCompositionStringW)(context, SCS_SETSTR, S().SavedComposition,
                                            units ? static_cast<DWORD>(units + 1) * 2 : 0, nullptr, 0);
    if (WINAPI_HAS(ImmReleaseContext)) WINAPI_FN(ImmReleaseContext)(window, context);
    return 0;
}

// The block is read by hand: dwCount and dwSelection from its header, then from byte 24 one 32-bit
// offset per candidate, pointing to its null-terminated text.
int Ime_BuildCandidatePage(int pageSize, int fontHeight, int clipHeight, ImeCandidatePage* page) {
    const auto* list = static_cast<const CANDIDATELIST*>(S().CandidateList);
    if (page == nullptr || list == nullptr || list->dwCount == 0 || fontHeight <= 0) return -1;
    const auto* base = static_cast<const std::uint8_t*>(S().CandidateList);
    DWORD size = static_cast<DWORD>(S().CandidateListSize);
    // The block's offsets come from outside: the table must fit in the block.
    std::uint64_t tableEnd = 24 + 4ull * list->dwCount;
    if (tableEnd > size) return -1;
    int n = pageSize < 1 ? 1 : pageSize;
    // g is a margin of two thirds of a line, rounded down. When n + 1 lines plus g exceed
    // clipHeight, n shrinks to what fits. For example, pageSize 9, fontHeight 16 and clipHeight
    // 120 give g = 10; 170 > 120, so n = 110 / 16 - 1 = 5.
    int g = 2 * (fontHeight / 3);
    if ((n + 1) * fontHeight + g > clipHeight) {
        n = (clipHeight - g) / fontHeight - 1;
        if (n < 1) n = 1;
    }
    // At most 16 lines, the number of rows in Lines.
    if (n > 16) n = 16;
    int count = static_cast<int>(list->dwCount);
    int selection = static_cast<int>(list->dwSelection);
    // An out-of-range selection is treated as the first candidate.
    if (selection < 0 || selection >= count) selection = 0;
    std::memset(page, 0, sizeof *page);
    page->PageSize = n;
    page->PageStart = selection - selection % n;
    page->SelectedLine = -1;
    for (int i = 0; i < n && page->PageStart + i < count; ++i) {
        int index = page->PageStart + i;
        char16_t* line = page->Lines[i];
        // Lines are numbered from 1 on each page.
        int w = PutNumber(line, 120, i + 1);
        line[w++] = u':';
        DWORD offset;
        std::memcpy(&offset, base + 24 + 4 * index, 4);
        // A unit is read only while both its bytes lie inside the block, and copying stops at 127
        // units so the terminator fits. An offset outside the block gives a short or empty line.
        for (DWORD p = offset; p + 1 < size && w < 127; p += 2) {
            char16_t u;
            std::memcpy(&u, base + p, 2);
            if (u == 0) break;
            line[w++] = u;
        }
        line[w] = 0;
        if (index == selection) page->SelectedLine = i;
        ++page->LineCount;
    }
    // The count line is 1-based: selection 7 of 12 candidates gives "8/12". Two numbers of at most
    // 10 digits, a slash and the terminator fit in the 32 units.
    int w = PutNumber(page->CountLine, 12, selection + 1);
    page->CountLine[w++] = u'/';
    w += PutNumber(page->CountLine + w, 12, count);
    page->CountLine[w] = 0;
    return 0;
}

}  // namespace RaZod
