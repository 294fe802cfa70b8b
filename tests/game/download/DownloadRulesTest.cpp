// Tests of the download's request rules (file names, localhost, save paths, sizes, POST content) and URL parsing.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/net/WinInet.h"
#include "game/data/Download.h"

using namespace Game;

// Per the cases, the name is the last path segment with the query removed first, so slashes inside
// a query never split it. A path ending in "/" gives "index.htm". A URL with no path gives its
// host and port, such as "localhost:8080". A bare query or empty text gives "". A lone leading "/"
// is kept, as in "/abc".
TEST(DownloadRules, FileNameFromUrl) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://example.com/dir/file.txt", "file.txt"},
        {"http://example.com/dir/", "index.htm"},
        {"http://example.com/dir/?a=b/c", "index.htm"},
        {"http://example.com/get.cgi?file=a/b.txt", "get.cgi"},
        {"https://example.com", "example.com"},
        {"http://localhost:8080", "localhost:8080"},
        {"?only=query", ""},
        {"", ""},
        {"/abc", "/abc"},  // a "/" at the start does not count
        {"name.txt", "name.txt"},
    };
    // Each URL is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(DownloadFileNameFromUrl(c.url), c.name) << c.url;
}

TEST(DownloadRules, LocalhostPrefixes) {
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://localhost:80/a", true},  {"https://localhost/a", true}, {"http://localhost/", true},
        {"http://localhost", false},      {"http://127.0.0.1/a", false}, {"http://localhost.example.com/a", false},
        {"HTTP://localhost/a", false},    {"http://LOCALHOST/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLocalhostUrl(c.url), c.local) << c.url;
}

// Relative paths with either separator, "" and "." pass. Refused are a colon anywhere (drive
// letters), a leading separator, any control byte such as "\n" or 0x7F, and any "..", even inside
// a name as in "a..b".
TEST(DownloadRules, SavePathsThatLeaveTheGameFolderAreRefused) {
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"", false},          {"a.txt", false},      {"Data/sub/", false},   {"Data\\sub\\x.txt", false},
        {"./x.txt", false},   {".", false},          {"C:/x.txt", true},     {"a:b", true},
        {"..", true},         {"../x", true},        {"sub/../../x", true},  {"a..b", true},
        {"/x", true},         {"\\x", true},         {"a\nb", true},         {"a\x7F", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRefusedSavePath(c.path), c.refused) << c.path;
}

// Unlike save paths, a name refuses every backslash but allows a colon, which "host:8080" needs
// for names taken from host-only URLs. The length limit sits between 2559 bytes, which pass, and
// 2560, which are refused.
TEST(DownloadRules, FileNamesThatLeaveTheirFolderAreRefused) {
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"file.txt", false},       {"host:8080", false},  {"a\\..\\b", true}, {"a\\b", true},
        {"..", true},              {"x..y", true},        {"/abc", true},     {std::string("a\x01"), true},
        {std::string(2559, 'n'), false}, {std::string(2560, 'n'), true},
    };
    // Only the first 20 bytes go into the message, so the 2560-byte names do not flood the output.
    for (const Case& c : cases) EXPECT_EQ(IsRefusedDownloadFileName(c.name), c.refused) << c.name.substr(0, 20);
}

// Surrounding spaces are trimmed, but signs, inner spaces, trailing letters and empty text give
// -1. 2147483647 is the largest int, so 2147483648 and longer numbers give -1 instead of wrapping.
TEST(DownloadRules, ContentLengthText) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},          {"1234", 1234},         {" 42 ", 42},   {"2147483647", 2147483647},
        {"2147483648", -1}, {"99999999999999999999", -1}, {"-5", -1}, {"+5", -1},
        {"12abc", -1},     {"", -1},               {"  ", -1},     {"1 2", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseContentLength(c.text), c.value) << c.text;
}

// The type is taken only when "<<CONTENT>>" comes before "<<CONTENT_END>>". Text before the first
// marker is dropped, as with "x<<CONTENT>>…". Otherwise the type is form-urlencoded and the whole
// text is the body. An empty type between the markers stays empty.
TEST(DownloadRules, PostContentTypePrefix) {
    struct Case {
        const char* content;
        const char* type;
        const char* body;
    } cases[] = {
        {"a=1&b=2", "application/x-www-form-urlencoded", "a=1&b=2"},
        {"<<CONTENT>>text/plain<<CONTENT_END>>hello", "text/plain", "hello"},
        {"x<<CONTENT>>application/json<<CONTENT_END>>{}", "application/json", "{}"},
        {"<<CONTENT>>text/plain", "application/x-www-form-urlencoded", "<<CONTENT>>text/plain"},
        {"<<CONTENT_END>>x<<CONTENT>>y", "application/x-www-form-urlencoded", "<<CONTENT_END>>x<<CONTENT>>y"},
        {"<<CONTENT>><<CONTENT_END>>", "", ""},
    };
    for (const Case& c : cases) {
        std::string type, body;
        SplitPostContent(c.content, &type, &body);
        EXPECT_EQ(type, c.type) << c.content;
        EXPECT_EQ(body, c.body) << c.content;
    }
}

// A save path ending in a separator is a folder that gets the file name. Any other save path names
// the file itself. "a//b\\" collapses to "a/b\\", keeps its backslash, and so still counts as a
// folder.
TEST(DownloadRules, TargetPath) {
    EXPECT_EQ(DownloadTargetPath("/game/", "sub/", "f.txt"), "/game/sub/f.txt");
    EXPECT_EQ(DownloadTargetPath("/game/", "sub/name.dat", "f.txt"), "/game/sub/name.dat");
    EXPECT_EQ(DownloadTargetPath("/game/", "", "f.txt"), "/game/f.txt");
    EXPECT_EQ(DownloadTargetPath("/game/", "a//b\\", "f.txt"), "/game/a/b\\f.txt");
    EXPECT_EQ(CollapseDoubleSlashes("a///b//c"), "a/b/c");
}

// Schemes match in any case, default ports are 80 and 443, user and password are dropped, and IPv6
// brackets stay in the host. Other schemes, an empty host, a port above 65535 or with letters, and
// a space in the host all fail.
TEST(WinInetStandIn, CrackUrl) {
    struct Case {
        const char* url;
        bool ok;
        Win32::INTERNET_SCHEME scheme;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.com/a/b.txt?x=1", true, Win32::INTERNET_SCHEME_HTTP, "example.com", 80, "/a/b.txt?x=1"},
        {"https://example.com", true, Win32::INTERNET_SCHEME_HTTPS, "example.com", 443, ""},
        {"HTTP://user:pw@host:8080/p", true, Win32::INTERNET_SCHEME_HTTP, "host", 8080, "/p"},
        {"http://[::1]:81/x", true, Win32::INTERNET_SCHEME_HTTP, "[::1]", 81, "/x"},
        {"ftp://host/x", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
        {"no scheme", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
        {"http:///path", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
        {"http://host:99999/", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
        {"http://host:8a/", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
        {"http://ho st/", false, Win32::INTERNET_SCHEME_UNKNOWN, "", 0, ""},
    };
    for (const Case& c : cases) {
        char host[64] = {}, path[64] = {};
        Win32::URL_COMPONENTSA parts{};
        parts.dwStructSize = sizeof parts;
        parts.lpszHostName = host;
        parts.dwHostNameLength = sizeof host;
        parts.lpszUrlPath = path;
        parts.dwUrlPathLength = sizeof path;
        Win32::BOOL ok = Win32::InternetCrackUrlA(c.url, 0, 0, &parts);
        ASSERT_EQ(ok != 0, c.ok) << c.url;
        // Failing rows check only the result, since the parts are not expected to be filled.
        if (!c.ok) continue;
        EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(parts.nPort, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
    }
}

// The host buffer holds 4 bytes but "example.com" needs more, so the call fails.
TEST(WinInetStandIn, CrackUrlBufferTooSmallAndExtraInfo) {
    char host[4] = {};
    Win32::URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    EXPECT_FALSE(Win32::InternetCrackUrlA("http://example.com/", 0, 0, &parts));
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INSUFFICIENT_BUFFER);
    // The needed size, 11 characters plus the terminating zero, is written back into the length
    // field.
    EXPECT_EQ(parts.dwHostNameLength, 12u);

    // When an extra-info buffer is given, the query and fragment leave the path and go there.
    char path[32] = {}, extra[32] = {};
    Win32::URL_COMPONENTSA split{};
    split.dwStructSize = sizeof split;
    split.lpszUrlPath = path;
    split.dwUrlPathLength = sizeof path;
    split.lpszExtraInfo = extra;
    split.dwExtraInfoLength = sizeof extra;
    ASSERT_TRUE(Win32::InternetCrackUrlA("http://h/p/q.cgi?a=1#f", 0, 0, &split));
    EXPECT_STREQ(path, "/p/q.cgi");
    EXPECT_STREQ(extra, "?a=1#f");
}

// A session handle used where a connection is needed is rejected by type.
TEST(WinInetStandIn, HandlesAreCheckedAndNeverReused) {
    Win32::HINTERNET session = Win32::InternetOpenA("agent", Win32::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    // A session is no connection.
    EXPECT_EQ(Win32::HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(Win32::GetLastError(), Win32::ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_TRUE(Win32::InternetCloseHandle(session));
    // A second close of the same handle fails.
    EXPECT_FALSE(Win32::InternetCloseHandle(session));
    Win32::HINTERNET again = Win32::InternetOpenA("agent", Win32::INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    // A fresh handle never takes the value of a closed one, so a stale handle cannot reach a new
    // object.
    EXPECT_NE(again, session);
    // Opening through a proxy with an empty proxy name returns null.
    EXPECT_EQ(Win32::InternetOpenA("agent", Win32::INTERNET_OPEN_TYPE_PROXY, "", nullptr, 0), nullptr);
    Win32::InternetCloseHandle(again);
}
