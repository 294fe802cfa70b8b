// Opening a system library on first need, for the outside libraries that only some features use (media decoding,
// HTTP): linking them would make every start of the program load and relocate them with everything they pull in.
// A library opened this way stays open for the rest of the process.
#pragma once

#include <mutex>

namespace Win32::OnDemandLibrary {

// dlopen(soname, RTLD_NOW | RTLD_LOCAL); null after one line on standard error that names the library and what
// does not work without it (`without`, e.g. "movies and compressed sounds do not play").
void* Open(const char* soname, const char* without);
// The entry point `name` of an opened library; null after one such line.
void* Entry(void* library, const char* soname, const char* name, const char* without);

// A library's table of entry points, filled by `open` on the first call from any thread; null on every call when
// that failed.
template <typename Table, bool (*open)(Table*)>
const Table* OpenedOnce() {
    static Table table;
    static bool opened = false;
    static std::once_flag once;
    std::call_once(once, [] { opened = open(&table); });
    return opened ? &table : nullptr;
}

}  // namespace Win32::OnDemandLibrary
