// WinINet stand-ins over libcurl: sessions, connections and requests as handles, one curl transfer per request.
#include "Platform/Win32/net/WinInet.h"


#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/net/CurlLibrary.h"

namespace Win32 {

namespace {

// Tags each registered object so Lookup can refuse a handle of the wrong kind before its
// static_pointer_cast.
enum class InternetKind { Session, Connection, Request };

// Common base of everything in the handle table. Closed is set by InternetCloseHandle and read by
// Drive and OnProgress without the call lock, hence atomic.
struct InternetObject {
    explicit InternetObject(InternetKind kind) : Kind(kind) {}
    virtual ~InternetObject() = default;
    const InternetKind Kind;
    std::atomic<bool> Closed{false};
};

// Settings from InternetOpenA that SetUpTransfer reads later. AccessType is only PRECONFIG, DIRECT
// or PROXY, and Proxy is set only for PROXY.
struct SessionObject final : InternetObject {
    SessionObject() : InternetObject(InternetKind::Session) {}
    std::string Agent;
    DWORD AccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string Proxy;
};

struct ConnectionObject final : InternetObject {
    ConnectionObject() : InternetObject(InternetKind::Connection) {}
    // Held by shared_ptr, so the session's settings stay alive after the session handle is closed
    // and requests on this connection still see them.
    std::shared_ptr<SessionObject> Session;
    std::string Host;
    // As given to InternetConnectA; INTERNET_INVALID_PORT_NUMBER means the scheme's default, which
    // SetUpTransfer picks.
    INTERNET_PORT Port = 0;
};

// Received body bytes wait here for InternetReadFile; above this many the transfer pauses.
constexpr std::size_t kPendingLimit = 256 * 1024;

// One HTTP request with its own easy handle on its own multi handle, so Drive advances only this
// transfer. The curl callbacks change its state from inside curl_multi_perform, which runs under
// the caller's CallLock.
struct RequestObject final : InternetObject {
    RequestObject() : InternetObject(InternetKind::Request) {}
    // Runs when the last shared_ptr goes, possibly after InternetCloseHandle if a call still holds
    // one. The easy handle is removed from the multi handle before either is cleaned up; the
    // header list is freed last, once no handle can use it.
    ~RequestObject() override {
        if (Multi && Easy) Curl::Fn().curl_multi_remove_handle(Multi, Easy);
        if (Easy) Curl::Fn().curl_easy_cleanup(Easy);
        if (Multi) Curl::Fn().curl_multi_cleanup(Multi);
        if (HeaderList) Curl::Fn().curl_slist_free_all(HeaderList);
    }

    std::shared_ptr<ConnectionObject> Connection;
    std::string Verb, Path, Version, Referrer, Accept;
    DWORD Flags = 0;

    std::mutex CallLock;  // one call at a time on a request; InternetCloseHandle never takes it
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    curl_slist* HeaderList = nullptr;
    // Set before setup in HttpSendRequestA, so even a failed send leaves the request unable to be
    // sent again.
    bool Sent = false;
    // Finished and Result come from the CURLMSG_DONE message, or a multi failure, gathered in
    // Drive; Result stays CURLE_OK until then.
    bool Finished = false;
    CURLcode Result = CURLE_OK;
    // True once the final response's header block ended or body bytes arrived; each new status
    // line clears it again.
    bool HeadersDone = false;
    // Set when OnBody refused bytes for being over kPendingLimit; InternetReadFile resumes curl
    // once the backlog drops below it.
    bool Paused = false;
    // Parsed from the latest status line; 0 when that line has no space.
    long Status = 0;
    std::vector<std::pair<std::string, std::string>> Headers;  // of the latest response, names in lower case
    // Unread body bytes start at PendingOffset; OnBody drops the consumed front only now and then.
    std::string Pending;
    std::size_t PendingOffset = 0;

    std::size_t PendingBytes() const { return Pending.size() - PendingOffset; }
};

// Maps handle values to objects. NextId starts at 0x1000 and steps by 4, so handles are never null
// and stay multiples of 4. CaBundle is shared by all requests and read under Lock.
struct HandleTable {
    std::mutex Lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<InternetObject>> Objects;
    std::uintptr_t NextId = 0x1000;
    std::string CaBundle;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // never destroyed: a worker may still hold handles at exit
    return *table;
}

// Opens libcurl on the first session; false when it cannot be had.
bool EnsureCurl() {
    // curl_global_init runs once per process, and only after the library has loaded.
    if (Curl::Library() == nullptr) return false;
    static std::once_flag once;
    std::call_once(once, [] { Curl::Fn().curl_global_init(CURL_GLOBAL_DEFAULT); });
    return true;
}

// Issues the next id under the table lock; the table then holds one reference until
// InternetCloseHandle removes the entry.
HINTERNET Register(std::shared_ptr<InternetObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    std::uintptr_t id = t.NextId;
    t.NextId += 4;
    t.Objects.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

template <class T>
std::shared_ptr<T> Lookup(HINTERNET handle, InternetKind kind) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto it = t.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.Objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second->Kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(it->second);
}

std::string Lower(std::string_view text) {
    std::string s(text);
    // Cast to unsigned char first: tolower on a negative char other than EOF is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces and tabs at the front but also CR and LF at the back, which removes the line
// ending from each header line curl passes.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Every code not listed, including the CURLE_OUT_OF_MEMORY that Drive records on a multi failure,
// becomes ERROR_INTERNET_CONNECTION_ABORTED.
DWORD ErrorFromCurl(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
        case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_SEC_CERT_ERRORS;
        default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// True for a redirect status with a non-empty Location header: curl, told to follow redirects,
// goes on to another response, so this block is not the final one.
bool IsFollowedRedirect(const RequestObject& r) {
    if (r.Status != 301 && r.Status != 302 && r.Status != 303 && r.Status != 307 && r.Status != 308) return false;
    for (const auto& [name, value] : r.Headers)
        if (name == "location" && !value.empty()) return true;
    return false;
}

// Called by curl for every header line, including the status line and the blank line ending each
// block. Example: 'HTTP/1.1 200 OK' gives Status 200, since strtol stops at the next space.
// Returning the full count accepts the line; any other count makes curl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<RequestObject*>(user);
    const size_t bytes = size * count;
    std::string_view line = Trim(std::string_view(data, bytes));
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after an interim answer or a redirect): its headers replace the earlier ones.
        r.Headers.clear();
        r.HeadersDone = false;
        std::size_t space = line.find(' ');
        r.Status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1)).c_str(), nullptr, 10);
    } else if (line.empty()) {
        // Only a final block marks the headers done: a 1xx interim block or a followed redirect
        // does not, so HttpSendRequestA keeps driving. Status 0 counts as final.
        if ((r.Status < 100 || r.Status >= 200) && !IsFollowedRedirect(r)) r.HeadersDone = true;
    } else {
        std::size_t colon = line.find(':');
        // Lines without a colon are dropped; names are lowered so lookups compare exactly, values
        // keep their case.
        if (colon != std::string_view::npos)
            r.Headers.emplace_back(Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return bytes;
}

// Appends body bytes to Pending and sets HeadersDone, since body data means the final headers are
// past.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<RequestObject*>(user);
    // With 256 KiB or more unread, the bytes are refused and the transfer pauses; Paused tells
    // InternetReadFile to resume it later.
    if (r.PendingBytes() >= kPendingLimit) {
        r.Paused = true;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them over again when resumed
    }
    // Once the consumed front is at least half the buffer it is erased, so Pending does not grow
    // without bound while reads keep up. Example: 300 KiB held and 200 KiB read; 200 >= 150, so
    // the erase leaves 100 KiB at offset 0.
    if (r.PendingOffset > 0 && r.PendingOffset >= r.Pending.size() / 2) {
        r.Pending.erase(0, r.PendingOffset);
        r.PendingOffset = 0;
    }
    r.Pending.append(data, size * count);
    r.HeadersDone = true;
    return size * count;
}

// Curl calls this during the transfer; a non-zero return makes curl abort it with
// CURLE_ABORTED_BY_CALLBACK once the handle is closed.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<RequestObject*>(user)->Closed.load() ? 1 : 0;
}

// Runs the transfer until `done` holds or it ends; false when the request was closed meanwhile.
bool Drive(RequestObject& r, const std::function<bool()>& done) {
    // Closed and done are checked both before and after each perform step, so a condition already
    // met returns without touching curl, and a close during perform is seen before waiting. A
    // perform failure ends the request with CURLE_OUT_OF_MEMORY as its Result.
    for (;;) {
        if (r.Closed.load()) return false;
        if (done() || r.Finished) return true;
        int running = 0;
        if (Curl::Fn().curl_multi_perform(r.Multi, &running) != CURLM_OK) {
            r.Finished = true;
            r.Result = CURLE_OUT_OF_MEMORY;
            return true;
        }
        int left = 0;
        // Every queued message is read; only a DONE message changes state, and with one easy
        // handle it is this request's.
        while (CURLMsg* message = Curl::Fn().curl_multi_info_read(r.Multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                r.Finished = true;
                r.Result = message->data.result;
            }
        }
        if (r.Closed.load()) return false;
        if (done() || r.Finished) return true;
        Curl::Fn().curl_multi_poll(r.Multi, nullptr, 0, 500, nullptr);  // InternetCloseHandle wakes it at once
    }
}

// Bytes a request line cannot carry as they are (spaces, controls, bytes above 0x7E) are percent-encoded.
std::string EncodePath(const std::string& path) {
    // Example: '/my file' becomes '/my%20file'. '%' itself passes unchanged, so a path that is
    // already encoded is not encoded twice.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // A path without a leading slash gets one: 'index.html' becomes '/index.html', and an empty
    // path becomes '/'.
    if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
    return out;
}

// Builds the URL, sets the options on the easy handle and adds it to the request's multi handle;
// nothing is sent until Drive calls curl_multi_perform. The result is whether
// curl_multi_add_handle succeeded.
bool SetUpTransfer(RequestObject& r, const std::string& headers, const void* body, DWORD bodyLength) {
    const bool secure = (r.Flags & INTERNET_FLAG_SECURE) != 0;
    const SessionObject& session = *r.Connection->Session;
    std::string host = r.Connection->Host;
    // A host containing ':' is an IPv6 literal and needs brackets in a URL: '::1' becomes '[::1]';
    // one already bracketed is left as it is.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    INTERNET_PORT port = r.Connection->Port;
    if (port == INTERNET_INVALID_PORT_NUMBER) port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    std::string url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + EncodePath(r.Path);

    CURL* e = r.Easy;
    Curl::Fn().curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, and a secure request may only be redirected to https, so a
    // redirect never leaves TLS.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl::Fn().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // Keeps curl from using signals for its timeouts, which matters when requests run on several
    // threads.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
    // A transfer slower than 1 byte per second for 120 s is aborted as a timeout; connecting may
    // take 60 s.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 120L);
    // Certificates and host names are always checked, whatever flags the caller passed.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.Lock);
        // A set bundle replaces curl's default CA file and clears its CA directory, so
        // certificates are checked against the bundle alone.
        if (!t.CaBundle.empty()) {
            Curl::Fn().curl_easy_setopt(e, CURLOPT_CAINFO, t.CaBundle.c_str());
            Curl::Fn().curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
    }
    if (!session.Agent.empty()) Curl::Fn().curl_easy_setopt(e, CURLOPT_USERAGENT, session.Agent.c_str());
    // PRECONFIG sets no proxy option and leaves curl's own default; DIRECT passes an empty string,
    // which turns any proxy off.
    if (session.AccessType == INTERNET_OPEN_TYPE_DIRECT)
        Curl::Fn().curl_easy_setopt(e, CURLOPT_PROXY, "");
    else if (session.AccessType == INTERNET_OPEN_TYPE_PROXY)
        Curl::Fn().curl_easy_setopt(e, CURLOPT_PROXY, session.Proxy.c_str());
    // Only an exact 'HTTP/1.0' changes the version; anything else uses curl's default.
    if (r.Version == "HTTP/1.0") Curl::Fn().curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (!r.Referrer.empty()) Curl::Fn().curl_easy_setopt(e, CURLOPT_REFERER, r.Referrer.c_str());

    // HttpOpenRequestA already turns null into GET; an empty verb also becomes GET here.
    const std::string verb = r.Verb.empty() ? "GET" : r.Verb;
    if (verb == "GET") {
        Curl::Fn().curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD") {
        Curl::Fn().curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // Any other verb sends the body as a POST body. The size must be set before
        // COPYPOSTFIELDS, or curl copies only up to the first zero byte; the copy means the
        // caller's buffer need not outlive the call. Another verb, such as PUT, keeps the body and
        // replaces the method name.
        Curl::Fn().curl_easy_setopt(e, CURLOPT_POST, 1L);
        Curl::Fn().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? bodyLength : 0));
        Curl::Fn().curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body ? static_cast<const char*>(body) : "");
        if (verb != "POST") Curl::Fn().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Header lines end at CR or LF; empty ones are dropped. The body is sent without waiting for "100 Continue".
    std::size_t start = 0;
    // Example: 'A: 1\r\nB: 2\r\n' yields 'A: 1', an empty piece between CR and LF, 'B: 2', another
    // empty piece and a last empty one at start == size; only the two headers are added.
    while (start <= headers.size()) {
        std::size_t end = headers.find_first_of("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        std::string line(Trim(std::string_view(headers).substr(start, end - start)));
        if (!line.empty()) r.HeaderList = Curl::Fn().curl_slist_append(r.HeaderList, line.c_str());
        start = end + 1;
    }
    if (!r.Accept.empty()) r.HeaderList = Curl::Fn().curl_slist_append(r.HeaderList, ("Accept: " + r.Accept).c_str());
    r.HeaderList = Curl::Fn().curl_slist_append(r.HeaderList, "Expect:");
    // The list stays owned by the request and is freed in its destructor.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.HeaderList);

    // The callbacks get the request's address; it lives as long as the easy handle, since both
    // belong to the same object.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    // Progress callbacks are off by default in curl; turning them on lets OnProgress abort a
    // closed request.
    Curl::Fn().curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    Curl::Fn().curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    return Curl::Fn().curl_multi_add_handle(r.Multi, e) == CURLM_OK;
}

// Rejects spaces, controls and DEL; an empty string passes, so callers check for emptiness
// themselves.
bool IsUrlText(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// Fills one part of URL_COMPONENTSA as its header comment says.
bool FillPart(const char* at, std::size_t length, LPSTR& buffer, DWORD& bufferLength) {
    if (buffer == nullptr) {
        if (bufferLength != 0) {
            buffer = const_cast<char*>(at);
            bufferLength = static_cast<DWORD>(length);
        }
        return true;
    }
    if (bufferLength <= length) {
        bufferLength = static_cast<DWORD>(length + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, at, length);
    buffer[length] = 0;
    bufferLength = static_cast<DWORD>(length);
    return true;
}

}  // namespace

// Access type and proxy are checked before curl is loaded, so a bad argument fails without loading
// it; PRECONFIG and DIRECT ignore the proxy argument.
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD) {
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (accessType == INTERNET_OPEN_TYPE_PROXY && (proxy == nullptr || *proxy == 0 || !IsUrlText(proxy))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!EnsureCurl()) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    auto session = std::make_shared<SessionObject>();
    session->Agent = agent ? agent : "";
    session->AccessType = accessType;
    if (accessType == INTERNET_OPEN_TYPE_PROXY) session->Proxy = proxy;
    return Register(session);
}

// Only the HTTP service is accepted; user name and password are ignored. A wrong service gives
// ERROR_INVALID_PARAMETER, a missing or unprintable host ERROR_INTERNET_INVALID_URL. Nothing
// connects here: the object only records host and port.
HINTERNET InternetConnectA(HINTERNET sessionHandle, LPCSTR serverName, INTERNET_PORT port, LPCSTR, LPCSTR,
                           DWORD service, DWORD, DWORD_PTR) {
    auto session = Lookup<SessionObject>(sessionHandle, InternetKind::Session);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP || serverName == nullptr || *serverName == 0 || !IsUrlText(serverName)) {
        SetLastError(service != INTERNET_SERVICE_HTTP ? ERROR_INVALID_PARAMETER : ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto connection = std::make_shared<ConnectionObject>();
    connection->Session = session;
    connection->Host = serverName;
    connection->Port = port;
    return Register(connection);
}

HINTERNET HttpOpenRequestA(HINTERNET connectionHandle, LPCSTR verb, LPCSTR objectName, LPCSTR version, LPCSTR referrer,
                           LPCSTR* acceptTypes, DWORD flags, DWORD_PTR) {
    auto connection = Lookup<ConnectionObject>(connectionHandle, InternetKind::Connection);
    if (!connection) return nullptr;
    auto request = std::make_shared<RequestObject>();
    request->Connection = connection;
    request->Verb = verb ? verb : "GET";
    request->Path = objectName ? objectName : "/";
    request->Version = version ? version : "";
    request->Referrer = referrer ? referrer : "";
    for (LPCSTR* type = acceptTypes; type && *type; ++type) {
        if (!request->Accept.empty()) request->Accept += ", ";
        request->Accept += *type;
    }
    request->Flags = flags;
    request->Easy = Curl::Fn().curl_easy_init();
    request->Multi = Curl::Fn().curl_multi_init();
    if (request->Easy == nullptr || request->Multi == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return Register(request);
}

// Returns once the final response's headers are in, some body has arrived, or the transfer has
// ended. A headersLength with all bits set means a zero-terminated string.
BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
    auto request = Lookup<RequestObject>(handle, InternetKind::Request);
    if (!request) return FALSE;
    RequestObject& r = *request;
    std::lock_guard<std::mutex> call(r.CallLock);
    if (r.Sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    r.Sent = true;
    std::string headerText;
    if (headers) headerText = headersLength == 0xFFFFFFFFu ? std::string(headers) : std::string(headers, headersLength);
    if (!SetUpTransfer(r, headerText, optional, optionalLength)) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    if (!Drive(r, [&r] { return r.HeadersDone || r.PendingBytes() > 0; })) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return FALSE;
    }
    // A transfer that ended with an error fails the call; one that ended successfully still
    // succeeds.
    if (r.Finished && r.Result != CURLE_OK) {
        SetLastError(ErrorFromCurl(r.Result));
        return FALSE;
    }
    // Forced so HttpQueryInfoA also works when Drive returned only because the transfer finished.
    r.HeadersDone = true;
    return TRUE;
}

// Answers only status code, content length and content type of the latest response. The low 16
// bits of infoLevel pick the field; of the modifier bits only HTTP_QUERY_FLAG_NUMBER is honoured.
// Only index 0 exists: a success sets the index to 1, so a later call with it gets
// ERROR_HTTP_HEADER_NOT_FOUND.
BOOL HttpQueryInfoA(HINTERNET handle, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength, DWORD* index) {
    auto request = Lookup<RequestObject>(handle, InternetKind::Request);
    if (!request) return FALSE;
    RequestObject& r = *request;
    std::lock_guard<std::mutex> call(r.CallLock);
    if (bufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!r.Sent || !r.HeadersDone) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (index && *index != 0) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    std::string value;
    const DWORD level = infoLevel & 0xFFFF;
    if (level == HTTP_QUERY_STATUS_CODE) {
        value = std::to_string(r.Status);
    } else if (level == HTTP_QUERY_CONTENT_LENGTH || level == HTTP_QUERY_CONTENT_TYPE) {
        const char* name = level == HTTP_QUERY_CONTENT_LENGTH ? "content-length" : "content-type";
        // Searched from the back, so the last of a repeated header wins.
        auto it = std::find_if(r.Headers.rbegin(), r.Headers.rend(), [name](const auto& h) { return h.first == name; });
        if (it == r.Headers.rend()) {
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return FALSE;
        }
        value = it->second;
    } else {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
        if (*bufferLength < sizeof(DWORD) || buffer == nullptr) {
            *bufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Example: content-length '1024' gives 1024; text that is not a number gives 0.
        DWORD number = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        std::memcpy(buffer, &number, sizeof number);
        *bufferLength = sizeof(DWORD);
    } else {
        // Same size rule as FillPart: 'text/html' (9) in a 9-byte buffer fails asking 10, and on
        // success the length is 9.
        if (buffer == nullptr || *bufferLength <= value.size()) {
            *bufferLength = static_cast<DWORD>(value.size() + 1);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(buffer, value.c_str(), value.size() + 1);
        *bufferLength = static_cast<DWORD>(value.size());
    }
    if (index) *index = 1;
    return TRUE;
}

// Blocks until body bytes are pending or the transfer ends, then copies up to bytesToRead. TRUE
// with 0 bytes read means the body has ended; an end with an error gives FALSE.
BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) {
    // Cleared before any check, so every failure reports 0 bytes when the pointer is given.
    if (bytesRead) *bytesRead = 0;
    auto request = Lookup<RequestObject>(handle, InternetKind::Request);
    if (!request) return FALSE;
    RequestObject& r = *request;
    std::lock_guard<std::mutex> call(r.CallLock);
    if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!r.Sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // A zero-length read succeeds at once without driving the transfer.
    if (bytesToRead == 0) return TRUE;
    if (!Drive(r, [&r] { return r.PendingBytes() > 0; })) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return FALSE;
    }
    const std::size_t count = std::min<std::size_t>(bytesToRead, r.PendingBytes());
    if (count > 0) {
        std::memcpy(buffer, r.Pending.data() + r.PendingOffset, count);
        r.PendingOffset += count;
        *bytesRead = static_cast<DWORD>(count);
        // Resumes once the backlog is under the limit; curl may hand the held bytes to OnBody from
        // inside curl_easy_pause, so Pending can grow before this returns.
        if (r.Paused && r.PendingBytes() < kPendingLimit) {
            r.Paused = false;
            Curl::Fn().curl_easy_pause(r.Easy, CURLPAUSE_CONT);
        }
        return TRUE;
    }
    // Nothing is pending and Drive returned, so the transfer has finished; its Result decides
    // between end of body and error.
    if (r.Result != CURLE_OK) {
        SetLastError(ErrorFromCurl(r.Result));
        return FALSE;
    }
    return TRUE;  // the body has ended
}

BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD, URL_COMPONENTSA* parts) {
    if (url == nullptr || parts == nullptr || parts->dwStructSize != sizeof(URL_COMPONENTSA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // urlLength 0 means a zero-terminated string.
    const std::string_view text(url, urlLength == 0 ? std::strlen(url) : urlLength);
    // The text before the first '://' must be exactly 'http' or 'https', in any case.
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const std::string scheme = Lower(text.substr(0, schemeEnd));
    INTERNET_SCHEME kind = scheme == "http" ? INTERNET_SCHEME_HTTP : scheme == "https" ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_UNKNOWN;
    if (kind == INTERNET_SCHEME_UNKNOWN) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);

    std::string_view user, password;
    // The last '@' ends the user info and its first ':' splits user from password: 'u:p:q@h' gives
    // user 'u', password 'p:q'.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        std::size_t colon = info.find(':');
        user = info.substr(0, colon);
        if (colon != std::string_view::npos) password = info.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, portText;
    // A bracketed host keeps its brackets: '[::1]:8080' gives host '[::1]' and port text '8080';
    // anything after ']' other than ':port' is invalid.
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                SetLastError(ERROR_INTERNET_INVALID_URL);
                return FALSE;
            }
            portText = rest.substr(1);
        }
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    // The host must be non-empty and printable, and may hold ':' or brackets only in its bracketed
    // form.
    if (host.empty() || !IsUrlText(host) || (host.find_first_of(":[]") != std::string_view::npos && host.front() != '[')) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    INTERNET_PORT port = kind == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (!portText.empty()) {
        unsigned long value = 0;
        // The check before each digit stops accumulation early: '99999999' fails at its sixth
        // digit, when value is already 99999. Port 0 is rejected below.
        for (char c : portText) {
            if (c < '0' || c > '9' || value > 65535) {
                SetLastError(ERROR_INTERNET_INVALID_URL);
                return FALSE;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        port = static_cast<INTERNET_PORT>(value);
    }

    std::string_view rest = text.substr(authorityEnd);
    std::size_t extraStart = rest.find_first_of("?#");
    std::string_view path = rest, extra = rest.substr(rest.size());
    const bool extraWanted = parts->lpszExtraInfo != nullptr || parts->dwExtraInfoLength != 0;
    if (extraWanted && extraStart != std::string_view::npos) {
        path = rest.substr(0, extraStart);
        extra = rest.substr(extraStart);
    }

    auto fill = [](std::string_view part, LPSTR& buffer, DWORD& length) {
        return FillPart(part.data(), part.size(), buffer, length);
    };
    // An absent user or password is passed as an empty view into the URL, so the pointer form
    // still gets a non-null pointer.
    if (!fill(text.substr(0, schemeEnd), parts->lpszScheme, parts->dwSchemeLength) ||
        !fill(host, parts->lpszHostName, parts->dwHostNameLength) ||
        !fill(user.data() ? user : text.substr(authorityStart, 0), parts->lpszUserName, parts->dwUserNameLength) ||
        !fill(password.data() ? password : text.substr(authorityStart, 0), parts->lpszPassword, parts->dwPasswordLength) ||
        !fill(path, parts->lpszUrlPath, parts->dwUrlPathLength) ||
        (extraWanted && !fill(extra, parts->lpszExtraInfo, parts->dwExtraInfoLength)))
        return FALSE;
    // Scheme and port are stored only when every part was filled.
    parts->nScheme = kind;
    parts->nPort = port;
    return TRUE;
}

// Removes the handle first, so later calls with it fail as invalid, then marks the object closed
// outside the table lock. Closing a session or connection leaves requests made from it open; they
// hold their own references.
BOOL InternetCloseHandle(HINTERNET handle) {
    std::shared_ptr<InternetObject> object;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.Lock);
        auto it = t.Objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.Objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.Objects.erase(it);
    }
    object->Closed.store(true);
    // A call still running on the request notices at once; the transfer itself ends with the last reference.
    if (object->Kind == InternetKind::Request) Curl::Fn().curl_multi_wakeup(static_cast<RequestObject&>(*object).Multi);
    return TRUE;
}

// Sets the CA file for requests set up afterwards; null or empty leaves curl's default. Requests
// already set up keep the value they were given.
void Stub_SetInternetCaBundle(const char* path) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.CaBundle = path ? path : "";
}

// Lists this file's functions under the module name wininet.dll.
static ModuleExports s_wininet{
    "wininet.dll",
    {
        WIN32_EXPORT(InternetOpenA),   WIN32_EXPORT(InternetConnectA),  WIN32_EXPORT(HttpOpenRequestA),
        WIN32_EXPORT(HttpSendRequestA), WIN32_EXPORT(HttpQueryInfoA),   WIN32_EXPORT(InternetReadFile),
        WIN32_EXPORT(InternetCrackUrlA), WIN32_EXPORT(InternetCloseHandle),
    }};

}  // namespace Win32
