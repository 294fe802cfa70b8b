// Tests of the download against a loopback HTTP and HTTPS server started by the test (127.0.0.1 only).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/net/WinInet.h"
#include "game/data/Download.h"
#include "game/shell/GameMain.h"
#include "game/shell/ShellGlobals.h"
#include "game/shell/ShellSettings.h"

using namespace Game;
namespace fs = std::filesystem;

namespace {

// How long a step that waits on another process may take: a Python interpreter alone takes seconds to start on a
// busy machine, so these deadlines are generous; the waits end as soon as what they wait for is there.
constexpr std::chrono::seconds kServerStartDeadline{180};
constexpr std::chrono::seconds kTransferDeadline{90};

// Polls `done` every 10 ms until it holds or `deadline` has passed; tells whether it held.
template <typename Done>
bool WaitUntil(Done done, std::chrono::steady_clock::duration deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback server process; it ends when its standard input (our pipe) closes. The server binds port 0 and
// writes the port the system gave it to a file once it serves. The shell that runs it notes its end with a mark
// of this start (a death test's own server in the same folder may end at any time), so a server that cannot
// start is reported at once, with what it wrote to its error output.
class LoopbackServer {
public:
    bool Start(const fs::path& folder, const std::string& cert = "", const std::string& key = "") {
        fs::create_directories(folder);
        const fs::path portFile = folder / "port.txt";
        const fs::path endFile = folder / "ended.txt";
        const fs::path errorFile = folder / "errors.txt";
        fs::remove(portFile);
        const std::string mark = "start-" + std::to_string(std::random_device()());
        std::string command = std::string("python3 '") + RAZOD_SOURCE_DIR + "/tests/game/download/loopback_server.py' '" +
                              portFile.string() + "'";
        if (!cert.empty()) command += " '" + cert + "' '" + key + "'";
        command += " 2>'" + errorFile.string() + "'; echo " + mark + " $? >'" + endFile.string() + "'";
        m_pipe = popen(command.c_str(), "w");
        if (m_pipe == nullptr) {
            m_failure = "the server process could not be started";
            return false;
        }
        // The status the server ended with, once it has ended.
        const auto ended = [&]() -> std::optional<std::string> {
            std::string text = ReadAll(endFile);
            if (text.rfind(mark + " ", 0) != 0) return std::nullopt;
            text.erase(0, mark.size() + 1);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        };
        WaitUntil([&] { return fs::exists(portFile) || ended(); }, kServerStartDeadline);
        if (fs::exists(portFile)) {
            std::ifstream in(portFile);
            in >> m_port;
        }
        if (m_port > 0) return true;
        const std::optional<std::string> status = ended();
        m_failure = status ? "the server ended with status " + *status
                           : "the server named no port within " + std::to_string(kServerStartDeadline.count()) + " s";
        m_failure += "; its errors: " + ReadAll(errorFile);
        return false;
    }
    ~LoopbackServer() {
        if (m_pipe) pclose(m_pipe);
    }
    int Port() const { return m_port; }
    const std::string& Failure() const { return m_failure; }

private:
    FILE* m_pipe = nullptr;
    int m_port = 0;
    std::string m_failure;
};

DownloadShellValues Direct(int playTime = 100) {
    DownloadShellValues shell;
    shell.Proxy = "NO";
    shell.PlayTimeSeconds = playTime;
    return shell;
}

// Polls once per "frame" until the request is over.
bool WaitIdle(std::chrono::steady_clock::duration deadline = kTransferDeadline) {
    const bool idle = WaitUntil(
        [] {
            PollDownload();
            return !DownloadState.Busy;
        },
        deadline);
    if (idle) PollDownload();
    return idle;
}

// Polls once per "frame" until the running request has received `bytes`.
bool WaitReceived(std::int64_t bytes) {
    return WaitUntil(
        [bytes] {
            PollDownload();
            return DownloadState.ReceivedBytes.load() >= bytes;
        },
        kTransferDeadline);
}

struct Written {
    int id = 0;
    std::string text;
    int calls = 0;
};
Written s_written;

Win32::HANDLE FailingCreateThread(Win32::SECURITY_ATTRIBUTES*, Win32::SIZE_T, Win32::LPTHREAD_START_ROUTINE, void*,
                                  Win32::DWORD, Win32::DWORD*) {
    Win32::SetLastError(Win32::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Answers 4096 bytes on every read: a body that never ends.
Win32::BOOL EndlessRead(Win32::HINTERNET, void* buffer, Win32::DWORD bytesToRead, Win32::DWORD* bytesRead) {
    std::memset(buffer, 'e', bytesToRead);
    *bytesRead = bytesToRead;
    return 1;
}

class DownloadServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_http = new LoopbackServer;
        ASSERT_TRUE(s_http->Start(fs::absolute("server_http"))) << s_http->Failure();
    }
    static void TearDownTestSuite() {
        delete s_http;
        s_http = nullptr;
    }

    void SetUp() override {
        m_game = fs::absolute("games") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        ExeFolder = m_game.string() + "/";
        SceneMode = 1;
        TestPlayFlag = 0;
        UiLanguage = 0;
        LastErrorText.clear();
        s_written = {};
        DownloadServices.WriteString = [](int id, const std::string& text) {
            s_written.id = id;
            s_written.text = text;
            ++s_written.calls;
        };
        DownloadServices.ExpandTextEscapes = nullptr;
        m_busy = std::make_shared<DownloadBusyFlag>(&m_cell);
    }
    void TearDown() override {
        CancelDownload();
        WaitIdle();
        Win32::Stub_ResetModuleControls();
        Win32::Stub_SetInternetCaBundle(nullptr);
    }

    std::string Local(const std::string& path) const { return "http://localhost:" + std::to_string(s_http->Port()) + path; }

    bool Get(const std::string& url, const std::string& savePath, bool memoryOnly = false, int textVariable = 0) {
        return StartDownload(url, savePath, memoryOnly, textVariable, m_busy, false, "", false, {}, Direct());
    }

    static LoopbackServer* s_http;
    fs::path m_game;
    int m_cell = 0;
    DownloadBusyRef m_busy;
};
LoopbackServer* DownloadServer::s_http = nullptr;

TEST_F(DownloadServer, FinishedFileLandsInPlaceWithoutItsTemporaryFile) {
    ASSERT_TRUE(Get(Local("/data/file.bin"), "Data/sub/"));
    EXPECT_EQ(m_cell, 1);
    EXPECT_FALSE(Get(Local("/file.txt"), "x/"));  // one request at a time
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadAll(m_game / "Data/sub/file.bin"), "hello download");
    EXPECT_FALSE(fs::exists(m_game / "file.bin_tmp"));
    EXPECT_EQ(DownloadState.Shown[5], 1);
    EXPECT_EQ(DownloadState.Shown[0], 14);
    EXPECT_EQ(DownloadState.Shown[1], 14);
    EXPECT_EQ(LastHttpStatus.load(), 200);
    EXPECT_EQ(m_cell, 0);

    // A save path without a trailing separator is the file itself; an existing file is replaced.
    std::ofstream(m_game / "named.dat") << "old contents that are longer";
    ASSERT_TRUE(Get(Local("/file.txt?v=2"), "named.dat"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadAll(m_game / "named.dat"), "hello download");
    EXPECT_TRUE(LastErrorText.empty());
}

// Files that already carry the temporary names are never opened: a plain file and a link to a file outside
// the game keep their contents, and the download goes through the next free name.
TEST_F(DownloadServer, PlantedTemporaryNamesAreLeftUntouched) {
    const fs::path outside = fs::absolute("games") / "outside.txt";
    std::ofstream(outside) << "outside";
    std::ofstream(m_game / "file.txt_tmp") << "planted";
    fs::remove(m_game / "file.txt_tmp1");
    fs::create_symlink(outside, m_game / "file.txt_tmp1");
    ASSERT_TRUE(Get(Local("/file.txt"), ""));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], 1);
    EXPECT_EQ(ReadAll(m_game / "file.txt"), "hello download");
    EXPECT_EQ(ReadAll(m_game / "file.txt_tmp"), "planted");
    EXPECT_TRUE(fs::is_symlink(m_game / "file.txt_tmp1"));
    EXPECT_EQ(ReadAll(outside), "outside");
    EXPECT_FALSE(fs::exists(m_game / "file.txt_tmp2"));
    fs::remove(outside);
}

// A failed request tells the player nothing outside test play (the script sees the state); the error log
// keeps the reason either way.
TEST_F(DownloadServer, NotFoundIsLoggedAndShownOnlyInTestPlay) {
    for (int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        LastErrorText.clear();
        std::remove("Game_ErrorLog.txt");
        ASSERT_TRUE(Get(Local("/missing.txt"), ""));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(DownloadState.Shown[5], -1);
        EXPECT_EQ(LastHttpStatus.load(), 404);
        const std::string line = "ファイル missing.txt のダウンロードに失敗しました。エラー 404";
        EXPECT_NE(ReadAll("Game_ErrorLog.txt").find(line), std::string::npos) << testPlay;
        EXPECT_EQ(LastErrorText.find(line) != std::string::npos, testPlay == 1) << LastErrorText;
        EXPECT_FALSE(fs::exists(m_game / "missing.txt"));
        EXPECT_FALSE(fs::exists(m_game / "missing.txt_tmp"));
        EXPECT_EQ(m_cell, 0);
    }
    // No server at all: the plain failure text with the URL.
    TestPlayFlag = 0;
    std::remove("Game_ErrorLog.txt");
    ASSERT_TRUE(Get("http://localhost:1/nothing.txt", ""));
    ASSERT_TRUE(WaitIdle());
    const std::string log = ReadAll("Game_ErrorLog.txt");
    EXPECT_NE(log.find("ファイル nothing.txt のダウンロードに失敗しました\r\r\nURL : http://localhost:1/nothing.txt"),
              std::string::npos)
        << log;
}

TEST_F(DownloadServer, UnknownSizeShowsMinusOneAndNoRemainingTime) {
    ASSERT_TRUE(Get(Local("/nolength.txt"), ""));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], 1);
    EXPECT_EQ(DownloadState.Shown[0], 3000);
    EXPECT_EQ(DownloadState.Shown[1], -1);
    EXPECT_EQ(DownloadState.Shown[4], 0);
    EXPECT_EQ(ReadAll(m_game / "nolength.txt"), std::string(3000, 'x'));
}

TEST_F(DownloadServer, BodyBeyondItsAnnouncedLengthNeverOverruns) {
    ASSERT_TRUE(Get(Local("/overlong.txt"), ""));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], 1);
    EXPECT_EQ(ReadAll(m_game / "overlong.txt"), "0123456789");

    // A reader that hands over far more than announced: the body grows up to the limit, then the request fails.
    Win32::Stub_OverrideFunction("wininet.dll", "InternetReadFile", reinterpret_cast<void*>(&EndlessRead));
    ASSERT_TRUE(Get(Local("/file.txt"), "big/"));
    ASSERT_TRUE(WaitIdle(std::chrono::seconds(180)));
    EXPECT_EQ(DownloadState.Shown[5], -1);
    EXPECT_FALSE(fs::exists(m_game / "big/file.txt"));
    EXPECT_FALSE(fs::exists(m_game / "file.txt_tmp"));
}

TEST_F(DownloadServer, CancelInTheMiddleCleansUpAtOnce) {
    ASSERT_TRUE(Get(Local("/slow.bin"), "c/"));
    ASSERT_TRUE(WaitReceived(3000)) << DownloadState.ReceivedBytes.load();
    EXPECT_TRUE(fs::exists(m_game / "slow.bin_tmp"));
    CancelDownload();
    EXPECT_EQ(m_cell, 0);
    EXPECT_FALSE(DownloadState.Busy);
    EXPECT_EQ(DownloadState.Shown[5], -1);
    EXPECT_FALSE(fs::exists(m_game / "slow.bin_tmp"));
    EXPECT_FALSE(fs::exists(m_game / "c/slow.bin"));

    ASSERT_TRUE(Get(Local("/file.txt"), "c/"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadAll(m_game / "c/file.txt"), "hello download");
}

// Records, for each handle the request closes, how many preloaded archives are still held.
std::string s_closeLog;
Win32::BOOL RecordingClose(Win32::HINTERNET) {
    std::ofstream(s_closeLog, std::ios::app) << PreloadedArchives.size() << "\n";
    return 1;
}

TEST_F(DownloadServer, ShutdownCancelsARunningDownloadBeforeTheArchivesGo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    s_closeLog = (m_game / "closed.txt").string();
    const auto shutDownWhileReceiving = [&] {
        Win32::Stub_OverrideFunction("wininet.dll", "InternetCloseHandle", reinterpret_cast<void*>(&RecordingClose));
        PreloadedArchives = {(m_game / "Data.velk").string()};
        if (!Get(Local("/slow.bin"), "c/")) std::exit(3);
        if (!WaitReceived(3000)) std::exit(4);
        ShutdownGame(0);
    };
    EXPECT_EXIT(shutDownWhileReceiving(), ::testing::ExitedWithCode(0), "");
    // The request's handles were closed while the archive was still held, and the partial file went.
    const std::string closed = ReadAll(m_game / "closed.txt");
    EXPECT_FALSE(closed.empty());
    EXPECT_EQ(closed.find('0'), std::string::npos) << closed;
    EXPECT_FALSE(fs::exists(m_game / "slow.bin_tmp"));
    EXPECT_FALSE(fs::exists(m_game / "c/slow.bin"));
}

TEST_F(DownloadServer, RefusedSavePathsLeaveTheRecordIdle) {
    const fs::path outside = fs::absolute("games") / "outside_folder";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, m_game / "out");
    for (const char* path : {"C:/x.txt", "../x.txt", "sub/../../x", "/x", "\\x", "out/", "out/x.txt", "out/sub/"}) {
        for (int testPlay : {0, 1}) {
            TestPlayFlag = testPlay;
            LastErrorText.clear();
            std::remove("Game_ErrorLog.txt");
            m_cell = 5;
            EXPECT_TRUE(Get(Local("/file.txt"), path)) << path;
            EXPECT_FALSE(DownloadState.Busy) << path;
            EXPECT_EQ(m_cell, 0) << path;
            EXPECT_EQ(DownloadState.Thread, nullptr) << path;
            if (testPlay) {
                EXPECT_NE(LastErrorText.find("[ダウンロード]"), std::string::npos) << path;
            } else {
                EXPECT_TRUE(LastErrorText.empty()) << path;
            }
            EXPECT_NE(ReadAll("Game_ErrorLog.txt").find("[ダウンロード]"), std::string::npos) << path;
        }
    }
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(m_game / "out");
    fs::remove_all(outside);
    // A file name with ".." is refused when it would name a file, and accepted for a request kept in memory.
    TestPlayFlag = 0;
    EXPECT_TRUE(Get(Local("/a..b.txt"), ""));
    EXPECT_FALSE(DownloadState.Busy);
    ASSERT_TRUE(Get(Local("/a..b.txt"), "", true, 7));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_written.text, "hello download");
    EXPECT_TRUE(fs::is_empty(m_game));
}

TEST_F(DownloadServer, UrlWithoutFileNameIsReportedAndRefused) {
    EXPECT_FALSE(Get("?query", ""));
    EXPECT_FALSE(DownloadState.Busy);
    EXPECT_NE(LastErrorText.find("URLにファイル名が指定されていません"), std::string::npos);
    EXPECT_NE(LastErrorText.find("URL : ?query"), std::string::npos);
}

TEST_F(DownloadServer, OnlyRequestsToOtherHostsArePaced) {
    const std::string other = "http://127.0.0.1:" + std::to_string(s_http->Port()) + "/file.txt";
    // Within 30 seconds the second request waits 200 ms, the third and fourth 400 ms, the fifth 1400 ms. The
    // worker waits, not the caller: the frame that starts the request goes on at once.
    const int waits[] = {0, 200, 400, 400, 1400};
    DownloadState.RequestTimes.fill(-100);
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(StartDownload(other, "", true, 0, nullptr, false, "", false, {}, Direct(500)));
        const auto returned = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(DownloadState.RequestTimes[0], 500);
        EXPECT_EQ(DownloadState.PacingWait, waits[i]);
        ASSERT_TRUE(WaitIdle());
        const auto done = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(DownloadState.Shown[5], 1);
        EXPECT_GE(done, std::chrono::milliseconds(waits[i]));
        // A caller that waited itself would return only after the whole wait.
        if (i == 4) {
            EXPECT_LT(returned, std::chrono::milliseconds(waits[i]));
        }
    }

    // Localhost is neither paced nor counted, however many requests came just before: after those two, a paced
    // start would give the worker a wait.
    const auto before = DownloadState.RequestTimes;
    ASSERT_TRUE(StartDownload(Local("/file.txt"), "", true, 0, nullptr, false, "", false, {}, Direct(500)));
    EXPECT_EQ(DownloadState.PacingWait, 0);
    EXPECT_EQ(DownloadState.RequestTimes, before);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], 1);
}

TEST_F(DownloadServer, PostSendsItsContentType) {
    struct Case {
        const char* content;
        const char* answer;
    } cases[] = {
        {"a=1&b=2", "type=application/x-www-form-urlencoded\na=1&b=2"},
        {"<<CONTENT>>application/json<<CONTENT_END>>{\"k\":1}", "type=application/json\n{\"k\":1}"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(StartDownload(Local("/post.cgi"), "", true, 9, m_busy, true, c.content, false, {}, Direct()));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(s_written.id, 9);
        EXPECT_EQ(s_written.text, c.answer);
    }
    ASSERT_TRUE(Get(Local("/agent"), "", true, 9));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_written.text, "VELK RPG EDITOR");
}

TEST_F(DownloadServer, NamedProxyCarriesTheRequest) {
    DownloadShellValues shell = Direct();
    shell.Proxy = "127.0.0.1";
    shell.ProxyPort = std::to_string(s_http->Port());
    // "localhost" keeps the request unpaced; the proxy answers it without any name being looked up.
    ASSERT_TRUE(StartDownload("http://localhost/a/file.txt", "", true, 4, m_busy, false, "", false, {}, shell));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_written.text, "proxied:http://localhost/a/file.txt");
}

TEST_F(DownloadServer, TextModeConvertsAndExpandsOnTheMainThread) {
    DownloadEventContext seen;
    const auto mainThread = std::this_thread::get_id();
    bool onMain = false;
    DownloadServices.ExpandTextEscapes = [&](const std::string& text, const DownloadEventContext& context) {
        seen = context;
        onMain = std::this_thread::get_id() == mainThread;
        return "[" + text + "]";
    };
    DownloadEventContext context{12, 34, 5};
    ASSERT_TRUE(StartDownload(Local("/sjis.txt"), "", true, 3000001, m_busy, false, "", true, context, Direct()));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_written.id, 3000001);
    EXPECT_EQ(s_written.text, "[テキスト]");  // up to the zero byte, from the game's code page
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen.MapEventId, 12);
    EXPECT_EQ(seen.CommonEventId, 34);
    EXPECT_EQ(seen.MapId, 5);

    // Without conversion the bytes stay as they came.
    ASSERT_TRUE(StartDownload(Local("/sjis.txt"), "", true, 3000001, m_busy, false, "", false, context, Direct()));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s_written.text, "[\x83\x65\x83\x4C\x83\x58\x83\x67]");
}

TEST_F(DownloadServer, WithdrawnBusyCellIsNotWritten) {
    ASSERT_TRUE(Get(Local("/file.txt"), "w/"));
    EXPECT_EQ(m_cell, 1);
    m_busy->Withdraw();  // the interpreter that owned the cell has ended
    m_cell = 77;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_cell, 77);
    EXPECT_EQ(ReadAll(m_game / "w/file.txt"), "hello download");
}

TEST_F(DownloadServer, ThreadThatCannotStartFailsTheRequest) {
    Win32::Stub_OverrideFunction("kernel32.dll", "CreateThread", reinterpret_cast<void*>(&FailingCreateThread));
    EXPECT_TRUE(Get(Local("/file.txt"), ""));
    EXPECT_FALSE(DownloadState.Busy);
    EXPECT_EQ(DownloadState.State.load(), -1);
    EXPECT_EQ(m_cell, 0);
    EXPECT_FALSE(fs::exists(m_game / "file.txt"));
}

TEST_F(DownloadServer, ReadOnlyTargetIsReportedAndKept) {
    fs::create_directories(m_game / "ro");
    std::ofstream(m_game / "ro/file.txt") << "keep";
    fs::permissions(m_game / "ro/file.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(Get(Local("/file.txt"), "ro/"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], -1);
    EXPECT_NE(LastErrorText.find("読み取り専用"), std::string::npos);
    EXPECT_EQ(ReadAll(m_game / "ro/file.txt"), "keep");
    EXPECT_FALSE(fs::exists(m_game / "file.txt_tmp"));
}

// HTTPS with a certificate for "localhost" signed by a CA that the test makes.
class DownloadTls : public DownloadServer {
protected:
    static void SetUpTestSuite() {
        DownloadServer::SetUpTestSuite();
        const fs::path dir = fs::absolute("tls");
        fs::create_directories(dir);
        const std::string d = dir.string();
        std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:localhost\n";
        const std::string commands =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Loopback Test CA' && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=localhost' && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf";
        ASSERT_EQ(std::system(("(" + commands + ") >openssl.log 2>&1").c_str()), 0);
        s_https = new LoopbackServer;
        ASSERT_TRUE(s_https->Start(dir / "server", d + "/server.pem", d + "/server.key")) << s_https->Failure();
    }
    static void TearDownTestSuite() {
        delete s_https;
        s_https = nullptr;
        DownloadServer::TearDownTestSuite();
    }
    std::string Secure(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(s_https->Port()) + path;
    }
    static LoopbackServer* s_https;
};
LoopbackServer* DownloadTls::s_https = nullptr;

TEST_F(DownloadTls, TrustedCertificateWorks) {
    Win32::Stub_SetInternetCaBundle((fs::absolute("tls") / "ca.pem").c_str());
    ASSERT_TRUE(Get(Secure("localhost", "/file.txt"), "s/"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], 1);
    EXPECT_EQ(ReadAll(m_game / "s/file.txt"), "hello download");
}

TEST_F(DownloadTls, UntrustedOrMisnamedCertificateFails) {
    // The system's trust store does not know the test CA.
    ASSERT_TRUE(Get(Secure("localhost", "/file.txt"), ""));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], -1);
    EXPECT_EQ(LastHttpStatus.load(), -1);
    EXPECT_FALSE(fs::exists(m_game / "file.txt"));

    // Trusted, but the certificate does not name 127.0.0.1: the request asks to ignore names, and is refused.
    Win32::Stub_SetInternetCaBundle((fs::absolute("tls") / "ca.pem").c_str());
    ASSERT_TRUE(Get(Secure("127.0.0.1", "/file.txt"), ""));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(DownloadState.Shown[5], -1);
    EXPECT_FALSE(fs::exists(m_game / "file.txt"));
}

}  // namespace
