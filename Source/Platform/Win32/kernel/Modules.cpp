// The registry of stand-in modules and the loader functions over it.
#include "Platform/Win32/kernel/Modules.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/shell/Shell.h"
#include "Platform/Win32/kernel/TextUtf.h"

namespace Win32 {

// The HMODULE that LoadLibraryA hands out is the address of one of these records. std::map keeps
// element addresses when other keys are inserted, so a handle stays valid as more modules
// register. Overrides and Hidden hold only test controls, and LoadCount is only counted: it never
// frees the record.
struct ModuleRecord {
    std::string Name;  // as first registered
    std::map<std::string, void*> Exports;
    std::map<std::string, void*> Overrides;
    std::set<std::string> Hidden;
    bool HiddenModule = false;
    bool InExecutableFolder = false;
    bool (*Available)() = nullptr;
    int LoadCount = 0;
};

namespace {

// Lower-cases each byte and appends ".dll" unless the lowered name already ends in it, so
// "User32", "USER32.DLL" and "user32.dll" all become "user32.dll", while "a.dl" becomes
// "a.dl.dll".
std::string LowerModuleName(const char* name) {
    std::string s;
    for (const char* p = name; *p; ++p) s += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (s.size() < 4 || s.compare(s.size() - 4, 4, ".dll") != 0) s += ".dll";
    return s;
}

struct Registry {
    std::mutex Lock;
    std::map<std::string, ModuleRecord> Modules;  // keyed by lower-case name with ".dll"
};

// Built on first call, so a ModuleExports in any file can register during static initialisation
// whatever order the files are initialised in.
Registry& GetRegistry() {
    static Registry* registry = new Registry;  // never destroyed: modules outlive static destructors
    return *registry;
}

// The caller holds r.Lock; the name goes through the same normalisation as registration, so
// lookups ignore case and the ".dll" suffix.
ModuleRecord* FindModuleLocked(Registry& r, const char* name) {
    auto it = r.Modules.find(LowerModuleName(name));
    return it == r.Modules.end() ? nullptr : &it->second;
}

// The executable's folder with a final "/", "\\" written as "/"; empty when unknown.
std::string ExecutableFolder() {
    // A result of 4096 or more is taken as a truncated path and gives an empty folder, which no
    // loaded path can match. For example, "C:\Games\App\app.exe" gives "C:/Games/App/".
    char16_t path[4096];
    const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    if (n == 0 || n >= 4096) return {};
    std::string folder = Utf16ToUtf8(path);
    for (char& c : folder)
        if (c == '\\') c = '/';
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

// operator[] creates the record when it is absent, so this and ModuleExports may run in either
// order. The display name stays as first registered.
ExecutableFolderModule::ExecutableFolderModule(const char* moduleName, bool (*available)()) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord& m = r.Modules[LowerModuleName(moduleName)];
    if (m.Name.empty()) m.Name = moduleName;
    m.InExecutableFolder = true;
    m.Available = available;
}

// A function registered twice for one module keeps the address given last.
ModuleExports::ModuleExports(const char* moduleName, std::initializer_list<ExportEntry> exports) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord& m = r.Modules[LowerModuleName(moduleName)];
    if (m.Name.empty()) m.Name = moduleName;
    for (const ExportEntry& e : exports) m.Exports[e.Name] = e.Address;
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only our own modules: a name with a folder in it would load a file, which we never do, except a module
    // kept in the executable's folder named by its full path there.
    std::string folder, file = name;
    // Splits at the last "\", "/" or ":". For example, with the executable in "C:/App/",
    // "C:\App\codec.dll" gives folder "C:/App/" and file "codec.dll". The folder comparison is
    // exact, case included.
    const std::size_t cut = file.find_last_of("\\/:");
    if (cut != std::string::npos) {
        folder = file.substr(0, cut + 1);
        file = file.substr(cut + 1);
        for (char& c : folder)
            if (c == '\\') c = '/';
        // A name that ends in a separator leaves an empty file part and is refused.
        if (file.empty() || folder != ExecutableFolder()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord* m = FindModuleLocked(r, file.c_str());
    // A name with a folder is served only for modules marked InExecutableFolder; otherwise it is
    // treated as not found.
    if (m != nullptr && cut != std::string::npos && !m->InExecutableFolder) m = nullptr;
    // Available is asked under the registry lock on every load, so a module can appear or vanish
    // between loads.
    if (m == nullptr || m->HiddenModule || (m->Available && !m->Available())) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Every successful load of a module returns the same record pointer; only the count changes.
    ++m->LoadCount;
    return m;
}

HMODULE LoadLibraryW(LPCWSTR name) {
    if (name == nullptr) return LoadLibraryA(nullptr);
    return LoadLibraryA(Utf16ToUtf8(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Values below 0x10000 are ordinals in the Win32 convention, and ordinals are never served.
    if (module == nullptr || name == nullptr || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // Hiding is checked before overrides, so a hidden function stays hidden even when it is
    // overridden.
    if (module->Hidden.count(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto o = module->Overrides.find(name);
    if (o != module->Overrides.end()) return o->second;
    auto it = module->Exports.find(name);
    if (it == module->Exports.end()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

// Only counts down, never below zero. The record is kept, so the handle still works after the last
// free.
BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) return FALSE;
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (module->LoadCount <= 0) return FALSE;
    --module->LoadCount;
    return TRUE;
}

// Creates the record when the module is unknown, so a module can be hidden before or without any
// registration.
void Stub_HideModule(const char* moduleName, bool hidden) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord& m = r.Modules[LowerModuleName(moduleName)];
    if (m.Name.empty()) m.Name = moduleName;
    m.HiddenModule = hidden;
}

// Also creates an empty record for an unknown name.
void Stub_HideFunction(const char* moduleName, const char* functionName, bool hidden) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord& m = r.Modules[LowerModuleName(moduleName)];
    if (hidden)
        m.Hidden.insert(functionName);
    else
        m.Hidden.erase(functionName);
}

// A null address removes the override, so GetProcAddress answers from Exports again.
void Stub_OverrideFunction(const char* moduleName, const char* functionName, void* address) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord& m = r.Modules[LowerModuleName(moduleName)];
    if (address == nullptr)
        m.Overrides.erase(functionName);
    else
        m.Overrides[functionName] = address;
}

// Only test controls are cleared: exports, load counts and executable-folder settings stay.
void Stub_ResetModuleControls() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (auto& [key, m] : r.Modules) {
        m.Hidden.clear();
        m.Overrides.clear();
        m.HiddenModule = false;
    }
}

int Stub_GetModuleLoadCount(const char* moduleName) {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    ModuleRecord* m = FindModuleLocked(r, moduleName);
    return m ? m->LoadCount : 0;
}

// Every system library the library asks for exists by name, even where we provide none of its functions.
static ModuleExports s_knownModules[] = {
    {"ws2_32.dll", {}},   {"Imm32.dll", {}},    {"winmm.dll", {}},       {"kernel32.dll", {}},
    {"ole32.dll", {}},    {"oleaut32.dll", {}}, {"comctl32.dll", {}},    {"User32.dll", {}},
    {"gdi32.dll", {}},    {"advapi32.dll", {}}, {"shell32.dll", {}},     {"ntdll.dll", {}},
    {"Mfplat.dll", {}},   {"Mfreadwrite.dll", {}}, {"Propsys.dll", {}},  {"usp10.dll", {}},
    {"shcore.dll", {}},   {"dwmapi.dll", {}},
};

}  // namespace Win32
