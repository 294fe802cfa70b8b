// The system registry ("advapi32.dll"): an in-memory tree of keys with string values, read-only to programs.
//
// Stand-ins that the system would list in the registry (an audio driver, say) add their keys at static
// initialisation with RegistryEntry; programs open, enumerate and read them with the Reg functions. Key and
// value names match without regard to case; subkeys enumerate in the order they were added. A value's data is
// UTF-16 text with its terminating zero (REG_SZ); the empty value name is the key's default value. There is
// nothing to write: every key a program asks for that no stand-in added is ERROR_FILE_NOT_FOUND.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
constexpr REGSAM KEY_READ = 0x20019;
constexpr DWORD REG_SZ = 1;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

// The functions answer ERROR_SUCCESS or one of the ERROR_ codes, as a LONG.

// Adds the value `name` (null or "" for the default value) with `data` to the key `path` (components separated
// by "\\") under `root`, making the key and its parents as needed. `data` null adds only the key.
struct RegistryEntry {
    RegistryEntry(HKEY root, const char16_t* path, const char16_t* name, const char16_t* data);
};

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* out);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* out);
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameCharacters);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);
LONG RegCloseKey(HKEY key);

}  // namespace Win32
