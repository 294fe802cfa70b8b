// The imaging-component reader and its factory, and the temporary-file save target of the image writers.
#include "Library/Main/Windows/DxBaseImageWin.h"

#include <atomic>
#include <cstring>

#include "Library/Main/DxBaseImageLoadInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Platform/Win32/kernel/Kernel32.h"
#include "Platform/Win32/kernel/Modules.h"

namespace RaZod {

// The shared imaging factory; it stays null until BaseImage_CreateWICFactory succeeds and is null
// again after BaseImage_ReleaseWICFactory.
Win32::IWICImagingFactory* WICImagingFactory = nullptr;

namespace {

// Releases the interface and nulls the pointer, so calling it twice, or on a pointer that was
// never set, does nothing.
template <class T>
void ReleaseCom(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace

// The factory is made at most once: a second call while one exists keeps it. Any result other than
// S_OK from CoCreateInstance leaves the pointer null, so ReadImageWIC will refuse every stream.
int BaseImage_CreateWICFactory() {
    WinAPI_EnsureLoaded();
    if (WICImagingFactory == nullptr && WINAPI_FN(CoCreateInstance) != nullptr) {
        void* made = nullptr;
        if (WINAPI_FN(CoCreateInstance)(Win32::CLSID_WICImagingFactory, nullptr, Win32::CLSCTX_INPROC_SERVER,
                                        Win32::IID_IWICImagingFactory, &made) == Win32::S_OK)
            WICImagingFactory = static_cast<Win32::IWICImagingFactory*>(made);
    }
    PlatformReadersLast = 1;
    return 0;
}

int BaseImage_ReleaseWICFactory() {
    ReleaseCom(WICImagingFactory);
    return 0;
}

// The stream's Stream value is treated as a MemoryStream only after its read function is checked
// to be File_MemoryStreamRead; any other stream is refused before the cast.
int ReadImageWIC(StreamData* stream, BASEIMAGE* image, int) {
    Win32::IWICImagingFactory* factory = WICImagingFactory;
    if (factory == nullptr || stream == nullptr || stream->Functions.Read != File_MemoryStreamRead ||
        stream->Stream == 0)
        return -1;
    const auto* memory = reinterpret_cast<const MemoryStream*>(stream->Stream);

    Win32::IWICStream* wicStream = nullptr;
    Win32::IWICBitmapDecoder* decoder = nullptr;
    Win32::IWICBitmapFrameDecode* frame = nullptr;
    Win32::IWICFormatConverter* converter = nullptr;
    void* pixels = nullptr;
    // Frees the pixels, releases the objects in the reverse order of their creation, and zeroes
    // the image, so a failed read never leaves a half-filled record behind.
    auto fail = [&]() {
        if (pixels != nullptr) DXFREE(pixels);
        ReleaseCom(converter);
        ReleaseCom(frame);
        ReleaseCom(decoder);
        ReleaseCom(wicStream);
        std::memset(image, 0, sizeof *image);
        return -1;
    };
    // The steps are chained, so the first failure skips the rest. Only frame 0 is decoded; any
    // further frames are ignored.
    if (factory->CreateStream(&wicStream) != Win32::S_OK ||
        wicStream->InitializeFromMemory(const_cast<Win32::BYTE*>(memory->Image), memory->Size) != Win32::S_OK ||
        factory->CreateDecoderFromStream(wicStream, nullptr, Win32::WICDecodeMetadataCacheOnDemand, &decoder) !=
            Win32::S_OK ||
        decoder->GetFrame(0, &frame) != Win32::S_OK)
        return fail();
    Win32::UINT width = 0, height = 0;
    Win32::GUID format{};
    if (frame->GetSize(&width, &height) != Win32::S_OK || frame->GetPixelFormat(&format) != Win32::S_OK)
        return fail();

    // Each matched component format is copied as it is into the library format named in its
    // branch. Every other format takes the last branch and is converted to 32bppBGRA.
    bool direct = true;
    if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat32bppBGRA)) {
        SetPixelFormatARGB8(&image->format);
    } else if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat32bppRGBA)) {
        SetPixelFormatABGR8(&image->format);
    } else if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat32bppBGR)) {
        SetPixelFormatXRGB8(&image->format);
    } else if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat32bppRGB)) {
        SetupPixelFormat(&image->format, 32, 0xFFu, 0xFF00u, 0xFF0000u, 0, 0, 0, 0);
    } else if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat24bppBGR)) {
        SetPixelFormatRGB8(&image->format);
    } else if (Win32::IsEqualGUID(format, Win32::GUID_WICPixelFormat24bppRGB)) {
        SetPixelFormatBGR8(&image->format);
    } else {
        SetPixelFormatARGB8(&image->format);
        direct = false;
    }
    // Rows are packed with no padding. For example, 1000 × 500 pixels at 4 bytes each give a pitch
    // of 4000 and 2,000,000 bytes in all.
    const std::uint64_t pitch = static_cast<std::uint64_t>(image->format.bytesPerPixel) * width;
    // The pitch must fit in 31 bits because it is passed as a UINT stride and stored as an int32
    // pitch. ImageBytesAllowed decides whether the total size is allowed.
    if (width == 0 || height == 0 || pitch > 0x7FFFFFFF || !ImageBytesAllowed(pitch * height)) return fail();
    pixels = DXALLOC(static_cast<std::size_t>(pitch * height));
    if (pixels == nullptr) return fail();
    const auto stride = static_cast<Win32::UINT>(pitch);
    const auto size = static_cast<Win32::UINT>(pitch * height);
    if (direct) {
        // A null rectangle copies the whole frame.
        if (frame->CopyPixels(nullptr, stride, size, static_cast<Win32::BYTE*>(pixels)) != Win32::S_OK) return fail();
    } else {
        Win32::BOOL can = 0;
        // When the converter answers that it cannot convert (can == 0), the read fails just like
        // an error result would.
        if (factory->CreateFormatConverter(&converter) != Win32::S_OK ||
            converter->CanConvert(format, Win32::GUID_WICPixelFormat32bppBGRA, &can) != Win32::S_OK || can == 0 ||
            converter->Initialize(frame, Win32::GUID_WICPixelFormat32bppBGRA, Win32::WICBitmapDitherTypeErrorDiffusion,
                                  nullptr, 0.0, Win32::WICBitmapPaletteTypeMedianCut) != Win32::S_OK ||
            converter->CopyPixels(nullptr, stride, size, static_cast<Win32::BYTE*>(pixels)) != Win32::S_OK)
            return fail();
    }
    // The objects are only needed while decoding; the pixel block now belongs to the image.
    ReleaseCom(converter);
    ReleaseCom(frame);
    ReleaseCom(decoder);
    ReleaseCom(wicStream);
    // The image fields are written only on success; every failure path zeroes them instead.
    image->width = static_cast<std::int32_t>(width);
    image->height = static_cast<std::int32_t>(height);
    image->pitch = static_cast<std::int32_t>(pitch);
    image->pixels = pixels;
    return 0;
}

// ---- save target ----

Win32::HANDLE File_OpenSaveTarget(const char16_t* finalName, char16_t* temporaryName, std::size_t temporaryUnits) {
    // The 14 spare units hold "." plus 8 hex digits plus ".tmp" plus the terminator. For example,
    // "a.png" (5 units) needs a temporaryUnits of at least 19.
    WinAPI_EnsureLoaded();
    if (finalName == nullptr || temporaryName == nullptr) return nullptr;
    std::size_t length = 0;
    while (finalName[length] != 0) ++length;
    // ".xxxxxxxx.tmp" and the terminator.
    if (length == 0 || length + 14 > temporaryUnits) return nullptr;
    // The counter is atomic so that two saves started in the same tick still get different
    // numbers.
    static std::atomic<std::uint32_t> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The sum wraps modulo 2^32. When GetTickCount is missing, only the counter term varies
        // from call to call.
        const std::uint32_t number =
            (WINAPI_FN(GetTickCount) != nullptr ? WINAPI_FN(GetTickCount)() : 0u) * 2654435761u + (++counter) * 40503u;
        std::memcpy(temporaryName, finalName, length * sizeof(char16_t));
        std::size_t at = length;
        temporaryName[at++] = u'.';
        // The 8 lowercase hex digits are written most significant first.
        for (int shift = 28; shift >= 0; shift -= 4) temporaryName[at++] = u"0123456789abcdef"[(number >> shift) & 0xF];
        for (char16_t c : {u'.', u't', u'm', u'p'}) temporaryName[at++] = c;
        temporaryName[at] = 0;
        // CREATE_NEW fails when the name already exists, so an existing file is never opened or
        // truncated.
        Win32::HANDLE file = WinAPI_CreateFileW(temporaryName, Win32::GENERIC_WRITE, 0, nullptr, Win32::CREATE_NEW,
                                                Win32::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != nullptr && file != Win32::INVALID_HANDLE_VALUE) return file;
        // Only a name collision leads to another try; any other error ends the loop at once.
        if (WINAPI_FN(GetLastError)() != Win32::ERROR_FILE_EXISTS &&
            WINAPI_FN(GetLastError)() != Win32::ERROR_ALREADY_EXISTS)
            break;
    }
    // On failure the caller gets an empty name, so it has no temporary file to clean up.
    temporaryName[0] = 0;
    return nullptr;
}

namespace {

// The replacing move is not in the system function table: it is looked up once in kernel32 (null when the
// system lacks it; a save then fails and keeps the old file).
using MoveFileExFunction = decltype(&Win32::MoveFileExW);

// The local static is initialised once, and that initialisation is thread-safe in C++11 and later,
// so kernel32 is searched only on the first call.
MoveFileExFunction ReplacingMove() {
    static const MoveFileExFunction move = [] {
        Win32::HMODULE kernel = Win32::LoadLibraryA("kernel32.dll");
        return kernel != nullptr ? reinterpret_cast<MoveFileExFunction>(Win32::GetProcAddress(kernel, "MoveFileExW"))
                                 : nullptr;
    }();
    return move;
}

}  // namespace

// The file is closed before the move, because a file still open for writing cannot be moved. A
// null handle skips the close. Whenever the move does not happen, the temporary file is deleted.
int File_FinishSaveTarget(Win32::HANDLE file, const char16_t* temporaryName, const char16_t* finalName, bool ok) {
    WinAPI_EnsureLoaded();
    if (file != nullptr) File_CloseWriteOnly(file);
    const MoveFileExFunction move = ReplacingMove();
    if (ok && move != nullptr && move(temporaryName, finalName, Win32::MOVEFILE_REPLACE_EXISTING)) return 0;
    File_DeleteFile(temporaryName);
    return -1;
}

}  // namespace RaZod
