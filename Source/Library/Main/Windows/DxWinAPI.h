// The system function table: every system function the library calls, looked up by name at run time.
//
// Call WinAPI_EnsureLoaded() (or any library function that does) before reading the table; it loads the
// table on first need, from any thread, once. A function the system lacks stays null: test optional ones
// before calling. Call through WINAPI_FN(name), which casts the entry to the stand-in's own declaration.
//
// The library's threads call through the table while they run, so it is emptied only while none runs: the
// library's end empties it after ending them, and WinAPI_FreeFunctions stops the process with a message when
// one still runs. An entry is read atomically, so one may be replaced in place while threads call through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/gdi/Gdi32Font.h"
#include "Platform/Win32/gdi/Usp10.h"
#include "Platform/Win32/user/User32.h"
#include "Platform/Win32/WinTypes.h"

namespace RaZod {

enum WinAPIFunctionIndex : int {
#define WINAPI_LIBRARY(index, name, onlyWhenLoaded)
#define WINAPI_FUNCTION(library, name) WinAPIIndex_##name,
#include "Library/Main/Windows/DxWinAPIList.inc"
#undef WINAPI_LIBRARY
#undef WINAPI_FUNCTION
    WinAPIFunctionCount
};

constexpr int WinAPILibraryCount = 19;

struct WinAPIFunctionTable {
    int LoadedFlag;
    int WideUsable;
    Win32::HMODULE Modules[WinAPILibraryCount];
    void* Functions[WinAPIFunctionCount];
};

extern WinAPIFunctionTable WinAPIData;

int WinAPI_LoadFunctions();
// Empties the table. Called while a library thread runs (one its owner has just seen end gets a few seconds to
// go) it writes which ones run to the standard error output and the log and stops the process: emptied then,
// the table would crash that thread at its next call.
int WinAPI_FreeFunctions();

// The running library threads (the sound output, the sound timer, the loading threads, the movie decoders, the
// download worker, ...). A thread is marked from before its creation until its last call through the table:
// WinAPI_CreateLibraryThread does both. A thread made another way is marked by its creator
// (WinAPI_MarkThreadRunning) and removes the mark itself as it ends (or the creator, when the creation fails).
// `key` tells the marks apart (the thread's record, say); `name` is what the refusal of WinAPI_FreeFunctions shows.
void WinAPI_MarkThreadRunning(const void* key, const char* name);
void WinAPI_MarkThreadEnded(const void* key);
int WinAPI_RunningThreadCount();
// Waits up to `milliseconds` for every mark to go; the number of marks left.
int WinAPI_WaitForThreadsToEnd(int milliseconds);
// CreateThread through the table for `function`, marked running until it returns. Null when it cannot start.
Win32::HANDLE WinAPI_CreateLibraryThread(const char* name, Win32::LPTHREAD_START_ROUTINE function, void* parameter,
                                         Win32::DWORD* id);

// Entry `index` of the table, read and replaced atomically.
inline std::atomic_ref<void*> WinAPI_Entry(int index) { return std::atomic_ref<void*>(WinAPIData.Functions[index]); }
// The start step of every function that calls through the table.
void WinAPI_EnsureLoaded();
// Name of library `index` in load order, and the library index of a function.
const char* WinAPI_GetLibraryName(int index);
int WinAPI_GetFunctionLibrary(int functionIndex);
const char* WinAPI_GetFunctionName(int functionIndex);

int WinAPI_CompareStringWide(const char16_t* a, const char16_t* b);
char16_t* WinAPI_CopyStringWide(char16_t* destination, const char16_t* source);
char16_t* WinAPI_CopyStringWideN(char16_t* destination, const char16_t* source, int count);
int WinAPI_StringLengthWide(const char16_t* text);

// Wrappers of wide system functions: the wide function when the wide functions work, otherwise the narrow one
// with the texts converted between the library's wide and narrow char-code formats.
// Only the wrappers whose system functions exist here are declared.
void WinAPI_OutputDebugStringW(const char16_t* text);
Win32::BOOL WinAPI_SetCurrentDirectoryW(const char16_t* path);
Win32::DWORD WinAPI_GetCurrentDirectoryW(Win32::DWORD bufferLength, char16_t* buffer);
// Same arguments in both forms.
Win32::LRESULT WinAPI_DefWindowProcW(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
Win32::LRESULT WinAPI_DispatchMessageW(const Win32::MSG* message);
Win32::LONG WinAPI_GetWindowLongW(Win32::HWND window, int index);
Win32::LONG WinAPI_SetWindowLongW(Win32::HWND window, int index, Win32::LONG value);
Win32::BOOL WinAPI_IsDialogMessageW(Win32::HWND dialog, Win32::MSG* message);
Win32::HCURSOR WinAPI_LoadCursorW(Win32::HINSTANCE instance, const char16_t* name);
Win32::HICON WinAPI_LoadIconW(Win32::HINSTANCE instance, const char16_t* name);
Win32::BOOL WinAPI_PeekMessageW(Win32::MSG* message, Win32::HWND window, Win32::UINT filterMin, Win32::UINT filterMax,
                                Win32::UINT remove);
Win32::BOOL WinAPI_PostMessageW(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
Win32::LRESULT WinAPI_SendMessageW(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam, Win32::LPARAM lParam);
Win32::BOOL WinAPI_SystemParametersInfoW(Win32::UINT action, Win32::UINT uiParam, void* pvParam, Win32::UINT winIni);
// Converting: texts to the narrow format for the narrow function, and back into the caller's buffers.
Win32::HANDLE WinAPI_CreateFileW(const char16_t* path, Win32::DWORD access, Win32::DWORD shareMode,
                                 Win32::SECURITY_ATTRIBUTES* security, Win32::DWORD disposition, Win32::DWORD flags,
                                 Win32::HANDLE templateFile);
Win32::BOOL WinAPI_DeleteFileW(const char16_t* path);
Win32::HANDLE WinAPI_FindFirstFileW(const char16_t* pattern, Win32::WIN32_FIND_DATAW* data);
Win32::BOOL WinAPI_FindNextFileW(Win32::HANDLE search, Win32::WIN32_FIND_DATAW* data);
Win32::DWORD WinAPI_GetTempPathW(Win32::DWORD bufferLength, char16_t* buffer);
Win32::UINT WinAPI_GetTempFileNameW(const char16_t* path, const char16_t* prefix, Win32::UINT unique, char16_t* result);
int WinAPI_MessageBoxW(Win32::HWND owner, const char16_t* text, const char16_t* caption, Win32::UINT type);
Win32::BOOL WinAPI_SetWindowTextW(Win32::HWND window, const char16_t* text);
Win32::HWND WinAPI_FindWindowW(const char16_t* className, const char16_t* title);
Win32::BOOL WinAPI_UnregisterClassW(const char16_t* className, Win32::HINSTANCE instance);

// Font wrappers. The narrow forms have no stand-in here, so these call the wide functions; null, 0 or -1 when the
// function is missing. WinAPI_GetGlyphOutlineW answers GDI_ERROR as -1.
Win32::HFONT WinAPI_CreateFontW(int height, int width, int escapement, int orientation, int weight, Win32::DWORD italic,
                                Win32::DWORD underline, Win32::DWORD strikeOut, Win32::DWORD charSet,
                                Win32::DWORD outPrecision, Win32::DWORD clipPrecision, Win32::DWORD quality,
                                Win32::DWORD pitchAndFamily, const char16_t* face);
int WinAPI_EnumFontFamiliesExW(Win32::HDC dc, const Win32::LOGFONTW* font, Win32::FONTENUMPROCW proc,
                               Win32::LPARAM data, Win32::DWORD flags);
Win32::DWORD WinAPI_GetCharacterPlacementW(Win32::HDC dc, const char16_t* text, int count, int maxExtent,
                                           Win32::GCP_RESULTSW* results, Win32::DWORD flags);
int WinAPI_GetGlyphOutlineW(Win32::HDC dc, Win32::UINT code, Win32::UINT format, Win32::GLYPHMETRICS* metrics,
                            Win32::DWORD size, void* buffer, const Win32::MAT2* matrix);
Win32::BOOL WinAPI_GetTextExtentPoint32W(Win32::HDC dc, const char16_t* text, int count, Win32::SIZE* size);
Win32::BOOL WinAPI_GetTextMetricsW(Win32::HDC dc, Win32::TEXTMETRICW* metrics);
Win32::BOOL WinAPI_TextOutW(Win32::HDC dc, int x, int y, const char16_t* text, int count);

using COMCreateInstanceFunction = Win32::HRESULT (*)(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                                     const Win32::IID& interfaceId, void** result);
Win32::HRESULT WinAPI_CoCreateInstanceFromAnyThread(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                                    const Win32::IID& interfaceId, void** result, int onLoadingThread);

}  // namespace RaZod

#define WINAPI_FN(name)                            \
    (reinterpret_cast<decltype(&::Win32::name)>( \
        ::RaZod::WinAPI_Entry(::RaZod::WinAPIIndex_##name).load(std::memory_order_acquire)))
#define WINAPI_HAS(name) (::RaZod::WinAPI_Entry(::RaZod::WinAPIIndex_##name).load(std::memory_order_acquire) != nullptr)
