// Files from the internet: one HTTP or HTTPS request at a time (GET, or a form sent with POST), run by a worker
// thread while the game goes on, its result saved below the game's folder or written into a string variable.
//
// The main thread starts a request with StartDownload, calls PollDownload once per frame (it publishes the
// progress in DownloadState.Shown and finishes the request), and CancelDownload at resets, on a write to the
// download system variable and at shutdown. Nothing needs setting up first; all of these belong to the main
// thread. The worker writes only the fields marked as its own below; the main thread reads them once the worker
// has ended (the progress counters and the state are atomic and may be read at any time).
//
// The shell passes its Game.ini "Proxy" and "ProxyPort" values and the play time with each request
// (DownloadShellValues). Received text is written through DownloadServices.WriteString after its text escapes
// were expanded through DownloadServices.ExpandTextEscapes; both run on the main thread in PollDownload.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/data/DataCalls.h"
#include "game/shell/ServiceEntries.h"
#include "Platform/Win32/net/WinInet.h"

namespace Game {

// The caller's "busy" cell, 1 while its request runs. The interpreter that owns the cell keeps one reference
// and calls Withdraw when it ends; a request holds another, and after a withdrawal writes nothing.
class DownloadBusyFlag {
public:
    explicit DownloadBusyFlag(int* cell) : m_cell(cell) {}
    void Withdraw() { m_cell = nullptr; }
    bool Withdrawn() const { return m_cell == nullptr; }
    void Set(int value) {
        if (m_cell) *m_cell = value;
    }

private:
    int* m_cell;
};
using DownloadBusyRef = std::shared_ptr<DownloadBusyFlag>;

// Map event ID, common event ID and map ID of the interpreter that started the request (for text escapes).
struct DownloadEventContext {
    int MapEventId = -1;
    int CommonEventId = -1;
    int MapId = -1;
};

// Values of the shell that a request needs.
struct DownloadShellValues {
    std::string Proxy;      // Game.ini "Proxy": "NO" no proxy, empty the system's settings, else the proxy host
    std::string ProxyPort;  // Game.ini "ProxyPort"
    int PlayTimeSeconds = 0;
};

// The longest body kept; a longer one (or a larger announced size) fails the request.
constexpr int DownloadSizeLimit = 100000000;
constexpr int DownloadChunkSize = 4096;
constexpr int DownloadFileNameLimit = 2559;

struct DownloadRecord {
    DownloadRecord();
    ~DownloadRecord();
    DownloadRecord(const DownloadRecord&) = delete;
    DownloadRecord& operator=(const DownloadRecord&) = delete;

    // Request, written by the main thread before the worker starts.
    bool Busy = false;
    bool IsPost = false;
    std::string FileName;
    bool MemoryOnly = false;
    int StartTime = 0;
    int TextVariable = 0;  // above 0: the string variable that receives the text; -2: no target file
    std::string TargetPath;
    std::string Url;
    std::string TempFolder;
    DownloadBusyRef BusyVariable;
    std::array<int, 6> RequestTimes{};  // play-time seconds of the latest paced requests, newest first
    int PacingWait = 0;  // milliseconds the worker waits before it sends the request (the frame goes on)
    std::string PostContent;
    bool ConvertText = false;
    bool IsLocalhost = false;
    DownloadEventContext EventContext;
    std::string SavePath;
    std::string SavePathUsed;
    Win32::HANDLE Thread = nullptr;
    Win32::DWORD ThreadId = 0;
    Win32::DWORD ExitCode = 0;

    // Progress and result, written by the worker.
    std::atomic<int> State{-1};  // -1 idle, failed or cancelled; 0 running; 1 finished
    std::atomic<int> ReceivedBytes{0};
    std::atomic<int> TotalBytes{0};  // DownloadSizeLimit while the server announced no size
    std::atomic<int> BytesPerSecond{0};
    std::atomic<int> ElapsedSeconds{0};
    std::atomic<int> RemainingSeconds{0};
    std::atomic<bool> SizeKnown{false};
    std::atomic<bool> Cancel{false};  // set by CancelDownload; the worker stops at its next check
    // The worker's own until it ends.
    std::string TempPath;
    bool TempCreated = false;
    Win32::HANDLE TempFile = nullptr;
    std::atomic<Win32::HINTERNET> Session{nullptr}, Connection{nullptr}, Request{nullptr};
    std::string Host, Path;
    Win32::INTERNET_PORT Port = 0;
    std::string Verb, Headers, Body;
    Win32::BOOL ReadResult = 0;
    Win32::DWORD BytesRead = 0, BytesWritten = 0;
    std::int32_t LastError = 0;
    std::array<std::uint8_t, DownloadChunkSize> Chunk{};
    std::vector<std::uint8_t> Data;  // the body, grown as it arrives
    std::array<std::string, 3> ErrorLines;
    // A failure without lines of its own (0 none, 1 failed, 2 broke off during the body) and the server's
    // answer when it was not 200 (else 0); reported once the worker has ended.
    int QuietFailure = 0;
    int QuietStatus = 0;

    // Main thread: the copies that the system variables read: received, total (-1 unknown), bytes per
    // second, elapsed seconds, remaining seconds, state.
    std::array<int, 6> Shown{0, 0, 0, 0, 0, -1};
};

extern DownloadRecord DownloadState;
// Status code of the latest request; -1 while it has no answer yet.
extern std::atomic<int> LastHttpStatus;

// Starts a request. `url` and `savePath` are UTF-8; the save path is relative to the game's folder, and a
// trailing "/" or "\" names a folder that receives the URL's file name. False when a request is still running
// (nothing changes) or the URL names no file (reported); true otherwise, also when the save path or file name
// was refused (reported in test play only), after which the record is idle again.
bool StartDownload(const std::string& url, const std::string& savePath, bool memoryOnly, int textVariable,
                   DownloadBusyRef busyVariable, bool isPost, const std::string& postContent, bool convertText,
                   const DownloadEventContext& eventContext, const DownloadShellValues& shell);
void PollDownload();
void CancelDownload();
// A refused or failed request told without stopping the game: through ReportError in test play, otherwise
// only into the error log (a player may simply be offline; the script sees the state).
void ReportDownloadFailure(const std::string& line1, const std::string& line2, const std::string& line3);
// Reports the texts (any may be null or empty; nothing when all are) and releases the request.
void EndDownload(const char* line1, const char* line2, const char* line3);

// The request's rules, without side effects.
// The file name that a URL names: after the last "/" of the URL less its query, "index.htm" for a trailing "/".
std::string DownloadFileNameFromUrl(const std::string& url);
bool IsLocalhostUrl(const std::string& url);
// A save path that could leave the game folder: ":", "..", a leading "/" or "\", control bytes.
bool IsRefusedSavePath(const std::string& savePath);
// A file name that could leave its folder or is too long: "\", "..", control bytes, more than the limit.
bool IsRefusedDownloadFileName(const std::string& fileName);
// The announced size: the decimal value of the text (spaces around allowed), -1 when it is no such number.
int ParseContentLength(const std::string& text);
// POST content "<<CONTENT>>type<<CONTENT_END>>body" gives its type and body; other content is all body.
void SplitPostContent(const std::string& content, std::string* contentType, std::string* body);
// Every "//" collapsed to "/".
std::string CollapseDoubleSlashes(std::string path);
// Where the file lands: game folder + save path, plus the file name when the save path names a folder.
std::string DownloadTargetPath(const std::string& gameFolder, const std::string& savePath, const std::string& fileName);

}  // namespace Game
