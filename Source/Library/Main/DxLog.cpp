// The library log: entries in every text format, line prefixes and indentation, the log lock and the on-screen log.
#include "Library/Main/DxLog.h"

#include <atomic>
#include <cstdarg>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxCharFormat.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxSystemWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

constexpr int kFolderUnits = 3072 / 2;
constexpr int kConvertStackUnits = 512;

std::atomic<int> s_logOff{0};
std::atomic<int> s_indent{0};

// Written only with the log lock held.
int s_open = 0;
int s_startTime = 0;
int s_midLine = 0;
char16_t s_folder[kFolderUnits];
const char16_t kFileName[] = u"Log.txt";

CriticalSectionRecord& LogLock() {
    static CriticalSectionRecord* lock = [] {
        auto* record = new CriticalSectionRecord;
        System_InitializeCriticalSection(record);
        return record;
    }();
    return *lock;
}

// The file path: the log folder (the current directory of the first use), "/" unless the folder ends with a
// separator, the file name. False when no folder can be had or the path does not fit.
bool BuildPath(char16_t* path, int units) {
    if (s_folder[0] == 0) {
        WinAPI_EnsureLoaded();
        Win32::DWORD n = WINAPI_FN(GetCurrentDirectoryW)(kFolderUnits, s_folder);
        if (n == 0 || n >= static_cast<Win32::DWORD>(kFolderUnits)) {
            s_folder[0] = 0;
            return false;
        }
    }
    int n = 0;
    for (const char16_t* p = s_folder; *p; ++p) {
        if (n >= units - 1) return false;
        path[n++] = *p;
    }
    if (n > 0 && path[n - 1] != u'\\' && path[n - 1] != u'/') {
        if (n >= units - 1) return false;
        path[n++] = u'/';
    }
    for (const char16_t* p = kFileName; *p; ++p) {
        if (n >= units - 1) return false;
        path[n++] = *p;
    }
    path[n] = 0;
    return true;
}

// Lock held.
void OpenLocked() {
    if (s_open) return;
    char16_t path[kFolderUnits + 16];
    if (BuildPath(path, kFolderUnits + 16)) Log_PlatformCreateFile(path);
    s_indent.store(0);
    s_midLine = 0;
    s_startTime = System_GetTickMilliseconds();
    s_open = 1;
}

// Streams one entry to the file and the debugger output through a fixed buffer (no allocation under the lock).
struct EntryWriter {
    void* File;
    char16_t Buffer[1025];
    int Count = 0;
    char16_t Last = 0;

    void Put(char16_t c) {
        // A full buffer is passed on; a surrogate pair is never split between two pieces.
        if (Count >= 1024 || (Count >= 1023 && c >= 0xD800 && c < 0xDC00)) Flush();
        Buffer[Count++] = c;
        Last = c;
    }
    void Flush() {
        if (Count == 0) return;
        Log_PlatformWrite(File, Buffer, Count);
        Buffer[Count] = 0;
        WINAPI_FN(OutputDebugStringW)(Buffer);
        Count = 0;
    }
};

// Converts text of `format` to the wide format and logs it. Conversions of ordinary length stay on the stack.
int AddConverted(int code, const void* text, int format) {
    if (text == nullptr) return Log_AddWideCore(code, nullptr);
    int wide = Char_GetWideCodeFormat();
    if (format == wide) return Log_AddWideCore(code, static_cast<const char16_t*>(text));
    int unit = Char_GetUnitSize(format);
    if (unit <= 0) return -1;
    const auto* bytes = static_cast<const unsigned char*>(text);
    std::size_t length = 0;
    for (;;) {
        bool zero = true;
        for (int i = 0; i < unit; ++i)
            if (bytes[length * unit + i] != 0) zero = false;
        if (zero) break;
        ++length;
    }
    char16_t stackBuffer[kConvertStackUnits];
    char16_t* buffer = stackBuffer;
    std::size_t size = sizeof stackBuffer;
    void* heap = nullptr;
    if (length + 16 > kConvertStackUnits) {
        size = 2 * length + 32;
        heap = DXALLOC(size);
        if (heap == nullptr) return -1;
        buffer = static_cast<char16_t*>(heap);
    }
    Char_ConvertString(text, -1, format, buffer, static_cast<std::uint32_t>(size), wide);
    int result = Log_AddWideCore(code, buffer);
    if (heap) DXFREE(heap);
    return result;
}

// Appends a line feed to a formatted text of `units` capacity (the formatter left one unit free).
void AppendLineFeed(char16_t* text, int written) {
    text[written] = u'\n';
    text[written + 1] = 0;
}

}  // namespace

int Log_AddWideCore(int code, const char16_t* text) {
    int failure = code != 0 ? -1 : 0;
    if (code != 0) System_SetLastError(code, text);
    if (s_logOff.load()) return failure;
    if (Log_PlatformReady() != 0) return -1;

    CriticalSectionRecord& lock = LogLock();
    System_LockCriticalSection(&lock, "DxLog", 205);
    OpenLocked();

    char16_t path[kFolderUnits + 16];
    EntryWriter writer;
    writer.File = BuildPath(path, kFolderUnits + 16) ? Log_PlatformOpenAppend(path) : nullptr;

    if (!s_midLine) {
        int elapsed = (System_GetTickMilliseconds() - s_startTime) & 0x7FFFFFFF;
        char16_t stamp[16];
        int n = FormatStringW(stamp, 16, u"%d:", elapsed);
        for (int i = 0; i < n; ++i) writer.Put(stamp[i]);
        for (int i = s_indent.load(); i > 0; --i) writer.Put(u'\t');
    }
    // Each LF becomes CR LF until the first LF that already follows a CR; from there on the text is as given.
    if (text != nullptr) {
        bool converting = true;
        for (int i = 0; text[i] != 0; ++i) {
            char16_t c = text[i];
            if (converting && c == u'\n') {
                if (i == 0 || text[i - 1] != u'\r') writer.Put(u'\r');
                else converting = false;
            }
            writer.Put(c);
        }
    }
    if (writer.Count > 0 || writer.Last != 0) s_midLine = writer.Last != u'\n' ? 1 : 0;
    writer.Flush();
    Log_PlatformClose(writer.File);

    System_UnlockCriticalSection(&lock);
    return failure;
}

int Log_AddText(const char* text) { return AddConverted(0, text, Char_GetNarrowCodeFormat()); }
int Log_AddTextCp932(const char* text) { return AddConverted(0, text, DX_CHARCODEFORMAT_SHIFTJIS); }
int Log_AddTextUtf16(const char16_t* text) { return AddConverted(0, text, DX_CHARCODEFORMAT_UTF16LE); }
int Log_AddWide(const char16_t* text) { return Log_AddWideCore(0, text); }
int Log_AddTextUtf16WithErrorCode(int code, const char16_t* text) {
    return AddConverted(code, text, DX_CHARCODEFORMAT_UTF16LE);
}

int Log_AddFormatCp932(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    int n = Char_FormatStringV(DX_CHARCODEFORMAT_SHIFTJIS, 0, DX_CHARCODEFORMAT_SHIFTJIS, Char_GetWideCodeFormat(), text,
                               2047, format, args);
    va_end(args);
    if (n < 0) return -1;
    text[n] = '\n';
    text[n + 1] = 0;
    return Log_AddTextCp932(text);
}

int Log_AddFormatUtf16(const char16_t* format, ...) {
    char16_t text[1024];
    va_list args;
    va_start(args, format);
    int n = Char_FormatStringV(DX_CHARCODEFORMAT_UTF16LE, 1, Char_GetNarrowCodeFormat(), DX_CHARCODEFORMAT_UTF16LE, text,
                               1023, format, args);
    va_end(args);
    if (n < 0) return -1;
    AppendLineFeed(text, n);
    return Log_AddTextUtf16(text);
}

int Log_AddFormatWide(const char16_t* format, ...) {
    char16_t text[2048];
    va_list args;
    va_start(args, format);
    int wide = Char_GetWideCodeFormat();
    int n = Char_FormatStringV(wide, 1, Char_GetNarrowCodeFormat(), wide, text, 2047, format, args);
    va_end(args);
    if (n < 0) return -1;
    AppendLineFeed(text, n);
    return Log_AddWide(text);
}

int Log_AddFormatUtf16WithErrorCode(int code, const char16_t* format, ...) {
    char16_t text[1024];
    va_list args;
    va_start(args, format);
    int n = Char_FormatStringV(DX_CHARCODEFORMAT_UTF16LE, 1, Char_GetNarrowCodeFormat(), DX_CHARCODEFORMAT_UTF16LE, text,
                               1023, format, args);
    va_end(args);
    if (n < 0) n = 0;
    AppendLineFeed(text, n);
    // -1 whenever a code is given; code 0 is an ordinary entry.
    return Log_AddTextUtf16WithErrorCode(code, text);
}

int Log_AddTextAndFail(const char* text) {
    Log_AddText(text);
    return -1;
}

int Log_IncIndent() {
    s_indent.fetch_add(1);
    return 0;
}

int Log_DecIndent() {
    int current = s_indent.load();
    while (current > 0 && !s_indent.compare_exchange_weak(current, current - 1)) {
    }
    return 0;
}

int Log_OpenFile() {
    if (s_logOff.load()) return 0;
    CriticalSectionRecord& lock = LogLock();
    System_LockCriticalSection(&lock, "DxLog", 205);
    OpenLocked();
    System_UnlockCriticalSection(&lock);
    return 0;
}

// The lock stays: another thread may be about to log. The next entry recreates the file.
int Log_CloseFile() {
    CriticalSectionRecord& lock = LogLock();
    System_LockCriticalSection(&lock, "DxLog", 205);
    s_open = 0;
    System_UnlockCriticalSection(&lock);
    return 0;
}

int Log_SetApplicationLogEnable(int flag) {
    s_logOff.store(flag ? 0 : 1);
    return 0;
}

int Log_InitializeScreenLog() { return 0; }
int Log_TerminateScreenLog() { return 0; }
int Log_GetScreenLogState() { return 0; }

}  // namespace RaZod
