// dlopen and dlsym for the libraries opened on first need, with the one line that says what is missing.
#include "Platform/Win32/kernel/OnDemandLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace Win32::OnDemandLibrary {

void* Open(const char* soname, const char* without) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* cause = dlerror();
        std::fprintf(stderr, "%s could not be opened (%s): %s\n", soname, cause != nullptr ? cause : "no cause given",
                     without);
    }
    return library;
}

void* Entry(void* library, const char* soname, const char* name, const char* without) {
    void* entry = dlsym(library, name);
    if (entry == nullptr) std::fprintf(stderr, "%s has no %s: %s\n", soname, name, without);
    return entry;
}

}  // namespace Win32::OnDemandLibrary
