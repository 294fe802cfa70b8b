// The archive reader's access to plain files, over the system function table (synchronous reads).
#include "Library/Main/DxArchive_Plain.h"

#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Kernel32.h"

namespace RaZod {

namespace {

struct PlainFile {
    Win32::HANDLE Handle;
    std::int64_t Position;
    std::int64_t Size;
};

bool SetSystemPosition(PlainFile* f, std::int64_t position) {
    Win32::LONG high = static_cast<Win32::LONG>(position >> 32);
    const Win32::DWORD low = WINAPI_FN(SetFilePointer)(f->Handle, static_cast<Win32::LONG>(position & 0xFFFFFFFF), &high,
                                                      Win32::FILE_BEGIN);
    if (low == Win32::INVALID_SET_FILE_POINTER && WINAPI_FN(GetLastError)() != Win32::ERROR_SUCCESS) return false;
    return true;
}

}  // namespace

void* ArchivePlain_Open(const char16_t* path, int) {
    WinAPI_EnsureLoaded();
    if (path == nullptr || !WINAPI_HAS(CreateFileW)) return nullptr;
    Win32::HANDLE h = WINAPI_FN(CreateFileW)(path, Win32::GENERIC_READ, Win32::FILE_SHARE_READ, nullptr,
                                             Win32::OPEN_EXISTING, Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == Win32::INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
    Win32::DWORD high = 0;
    const Win32::DWORD low = WINAPI_FN(GetFileSize)(h, &high);
    if (low == Win32::INVALID_FILE_SIZE && WINAPI_FN(GetLastError)() != Win32::ERROR_SUCCESS) {
        WINAPI_FN(CloseHandle)(h);
        return nullptr;
    }
    auto* f = static_cast<PlainFile*>(DXALLOC(sizeof(PlainFile)));
    if (f == nullptr) {
        WINAPI_FN(CloseHandle)(h);
        return nullptr;
    }
    f->Handle = h;
    f->Position = 0;
    f->Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    return f;
}

int ArchivePlain_Close(void* file) {
    if (file == nullptr) return -1;
    auto* f = static_cast<PlainFile*>(file);
    WinAPI_EnsureLoaded();
    WINAPI_FN(CloseHandle)(f->Handle);
    DXFREE(f);
    return 0;
}

int ArchivePlain_SeekTo(void* file, std::int64_t position) {
    auto* f = static_cast<PlainFile*>(file);
    if (f == nullptr || position < 0) return -1;
    WinAPI_EnsureLoaded();
    if (!SetSystemPosition(f, position)) return -1;
    f->Position = position;
    return 0;
}

std::int64_t ArchivePlain_Tell(void* file) { return file != nullptr ? static_cast<PlainFile*>(file)->Position : -1; }

std::int64_t ArchivePlain_Size(void* file) { return file != nullptr ? static_cast<PlainFile*>(file)->Size : -1; }

std::uint64_t ArchivePlain_Read(void* destination, std::uint64_t bytes, void* file) {
    auto* f = static_cast<PlainFile*>(file);
    if (f == nullptr) return 0;
    WinAPI_EnsureLoaded();
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint64_t done = 0;
    while (done < bytes) {
        const std::uint64_t left = bytes - done;
        const Win32::DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<Win32::DWORD>(left);
        Win32::DWORD got = 0;
        if (!WINAPI_FN(ReadFile)(f->Handle, out + done, chunk, &got, nullptr) || got == 0) break;
        done += got;
    }
    f->Position += static_cast<std::int64_t>(done);
    return done;
}

int ArchivePlain_IdleCheck(void*) { return 1; }

}  // namespace RaZod
