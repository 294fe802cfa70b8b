// IME composition and candidates for key-input fields: enabling the IME, the IME window messages, re-opening.
//
// The state lives in the key-input module record (KeyInputSystem.Ime, DiVivizIdedod.h) and is cleared by
// InputString_Initialize except the use setting, the enabled flag and the saved input context. The window
// procedure hands every WM_IME_* message to Ime_HandleWindowMessage; KeyInput_ProcessFrame runs the re-open
// step; the window procedure sets Ime.ReopenStep to 1 when the window becomes active while the IME is enabled
// and open. Candidate lists come from a source (ImeCandidateSource): the default one asks IMM32, which on this
// system never has a list. Main thread only.
#pragma once

#include <cstdint>

#include "Platform/Win32/input/InputImm.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

struct ImeState {
    int UseFlag;          // SetImeUseFlag; kept across module restarts
    int FieldAllowsFlag;  // the active field is not single-byte only
    int EnabledFlag;      // kept
    Win32::HIMC SavedContext;  // kept
    int OpenFlag;
    int ComposingFlag;
    int CompositionCursor;  // characters, a surrogate pair counting once
    char16_t Composition[1025];
    std::uint32_t ClauseOffsets[1024];
    int ClauseCount;
    std::uint8_t Attributes[1024];
    int AttributeCount;
    void* CandidateList;  // a CANDIDATELIST block from the tracked allocator, or null
    int CandidateListSize;
    int ReopenStep;
    char16_t SavedComposition[512];
    int OpenStatusGuard;
};

// Where candidate lists come from: fills `block` (size bytes; null asks for the size) like
// ImmGetCandidateListW and returns the bytes, 0 when there is none.
struct ImeCandidateSource {
    Win32::DWORD (*Fetch)(Win32::HIMC context, void* block, Win32::DWORD size);
};
void Ime_SetCandidateSource(const ImeCandidateSource* source);  // null: IMM32

int SetImeUseFlag(int flag);
int Ime_Refresh(int force);
Win32::LRESULT Ime_HandleWindowMessage(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                       Win32::LPARAM lParam);
// The re-open step of KeyInput_ProcessFrame.
int Ime_ProcessReopen();

// One page of the candidate list as drawn: page size n (shrunk so that n + 1 lines and the margins fit the
// clip height, at least 1), the page start, the lines "%d:%s" of the page and the count line "%d/%d".
struct ImeCandidatePage {
    int PageSize;
    int PageStart;
    int LineCount;           // candidate lines on this page
    int SelectedLine;        // index of the selected candidate's line, -1 when not on the page
    char16_t Lines[16][128]; // cut to 127 units
    char16_t CountLine[32];
};
// From the current candidate block; -1 when there is none or it is empty.
int Ime_BuildCandidatePage(int pageSize, int fontHeight, int clipHeight, ImeCandidatePage* page);

// The layout of a composition: a header, then one record per line, then one per character.
struct ImeLayoutHeader {
    int LineCount;
    int CharCount;
};
struct ImeLayoutLine {
    int X, Y;
    int FirstChar;  // index of its first character record
    int CharCount;
};
struct ImeLayoutChar {
    int X, Y;
    int Pos, Units;  // where it stands in the composition, in UTF-16 units
    int Width;       // 0 for a line break
    int Target;      // 1 in the clause being converted
    int Line;
};
// Lays out `units` units of the composition from (x, y), character by character: a line break, or a character
// that would pass the clip rectangle's right edge, starts a new line at its left edge, lineHeight lower. Widths
// are measured in `font`, scaled by xRate with scaleFlag. Without a block: the bytes the layout needs, and the
// line and character counts. With a block of that size and those counts: fills it, 0. -1 without the outputs.
int Ime_LayoutComposition(int x, int y, int scaleFlag, double xRate, double yRate, int lineHeight, const int clip[4],
                          int units, int font, void* block, int* lineCount, int* charCount);

// Draws the composition at (x, y) (the active field's cursor) with its clauses and cursor, and with candidateFlag
// the candidate page of pageSize entries in its frame. -1 when the IME is not enabled or not open.
int Ime_DrawComposition(int x, int y, int scaleFlag, double xRate, double yRate, int pageSize, int candidateFlag);

}  // namespace RaZod
