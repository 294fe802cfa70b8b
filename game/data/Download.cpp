// The HTTP download: request checks and pacing, the worker thread over WinINet, per-frame polling, cancel and end.
#include "game/data/Download.h"

#include <climits>
#include <cstdio>

#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"
#include "Platform/Win32/shell/Shell.h"
#include "game/catalogue/MessageCatalog.h"
#include "game/data/GameFiles.h"
#include "game/data/GameInfo.h"
#include "game/data/TextHelpers.h"
#include "game/interpreter/EventLocation.h"
#include "game/shell/ErrorReport.h"
#include "game/shell/ShellGlobals.h"

namespace Game {

// The single request record. StartDownload, PollDownload, CancelDownload and EndDownload all work
// on it, so at most one download runs at a time.
DownloadRecord DownloadState;
// Hooks used on the main thread when a text download succeeds; each is called only when it is set.
DownloadServiceCalls DownloadServices;
// Set to -1 by the worker before it connects, then to the server's status code once that is known.
// It is atomic because it is written on the worker thread.
std::atomic<int> LastHttpStatus{-1};

namespace {

// The system functions a request uses, looked up by name in their modules when a request starts.
struct RequestCalls {
    // Filled by ResolveCalls and null until then, which is why the handle closers check
    // InternetCloseHandle before calling it.
    decltype(&Win32::InternetOpenA) InternetOpenA = nullptr;
    decltype(&Win32::InternetConnectA) InternetConnectA = nullptr;
    decltype(&Win32::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&Win32::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&Win32::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&Win32::InternetReadFile) InternetReadFile = nullptr;
    decltype(&Win32::InternetCrackUrlA) InternetCrackUrlA = nullptr;
    decltype(&Win32::InternetCloseHandle) InternetCloseHandle = nullptr;
    decltype(&Win32::CreateThread) CreateThread = nullptr;
};
RequestCalls s_calls;

// The proxy of the running request, from the shell's values.
Win32::DWORD s_accessType = Win32::INTERNET_OPEN_TYPE_PRECONFIG;
// Set by StartDownload from the shell's values before the worker starts, and read by the worker in
// InternetOpenA. A proxy is given as "host:port".
std::string s_proxy;
// The play time in seconds taken when the request started. The worker's pause after the transfer
// measures recency against this value, not against the time the transfer ends.
int s_playTimeAtStart = 0;


template <class F>
void Resolve(Win32::HMODULE module, const char* name, F& slot) {
    slot = module ? reinterpret_cast<F>(Win32::GetProcAddress(module, name)) : nullptr;
}

// Looks up all nine functions each time a request starts, and is true only when every one was
// found. A module that cannot be loaded leaves all of its slots null.
bool ResolveCalls(RequestCalls& c) {
    Win32::HMODULE inet = Win32::LoadLibraryA("wininet.dll");
    Win32::HMODULE kernel = Win32::LoadLibraryA("kernel32.dll");
    Resolve(inet, "InternetOpenA", c.InternetOpenA);
    Resolve(inet, "InternetConnectA", c.InternetConnectA);
    Resolve(inet, "HttpOpenRequestA", c.HttpOpenRequestA);
    Resolve(inet, "HttpSendRequestA", c.HttpSendRequestA);
    Resolve(inet, "HttpQueryInfoA", c.HttpQueryInfoA);
    Resolve(inet, "InternetReadFile", c.InternetReadFile);
    Resolve(inet, "InternetCrackUrlA", c.InternetCrackUrlA);
    Resolve(inet, "InternetCloseHandle", c.InternetCloseHandle);
    Resolve(kernel, "CreateThread", c.CreateThread);
    if (inet) Win32::FreeLibrary(inet);
    if (kernel) Win32::FreeLibrary(kernel);
    return c.InternetOpenA && c.InternetConnectA && c.HttpOpenRequestA && c.HttpSendRequestA && c.HttpQueryInfoA &&
           c.InternetReadFile && c.InternetCrackUrlA && c.InternetCloseHandle && c.CreateThread;
}

std::u16string Wide(const std::string& utf8) { return Utf8ToUtf16String(utf8); }

// A reverse search that starts at position 0 can only match at the start, so this is a prefix
// test.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// At most `bytes` bytes of UTF-8 text, never cutting a character.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
    // Steps back while the byte at the cut is a UTF-8 continuation byte. Example: "aé" is the
    // bytes 61 C3 A9; cut to 2, byte A9 continues a character, so the cut moves to 1 and gives
    // "a".
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The unsigned subtraction gives the right difference across a wrap of the tick counter, and the
// mask keeps the result non-negative.
int ElapsedMilliseconds(int start) {
    return static_cast<int>((static_cast<unsigned>(RaZod::System_GetTickMilliseconds()) - static_cast<unsigned>(start)) &
                            0x7FFFFFFFu);
}

// The request times (newest first) that lie within the last 30 seconds of `now`.
bool Recent(const DownloadRecord& d, int slot, int now) { return d.RequestTimes[static_cast<std::size_t>(slot)] >= now - 30; }

// The worker's waits end early when the request is cancelled; false then.
bool Pause(DownloadRecord& d, int milliseconds) {
    // Sleeps in 10 ms steps and checks Cancel before each step, so a cancel ends the wait within
    // about one step. A wait of 0 returns at once with the cancel state.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (d.Cancel.load()) return false;
        Win32::Sleep(10);
    }
    return !d.Cancel.load();
}

void CloseInternetHandles(DownloadRecord& d) {
    // Each handle is taken with exchange, so the worker and a cancelling thread never both close
    // the same one. The order is request, connection, session.
    for (auto* field : {&d.Request, &d.Connection, &d.Session}) {
        if (Win32::HINTERNET h = field->exchange(nullptr)) {
            if (s_calls.InternetCloseHandle) s_calls.InternetCloseHandle(h);
        }
    }
}

void CloseTempFile(DownloadRecord& d) {
    if (d.TempFile) {
        Win32::CloseHandle(d.TempFile);
        d.TempFile = nullptr;
    }
}

// Swapping with an empty vector gives the buffer's memory back, which clear alone would keep.
void FreeData(DownloadRecord& d) { std::vector<std::uint8_t>().swap(d.Data); }

// Example: 300000 bytes after 3 s gives 100000 bytes per second. With a known total of 1000000,
// the remaining time is 700000 / 100000 = 7 s. Under one second, the elapsed time counts as 1 for
// the rate.
void UpdateProgress(DownloadRecord& d) {
    const int received = d.ReceivedBytes.load();
    const int elapsed = ElapsedMilliseconds(d.StartTime) / 1000;
    const int perSecond = received / (elapsed > 0 ? elapsed : 1);
    d.ElapsedSeconds.store(elapsed);
    d.BytesPerSecond.store(perSecond);
    if (d.SizeKnown.load()) {
        const int remaining = (d.TotalBytes.load() - received) / (perSecond > 0 ? perSecond : 1);
        d.RemainingSeconds.store(remaining > 0 ? remaining : 0);
    }
}

// Creates the folders of the save path beneath the game folder (a link that leads outside makes none there).
void CreateSaveFolders(const DownloadRecord& d) {
    // Only the folder part, before the last slash or backslash, is created; a save path without
    // one creates nothing.
    std::size_t slash = d.SavePathUsed.find_last_of("/\\");
    if (slash != std::string::npos) Win32::CreateFoldersBeneath(d.TempFolder, d.SavePathUsed.substr(0, slash));
}

// The temporary file: the file name with "_tmp", then "_tmp1" ... "_tmp99" while a name cannot be created.
// Always a new file: a file or link that already has the name is never opened, emptied or written through.
bool CreateTempFile(DownloadRecord& d) {
    // Up to 100 names are tried with CREATE_NEW beneath the game folder. Each failure is kept in
    // LastError in the same form as the write error below. When every name fails, TempPath goes
    // back to the plain "_tmp" name for the error message.
    const std::string base = d.TempFolder + d.FileName + "_tmp";
    for (int n = 0; n < 100; ++n) {
        std::string name = n == 0 ? base : base + std::to_string(n);
        Win32::HANDLE file = Win32::CreateFileBeneath(d.TempFolder, name.substr(d.TempFolder.size()),
                                                      Win32::GENERIC_WRITE, Win32::CREATE_NEW);
        d.TempPath = name;
        if (file != Win32::INVALID_HANDLE_VALUE && file != nullptr) {
            d.TempFile = file;
            d.TempCreated = true;
            d.LastError = 0;
            return true;
        }
        d.LastError = static_cast<std::int32_t>(0x80070000u | (Win32::GetLastError() & 0xFFFF));
    }
    d.TempPath = base;
    return false;
}

// State -1 is failure, 0 running and 1 finished. PollDownload acts on the state once the thread
// has ended.
void Fail(DownloadRecord& d) { d.State.store(-1); }

// A failure that the request itself gives no text for: the connection, the answer or the transfer. `status`
// is the server's answer when it was not 200, else 0; `interrupted` when the body broke off.
void FailQuietly(DownloadRecord& d, int status = 0, bool interrupted = false) {
    // A cancelled request records no quiet failure, so PollDownload reports nothing for it.
    if (!d.Cancel.load()) {
        d.QuietStatus = status;
        d.QuietFailure = interrupted ? 2 : 1;
    }
    Fail(d);
}

// Runs on the worker thread in this order: pacing wait, folders, temporary file, URL split,
// session, connection, request, status and length, body into Data, a second pacing wait, the file
// write, and the move into place. Every failure sets State to -1 and returns. Only the file
// failures set ErrorLines; the others record a quiet failure that PollDownload words.
void RunWorker(DownloadRecord& d) {
    if (d.PacingWait > 0 && !Pause(d, d.PacingWait)) return Fail(d);
    CreateSaveFolders(d);

    if (!d.MemoryOnly && !CreateTempFile(d)) {
        d.ErrorLines = {LocalizeTextUtf8(u"ネット接続エラー：一時ファイルが作成できませんでした"), d.TempPath, ""};
        return Fail(d);
    }
    if (d.Cancel.load()) return Fail(d);

    // The URL: scheme, host, port and path (the query stays part of the path).
    std::vector<char> host(4096), path(4096);
    Win32::URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<Win32::DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<Win32::DWORD>(path.size());
    // A URL that InternetCrackUrlA cannot split into these buffers fails quietly.
    if (!s_calls.InternetCrackUrlA(d.Url.c_str(), 0, 0, &parts)) return FailQuietly(d);
    Win32::DWORD flags = Win32::INTERNET_FLAG_RELOAD | Win32::INTERNET_FLAG_NO_CACHE_WRITE;
    // Only http and https continue; any other scheme fails quietly.
    if (parts.nScheme == Win32::INTERNET_SCHEME_HTTPS)
        flags |= Win32::INTERNET_FLAG_SECURE | Win32::INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                 Win32::INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;  // the stand-in checks certificates regardless
    else if (parts.nScheme != Win32::INTERNET_SCHEME_HTTP)
        return FailQuietly(d);
    d.Host = host.data();
    d.Path = path.data();
    d.Port = parts.nPort;

    // POST takes its content type and body from PostContent through SplitPostContent. GET sends an
    // Accept header and no body.
    if (d.IsPost) {
        std::string contentType;
        SplitPostContent(d.PostContent, &contentType, &d.Body);
        d.Verb = "POST";
        d.Headers = "Content-Type: " + contentType;
    } else {
        d.Verb = "GET";
        d.Headers = "Accept: */*\r\n\r\n";
        d.Body.clear();
    }

    // Reset before connecting, so a status from an earlier request is never taken as this one's.
    LastHttpStatus.store(-1);
    d.Session.store(s_calls.InternetOpenA("VELK RPG EDITOR", s_accessType,
                                          s_accessType == Win32::INTERNET_OPEN_TYPE_PROXY ? s_proxy.c_str() : nullptr,
                                          nullptr, 0));
    if (!d.Session.load()) return FailQuietly(d);
    d.Connection.store(s_calls.InternetConnectA(d.Session.load(), d.Host.c_str(), d.Port, nullptr, nullptr,
                                                Win32::INTERNET_SERVICE_HTTP, 0, 0));
    if (!d.Connection.load()) return FailQuietly(d);
    Win32::HINTERNET request =
        s_calls.HttpOpenRequestA(d.Connection.load(), d.Verb.c_str(), d.Path.c_str(), nullptr, nullptr, nullptr, flags, 0);
    if (!request) return FailQuietly(d);
    d.Request.store(request);
    // A cancel that came before the handle was stored could not close it: look once more before waiting on it.
    if (d.Cancel.load()) return Fail(d);
    if (!s_calls.HttpSendRequestA(request, d.Headers.c_str(), static_cast<Win32::DWORD>(d.Headers.size()),
                                  d.IsPost ? d.Body.data() : nullptr, d.IsPost ? static_cast<Win32::DWORD>(d.Body.size()) : 0))
        return FailQuietly(d);
    Win32::DWORD status = 0, statusSize = sizeof status;
    if (!s_calls.HttpQueryInfoA(request, Win32::HTTP_QUERY_STATUS_CODE | Win32::HTTP_QUERY_FLAG_NUMBER, &status,
                                &statusSize, nullptr))
        return FailQuietly(d);
    LastHttpStatus.store(static_cast<int>(status));
    // Only 200 continues. Any other status is kept for the failure text.
    if (status != 200) return FailQuietly(d, static_cast<int>(status));

    char lengthText[1024];
    Win32::DWORD lengthSize = sizeof lengthText;
    int announced = -1;
    // A missing or unparsable Content-Length gives -1. The size is then unknown, and TotalBytes
    // holds DownloadSizeLimit, which PollDownload shows as -1. A reply that fills the whole buffer
    // is taken as no text.
    if (s_calls.HttpQueryInfoA(request, Win32::HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr))
        announced = ParseContentLength(std::string(lengthText, lengthSize < sizeof lengthText ? lengthSize : 0));
    if (announced > DownloadSizeLimit) return FailQuietly(d);
    d.SizeKnown.store(announced >= 0);
    d.TotalBytes.store(announced >= 0 ? announced : DownloadSizeLimit);
    d.ReceivedBytes.store(0);
    d.Data.clear();
    // At most 1 MiB is reserved up front, so a large announced length allocates nothing before its
    // bytes arrive.
    d.Data.reserve(static_cast<std::size_t>(announced >= 0 && announced < (1 << 20) ? announced : (1 << 20)));
    d.State.store(0);

    if (!Pause(d, 500)) return Fail(d);
    for (;;) {
        Win32::DWORD count = 0;
        d.ReadResult = s_calls.InternetReadFile(request, d.Chunk.data(), static_cast<Win32::DWORD>(d.Chunk.size()), &count);
        // Closing the request handle on cancel makes InternetReadFile fail, and both cases count
        // as an interrupted transfer. A successful read of zero bytes ends the body, with progress
        // and state updated first.
        if (d.Cancel.load() || !d.ReadResult) return FailQuietly(d, 0, true);
        if (count > d.Chunk.size()) return FailQuietly(d, 0, true);
        d.BytesRead = count;
        d.ReceivedBytes.fetch_add(static_cast<int>(count));
        UpdateProgress(d);
        d.State.store(0);
        if (count == 0) break;
        // The body grows as it arrives, up to the limit; a longer one fails the request.
        if (d.Data.size() + count > static_cast<std::size_t>(DownloadSizeLimit)) return FailQuietly(d);
        d.Data.insert(d.Data.end(), d.Chunk.begin(), d.Chunk.begin() + count);
    }

    // After a transfer that is not to localhost, the worker waits 900 ms plus extra time for
    // recent earlier requests. Example: with slots 1 and 2 recent, the wait is 1100 ms.
    if (!d.IsLocalhost) {
        const int now = s_playTimeAtStart;
        int wait = 900;
        if (Recent(d, 1, now)) wait += 100;
        if (Recent(d, 2, now)) wait += 100;
        if (Recent(d, 4, now)) wait += 300;
        if (Recent(d, 5, now)) wait += 400;
        if (!Pause(d, wait)) return Fail(d);
    }

    // The whole body is written in one WriteFile call after the transfer, then flushed and closed
    // before the move. A cancel between these steps leaves the file to ReleaseRequest.
    if (!d.MemoryOnly) {
        Win32::DWORD written = 0;
        d.LastError = Win32::WriteFile(d.TempFile, d.Data.data(), static_cast<Win32::DWORD>(d.Data.size()), &written, nullptr)
                          ? 0
                          : static_cast<std::int32_t>(0x80070000u | (Win32::GetLastError() & 0xFFFF));
        d.BytesWritten = written;
        const bool writeFailed = d.LastError != 0;
        if (d.Cancel.load()) return Fail(d);
        Win32::FlushFileBuffers(d.TempFile);
        if (d.Cancel.load()) return Fail(d);
        CloseTempFile(d);
        if (writeFailed) {
            // A short write (a full disk) must not be moved into place as if it were the file.
            d.ErrorLines = {LocalizeTextUtf8(u"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。"),
                            d.TargetPath, ""};
            return Fail(d);
        }
    }
    // The text is made from the data on the main thread; otherwise the data are no longer needed.
    if (d.TextVariable <= 0) FreeData(d);
    CloseInternetHandles(d);

    // A save path ending in a slash gets the file name from the URL; any other save path is the
    // target itself.
    const std::string target = DownloadTargetPath(d.TempFolder, d.SavePath, d.FileName);
    // Memory-only requests, and a text variable of -2, finish here without moving a file.
    if (d.MemoryOnly || d.TextVariable == -2) {
        d.State.store(1);
        return;
    }
    // The finished file replaces the target in one move, so the target is never half written; the target is
    // found beneath the game folder (a link that leads outside is refused like a read-only file).
    std::string targetBeneath;
    if (target.compare(0, d.TempFolder.size(), d.TempFolder) == 0 &&
        Win32::ResolveBeneath(d.TempFolder, target.substr(d.TempFolder.size()), targetBeneath) &&
        Win32::MoveFileBeneath(d.TempFolder, d.TempPath.substr(d.TempFolder.size()), targetBeneath)) {
        d.TempCreated = false;
        d.State.store(1);
        return;
    }
    // When the move cannot be made, the temporary file is deleted and TempCreated cleared, so
    // ReleaseRequest does not try to delete it again.
    Win32::DeleteFileW(Wide(d.TempPath).c_str());
    d.TempCreated = false;
    d.ErrorLines = {LocalizeTextUtf8(u"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。"),
                    target, ""};
    Fail(d);
}

// Marks the thread ended in the library's table once the worker returns, matching the mark
// StartDownload made before creating it.
Win32::DWORD WorkerEntry(void* parameter) {
    RunWorker(*static_cast<DownloadRecord*>(parameter));
    RaZod::WinAPI_MarkThreadEnded(parameter);
    return 0;
}

// Releases everything of a request whose worker has ended (or never started) and makes the record idle.
void ReleaseRequest(DownloadRecord& d) {
    // Waits without a time limit for the worker, so it must already be ending; CancelDownload sets
    // Cancel and closes the request first. Afterwards the record is idle: State and the byte
    // counts are -1, and the busy flag and busy variable are cleared.
    if (d.Thread) {
        Win32::WaitForSingleObject(d.Thread, Win32::INFINITE);
        Win32::GetExitCodeThread(d.Thread, &d.ExitCode);
        Win32::CloseHandle(d.Thread);
        d.Thread = nullptr;
    }
    FreeData(d);
    if (!d.MemoryOnly) CloseTempFile(d);
    CloseInternetHandles(d);
    // Deleted only when this request created it and it was not moved; a moved file has TempCreated
    // cleared.
    if (!d.MemoryOnly && d.TempCreated && !d.TempPath.empty()) Win32::DeleteFileW(Wide(d.TempPath).c_str());
    d.TempCreated = false;
    d.State.store(-1);
    d.ReceivedBytes.store(-1);
    d.TotalBytes.store(-1);
    d.SizeKnown.store(false);
    d.Busy = false;
    if (d.BusyVariable) d.BusyVariable->Set(0);
    d.BusyVariable.reset();
}

}  // namespace

// -100 keeps every slot outside the 30-second window of any play time from 0 on.
DownloadRecord::DownloadRecord() { RequestTimes.fill(-100); }

DownloadRecord::~DownloadRecord() {
    // A request still running at exit is stopped before the record goes away.
    if (Thread) {
        Cancel.store(true);
        if (Win32::HINTERNET h = Request.exchange(nullptr)) {
            if (s_calls.InternetCloseHandle) s_calls.InternetCloseHandle(h);
        }
        Win32::WaitForSingleObject(Thread, Win32::INFINITE);
        Win32::CloseHandle(Thread);
        Thread = nullptr;
    }
    if (TempFile) Win32::CloseHandle(TempFile);
}

// Returns false only when a request is already running or the URL names no file. In every other
// case the request has either started or already ended through EndDownload, and the result is
// true. The busy variable is set to 1 at once and back to 0 when the request is released.
bool StartDownload(const std::string& url, const std::string& savePath, bool memoryOnly, int textVariable,
                   DownloadBusyRef busyVariable, bool isPost, const std::string& postContent, bool convertText,
                   const DownloadEventContext& eventContext, const DownloadShellValues& shell) {
    DownloadRecord& d = DownloadState;
    if (d.Busy) return false;
    d.Busy = true;
    d.BusyVariable = std::move(busyVariable);
    if (d.BusyVariable) d.BusyVariable->Set(1);

    d.MemoryOnly = memoryOnly;
    d.Url = url;
    d.IsPost = isPost;
    d.PostContent = postContent;
    d.ConvertText = convertText;
    d.EventContext = eventContext;
    d.IsLocalhost = IsLocalhostUrl(url);
    d.Cancel.store(false);
    d.TempPath.clear();
    d.QuietFailure = 0;
    d.QuietStatus = 0;
    d.TempCreated = false;
    d.TempFile = nullptr;
    d.Data.clear();
    d.SizeKnown.store(false);

    const std::string fileName = DownloadFileNameFromUrl(url);
    if (fileName.empty()) {
        std::string urlLine = "URL : " + CutUtf8(url, 240);
        EndDownload(LocalizeTextUtf8(u"URLにファイル名が指定されていません"), urlLine.c_str(), nullptr);
        return false;
    }
    // A save path that leads outside the game folder, by its spelling or through a symbolic link, is refused.
    if (IsRefusedSavePath(savePath) || (!memoryOnly && IsRefusedDownloadFileName(fileName)) ||
        !ResolvesInsideGameFolder(savePath)) {
        std::string line1 = LocalizeTextUtf8(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
        std::string line2 = LocalizeTextUtf8(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        ReportDownloadFailure(line1, line2, EventLocationText());
        EndDownload(nullptr, nullptr, nullptr);
        return true;
    }

    d.SavePath = savePath;
    d.SavePathUsed = savePath;
    // Only the first forward slash becomes a backslash.
    if (std::size_t slash = d.SavePathUsed.find('/'); slash != std::string::npos) d.SavePathUsed[slash] = '\\';
    d.FileName = fileName;
    d.TextVariable = textVariable;
    d.TempFolder = ExeFolder;
    // Both the temporary file and the target lie beneath ExeFolder, which serves as the game
    // folder here.
    d.TargetPath = CollapseDoubleSlashes(ExeFolder + savePath);

    d.StartTime = RaZod::System_GetTickMilliseconds();
    d.ReceivedBytes.store(0);
    d.TotalBytes.store(0);
    d.BytesPerSecond.store(0);
    d.ElapsedSeconds.store(0);
    d.RemainingSeconds.store(0);

    s_playTimeAtStart = shell.PlayTimeSeconds;
    d.PacingWait = 0;
    // Localhost requests neither wait nor enter the history. Any other request shifts the history
    // by one slot and waits 200 ms for each of slots 1 and 2 that is recent, and 1000 ms each for
    // slots 4 and 5. Example: three requests within 30 s make slots 1 and 2 recent, giving a 400
    // ms wait.
    if (!d.IsLocalhost) {
        for (std::size_t i = d.RequestTimes.size() - 1; i > 0; --i) d.RequestTimes[i] = d.RequestTimes[i - 1];
        d.RequestTimes[0] = shell.PlayTimeSeconds;
        const int now = shell.PlayTimeSeconds;
        int wait = 0;
        if (Recent(d, 1, now)) wait += 200;
        if (Recent(d, 2, now)) wait += 200;
        if (Recent(d, 4, now)) wait += 1000;
        if (Recent(d, 5, now)) wait += 1000;
        // Waited out by the worker: the window keeps drawing and answering meanwhile.
        d.PacingWait = wait;
    }

    // "NO" connects directly, any other non-empty value uses that proxy, and an empty value uses
    // the system's settings.
    if (shell.Proxy == "NO") {
        s_accessType = Win32::INTERNET_OPEN_TYPE_DIRECT;
        s_proxy.clear();
    } else if (!shell.Proxy.empty()) {
        s_accessType = Win32::INTERNET_OPEN_TYPE_PROXY;
        s_proxy = shell.Proxy + ":" + shell.ProxyPort;
    } else {
        s_accessType = Win32::INTERNET_OPEN_TYPE_PRECONFIG;
        s_proxy.clear();
    }

    // Shown as running while the worker starts; ErrorLines from an earlier request are cleared
    // here.
    d.State.store(0);
    for (std::string& line : d.ErrorLines) line.clear();
    // Without the system functions, or when the thread cannot start, the request ends as failed.
    if (!ResolveCalls(s_calls)) {
        EndDownload(nullptr, nullptr, nullptr);
        return true;
    }
    // The worker calls through the library's system function table: marked running until it ends.
    RaZod::WinAPI_MarkThreadRunning(&d, "download worker");
    // When the thread cannot be created, its mark is removed and the request ends through
    // EndDownload. The result is still true.
    d.Thread = s_calls.CreateThread(nullptr, 0, &WorkerEntry, &d, 0, &d.ThreadId);
    if (d.Thread == nullptr) {
        RaZod::WinAPI_MarkThreadEnded(&d);
        EndDownload(nullptr, nullptr, nullptr);
    }
    return true;
}

// Called once per frame. It first copies the progress into Shown: received bytes, total or -1 when
// unknown, rate, elapsed time, remaining time and state. That way the display follows the worker,
// and nothing else happens until the worker thread has ended.
void PollDownload() {
    DownloadRecord& d = DownloadState;
    const int total = d.TotalBytes.load();
    d.Shown = {d.ReceivedBytes.load(),
               total == DownloadSizeLimit && !d.SizeKnown.load() ? -1 : total,
               d.BytesPerSecond.load(),
               d.ElapsedSeconds.load(),
               d.RemainingSeconds.load(),
               d.State.load()};
    if (!d.Busy || d.Thread == nullptr) return;
    Win32::DWORD code = 0;
    if (!Win32::GetExitCodeThread(d.Thread, &code) || code == Win32::STILL_ACTIVE) return;
    Win32::WaitForSingleObject(d.Thread, Win32::INFINITE);
    d.ExitCode = code;
    if (d.State.load() != 1) {
        // The lines are copied, so the pointers handed to EndDownload refer to this copy rather
        // than to the record it releases. EndDownload reports only non-empty lines, so a quiet
        // failure is worded and reported here instead.
        std::array<std::string, 3> lines = d.ErrorLines;
        if (lines[0].empty() && lines[1].empty() && lines[2].empty() && d.QuietFailure != 0) {
            // The script learns of the failure through the state; the player sees it only in test play.
            char line1[4096];
            const std::string name = CutUtf8(d.FileName, 1024);
            if (d.QuietFailure == 2)
                std::snprintf(line1, sizeof line1, LocalizeTextUtf8(u"ファイル %s のダウンロードが途中中断されてしまいました"),
                              name.c_str());
            else if (d.QuietStatus != 0)
                std::snprintf(line1, sizeof line1, LocalizeTextUtf8(u"ファイル %s のダウンロードに失敗しました。エラー %d"),
                              name.c_str(), d.QuietStatus);
            else
                std::snprintf(line1, sizeof line1, LocalizeTextUtf8(u"ファイル %s のダウンロードに失敗しました"), name.c_str());
            ReportDownloadFailure(line1, "URL : " + CutUtf8(d.Url, 240), "");
        }
        EndDownload(lines[0].c_str(), lines[1].c_str(), lines[2].c_str());
        return;
    }
    // Only a positive text variable gets the body. It is cut at the first zero byte, optionally
    // converted from the chosen code page, escape-expanded and stored. The worker already closed
    // the handles, so this path releases only the data and the thread.
    if (d.TextVariable > 0) {
        std::string text(d.Data.begin(), d.Data.end());
        text = text.c_str();  // up to the first zero byte
        if (d.ConvertText) text = CodePageToUtf8(text.c_str(), TextEncodingLocales[TextEncodingIndexClamped()]);
        if (DownloadServices.ExpandTextEscapes) text = DownloadServices.ExpandTextEscapes(text, d.EventContext);
        if (DownloadServices.WriteString) DownloadServices.WriteString(d.TextVariable, text);
    }
    FreeData(d);
    d.Busy = false;
    if (d.BusyVariable) d.BusyVariable->Set(0);
    d.BusyVariable.reset();
    Win32::CloseHandle(d.Thread);
    d.Thread = nullptr;
}

// In test play the failure appears as an error report; otherwise it only goes to the log.
void ReportDownloadFailure(const std::string& line1, const std::string& line2, const std::string& line3) {
    if (TestPlayFlag != 0) {
        ReportError(false, line1, line2, line3);
        return;
    }
    // The log's own form of a report: three lines and the separator.
    for (const std::string* line : {&line1, &line2, &line3}) AppendErrorLog(*line);
    AppendErrorLog("--------------------");
}

// Reports only when some line is non-empty, with a null line counting as empty. It always releases
// the record, which waits for any worker.
void EndDownload(const char* line1, const char* line2, const char* line3) {
    auto text = [](const char* line) { return std::string(line ? line : ""); };
    if (!text(line1).empty() || !text(line2).empty() || !text(line3).empty())
        ReportError(false, text(line1), text(line2), text(line3));
    ReleaseRequest(DownloadState);
}

// Does nothing unless the worker is still running. Cancel is set before the request is closed, so
// the worker sees the cancel when its blocked read returns. ReleaseRequest then waits for it.
// Shown[5] shows the failure at once, before the next poll.
void CancelDownload() {
    DownloadRecord& d = DownloadState;
    if (d.Thread == nullptr) return;
    Win32::DWORD code = 0;
    if (!Win32::GetExitCodeThread(d.Thread, &code) || code != Win32::STILL_ACTIVE) return;
    // The worker stops at its next check; closing the request ends a transfer it is waiting on at once.
    d.Cancel.store(true);
    if (Win32::HINTERNET h = d.Request.exchange(nullptr)) s_calls.InternetCloseHandle(h);
    ReleaseRequest(d);
    d.Shown[5] = -1;
}



std::string DownloadFileNameFromUrl(const std::string& url) {
    const std::string base = url.substr(0, url.find('?'));
    if (!base.empty() && base.back() == '/') return "index.htm";
    const std::size_t slash = base.rfind('/');
    if (slash == std::string::npos || slash == 0) return base;
    return base.substr(slash + 1);
}

// Only "localhost" followed by a port or a slash counts, so a longer host name that starts with
// "localhost" does not.
bool IsLocalhostUrl(const std::string& url) {
    return StartsWith(url, "http://localhost:") || StartsWith(url, "https://localhost:") ||
           StartsWith(url, "http://localhost/") || StartsWith(url, "https://localhost/");
}

namespace {
bool HasControlBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}
}  // namespace

// Example: "../x", "a:b", "/x" and a path holding a tab are refused, while "save/" is accepted.
bool IsRefusedSavePath(const std::string& savePath) {
    return savePath.find(':') != std::string::npos || (savePath.size() >= 2 && savePath.find("..") != std::string::npos) ||
           (!savePath.empty() && (savePath[0] == '/' || savePath[0] == '\\')) || HasControlBytes(savePath);
}

// Refuses names longer than DownloadFileNameLimit bytes, names holding a separator or "..", and
// names with control bytes.
bool IsRefusedDownloadFileName(const std::string& fileName) {
    return fileName.size() > static_cast<std::size_t>(DownloadFileNameLimit) || fileName.find('\\') != std::string::npos ||
           fileName.find('/') != std::string::npos || fileName.find("..") != std::string::npos || HasControlBytes(fileName);
}

// Surrounding spaces and tabs are ignored, and any other non-digit gives -1, as does an empty text
// or a value above INT_MAX. Example: " 123 " gives 123, "12a" gives -1.
int ParseContentLength(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (begin == end) return -1;
    long long value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return -1;
    }
    return static_cast<int>(value);
}

// Example: "x<<CONTENT>>text/plain<<CONTENT_END>>a=1" gives type "text/plain" and body "a=1",
// dropping the text before the opening marker. Without both markers, the whole content is a
// form-encoded body.
void SplitPostContent(const std::string& content, std::string* contentType, std::string* body) {
    static const std::string open = "<<CONTENT>>", close = "<<CONTENT_END>>";
    const std::size_t start = content.find(open);
    const std::size_t end = start == std::string::npos ? std::string::npos : content.find(close, start + open.size());
    if (end == std::string::npos) {
        *contentType = "application/x-www-form-urlencoded";
        *body = content;
        return;
    }
    *contentType = content.substr(start + open.size(), end - start - open.size());
    *body = content.substr(end + close.size());
}

// The search resumes at the same place, so longer runs shrink to one slash. Example: "a///b" gives
// "a//b" and then "a/b". Backslashes are left as they are.
std::string CollapseDoubleSlashes(std::string path) {
    for (std::size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
    return path;
}

// Example: folder "G/" with save path "data/" and file "x.txt" gives "G/data/x.txt", while save
// path "data/y.txt" stays as it is.
std::string DownloadTargetPath(const std::string& gameFolder, const std::string& savePath, const std::string& fileName) {
    std::string target = CollapseDoubleSlashes(gameFolder + savePath);
    if (!target.empty() && (target.back() == '/' || target.back() == '\\')) target += fileName;
    return target;
}

}  // namespace Game
