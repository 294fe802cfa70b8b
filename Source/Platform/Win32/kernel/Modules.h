// The stand-in module loader: LoadLibraryA / GetProcAddress / FreeLibrary over our own modules, by name.
//
// Each stand-in source file registers the functions it provides for a module ("kernel32.dll", "User32.dll" ...)
// with a static ModuleExports object; a module's table is the union of what its files register. LoadLibraryA
// answers only with these modules, matched without regard to case and with or without ".dll"; a name with a
// folder in it, or a module nobody registered, answers null: no file is ever loaded from disk. A module that
// a program keeps beside itself (ExecutableFolderModule) is also served for its full path in the executable's
// folder (the folder of GetModuleFileNameW), and for no other folder. GetProcAddress
// answers null for a function the module does not provide, so the caller's own fallback runs.
#pragma once

#include <initializer_list>

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct ExportEntry {
    const char* Name;
    void* Address;
};

// Registers exports of one module at static-initialisation time.
struct ModuleExports {
    ModuleExports(const char* moduleName, std::initializer_list<ExportEntry> exports);
};

// Marks a registered module as one that lives in the executable's folder. `available`, when not null, is asked
// at every load whether the module is there (false answers as a missing file).
struct ExecutableFolderModule {
    ExecutableFolderModule(const char* moduleName, bool (*available)());
};

#define WIN32_EXPORT(function) ::Win32::ExportEntry{#function, reinterpret_cast<void*>(&function)}

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Test controls: hide a module or a function as if the system lacked it, replace one function, undo all.
void Stub_HideModule(const char* moduleName, bool hidden);
void Stub_HideFunction(const char* moduleName, const char* functionName, bool hidden);
void Stub_OverrideFunction(const char* moduleName, const char* functionName, void* address);
void Stub_ResetModuleControls();
// Number of loads minus frees of a module (0 when not loaded).
int Stub_GetModuleLoadCount(const char* moduleName);

}  // namespace Win32
