// The system-version stand-in (GetVersionExA): the NT family, version 6.2.
#include <cstring>

#include "Platform/Win32/Modules.h"
#include "Platform/Win32/SystemInfo.h"

namespace Win32 {

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // Refuses a null struct, or one whose size field is smaller than OSVERSIONINFOA, and leaves it
    // untouched.
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 9200;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The service-pack string is left empty.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

// Registers GetVersionExA as a kernel32.dll export.
static ModuleExports s_kernel32Version{"kernel32.dll", {WIN32_EXPORT(GetVersionExA)}};

}  // namespace Win32
