// Stand-ins for the folder, path-test and module-path functions that the game layer calls directly
// (kernel32 folder functions and the shell's path tests). Paths are resolved as the file stand-ins resolve
// them: "\\" or "/" between components, case-insensitive where a name does not exist as written.
#pragma once

#include <functional>
#include <string>
#include <vector>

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
// Fails with ERROR_FILENAME_EXCED_RANGE when that folder's path is longer than the system lets a path be.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Replaces the running process by `program` started with `arguments` (its argv[0] is `program`; no shell reads
// them): the C streams are flushed, every descriptor above 2 is closed in the new image and its signal mask is
// empty; the environment and the current folder carry over. Returns -1 only when the program cannot be started
// (the process is then left as it was, but for the close-on-exec marks).
int ReplaceProcess(const std::string& program, const std::vector<std::string>& arguments);

// Opens a file with the desktop's default program: `xdg-open` with the file's full path as its one argument,
// started without a shell. Only the plain open (verb null or "open", no parameters) is done; anything else, a
// missing file or no `xdg-open` gives a value of 32 or less and a line in the debugger output. Answers 33 when
// the opener was started (it runs on; its end is collected in the background).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, int show);
// Tests: replaces the program start (the argument list, program first; answers whether it started); an
// empty function puts the real start back.
void Stub_SetShellOpener(std::function<bool(const std::vector<std::string>& arguments)> opener);

}  // namespace Win32
