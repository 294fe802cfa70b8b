// The log file on the system: creating "Log.txt" with its byte-order mark, appending UTF-8 text, write-only forwarders.
#include <cstdint>
#include <cstring>

#include "Library/Main/DxLog.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Files.h"
#include "Platform/Win32/kernel/Kernel32.h"

namespace RaZod {

namespace {

// These are the Win32 values for write access, create-always, open-always, the normal file
// attribute, and the end-of-file seek origin.
constexpr Win32::DWORD kGenericWrite = 0x40000000u;
constexpr Win32::DWORD kCreateAlways = 2;
constexpr Win32::DWORD kOpenAlways = 4;
constexpr Win32::DWORD kFileAttributeNormal = 0x80;
constexpr Win32::DWORD kFileEnd = 2;
constexpr int kMultimediaLibrary = 2;  // "winmm.dll" in the system function table

// A missing CreateFileW and a failed open both come back as null, so callers test only for null.
// Share mode 0 keeps others from opening the file while it is held.
Win32::HANDLE OpenForWrite(const char16_t* path, Win32::DWORD disposition) {
    auto create = WINAPI_FN(CreateFileW);
    if (create == nullptr || path == nullptr) return nullptr;
    Win32::HANDLE file = create(path, kGenericWrite, 0, nullptr, disposition, kFileAttributeNormal, nullptr);
    if (file == nullptr || file == Win32::INVALID_HANDLE_VALUE) return nullptr;
    return file;
}

// A short write counts as failure, just like a failed call.
bool WriteBytes(Win32::HANDLE file, const void* data, Win32::DWORD size) {
    auto write = WINAPI_FN(WriteFile);
    if (write == nullptr) return false;
    Win32::DWORD written = 0;
    return write(file, data, size, &written, nullptr) && written == size;
}

// UTF-16 to UTF-8 without any allocation; an unpaired surrogate becomes U+FFFD.
int ToUtf8(const char16_t* units, int count, unsigned char* out) {
    // The caller's buffer must hold 3 bytes per unit, or 4 per surrogate pair. For example, U+00E9
    // becomes C3 A9, and the pair D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // written as 4 bytes.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return n;
}

}  // namespace

// The platform counts as ready only when the multimedia library's module has been loaded.
int Log_PlatformReady() {
    WinAPI_EnsureLoaded();
    return WinAPIData.Modules[kMultimediaLibrary] != nullptr ? 0 : -1;
}

int Log_PlatformCreateFile(const char16_t* path) {
    WinAPI_EnsureLoaded();
    // The delete's result is ignored. CREATE_ALWAYS then creates the file or truncates an existing
    // one.
    if (auto remove = WINAPI_FN(DeleteFileW)) remove(path);
    Win32::HANDLE file = OpenForWrite(path, kCreateAlways);
    if (file == nullptr) return -1;
    // This is the UTF-8 byte-order mark. It is the only content of a newly created log.
    static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    bool ok = WriteBytes(file, kByteOrderMark, sizeof kByteOrderMark);
    WINAPI_FN(CloseHandle)(file);
    return ok ? 0 : -1;
}

// The handle is returned as an opaque pointer for Log_PlatformWrite and Log_PlatformClose. The
// seek to the end, whose result is not checked, makes writes follow the existing text.
void* Log_PlatformOpenAppend(const char16_t* path) {
    WinAPI_EnsureLoaded();
    Win32::HANDLE file = OpenForWrite(path, kOpenAlways);
    if (file == nullptr) return nullptr;
    if (auto seek = WINAPI_FN(SetFilePointer)) {
        Win32::LONG high = 0;
        seek(file, 0, &high, kFileEnd);
    }
    return file;
}

int Log_PlatformWrite(void* file, const char16_t* units, int count) {
    // Null or empty input counts as success with nothing written.
    if (file == nullptr || units == nullptr || count <= 0) return 0;
    // Piece by piece through a fixed buffer: at most 3 bytes per unit (4 per pair).
    unsigned char buffer[3 * 256 + 4];
    int i = 0;
    while (i < count) {
        int n = count - i < 256 ? count - i : 256;
        // Keep a surrogate pair together.
        if (i + n < count && units[i + n - 1] >= 0xD800 && units[i + n - 1] < 0xDC00) ++n;
        int bytes = ToUtf8(units + i, n, buffer);
        // A failed write stops with -1. Pieces written before it stay in the file.
        if (!WriteBytes(file, buffer, static_cast<Win32::DWORD>(bytes))) return -1;
        i += n;
    }
    return 0;
}

void Log_PlatformClose(void* file) {
    if (file == nullptr) return;
    WINAPI_FN(CloseHandle)(file);
}

// ---- write-only files for the image savers and the sound capture ----

Win32::HANDLE File_OpenWriteOnly(const char16_t* path) { return File_PlatformOpenForWrite(path); }

// These calls forward unchanged to the platform file functions.
int File_SeekWriteOnly(Win32::HANDLE handle, std::int64_t offset, int origin) {
    return File_PlatformSeekWrite(handle, offset, origin);
}

int File_WriteToWriteOnly(Win32::HANDLE handle, const void* data, Win32::DWORD size, Win32::DWORD* written) {
    return File_PlatformWrite(handle, data, size, written);
}

}  // namespace RaZod
