// The system's language name, its physical memory and the process's private fonts, over the environment,
// /proc/meminfo and fontconfig.
#include "Platform/Win32/kernel/SystemInfo.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/gdi/FontLibrary.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

namespace {

// Only the first two characters of the locale are compared with each code, so "ja_JP.UTF-8" gives
// "Japanese"; a locale that is not listed, "C" and "POSIX" among them, gives "English".
const char* LanguageName(const char* locale) {
    static const struct {
        const char* Code;
        const char* Name;
    } kNames[] = {{"ja", "Japanese"}, {"en", "English"}, {"ko", "Korean"},  {"zh", "Chinese"},
                  {"de", "German"},   {"fr", "French"},  {"es", "Spanish"}, {"it", "Italian"},
                  {"pt", "Portuguese"}, {"ru", "Russian"}};
    for (const auto& entry : kNames)
        if (std::strncmp(locale, entry.Code, 2) == 0) return entry.Name;
    return "English";
}

// A variable that is set but empty is skipped, so LANG is still consulted when LC_ALL is "". The
// fallback "C" reaches LanguageName as English.
const char* EnvironmentLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

}  // namespace

// The LCID argument is ignored, so every locale answers with the environment's language. For
// "Japanese", needed is 9 (8 letters and the NUL), and a buffer of size 8 fails with nothing
// written.
int GetLocaleInfoA(LCID, LCTYPE type, LPSTR buffer, int size) {
    if (type != LOCALE_SENGLANGUAGE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* name = LanguageName(EnvironmentLocale());
    int needed = static_cast<int>(std::strlen(name)) + 1;
    if (size == 0) return needed;
    if (buffer == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, name, static_cast<std::size_t>(needed));
    return needed;
}

// Each figure in /proc/meminfo is in kB and is multiplied by 1024 to give bytes. A caller that
// leaves dwLength unset is refused before any field is written.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unsigned long long total = 0, available = 0, swapTotal = 0, swapFree = 0;
    // If the file cannot be opened or has no MemTotal line, total stays 0 and the call fails
    // below, which also avoids dividing by zero.
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemTotal: %llu", &kb) == 1) total = kb * 1024;
            else if (std::sscanf(line, "MemAvailable: %llu", &kb) == 1) available = kb * 1024;
            else if (std::sscanf(line, "SwapTotal: %llu", &kb) == 1) swapTotal = kb * 1024;
            else if (std::sscanf(line, "SwapFree: %llu", &kb) == 1) swapFree = kb * 1024;
        }
        std::fclose(f);
    }
    if (total == 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // The clamp keeps the load between 0 and 100. With 16 GB total and 4 GB available, the load is
    // 100 - 25 = 75. A file without MemAvailable leaves available at 0, which reports a load of
    // 100.
    if (available > total) available = total;
    status->dwMemoryLoad = static_cast<DWORD>(100 - available * 100 / total);
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    // The page-file figures are physical memory plus swap.
    status->ullTotalPageFile = total + swapTotal;
    status->ullAvailPageFile = available + swapFree;
    // The virtual figures are a fixed 2^47 bytes and are not read from the system.
    status->ullTotalVirtual = 1ull << 47;
    status->ullAvailVirtual = 1ull << 47;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

// Every field except the caller's dwLength is zeroed before the query, so a failing
// GlobalMemoryStatusEx leaves all figures at zero.
void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (status == nullptr) return;
    MEMORYSTATUSEX full{};
    full.dwLength = sizeof full;
    const DWORD length = status->dwLength;
    *status = MEMORYSTATUS{};
    status->dwLength = length;
    if (!GlobalMemoryStatusEx(&full)) return;
    status->dwMemoryLoad = full.dwMemoryLoad;
    status->dwTotalPhys = static_cast<SIZE_T>(full.ullTotalPhys);
    status->dwAvailPhys = static_cast<SIZE_T>(full.ullAvailPhys);
    status->dwTotalPageFile = static_cast<SIZE_T>(full.ullTotalPageFile);
    status->dwAvailPageFile = static_cast<SIZE_T>(full.ullAvailPageFile);
    status->dwTotalVirtual = static_cast<SIZE_T>(full.ullTotalVirtual);
    status->dwAvailVirtual = static_cast<SIZE_T>(full.ullAvailVirtual);
}

namespace {

// fontconfig adds application fonts one by one but removes them only all at once: keep the registered files,
// and on a removal clear the set and add the others again.
struct PrivateFonts {
    std::mutex Lock;
    std::map<std::string, int> Files;  // resolved path -> times added
};
PrivateFonts& Fonts() {
    static PrivateFonts* fonts = new PrivateFonts;  // outlives every static that may remove fonts at exit
    return *fonts;
}

}  // namespace

// The flags and reserved arguments are ignored. The PrivateFonts lock is taken before the font
// library lock, in the same order as RemoveFontResourceExW, and the count grows only after
// fontconfig has accepted the file.
int AddFontResourceExW(LPCWSTR name, DWORD, void*) {
    if (name == nullptr) return 0;
    std::string path = ResolvePath(name);
    PrivateFonts& fonts = Fonts();
    std::lock_guard<std::mutex> guard(fonts.Lock);
    std::lock_guard<std::recursive_mutex> library(FontLibraryLock());
    FcConfig* config = FontConfiguration();
    if (config == nullptr) return 0;
    // Only a regular file: the font library would wait for ever on a named pipe.
    const int probe = OpenRegularFileForReading(path);
    if (probe < 0) return 0;
    close(probe);
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return 0;
    // Adding the same path twice needs two removals before the file leaves the font set.
    ++fonts.Files[path];
    return 1;
}

// A path that was never added, or that was already removed as often as it was added, gives FALSE.
// The count drops before the configuration is checked, so the removal is recorded and TRUE is
// returned even without a configuration.
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD, void*) {
    if (name == nullptr) return FALSE;
    std::string path = ResolvePath(name);
    PrivateFonts& fonts = Fonts();
    std::lock_guard<std::mutex> guard(fonts.Lock);
    auto it = fonts.Files.find(path);
    if (it == fonts.Files.end()) return FALSE;
    if (--it->second == 0) fonts.Files.erase(it);
    std::lock_guard<std::recursive_mutex> library(FontLibraryLock());
    FcConfig* config = FontConfiguration();
    if (config == nullptr) return TRUE;
    // Re-adding every path that still has a count keeps a file that was added twice and removed
    // once. Failures of these re-adds are not reported.
    FcConfigAppFontClear(config);
    for (const auto& [file, count] : fonts.Files)
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    return TRUE;
}

static ModuleExports s_kernel32SystemInfo{"kernel32.dll", {WIN32_EXPORT(GetLocaleInfoA), WIN32_EXPORT(GlobalMemoryStatusEx),
                                                               WIN32_EXPORT(GlobalMemoryStatus)}};
static ModuleExports s_gdi32Fonts{"gdi32.dll", {WIN32_EXPORT(AddFontResourceExW), WIN32_EXPORT(RemoveFontResourceExW)}};

}  // namespace Win32
