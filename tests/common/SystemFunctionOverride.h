// Test support: one entry of the system function table replaced for a scope.
//
//     auto clock = SYSTEM_FUNCTION_OVERRIDE(timeGetTime, &FakeTime);
//
// replaces the table's timeGetTime until `clock` goes out of scope (or Restore()), then puts the entry it found
// back. The entry is swapped in place, atomically: the library's threads that call through it meanwhile see the
// old function or the new one, never an empty entry, so this works while the sound output, the loading threads
// and the others run (emptying the table then is refused). The stand-in is checked against the function's
// declaration; a null stand-in makes the function missing for the scope. The platform serves the stand-in too
// for the scope, so a library that ends and starts again within it (emptying and reloading the table) keeps it.
// Overrides of one function end in the reverse order of their start; for one held in a longer-lived object,
// std::optional<SystemFunctionOverride>::emplace(SYSTEM_STAND_IN(name, function)).
#pragma once

#include <atomic>

#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Modules.h"

namespace TestSupport {

// A stand-in for entry `Index`, made by SYSTEM_STAND_IN.
struct SystemStandIn {
    int Index;
    void* Function;
};

class SystemFunctionOverride {
public:
    explicit SystemFunctionOverride(SystemStandIn standIn) : index_(standIn.Index) {
        RaZod::WinAPI_EnsureLoaded();
        const int library = RaZod::WinAPI_GetFunctionLibrary(index_);
        module_ = RaZod::WinAPI_GetLibraryName(library);
        name_ = RaZod::WinAPI_GetFunctionName(index_);
        // What a reload of the table would find now, so that the platform serves it again afterwards.
        Win32::HMODULE loaded = RaZod::WinAPIData.Modules[library];
        platformPrevious_ = loaded != nullptr ? Win32::GetProcAddress(loaded, name_) : nullptr;
        if (standIn.Function != nullptr)
            Win32::Stub_OverrideFunction(module_, name_, standIn.Function);
        else
            Win32::Stub_HideFunction(module_, name_, true);
        previous_ = RaZod::WinAPI_Entry(index_).exchange(standIn.Function, std::memory_order_acq_rel);
    }
    ~SystemFunctionOverride() { Restore(); }
    SystemFunctionOverride(const SystemFunctionOverride&) = delete;
    SystemFunctionOverride& operator=(const SystemFunctionOverride&) = delete;

    // Puts the entry found at the start back now.
    void Restore() {
        if (index_ < 0) return;
        RaZod::WinAPI_Entry(index_).store(previous_, std::memory_order_release);
        if (platformPrevious_ != nullptr) Win32::Stub_HideFunction(module_, name_, false);
        Win32::Stub_OverrideFunction(module_, name_, platformPrevious_);
        index_ = -1;
    }
    // The entry found at the start: the system's own function, to call through from a stand-in.
    void* Previous() const { return previous_; }

private:
    int index_;
    const char* module_ = nullptr;
    const char* name_ = nullptr;
    void* previous_ = nullptr;
    void* platformPrevious_ = nullptr;
};

}  // namespace TestSupport

// `function` as the stand-in of the system function `name`, checked against its declaration.
#define SYSTEM_STAND_IN(name, function)                                                             \
    (::TestSupport::SystemStandIn{::RaZod::WinAPIIndex_##name,                                      \
                                  reinterpret_cast<void*>(static_cast<decltype(&::Win32::name)>(function))})
#define SYSTEM_FUNCTION_OVERRIDE(name, function) ::TestSupport::SystemFunctionOverride(SYSTEM_STAND_IN(name, function))
