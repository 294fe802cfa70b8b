// The system function table: every system function the library calls, looked up by name at run time.
//
// Call WinAPI_EnsureLoaded() (or any library function that does) before reading the table; it loads the
// table on first need, from any thread, once. A function the system lacks stays null: test optional ones
// before calling. Call through WINAPI_FN(name), which casts the entry to the stand-in's own declaration.
#pragma once

#include <cstdint>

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
int WinAPI_FreeFunctions();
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
void WinAPI_OutputDebugStringW(const char16_t* text);
Win32::BOOL WinAPI_SetCurrentDirectoryW(const char16_t* path);
Win32::DWORD WinAPI_GetCurrentDirectoryW(Win32::DWORD bufferLength, char16_t* buffer);

using COMCreateInstanceFunction = Win32::HRESULT (*)(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                                     const Win32::IID& interfaceId, void** result);
Win32::HRESULT WinAPI_CoCreateInstanceFromAnyThread(const Win32::CLSID& classId, void* outer, Win32::DWORD classContext,
                                                    const Win32::IID& interfaceId, void** result, int onLoadingThread);

}  // namespace RaZod

#define WINAPI_FN(name) (reinterpret_cast<decltype(&::Win32::name)>(::RaZod::WinAPIData.Functions[::RaZod::WinAPIIndex_##name]))
#define WINAPI_HAS(name) (::RaZod::WinAPIData.Functions[::RaZod::WinAPIIndex_##name] != nullptr)
