// Stand-ins of the User32 dialog calls for the one dialog the game asks for: the modeless debug window,
// dialog resource 103.
//
// CreateDialogParamA makes a top-level window of the template's size (dialog units turned into pixels with the
// base units of the template's 8-point font: its average character width and its height) holding three
// controls, drawn in software with the gdi32 font stand-in's glyphs:
// 1001, a read-only multi-line text box with both scroll bars; 1003, a sunken static text; 1005, a push button.
// The controls are windows without an SDL window of their own: their parent draws them. The text box takes
// WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETREDRAW and EM_LINESCROLL; its scroll positions are read and
// set with GetScrollPos / SetScrollPos (horizontal in pixels, 6 per character cell; vertical in lines).
// A click on the button sends WM_COMMAND (id, BN_CLICKED) to the dialog procedure; the close box sends
// WM_CLOSE. The narrow calls take texts in the dialog code page (SetDialogTextCodePage; UTF-8 until set), as
// the system's narrow calls take the system code page; a byte sequence that forms no character is shown as a
// replacement character. Hand the dialog to the message loop through IsDialogMessageW. Main (video) thread
// only; under the dummy video driver the window exists without a display.
#pragma once

#include <string>

#include "Platform/Win32/user/User32.h"

namespace Win32 {

using DLGPROC = LONG_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_SETREDRAW = 0x000B, WM_INITDIALOG = 0x0110,
               WM_COMMAND = 0x0111, EM_GETFIRSTVISIBLELINE = 0x00CE, EM_LINESCROLL = 0x00B6;
constexpr WORD BN_CLICKED = 0;
constexpr int SB_HORZ = 0, SB_VERT = 1;
constexpr DWORD DS_MODALFRAME = 0x80;
// The one dialog template this system holds.
constexpr int DebugDialogResource = 103;
constexpr int DebugDialogTextBox = 1001, DebugDialogStatic = 1003, DebugDialogSaveButton = 1005;

inline LPCSTR MakeIntResourceA(int id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id & 0xFFFF)); }

// Null (ERROR_RESOURCE_NAME_NOT_FOUND) for any template but 103.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM parameter);
HWND GetDlgItem(HWND dialog, int id);
// SendMessageA: WM_SETTEXT and WM_GETTEXT texts in the dialog code page; every other message as SendMessageW.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
int GetScrollPos(HWND window, int bar);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
// The focus: a control gives it to its dialog; a top-level window becomes the foreground window and takes the
// keyboard, with or without a window manager.
HWND SetFocus(HWND window);
HWND GetFocus();

void SetDialogTextCodePage(UINT codePage);
UINT GetDialogTextCodePage();

// Tests: the text box's lines as shown (UTF-8), and a click at a client point of the dialog (as the mouse
// would give it: button down and up, dispatched at once).
std::string Stub_DialogTextBoxText(HWND dialog);
void Stub_ClickDialog(HWND dialog, int x, int y);
// The client rectangle of a control in its dialog.
RECT Stub_DialogControlRect(HWND dialog, int id);
// The width in pixels of a control's text in the dialog's font (0 when no font can be had).
int Stub_DialogControlTextWidth(HWND dialog, int id);

}  // namespace Win32
