// Tests of the stand-in module loader.
#include <gtest/gtest.h>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

using namespace Win32;

namespace {

// A name passed to LoadLibraryA and whether a handle is expected for it.
struct LoadCase {
    const char* Name;
    bool Found;
};

TEST(Modules, LoadLibraryMatchesOurModulesOnly) {
    // Matching ignores case and accepts names with or without ".dll", but any path prefix, even
    // "./", is refused, as is the empty name.
    const LoadCase cases[] = {
        {"kernel32.dll", true},     {"KERNEL32.DLL", true},       {"kernel32", true},
        {"user32.dll", true},       {"Ole32.dll", true},          {"dwmapi.dll", true},
        {"nosuch.dll", false},      {"C:\\Windows\\kernel32.dll", false}, {"./kernel32.dll", false},
        {"sub/kernel32.dll", false}, {"", false},
    };
    for (const LoadCase& c : cases) {
        HMODULE m = LoadLibraryA(c.Name);
        EXPECT_EQ(m != nullptr, c.Found) << "module name: " << c.Name;
        if (m) {
            // Each successful load is freed, so loads do not pile up across cases.
            EXPECT_TRUE(FreeLibrary(m));
        }
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST(Modules, GetProcAddressAnswersNullForMissingFunctions) {
    HMODULE k = LoadLibraryA("kernel32.dll");
    ASSERT_NE(k, nullptr);
    // A known name gives the address of the program's own function.
    EXPECT_EQ(GetProcAddress(k, "Sleep"), reinterpret_cast<void*>(&Win32::Sleep));
    EXPECT_EQ(GetProcAddress(k, "NoSuchFunction"), nullptr);
    // A small integer in place of a name pointer gives null.
    EXPECT_EQ(GetProcAddress(k, reinterpret_cast<const char*>(static_cast<std::uintptr_t>(12))), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "Sleep"), nullptr);
    HMODULE mf = LoadLibraryA("Mfplat.dll");
    ASSERT_NE(mf, nullptr);
    // The module loads, yet a function it does not provide still gives null.
    EXPECT_EQ(GetProcAddress(mf, "MFCreateMemoryBuffer"), nullptr);
    FreeLibrary(mf);
    FreeLibrary(k);
}

TEST(Modules, TestControlsHideAndOverride) {
    // These controls are process-wide, so the test resets them before it ends; without that, later
    // tests would find dwmapi.dll hidden.
    Stub_HideModule("dwmapi.dll", true);
    EXPECT_EQ(LoadLibraryA("dwmapi.dll"), nullptr);
    Stub_HideFunction("kernel32.dll", "Sleep", true);
    HMODULE k = LoadLibraryA("kernel32.dll");
    EXPECT_EQ(GetProcAddress(k, "Sleep"), nullptr);
    static int marker;
    Stub_OverrideFunction("kernel32.dll", "GetTickCount", &marker);
    // An override returns the given address in place of the function's own.
    EXPECT_EQ(GetProcAddress(k, "GetTickCount"), &marker);
    Stub_ResetModuleControls();
    EXPECT_NE(LoadLibraryA("dwmapi.dll"), nullptr);
    // The reset takes effect on a handle already held, so lookups consult the controls at call
    // time.
    EXPECT_NE(GetProcAddress(k, "Sleep"), nullptr);
    EXPECT_EQ(GetProcAddress(k, "GetTickCount"), reinterpret_cast<void*>(&Win32::GetTickCount));
    FreeLibrary(k);
}

TEST(Modules, FreeLibraryCountsLoads) {
    // Counts are compared with the starting value, since other code may already hold loads of this
    // module.
    int before = Stub_GetModuleLoadCount("shcore.dll");
    HMODULE a = LoadLibraryA("shcore.dll");
    HMODULE b = LoadLibraryA("SHCORE");
    // Both spellings name one module and share one handle, and each load adds one to its count.
    EXPECT_EQ(a, b);
    EXPECT_EQ(Stub_GetModuleLoadCount("shcore.dll"), before + 2);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(Stub_GetModuleLoadCount("shcore.dll"), before);
}

}  // namespace
