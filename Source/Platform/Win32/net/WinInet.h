// Stand-ins of wininet.dll over libcurl: HTTP and HTTPS GET and POST for the download worker.
//
// A caller opens a session (InternetOpenA), a connection to one host (InternetConnectA) and a request on it
// (HttpOpenRequestA), sends it (HttpSendRequestA returns once the answer's headers are in), asks for the status
// and headers (HttpQueryInfoA) and reads the body (InternetReadFile, a count of 0 at its end); every handle is
// released with InternetCloseHandle. None needs any set-up first; each function may be called from any thread.
// Closing a request from another thread while a call runs on it stops that call at once: it fails with
// ERROR_INTERNET_OPERATION_CANCELLED. Handles are never reused, so a closed one stays invalid.
//
// TLS always verifies the peer's certificate and its name against the request's host: the flags that would
// accept wrong names or dates are accepted and not honoured. Certificates are checked against the system's
// trust store, or against the bundle set with Stub_SetInternetCaBundle (tests). Redirects are followed (at
// most 10, never from HTTPS to HTTP). INTERNET_OPEN_TYPE_PRECONFIG takes the proxy from the environment
// (http_proxy, https_proxy, no_proxy), DIRECT uses none, PROXY the "host:port" given.
#pragma once

#include "Platform/Win32/WinTypes.h"

namespace Win32 {

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Request flags.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x1;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x2;
constexpr DWORD INTERNET_FLAG_SECURE = 0x4;
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x8;    // not honoured
constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x10; // not honoured

// HttpQueryInfoA levels; FLAG_NUMBER answers a DWORD instead of text.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

enum INTERNET_SCHEME : int {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_HTTP = 1,
    INTERNET_SCHEME_HTTPS = 2,
};

// Parts of a URL for InternetCrackUrlA. For each part: a buffer with its length (in characters, terminator
// included) receives a copy, and the length becomes the part's length; a null pointer with a non-zero length
// receives a pointer into the URL and the length; a null pointer with length 0 is not wanted. When the extra
// information (from "?" or "#" on) is not wanted, it stays part of the path.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET session, LPCSTR serverName, INTERNET_PORT port, LPCSTR userName,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
// `acceptTypes` is a null-terminated list of media types, or null.
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version, LPCSTR referrer,
                           LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// `headers`: lines separated by CR LF; a length of 0xFFFFFFFF means up to the terminator. `optional` is the body.
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength);
// `bufferLength` in bytes; too small a buffer fails with ERROR_INSUFFICIENT_BUFFER and the length needed.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength, DWORD* index);
// Copies what has arrived (at most `bytesToRead`, waiting for at least one byte); 0 bytes at the body's end.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead);
// `urlLength` 0 means up to the terminator; `flags` are accepted and ignored.
BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSA* components);
BOOL InternetCloseHandle(HINTERNET handle);

// Test control: trust only the certificates of this PEM bundle (null: the system's trust store again).
void Stub_SetInternetCaBundle(const char* path);

}  // namespace Win32
