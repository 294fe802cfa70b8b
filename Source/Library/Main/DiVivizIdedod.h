// Key-input fields: editable text boxes, the input character ring the window procedure fills, and editing.
//
// A field is a handle of type 9 on a table of its own (256 slots). Create one, make it active, and let the
// message pump run KeyInput_ProcessFrame every frame: it applies the buffered characters and control codes to
// the active field. The window procedure stocks characters with InputChar_Stock (WM_CHAR, and the editing keys
// as control codes: Delete 16, Left 29, Right 28, Up 30, Down 31, Home 26, End 25, Page Up 23, Page Down 21).
// Read the text with KeyInput_GetText and the state with KeyInput_GetState until the player confirms (Enter)
// or cancels (Escape). InputString_Initialize and InputString_Terminate bracket the module with the library.
// Main thread only.
#pragma once

#include <cstdint>

#include "Library/Main/Windows/DxIME.h"

namespace RaZod {

constexpr int DX_HANDLETYPE_KEYINPUT = 9;
constexpr int MAX_KEYINPUT_NUM = 256;
constexpr int INPUTCHAR_BUFFER_UNITS = 1025;

struct KeyInputField {
    int UseFlag;
    int CheckCount;
    int EndFlag;        // Enter accepted, or Escape with cancel allowed
    int CancelledFlag;  // Escape
    int Length;         // UTF-16 units
    int MaxLength;      // narrow units (and at most this many UTF-16 units)
    int SelectStart;    // anchor; -1 without a selection
    int SelectEnd;
    int DrawStartPos;
    int Cursor;
    char16_t* Text;           // MaxLength + 1 units
    char* WorkBuffer;         // narrow work buffer
    int WorkBufferSize;       // bytes
    int CancelValidFlag, SingleByteOnlyFlag, NumberOnlyFlag, DoubleByteOnlyFlag, MultiLineFlag;
    int DrawAreaValidFlag;
    int DrawArea[4];
};

struct InputCharBuffer {
    char16_t Buffer[INPUTCHAR_BUFFER_UNITS];
    int ReadIndex, WriteIndex;
};

constexpr int KEYINPUT_COLOR_COUNT = 23;

struct KeyInputSystemRecord {
    InputCharBuffer CharBuffer;
    ImeState Ime;
    // Colours as 0xRRGGBB; the drawing turns them into screen colour codes.
    std::uint32_t Colors[KEYINPUT_COLOR_COUNT];
    int CompositionEdgeSetFlag;  // colour 7 is used only once it was set
    int RefuseWhenFull;
    int CursorBlinkFlag;
    int CursorBlinkPeriod;
    int LastKeyInputTime;
    int CursorVisible;
    int ActiveHandle;
    int FontHandle;
    KeyInputField Fields[MAX_KEYINPUT_NUM];
    int CheckCounter;
};

extern KeyInputSystemRecord KeyInputSystem;

int InputString_Initialize();
int InputString_Terminate();

// maximum length in narrow units (> 0); -1 when it is not positive, too large, the table is full or memory
// runs out.
int KeyInput_Create(int maxLength, int cancelValid, int singleByteOnly, int numberOnly, int doubleByteOnly,
                    int multiLine);
int KeyInput_Delete(int handle);
int KeyInput_DeleteAll();
int KeyInput_GetState(int handle);  // 0 editing, 1 finished, 2 cancelled, -1 bad handle
// The text in the narrow format, cut to bufferBytes and terminated. Typed text fits maximum length + 1 bytes;
// text set with KeyInput_SetText keeps up to maximum length UTF-16 units, so 4 x (maximum length + 1) bytes
// hold any field whole.
int KeyInput_GetText(char* buffer, int handle, int bufferBytes);
int KeyInput_SetText(const char* text, int handle);
int KeyInput_SetTextWide(const char16_t* text, int handle);
int KeyInput_SetActive(int handle);
// Seventeen colour codes; all ones leaves a colour as it is (some fall back to a default, as the table in the
// source says).
int KeyInput_SetColors(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
                       std::uint64_t c6, std::uint64_t c7, std::uint64_t c8, std::uint64_t c9, std::uint64_t c10,
                       std::uint64_t c11, std::uint64_t c12, std::uint64_t c13, std::uint64_t c14, std::uint64_t c15,
                       std::uint64_t c16, std::uint64_t c17);
int KeyInput_SetRefuseWhenFull(int flag);
// Draw a field at (x, y) within the current draw clip rectangle in the default font: its text from the first
// visible position, wrapped at the clip's right edge, the selection, the cursor and, for the active field, the IME
// composition. -1 for a bad or finished handle or an empty clip rectangle. The scaled form multiplies sizes by
// the rates when scaleFlag is 1.
int KeyInput_Draw(int x, int y, int handle, int candidateFlag);
int KeyInput_DrawWithScale(int x, int y, int scaleFlag, double xRate, double yRate, int handle, int candidateFlag);
int KeyInput_ProcessFrame();
int KeyInput_ResetCursorBlink();
int KeyInput_DeleteSelection(KeyInputField* field);
// The field behind an active, valid handle (or null); for the IME.
KeyInputField* KeyInput_GetActiveField();
KeyInputField* KeyInput_GetField(int handle);  // null for a bad handle

int InputChar_Stock(char16_t unit);
int InputChar_GetOne(char16_t buffer[3], int take);
int InputChar_Clear();
int InputChar_IsControlCode(char16_t unit);

}  // namespace RaZod
