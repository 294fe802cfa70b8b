// libcurl, opened on first need: only a game that downloads uses it, and linking it would make every start load
// it with its TLS, authentication and directory libraries. It is opened when the first internet session opens and
// stays open for the rest of the process.
#pragma once

#include <curl/curl.h>

namespace Win32::Curl {

#define RAZOD_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup)        \
    X(curl_easy_init)           \
    X(curl_easy_pause)          \
    X(curl_easy_setopt)         \
    X(curl_global_init)         \
    X(curl_multi_add_handle)    \
    X(curl_multi_cleanup)       \
    X(curl_multi_info_read)     \
    X(curl_multi_init)          \
    X(curl_multi_perform)       \
    X(curl_multi_poll)          \
    X(curl_multi_remove_handle) \
    X(curl_multi_wakeup)        \
    X(curl_slist_append)        \
    X(curl_slist_free_all)

struct Functions {
#define RAZOD_CURL_ENTRY(name) decltype(&::name) name = nullptr;
    RAZOD_CURL_FUNCTIONS(RAZOD_CURL_ENTRY)
#undef RAZOD_CURL_ENTRY
};

// Opens the library on the first call (any thread) and returns its entry points; null when it or one of them is
// missing (one line on the standard error says which), and on every later call too.
const Functions* Library();
// The entry points, for code that runs only once Library() returned them.
inline const Functions& Fn() { return *Library(); }

}  // namespace Win32::Curl
