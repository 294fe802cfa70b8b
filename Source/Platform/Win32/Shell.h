// Stand-ins for the folder, path-test and module-path functions that the game layer calls directly
// (kernel32 folder functions and the shell's path tests). Paths are resolved as the file stand-ins resolve
// them: "\\" or "/" between components, case-insensitive where a name does not exist as written.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security);  // UTF-8
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathFileExistsA(LPCSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);
BOOL PathIsDirectoryA(LPCSTR path);
// The program's full path as a game sees it: the folder the process started in, then the program's file name.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

}  // namespace Win32
