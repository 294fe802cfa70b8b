// IMM32 stand-ins over SDL text editing: the main window's input context, composition string, open status.
//
// SDL reports a composition (SDL_TEXTEDITING: the text, a cursor and a selected span) and the committed text
// (SDL_TEXTINPUT), nothing more: no candidate list, no clauses, no reconversion. The message pump hands each
// editing event to Imm_MessagesForTextEditing, and each SDL_TEXTINPUT to Imm_MessagesForTextInput before it
// makes WM_CHAR of the text, and delivers the returned messages to the window procedure in order. "Open" here
// means "composing": the system's IME cannot be asked whether it is on, and committed text arrives as
// WM_CHAR, which a window must not drop as IME input. Main thread only.
#pragma once

#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct ImeContextRecord;
using HIMC = ImeContextRecord*;

// The WM_IME_* message numbers are User32.h's.

constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_COMPCLAUSE = 0x0020;
constexpr DWORD GCS_CURSORPOS = 0x0080;
constexpr DWORD GCS_RESULTSTR = 0x0800;

constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
constexpr WPARAM IMN_SETCANDIDATEPOS = 0x0009;

constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
constexpr DWORD NI_SETCANDIDATE_PAGESTART = 0x0016;
constexpr DWORD NI_SETCANDIDATE_PAGESIZE = 0x0017;
constexpr DWORD CPS_CANCEL = 0x0004;

constexpr DWORD SCS_SETSTR = 0x0009;
constexpr DWORD SCS_SETRECONVERTSTRING = 0x00010000;
constexpr DWORD SCS_QUERYRECONVERTSTRING = 0x00020000;

constexpr WPARAM IMR_RECONVERTSTRING = 0x0004;

constexpr BYTE ATTR_INPUT = 0;
constexpr BYTE ATTR_TARGET_CONVERTED = 1;

struct RECONVERTSTRING {
    DWORD dwSize;
    DWORD dwVersion;
    DWORD dwStrLen;
    DWORD dwStrOffset;
    DWORD dwCompStrLen;
    DWORD dwCompStrOffset;
    DWORD dwTargetStrLen;
    DWORD dwTargetStrOffset;
};

struct CANDIDATELIST {
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
};

HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// Attaches a context to the window (null detaches); returns the one attached before.
HIMC ImmAssociateContext(HWND window, HIMC context);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// Bytes copied (or needed with a null buffer or a size of 0); GCS_CURSORPOS answers the cursor in units.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes);
// SDL cannot hand a composition or a reconversion back to the system's IME: FALSE.
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, const void* composition, DWORD compositionBytes,
                              const void* reading, DWORD readingBytes);
// No candidate list is ever available: 0.
DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bufferBytes);
DWORD ImmGetCandidateListCountW(HIMC context, DWORD* listCount);

struct ImeWindowMessage {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
};
// Records an SDL_TEXTEDITING event (UTF-8 text, cursor and selected span in characters) and returns the
// number of messages (at most 4) written to out.
int Imm_MessagesForTextEditing(const char* utf8Text, int start, int length, ImeWindowMessage out[4]);
// Before committed text: the messages that end a composition still shown (0 to 2).
int Imm_MessagesForTextInput(ImeWindowMessage out[4]);

// Test control: back to the start state (attached context, no composition).
void Stub_Imm_Reset();

}  // namespace Win32
