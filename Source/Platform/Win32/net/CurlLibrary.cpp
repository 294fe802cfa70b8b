// Opening libcurl by the soname of the ABI its header describes.
#include "Platform/Win32/net/CurlLibrary.h"

#include "Platform/Win32/kernel/OnDemandLibrary.h"

namespace Win32::Curl {

namespace {

constexpr char kSoname[] = "libcurl.so.4";
constexpr char kWithout[] = "the game's downloads do not run";

// Resolves every name in RAZOD_CURL_FUNCTIONS into the table. It keeps looking names up after a
// miss, so complete only ever turns false; false when the library or any entry is absent, with the
// other entries still set.
bool Open(Functions* table) {
    void* library = OnDemandLibrary::Open(kSoname, kWithout);
    if (library == nullptr) return false;
    bool complete = true;
// Each expansion casts the looked-up symbol to the exact pointer type declared for that name in
// Functions.
#define RAZOD_CURL_RESOLVE(name)                                                                               \
    table->name = reinterpret_cast<decltype(table->name)>(OnDemandLibrary::Entry(library, kSoname, #name, kWithout)); \
    complete = complete && table->name != nullptr;
    RAZOD_CURL_FUNCTIONS(RAZOD_CURL_RESOLVE)
#undef RAZOD_CURL_RESOLVE
    return complete;
}

}  // namespace

const Functions* Library() { return OnDemandLibrary::OpenedOnce<Functions, Open>(); }

}  // namespace Win32::Curl
