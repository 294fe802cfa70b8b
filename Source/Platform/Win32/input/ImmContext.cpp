// IMM32 stand-ins: one input context of the main window, fed by SDL's text-editing events.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/input/InputImm.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

struct ImeContextRecord {
    int Tag;
};

namespace {

// The one input context. Its address is the HIMC handle that every function here hands out, and
// `Valid` accepts no other pointer.
ImeContextRecord g_context{0x494D43};

// State shared by the Imm functions and by the two translators that turn SDL text events into
// window messages.
struct ImeState {
    // Becomes null after `ImmAssociateContext` with any handle other than `&g_context`; while
    // null, text-editing events produce no messages.
    HIMC Attached = &g_context;
    // True between the start-composition message and the matching end-composition message; it
    // decides whether a start or end is still owed.
    bool Composing = false;
    // Read only by `ImmGetOpenStatus`; it changes no message.
    bool OpenRequested = true;
    std::u16string Composition;
    // Holds one attribute byte per UTF-16 unit of `Composition`.
    std::vector<BYTE> Attributes;
    int CursorUnits = 0;
};

ImeState& State() {
    // Allocated once and never freed, so it stays usable during static destruction.
    static ImeState* state = new ImeState;
    return *state;
}

bool Valid(HIMC context) { return context == &g_context; }

// Offset in UTF-16 units of character `index` (clamped to the end).
int UnitsOfCharacters(const std::u16string& text, int index) {
    // Counts a surrogate pair as one character; a high surrogate in the last unit counts alone.
    // Example: units {a, D83D, DE00, b} with index 2 gives 3.
    int units = 0, chars = 0;
    while (units < static_cast<int>(text.size()) && chars < index) {
        char16_t c = text[static_cast<std::size_t>(units)];
        units += (c >= 0xD800 && c <= 0xDBFF && units + 1 < static_cast<int>(text.size())) ? 2 : 1;
        ++chars;
    }
    return units;
}

// A null buffer or zero size is a size query and returns the full byte count. Otherwise it copies
// at most `bufferBytes` and returns the count copied, so 10 bytes into a 6-byte buffer return 6.
LONG CopyOut(const void* data, std::size_t bytes, void* buffer, DWORD bufferBytes) {
    if (buffer == nullptr || bufferBytes == 0) return static_cast<LONG>(bytes);
    std::size_t n = std::min<std::size_t>(bytes, bufferBytes);
    if (n) std::memcpy(buffer, data, n);
    return static_cast<LONG>(n);
}

// Leaves `Composing` alone; each caller sets it itself.
void ClearComposition(ImeState& s) {
    s.Composition.clear();
    s.Attributes.clear();
    s.CursorUnits = 0;
}

}  // namespace

HIMC ImmGetContext(HWND) { return State().Attached; }
BOOL ImmReleaseContext(HWND, HIMC context) { return Valid(context) ? TRUE : FALSE; }

// Returns the previous handle, so the caller can restore it later.
HIMC ImmAssociateContext(HWND, HIMC context) {
    ImeState& s = State();
    HIMC previous = s.Attached;
    s.Attached = Valid(context) ? context : nullptr;
    if (s.Attached == nullptr) {
        s.Composing = false;
        ClearComposition(s);
    }
    return previous;
}

BOOL ImmGetOpenStatus(HIMC context) {
    ImeState& s = State();
    // Reports open only while a composition is running, not merely when opening was requested.
    return Valid(context) && s.OpenRequested && s.Composing ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
    if (!Valid(context)) return FALSE;
    State().OpenRequested = open != FALSE;
    return TRUE;
}

BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence) {
    if (!Valid(context)) return FALSE;
    // Every conversion and sentence mode reads as zero.
    if (conversion) *conversion = 0;
    if (sentence) *sentence = 0;
    return TRUE;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
    if (!Valid(context)) return FALSE;
    // Cancelling keeps `Composing` true, so the next editing event sends no second
    // start-composition message.
    if (action == NI_COMPOSITIONSTR && index == CPS_CANCEL) {
        ClearComposition(State());
        // Restarting text input drops the system IME's pending composition as well.
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_IsTextInputActive()) {
            SDL_StopTextInput();
            SDL_StartTextInput();
        }
        return TRUE;
    }
    // Candidate page settings are accepted but change nothing.
    return action == NI_SETCANDIDATE_PAGESIZE || action == NI_SETCANDIDATE_PAGESTART ? TRUE : FALSE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes) {
    if (!Valid(context)) return -1;
    ImeState& s = State();
    switch (index) {
        // Each UTF-16 unit is two bytes.
        case GCS_COMPSTR: return CopyOut(s.Composition.data(), s.Composition.size() * 2, buffer, bufferBytes);
        case GCS_COMPATTR: return CopyOut(s.Attributes.data(), s.Attributes.size(), buffer, bufferBytes);
        // The cursor offset is the return value itself; nothing is copied to the buffer.
        case GCS_CURSORPOS: return s.CursorUnits;
        case GCS_COMPCLAUSE:
        // Clauses and result strings are never stored, so their length is always zero.
        case GCS_RESULTSTR: return 0;
        default: return -1;
    }
}

BOOL ImmSetCompositionStringW(HIMC, DWORD, const void*, DWORD, const void*, DWORD) { return FALSE; }

DWORD ImmGetCandidateListW(HIMC, DWORD, CANDIDATELIST*, DWORD) { return 0; }

DWORD ImmGetCandidateListCountW(HIMC, DWORD* listCount) {
    if (listCount) *listCount = 0;
    return 0;
}

// At most three messages are written. Empty text ends a running composition. The first non-empty
// text opens one. Every non-empty text sends a composition update.
int Imm_MessagesForTextEditing(const char* utf8Text, int start, int length, ImeWindowMessage out[4]) {
    ImeState& s = State();
    if (s.Attached == nullptr) return 0;  // no context: the window sees no composition
    std::u16string text = Utf8ToUtf16(utf8Text ? utf8Text : "");
    int n = 0;
    if (text.empty()) {
        if (!s.Composing) return 0;
        ClearComposition(s);
        s.Composing = false;
        out[n++] = {WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR)};
        out[n++] = {WM_IME_ENDCOMPOSITION, 0, 0};
        out[n++] = {WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0};
        return n;
    }
    s.Composition = text;
    // SDL gives `start` and `length` in characters. Example: units {a, D83D, DE00, b} with start 1
    // and length 1 give from 1 and to 3. Units 1 and 2 are then marked as the converted target.
    int from = UnitsOfCharacters(text, std::max(start, 0));
    int to = length > 0 ? UnitsOfCharacters(text, std::max(start, 0) + length) : from;
    s.Attributes.assign(text.size(), ATTR_INPUT);
    for (int i = from; i < to; ++i) s.Attributes[static_cast<std::size_t>(i)] = ATTR_TARGET_CONVERTED;
    // The cursor sits at the start of the selection.
    s.CursorUnits = from;
    if (!s.Composing) {
        s.Composing = true;
        out[n++] = {WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0};
        out[n++] = {WM_IME_STARTCOMPOSITION, 0, 0};
    }
    out[n++] = {WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR)};
    return n;
}

// Committed text ends a running composition. Nothing is sent when no composition is running.
int Imm_MessagesForTextInput(ImeWindowMessage out[4]) {
    ImeState& s = State();
    if (!s.Composing) return 0;
    ClearComposition(s);
    s.Composing = false;
    out[0] = {WM_IME_ENDCOMPOSITION, 0, 0};
    out[1] = {WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0};
    return 2;
}

// Defaults reattach the one context and set the open request again.
void Stub_Imm_Reset() {
    ImeState& s = State();
    s = ImeState{};
}

// Makes these functions the exports of Imm32.dll.
static ModuleExports s_imm32{"Imm32.dll",
                             {WIN32_EXPORT(ImmGetContext), WIN32_EXPORT(ImmReleaseContext),
                              WIN32_EXPORT(ImmAssociateContext), WIN32_EXPORT(ImmGetOpenStatus),
                              WIN32_EXPORT(ImmSetOpenStatus), WIN32_EXPORT(ImmGetConversionStatus),
                              WIN32_EXPORT(ImmNotifyIME), WIN32_EXPORT(ImmGetCompositionStringW),
                              WIN32_EXPORT(ImmSetCompositionStringW), WIN32_EXPORT(ImmGetCandidateListW),
                              WIN32_EXPORT(ImmGetCandidateListCountW)}};

}  // namespace Win32
