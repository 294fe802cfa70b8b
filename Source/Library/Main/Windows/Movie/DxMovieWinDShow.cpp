// The DirectShow movie player: the movie renderer's media types, buffers and sample rendering, the graph's opening and its branches of the platform calls.
#include "Library/Main/Windows/Movie/DxMovieWinDShow.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxUseCLibOgg.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxFileWin.h"
#include "Library/Main/Windows/DxWinAPI.h"
#include "Library/Main/Windows/Movie/DxMovieWin.h"
#include "Platform/Win32/media/MediaFoundation.h"  // E_POINTER

namespace RaZod {

using namespace Win32;

namespace {

constexpr std::int64_t kDefaultFrameTime = 166666;  // 1/60 s in 100 ns units

// PixelKind values 2 to 7 are the YUV subtypes that CheckMediaType accepts; only these kinds get a
// plane buffer or an XRGB conversion.
bool IsYuvKind(int kind) { return kind >= 2 && kind <= 7; }

using ToXrgb = int (*)(const void*, int, int, BASEIMAGE*);
using ToPlanes = int (*)(const void*, int, int, void*, void*);
// Indexed by PixelKind. Entries 0 and 1 are null because those RGB kinds are copied as they
// arrive. Kinds 8 to 10 fall past the table's end, but Convert is set only for kinds 2 to 7, so
// those kinds never reach this table.
constexpr ToXrgb kToXrgb[] = {nullptr, nullptr, YuvYV12ToXRGB32, YuvNV12ToXRGB32,
                              YuvYUY2ToXRGB32, YuvUYVYToXRGB32, YuvYVYUToXRGB32, YuvNV11ToXRGB32};
constexpr ToPlanes kToPlanes[] = {nullptr, nullptr, YuvYV12ToPlanes, YuvNV12ToPlanes,
                                  YuvYUY2ToPlanes, YuvUYVYToPlanes, YuvYVYUToPlanes, YuvNV11ToPlanes};

// Clears the pointer even when it was already null, so the failure paths and the release paths can
// both run over a record that is only partly set up.
template <typename T>
void ReleaseAndClear(T** object) {
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
}

}  // namespace

// ---- the renderer ----

D_CMovieRender::D_CMovieRender(HRESULT* result) : D_CBaseVideoRenderer(ClassId, u"", result) {
    System_InitializeCriticalSection(&m_frameLock);
}

// The constructor and destructor are private, so this is the only way to make a renderer.
D_CMovieRender* D_CMovieRender::Create(HRESULT* result) {
    HRESULT made = E_OUTOFMEMORY;
    auto* r = new (std::nothrow) D_CMovieRender(&made);
    // When the base constructor reports failure, one reference is taken and dropped so that the
    // object is disposed through its reference count rather than by a delete of its private
    // destructor.
    if (r != nullptr && made < 0) {
        r->AddRef();
        r->Release();
        r = nullptr;
    }
    // An object that was made always reports S_OK; only an allocation failure or a refused
    // construction gives E_OUTOFMEMORY.
    if (result != nullptr) *result = r != nullptr ? S_OK : E_OUTOFMEMORY;
    return r;
}

// This runs only after the last reference goes, so the streaming thread can no longer be writing
// the buffers it frees.
D_CMovieRender::~D_CMovieRender() {
    FreeBuffers();
    System_DeleteCriticalSection(&m_frameLock);
}

void D_CMovieRender::LockFrame() { System_LockCriticalSection(&m_frameLock, __FILE__, __LINE__); }
void D_CMovieRender::UnlockFrame() { System_UnlockCriticalSection(&m_frameLock); }

bool D_CMovieRender::TakeFrame() {
    LockFrame();
    // The flag is cleared in the same step that reads it, under the lock. A sample that lands
    // after this call raises the flag again and is not lost.
    const bool fresh = NewFrame.exchange(0) != 0;
    if (fresh && FrameBuffer != nullptr && ShownBuffer != nullptr)
        std::memcpy(ShownBuffer, FrameBuffer, static_cast<std::size_t>(Pitch) * Height);
    UnlockFrame();
    return fresh;
}

// UvPlane points into PlaneBuffer's block, so it is cleared here but never freed on its own.
void D_CMovieRender::FreeBuffers() {
    if (FrameBuffer != nullptr) DXFREE(FrameBuffer);
    if (ShownBuffer != nullptr) DXFREE(ShownBuffer);
    if (PlaneBuffer != nullptr) DXFREE(PlaneBuffer);
    FrameBuffer = ShownBuffer = PlaneBuffer = UvPlane = nullptr;
    if (ConversionImage != nullptr) {
        if (ConversionImage->pixels != nullptr) DXFREE(ConversionImage->pixels);
        delete ConversionImage;
        ConversionImage = nullptr;
    }
}

// Each buffer is made only when missing. SetMediaType calls this right after FreeBuffers to size
// everything for the new format, and DoRenderSample calls it again, where it does nothing once
// everything exists.
bool D_CMovieRender::AllocateBuffers() {
    // The conversion image is always 32-bit XRGB at the frame's size, so its pitch of Width*4
    // equals the Pitch that SetMediaType sets for converted kinds.
    if (Convert && ConversionImage == nullptr) {
        ConversionImage = new (std::nothrow) BASEIMAGE{};
        if (ConversionImage == nullptr) return false;
        SetPixelFormatXRGB8(&ConversionImage->format);
        ConversionImage->width = Width;
        ConversionImage->height = Height;
        ConversionImage->pitch = Width * 4;
        ConversionImage->pixels = DXALLOC(static_cast<std::size_t>(Width) * 4 * Height);
        if (ConversionImage->pixels == nullptr) return false;
    }
    if (FrameBuffer == nullptr) {
        FrameBuffer = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(Pitch) * Height));
        if (FrameBuffer == nullptr) return false;
    }
    // The luma plane and the chroma plane share one allocation, with the chroma plane placed right
    // after YPitch*YHeight bytes of luma.
    if (PlaneBuffer == nullptr && !NoPlanes && IsYuvKind(PixelKind)) {
        const std::size_t ySize = static_cast<std::size_t>(YPitch) * YHeight;
        PlaneBuffer = static_cast<std::uint8_t*>(DXALLOC(ySize + static_cast<std::size_t>(UvPitch) * UvHeight));
        if (PlaneBuffer == nullptr) return false;
        UvPlane = PlaneBuffer + ySize;
    }
    return true;
}

// Format type is checked before major type, so a non-VIDEOINFO format gives E_INVALIDARG and a
// non-video major type gives E_FAIL. As a side effect, PixelKind is left set to the accepted
// subtype, and SetMediaType reads it.
HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo)) return E_INVALIDARG;
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
    static constexpr struct {
        const GUID* Subtype;
        int Kind;
    } kKinds[] = {{&MEDIASUBTYPE_RGB24, 0}, {&MEDIASUBTYPE_RGB32, 1}, {&MEDIASUBTYPE_YV12, 2},
                  {&MEDIASUBTYPE_NV12, 3},  {&MEDIASUBTYPE_YUY2, 4},  {&MEDIASUBTYPE_UYVY, 5},
                  {&MEDIASUBTYPE_YVYU, 6},  {&MEDIASUBTYPE_NV11, 7},  {&MEDIASUBTYPE_RGB565, 8},
                  {&MEDIASUBTYPE_RGB555, 9}, {&MEDIASUBTYPE_RGB8, 10}};
    for (const auto& k : kKinds) {
        if (IsEqualGUID(type->subtype, *k.Subtype)) {
            PixelKind = k.Kind;
            return S_OK;
        }
    }
    return E_FAIL;
}

// The header is copied out with memcpy rather than read in place through pbFormat.
HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    const LONG height = info.bmiHeader.biHeight;
    // Frames of no size, or too large to address, are refused.
    if (info.bmiHeader.biWidth < 1 || info.bmiHeader.biWidth > 16384 || height == 0 || height < -16384 ||
        height > 16384)
        return E_INVALIDARG;
    Width = info.bmiHeader.biWidth;
    Height = height < 0 ? -height : height;
    // A positive biHeight means the rows are stored bottom-up, as in a DIB. For example, biHeight
    // -480 gives a Height of 480 read top-down, and +480 gives 480 to be flipped.
    BottomUp = height > 0 ? 1 : 0;
    FreeBuffers();
    Convert = 0;
    NoPlanes = 0;
    const int w = Width, h = Height;
    YWidth = YHeight = YPitch = UvWidth = UvHeight = UvPitch = 0;
    switch (PixelKind) {
        // RGB24 rows are padded to 4 bytes. For example, w=641 gives 3*641+3=1926, which &~3
        // rounds down to 1924.
        case 0: Pitch = (3 * w + 3) & ~3; break;
        case 1: Pitch = 4 * w; break;
        case 8:
        // RGB565 and RGB555 use 2 bytes per pixel with 4-byte row padding. For example, w=3 gives
        // 6+3=9, which &~3 gives 8.
        case 9: Pitch = (2 * w + 3) & ~3; break;
        case 10:
            Pitch = (w + 3) & ~3;
            // The 256 four-byte palette entries follow the VIDEOINFOHEADER in pbFormat. A format
            // block too short to hold them is refused.
            if (type->cbFormat < sizeof(VIDEOINFOHEADER) + sizeof Palette) return E_INVALIDARG;
            std::memcpy(Palette, type->pbFormat + sizeof(VIDEOINFOHEADER), sizeof Palette);
            break;
        // YUV kinds are converted to XRGB32, which is stored top-down and so never flipped. Planes
        // are skipped when GetShaderModelLevel reports below 200.
        default: {
            Pitch = 4 * w;
            BottomUp = 0;
            Convert = 1;
            NoPlanes = GetShaderModelLevel() < 200 ? 1 : 0;
            YWidth = w;
            YHeight = h;
            YPitch = w;
            if (PixelKind == 2 || PixelKind == 3) {
                // For 4:2:0 (YV12, NV12) the interleaved UV plane has half the width and half the
                // height. Its pitch is w rounded down to even. For example, w=641 gives 320 pairs
                // and a pitch of 640.
                UvWidth = w / 2, UvHeight = h / 2, UvPitch = w & ~1;
            } else if (PixelKind == 7) {
                // NV11 chroma has a quarter of the width at full height, as byte pairs. For
                // example, w=640 gives 160 pairs and a pitch of 320.
                UvWidth = w / 4, UvHeight = h, UvPitch = 2 * (w / 4);
            } else {
                // The packed 4:2:2 kinds (YUY2, UYVY, YVYU) have half-width chroma at full height.
                // For example, w=640 gives 320 pairs and a pitch of 640.
                UvWidth = w / 2, UvHeight = h, UvPitch = 2 * (w / 2);
            }
        }
    }
    if (!AllocateBuffers()) return E_OUTOFMEMORY;
    // The shown buffer is allocated here and not in AllocateBuffers. It is zeroed so that the
    // frame image has defined bytes before the first TakeFrame.
    ShownBuffer = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(Pitch) * Height));
    if (ShownBuffer == nullptr) return E_OUTOFMEMORY;
    std::memset(ShownBuffer, 0, static_cast<std::size_t>(Pitch) * Height);
    // Any flag left over from the previous format is dropped. FormatSet is raised last, so
    // DoRenderSample refuses samples until every size above is in place.
    NewFrame.store(0, std::memory_order_release);
    FormatSet = 1;
    return S_OK;
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    if (!FormatSet || !AllocateBuffers()) return E_FAIL;
    BYTE* data = nullptr;
    if (sample->GetPointer(&data) < 0 || data == nullptr) return E_FAIL;
    // A sample shorter than its frame is not read past its end.
    std::size_t need = static_cast<std::size_t>(Pitch) * Height;
    if (Convert) {
        const std::size_t pixels = static_cast<std::size_t>(Width) * Height;
        // For converted kinds the sample holds source YUV, not Pitch*Height. The 4:2:0 kinds and
        // NV11 take 1.5 bytes per pixel, and the packed 4:2:2 kinds take 2. For example, 640x480
        // NV12 needs 307200+153600=460800 bytes.
        need = PixelKind <= 3 ? pixels + pixels / 2 : PixelKind == 7 ? pixels + pixels / 2 : pixels * 2;
    }
    if (sample->GetActualDataLength() < 0 || static_cast<std::size_t>(sample->GetActualDataLength()) < need)
        return E_FAIL;
    LockFrame();
    // With a plane buffer, only the first sample is also written as RGB, because RgbDone then
    // stays set. Later samples go only to the planes.
    if (FrameBuffer != nullptr && (PlaneBuffer == nullptr || !RgbDone)) {
        RgbDone = 1;
        const std::uint8_t* source = data;
        if (Convert) {
            // The conversion writes into ConversionImage, whose rows of Width*4 bytes match Pitch,
            // so the copy below can treat it like a direct RGB32 sample.
            kToXrgb[PixelKind](data, Width, Height, ConversionImage);
            source = static_cast<const std::uint8_t*>(ConversionImage->pixels);
        }
        if (BottomUp) {
            // Source row r goes to destination row Height-1-r, so FrameBuffer always holds the
            // picture top-down.
            for (int row = 0; row < Height; ++row)
                std::memcpy(FrameBuffer + static_cast<std::ptrdiff_t>(Height - 1 - row) * Pitch,
                            source + static_cast<std::ptrdiff_t>(row) * Pitch, static_cast<std::size_t>(Pitch));
        } else {
            std::memcpy(FrameBuffer, source, static_cast<std::size_t>(Pitch) * Height);
        }
        // The flag is stored while the lock is still held. The main thread's TakeFrame takes the
        // same lock, so it never copies a frame that is half written.
        NewFrame.store(1, std::memory_order_release);
    }
    if (PlaneBuffer != nullptr) {
        // The planes are written from the raw sample, not from the converted image.
        kToPlanes[PixelKind](data, Width, Height, PlaneBuffer, UvPlane);
        NewFrame.store(1, std::memory_order_release);
    }
    UnlockFrame();
    return S_OK;
}

// The image borrows ShownBuffer, never FrameBuffer, so its pixels change only when the main thread
// calls TakeFrame.
void D_CMovieRender::DescribeFrame(BASEIMAGE* image) const {
    *image = BASEIMAGE{};
    switch (PixelKind) {
        case 0: SetPixelFormatRGB8(&image->format); break;
        case 8: SetPixelFormatR5G6B5(&image->format); break;
        case 9: SetPixelFormatX1R5G5B5(&image->format); break;
        // Palette entries arrive as blue, green, red and a reserved byte, in BITMAPINFO order.
        // Alpha is forced opaque.
        case 10:
            SetPixelFormatPal8Header(&image->format);
            for (int i = 0; i < 256; ++i) {
                PaletteColor& c = image->format.palette[i];
                c.blue = Palette[4 * i];
                c.green = Palette[4 * i + 1];
                c.red = Palette[4 * i + 2];
                c.alpha = 255;
            }
            break;
        // Kind 1 and every converted YUV kind are described as 32-bit XRGB.
        default: SetPixelFormatXRGB8(&image->format);
    }
    image->width = Width;
    image->height = Height;
    image->pitch = Pitch;
    image->pixels = ShownBuffer;
}

// ---- the graph ----

namespace {

// Releases every interface the open may have reached, in any state of completion, so each open
// failure can return through this one call. It always returns -1.
int FailDShowOpen(MovieHandleRecord* m, const char16_t* message, const char16_t* fileName) {
    ReleaseAndClear(&m->DShowAudio);
    ReleaseAndClear(&m->DShowSeeking);
    ReleaseAndClear(&m->DShowControl);
    ReleaseAndClear(&m->DShowGraph);
    ReleaseAndClear(&m->DShowRenderer);
    if (fileName != nullptr)
        Log_AddFormatUtf16(u"%s%s\n", message, fileName);
    else
        Log_AddWide(message);
    return -1;
}

}  // namespace

int Movie_DShow_Open(MovieHandleRecord* m, const char16_t* fileName, int* width, int* height, int) {
    m->FrameImage.pixels = nullptr;
    // A failed create may leave the out pointer unset, so it is cleared before the shared failure
    // path releases anything.
    if (WinAPI_CoCreateInstanceFromAnyThread(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                             reinterpret_cast<void**>(&m->DShowGraph), 1) < 0 ||
        m->DShowGraph == nullptr) {
        m->DShowGraph = nullptr;
        return FailDShowOpen(m, u"CoCreateInstance Error : CLSID_FilterGraph\n", nullptr);
    }
    HRESULT created = S_OK;
    m->DShowRenderer = D_CMovieRender::Create(&created);
    if (m->DShowRenderer == nullptr) return FailDShowOpen(m, u"Could not add renderer filter to graph!\n", nullptr);
    // Create hands back no reference, so this reference is the record's own. The graph takes its
    // own reference in AddFilter.
    m->DShowRenderer->AddRef();
    if (m->DShowGraph->AddFilter(m->DShowRenderer, u"MovieRenderer") < 0)
        return FailDShowOpen(m, u"Could not add renderer filter to graph!\n", nullptr);
    if (m->DShowGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m->DShowAudio)) < 0)
        return FailDShowOpen(m, u"QueryInterface Error : IID_IBasicAudio\n", nullptr);
    if (m->DShowGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m->DShowControl)) < 0)
        return FailDShowOpen(m, u"QueryInterface Error : IID_IMediaControl\n", nullptr);
    if (m->DShowGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m->DShowSeeking)) < 0)
        return FailDShowOpen(m, u"QueryInterface Error : IID_IMediaSeeking\n", nullptr);

    constexpr std::size_t capacity = sizeof m->FileName / sizeof m->FileName[0];
    std::size_t i = 0;
    // Copies at most capacity-1 characters, so an overlong name is cut off and still terminated.
    // Slashes become backslashes for the platform path.
    for (; fileName[i] != 0 && i + 1 < capacity; ++i) m->FileName[i] = fileName[i] == u'/' ? u'\\' : fileName[i];
    m->FileName[i] = 0;
    // The stream is opened only to learn whether the file exists and whether it lies inside an
    // archive; the graph itself opens the path.
    const StreamValue stream = File_StreamOpen(m->FileName, 0, 1, 0);
    if (stream == 0) return FailDShowOpen(m, u"Movie File Open Error : ", fileName);
    if (File_StreamInArchive(stream) == 1) {
        // The graph reads files only: the movie is copied out of the archive, keeping its extension.
        char16_t name[1024], directory[1024], base[1024], extension[256];
        File_SplitFileNameAndDirectory(m->FileName, name, sizeof name, directory, sizeof directory);
        File_SplitNameAndExtension(name, base, sizeof base, extension, sizeof extension);
        // A temporary copy already set on the record is refused. Otherwise the copy rewrites
        // m->FileName to the temporary path and raises TemporaryFileFlag.
        const int copied = m->TemporaryFileFlag ? -1 : Movie_CopyToTemporaryFile(m, stream, extension);
        File_StreamClose(stream);
        if (copied != 0) return FailDShowOpen(m, u"Movie File Open Error : ", fileName);
        if (m->DShowGraph->RenderFile(reinterpret_cast<LPCWSTR>(m->FileName), nullptr) < 0) {
            WinAPI_DeleteFileW(m->FileName);
            m->TemporaryFileFlag = 0;
            return FailDShowOpen(m, u"Movie File Open Error : ", fileName);
        }
    } else {
        File_StreamClose(stream);
        if (m->DShowGraph->RenderFile(reinterpret_cast<LPCWSTR>(m->FileName), nullptr) < 0)
            return FailDShowOpen(m, u"Movie File Open Error : ", fileName);
    }

    // A graph that rendered the sound only (no picture reached the renderer) has no movie to show.
    if (!m->DShowRenderer->FormatSet) {
        if (m->TemporaryFileFlag) {
            WinAPI_DeleteFileW(m->FileName);
            m->TemporaryFileFlag = 0;
        }
        return FailDShowOpen(m, u"Movie File Open Error : ", fileName);
    }
    // The stop position is read twice, first in media time and then in frames, and the format is
    // put back to media time. The seeking calls below expect 100 ns units.
    LONGLONG stop = 0, frames = 0, duration = 0;
    m->DShowSeeking->GetStopPosition(&stop);
    m->StopPosition = stop;
    m->DShowSeeking->SetTimeFormat(TIME_FORMAT_FRAME);
    m->DShowSeeking->GetStopPosition(&frames);
    m->DShowSeeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
    m->DShowTotalFrames = frames;
    m->DShowSeeking->GetDuration(&duration);
    // A source without frame counts has no frame time of its own either.
    m->DShowFrameTime = duration != 0 && frames > 0 ? stop / frames : kDefaultFrameTime;
    m->DShowRenderer->DescribeFrame(&m->FrameImage);
    // The frame image's pixels belong to the renderer, which is why the release code nulls them
    // after the renderer goes.
    m->PixelsBorrowed = 1;
    m->CurrentImage = &m->FrameImage;
    // Both sizes come from the renderer's negotiated format, not from the file.
    if (width != nullptr) *width = m->DShowRenderer->Width;
    if (height != nullptr) *height = m->DShowRenderer->Height;
    return 0;
}

int MovieDShow_Release(MovieHandleRecord* m) {
    if (m->TemporaryFileFlag) {
        WinAPI_DeleteFileW(m->FileName);
        m->TemporaryFileFlag = 0;
    }
    ReleaseAndClear(&m->DShowAudio);
    ReleaseAndClear(&m->DShowSeeking);
    ReleaseAndClear(&m->DShowControl);
    ReleaseAndClear(&m->DShowGraph);
    // FrameImage.pixels pointed into the renderer's shown buffer, so it is cleared together with
    // the renderer.
    if (m->DShowRenderer != nullptr) {
        ReleaseAndClear(&m->DShowRenderer);
        m->FrameImage.pixels = nullptr;
    }
    return 0;
}

int MovieDShow_Update(MovieHandleRecord* m) {
    D_CMovieRender* r = m->DShowRenderer;
    if (r == nullptr || m->DShowSeeking == nullptr || m->DShowControl == nullptr) return -1;
    // The atomic load is a cheap check without the lock; TakeFrame then confirms the frame and
    // copies it under the lock.
    if (r->NewFrame.load(std::memory_order_acquire) && r->TakeFrame()) {
        // On the RGB path the image is described again for each frame, so its pixels always point
        // at the shown buffer.
        if (r->FrameBuffer != nullptr && r->PlaneBuffer == nullptr) {
            r->DescribeFrame(&m->FrameImage);
            m->CurrentImage = &m->FrameImage;
        } else if (r->PlaneBuffer != nullptr) {
            if (Movie_MakePlaneGraph(m->YPlaneGraph, 1, r->YWidth, r->YHeight, 0) == 0 &&
                Movie_MakePlaneGraph(m->UVPlaneGraph, 2, r->UvWidth, r->UvHeight, 0) == 0) {
                // The planes are read straight from PlaneBuffer, which the streaming thread
                // writes, so the transfer holds the frame lock.
                r->LockFrame();
                Movie_TransferPlane(m->YPlaneGraph, 1, r->YWidth, r->YHeight, r->YPitch, r->PlaneBuffer, 0);
                Movie_TransferPlane(m->UVPlaneGraph, 2, r->UvWidth, r->UvHeight, r->UvPitch, r->UvPlane, 0);
                r->UnlockFrame();
            }
        }
    }
    LONGLONG now = 0;
    // PlayType bit 2 means looping. A looping movie is sought back to 0 and run again. Any other
    // movie is paused and marked as no longer requested.
    if (m->DShowSeeking->GetCurrentPosition(&now) >= 0 && now >= m->StopPosition) {
        if (m->PlayType & 2) {
            LONGLONG start = 0;
            m->DShowSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            m->DShowControl->Run();
        } else {
            m->DShowControl->Pause();
            m->PlayRequest = 0;
            m->NotRunning = 1;
        }
    }
    return 0;
}

int MovieDShow_Play(MovieHandleRecord* m) { return m->DShowControl != nullptr && m->DShowControl->Run() >= 0 ? 0 : -1; }

int MovieDShow_Pause(MovieHandleRecord* m) {
    return m->DShowControl != nullptr && m->DShowControl->Pause() >= 0 ? 0 : -1;
}

int MovieDShow_SeekFrame(MovieHandleRecord* m, int frame) {
    if (m->DShowSeeking == nullptr) return -1;
    // For example, frame 90 at 333,333 per frame gives a position of 29,999,970 in 100 ns units.
    LONGLONG position = static_cast<LONGLONG>(static_cast<double>(frame) * static_cast<double>(m->DShowFrameTime));
    return m->DShowSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning) >= 0
               ? 0
               : -1;
}

int MovieDShow_SeekTime(MovieHandleRecord* m, int milliseconds) {
    if (m->DShowSeeking == nullptr) return -1;
    // Milliseconds to 100 ns units: for example, 1500 gives 15,000,000.
    LONGLONG position = static_cast<LONGLONG>(milliseconds) * 10000;
    return m->DShowSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning) >= 0
               ? 0
               : -1;
}

int MovieDShow_GetPlayTime(MovieHandleRecord* m) {
    LONGLONG now = 0;
    if (m->DShowSeeking == nullptr || m->DShowSeeking->GetCurrentPosition(&now) < 0) return -1;
    return static_cast<int>(static_cast<double>(now) / 10000.0);
}

int MovieDShow_GetPlayState(MovieHandleRecord* m) {
    if (m->DShowControl == nullptr || m->DShowSeeking == nullptr) return m->PlayRequest;
    FILTER_STATE state = State_Stopped;
    // A state that is not settled within 1000 ms, or a looping movie, leaves PlayRequest
    // unchanged. The end is detected here only for a graph that has stopped at or past
    // StopPosition.
    if (m->DShowControl->GetState(1000, &state) != S_OK || (m->PlayType & 2)) return m->PlayRequest;
    LONGLONG now = 0;
    if (m->DShowSeeking->GetCurrentPosition(&now) >= 0 && now >= m->StopPosition && state == State_Stopped) {
        m->PlayRequest = 0;
        m->NotRunning = 1;
    }
    return m->PlayRequest;
}

int MovieDShow_GetFrameCount(MovieHandleRecord* m) {
    return m->DShowGraph != nullptr ? static_cast<int>(m->DShowTotalFrames) : -1;
}

std::int64_t MovieDShow_GetFrameTime(MovieHandleRecord* m) { return m->DShowGraph != nullptr ? m->DShowFrameTime : -1; }

int MovieDShow_SetSpeed(MovieHandleRecord* m, double rate) {
    return m->DShowSeeking != nullptr && m->DShowSeeking->SetRate(rate) >= 0 ? 0 : -1;
}

int MovieDShow_SetVolume(MovieHandleRecord* m, int volume) {
    // IBasicAudio takes hundredths of a decibel from -10000 (silence) to 0 (full), so a volume of
    // 0 to 10000 maps onto -10000 to 0.
    return m->DShowAudio != nullptr && m->DShowAudio->put_Volume(volume - 10000) >= 0 ? 0 : -1;
}

}  // namespace RaZod
