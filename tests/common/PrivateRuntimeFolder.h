// Test support: a private runtime folder, so the window's instance lock of one test program never meets
// another program's windows (ctest runs programs in parallel, each in its own working folder).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace TestSupport {

// Points XDG_RUNTIME_DIR at "runtime" in the working folder, made private (mode 0700).
inline bool UsePrivateRuntimeFolder() {
    std::filesystem::path folder = std::filesystem::absolute("runtime");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return true;
}

}  // namespace TestSupport
