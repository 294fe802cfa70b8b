// Graph creation: requests from files, memory, bitmaps and base images, synchronous or as loading tasks;
// empty, derived and divided graphs; refills; and the stored load sources that restore uses.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxGraphics.h"
#include "Library/Main/DxGraphicsCreateInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"
#include "Platform/Win32/gdi/Gdi32Dib.h"

namespace RaZod {


namespace {

constexpr std::size_t FullPathUnits = 2048;

// The library's narrow text to UTF-16, whole (a cut name would name another file).
std::u16string WideName(const char* text) {
    // A null name gives an empty string, so callers get a valid empty C string instead of a null
    // pointer.
    if (text == nullptr) return {};
    // The first call passes no output buffer with CHAR_MEASURE_SIZE and only returns the byte
    // count the conversion needs; that count sizes the real buffer below.
    const int bytes =
        Char_ConvertString(text, -1, Char_GetNarrowCodeFormat(), nullptr, CHAR_MEASURE_SIZE, Char_GetWideCodeFormat());
    if (bytes <= 0) return {};
    // Four spare units, all zero-filled, ensure the converted text is always followed by a zero
    // unit, whether or not the measured size counts the terminator.
    std::u16string out(static_cast<std::size_t>(bytes) / sizeof(char16_t) + 4, u'\0');
    Char_ConvertString(text, -1, Char_GetNarrowCodeFormat(), out.data(),
                       static_cast<std::uint32_t>(out.size() * sizeof(char16_t)), Char_GetWideCodeFormat());
    // Trims the buffer to the text before the first zero unit, which drops the spare units.
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

// Waits only on the caller's own thread. Inside a loading task (asyncContext set) or on the
// loading thread the wait is skipped.
void WaitForActiveWindow(int asyncContext) {
    if (!asyncContext && !ASyncLoad_IsLoadingThread()) WaitWhileInactive();
}

int AddGraphHandle(const GraphCreateParams* params) {
    // Only a positive WantedSlot asks Handle_Add for a specific slot; zero, negative or missing
    // parameters pass -1.
    const int wanted = params != nullptr && params->WantedSlot > 0 ? params->WantedSlot : -1;
    return Handle_Add(HandleType_Graph, 0, wanted);
}

void DeleteGraphHandle(int handle, int asyncContext) {
    // Handles of zero or below are ignored, so the -1 left by a failed or never-made handle can be
    // passed without a check.
    if (handle > 0) Handle_Delete(handle, 0, asyncContext);
}

// ---- Windows bitmaps: described as a BMP file in memory, so that the BMP reader converts every kind ----

std::vector<std::uint8_t> BitmapAsFile(const Win32::BITMAPINFO* info, const void* bits) {
    // An empty vector is the failure result; every caller tests empty() before using the file.
    std::vector<std::uint8_t> file;
    if (info == nullptr || bits == nullptr) return file;
    const Win32::BITMAPINFOHEADER& h = info->bmiHeader;
    // Rejects a non-positive width, a zero height, a bit count of 0 or above 32, and INT32_MIN,
    // whose negation below would not fit in 32 bits.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biBitCount == 0 || h.biBitCount > 32)
        return file;
    // A negative height marks a top-down bitmap; the row count is its absolute value, while the
    // sign itself is written unchanged into the header at 22.
    const std::uint64_t rows = static_cast<std::uint64_t>(h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight)
                                                                          : h.biHeight);
    // Each row is padded to a multiple of 4 bytes. For example, width 3 at 24 bits gives 72 bits,
    // (72+31)/32 = 3 words, so 12 bytes per row.
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    const bool runLength = h.biCompression == Win32::BI_RLE8 || h.biCompression == Win32::BI_RLE4;
    // Run-length data has no fixed row size, so its byte count comes only from biSizeImage; other
    // kinds use stride times rows.
    const std::uint64_t pixelBytes = runLength ? h.biSizeImage : stride * rows;
    std::uint32_t colours = 0;
    // Palette bitmaps carry biClrUsed entries, capped at 256, or the full 2^bits when it is zero.
    // For example, 4 bits with biClrUsed 0 gives 16 entries. For BI_BITFIELDS the three colour
    // masks take the palette's place.
    if (h.biBitCount <= 8) colours = h.biClrUsed != 0 ? std::min<std::uint32_t>(h.biClrUsed, 256) : 1u << h.biBitCount;
    else if (h.biCompression == Win32::BI_BITFIELDS) colours = 3;
    // The offset is the 14-byte file header plus the 40-byte info header plus 4 bytes per entry. A
    // full 8-bit palette gives 54 + 1024 = 1078.
    const std::uint64_t offset = 14 + 40 + colours * 4ull;
    // A zero pixel size (for example RLE with biSizeImage 0) fails. The total must stay within
    // 0x7FFFFFFF so that it fits the 32-bit size fields and the int sizes the loading queue uses.
    if (pixelBytes == 0 || offset + pixelBytes > 0x7FFFFFFF) return file;
    // resize zero-fills, so the header fields not written below (resolution, important colours)
    // stay 0.
    file.resize(static_cast<std::size_t>(offset + pixelBytes));
    // Little-endian writers for the BMP header fields.
    auto Put16 = [&](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto Put32 = [&](std::size_t at, std::uint32_t v) {
        Put16(at, v & 0xFFFF);
        Put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    // The file size at offset 2 is what UnpackRequest reads back to learn how long a packed bitmap
    // is.
    Put32(2, static_cast<std::uint32_t>(file.size()));
    Put32(10, static_cast<std::uint32_t>(offset));
    // 40 is the size of BITMAPINFOHEADER, the only header form written here.
    Put32(14, 40);
    Put32(18, static_cast<std::uint32_t>(h.biWidth));
    Put32(22, static_cast<std::uint32_t>(h.biHeight));
    Put16(26, 1);
    Put16(28, h.biBitCount);
    Put32(30, h.biCompression);
    Put32(34, static_cast<std::uint32_t>(pixelBytes));
    // biClrUsed counts palette entries only. Bit-field masks (3 entries on a bitmap above 8 bits)
    // are written as 0.
    Put32(46, colours <= 3 && h.biBitCount > 8 ? 0 : colours);
    // Entries are copied byte by byte in RGBQUAD order (blue, green, red, reserved). For bit-field
    // masks this reproduces each 32-bit mask's bytes unchanged.
    for (std::uint32_t i = 0; i < colours; ++i) {
        const Win32::RGBQUAD& c = info->bmiColors[i];
        const std::size_t at = 54 + i * 4;
        file[at] = c.rgbBlue;
        file[at + 1] = c.rgbGreen;
        file[at + 2] = c.rgbRed;
        file[at + 3] = c.rgbReserved;
    }
    // The caller's bits must hold at least pixelBytes bytes; that is the whole amount read.
    std::memcpy(file.data() + offset, bits, static_cast<std::size_t>(pixelBytes));
    return file;
}

// ---- base-image copies ----

std::size_t BaseImageBytes(const BASEIMAGE* image) {
    // GetBaseImageDataSize gives one face's size; a cube map stores six faces one after another.
    const int face = GetBaseImageDataSize(image);
    // A non-positive size becomes 0, which every caller treats as failure.
    if (face <= 0) return 0;
    return static_cast<std::size_t>(face) * (image->cubeFlag ? 6 : 1);
}

// A copy that owns its pixels; -1 when it cannot be made.
int CopyBaseImage(const BASEIMAGE* source, BASEIMAGE* copy) {
    *copy = *source;
    // Clears the borrowed pointer first, so a failed copy never leaves the copy pointing at the
    // source's pixels.
    copy->pixels = nullptr;
    const std::size_t bytes = BaseImageBytes(source);
    if (bytes == 0 || source->pixels == nullptr) return -1;
    // The copy owns this block. Callers free it with ReleaseBaseImage.
    copy->pixels = DXALLOC(bytes);
    if (copy->pixels == nullptr) return -1;
    std::memcpy(copy->pixels, source->pixels, bytes);
    return 0;
}

// ---- decoded request images ----

struct RequestImages {
    // Storage for the decoded main image; it is used only when Owned is set.
    BASEIMAGE Image;
    // Storage for a decoded alpha image; it is valid only when AlphaUsed points at it.
    BASEIMAGE Alpha;
    BASEIMAGE* ImageUsed;  // &Image, or the caller's base image
    BASEIMAGE* AlphaUsed;  // null without an alpha image
    // Tells ReleaseRequestImages to free the images. When it is clear, the images are borrowed,
    // and release only undoes the in-place mirroring.
    bool Owned;            // Image and Alpha were decoded here
};

// Tries the sources in a fixed order: file name, memory image, Windows bitmap, then base image.
// The first one present decides, and the others are ignored. Returns 0 with out filled, or -1 when
// that source fails or none is set.
int DecodeRequestImages(GraphCreateRequest* request, RequestImages* out) {
    *out = RequestImages{};
    const ImageLoadSettings* settings = &request->Load.ImageLoad;
    // Only MirrorX == 1 mirrors; any other value means no mirroring.
    const int mirror = request->MirrorX == 1 ? 1 : 0;
    // LoadBaseImagePlusAlpha returns a negative value on failure, 0 when an alpha image was loaded
    // too, and a positive value when only the main image was loaded.
    auto Loaded = [&](int result) {
        if (result < 0) return -1;
        out->Owned = true;
        out->ImageUsed = &out->Image;
        out->AlphaUsed = result == 0 ? &out->Alpha : nullptr;
        return 0;
    };
    if (request->FileName != nullptr) {
        // NoSeparateAlpha passes a null alpha target, so no separate alpha image is looked for.
        BASEIMAGE* alpha = request->Load.Create.NoSeparateAlpha ? nullptr : &out->Alpha;
        return Loaded(LoadBaseImagePlusAlpha(settings, request->FileName, nullptr, 0, 0, nullptr, 0, 0, &out->Image,
                                             alpha, mirror, 0));
    }
    if (request->MemoryImage != nullptr) {
        BASEIMAGE* alpha = request->AlphaMemoryImage != nullptr ? &out->Alpha : nullptr;
        return Loaded(LoadBaseImagePlusAlpha(settings, nullptr, request->MemoryImage, request->MemorySize, 1,
                                             request->AlphaMemoryImage, request->AlphaMemorySize, 1, &out->Image,
                                             alpha, mirror, 0));
    }
    if (request->BitmapInfo != nullptr) {
        // The bitmap is rewritten as a BMP file so the image reader handles every bit depth and
        // compression.
        const std::vector<std::uint8_t> file = BitmapAsFile(request->BitmapInfo, request->BitmapBits);
        if (file.empty() ||
            LoadBaseImageOrDIB(settings, nullptr, file.data(), file.size(), 1, 0, mirror, 0, &out->Image, nullptr,
                               nullptr) != 0)
            return -1;
        out->Owned = true;
        out->ImageUsed = &out->Image;
        // The alpha bitmap is optional; if it fails to convert or decode, the main image is still
        // used, without alpha.
        if (request->AlphaBitmapInfo != nullptr) {
            const std::vector<std::uint8_t> alpha = BitmapAsFile(request->AlphaBitmapInfo, request->AlphaBitmapBits);
            if (!alpha.empty() && LoadBaseImageOrDIB(settings, nullptr, alpha.data(), alpha.size(), 1, 0, mirror, 0,
                                                     &out->Alpha, nullptr, nullptr) == 0)
                out->AlphaUsed = &out->Alpha;
        }
        return 0;
    }
    // The caller's base images are used in place without a copy. Mirroring turns their pixels
    // here, and ReleaseRequestImages turns them back.
    if (request->Image != nullptr) {
        out->ImageUsed = request->Image;
        out->AlphaUsed = request->AlphaImage;
        if (mirror) {
            MirrorBaseImageX(request->Image);
            if (request->AlphaImage != nullptr) MirrorBaseImageX(request->AlphaImage);
        }
        return 0;
    }
    // The request named no source at all.
    return -1;
}

// Must follow every successful DecodeRequestImages, after the images have been used. A borrowed,
// mirrored image is mirrored again, so the caller's pixels end as they arrived.
void ReleaseRequestImages(GraphCreateRequest* request, RequestImages* images) {
    if (images->Owned) {
        ReleaseBaseImage(&images->Image);
        // Alpha was decoded only when AlphaUsed is set, so only then is there anything to free.
        if (images->AlphaUsed != nullptr) ReleaseBaseImage(&images->Alpha);
    } else if (images->ImageUsed != nullptr && request->MirrorX == 1) {
        MirrorBaseImageX(images->ImageUsed);
        if (images->AlphaUsed != nullptr) MirrorBaseImageX(images->AlphaUsed);
    }
    *images = RequestImages{};
}

// ---- stored load sources ----

int& SourceRefCount(GraphLoadSource* source) { return source->RefCount; }

// The count lives in a plain int inside the source block; atomic_ref keeps increments and
// decrements made from loading tasks and from the caller's thread from losing updates.
void AddSourceReference(GraphLoadSource* source) {
    std::atomic_ref<int>(SourceRefCount(source)).fetch_add(1, std::memory_order_acq_rel);
}

void DropSourceReference(GraphLoadSource* source) {
    // Only the drop that takes the count from 1 to 0 frees the source.
    if (std::atomic_ref<int>(SourceRefCount(source)).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Only image sources own separate pixel blocks. File names and memory bytes sit in the same
    // allocation after the struct, so the single DXFREE frees them too.
    if (source->Kind == GraphLoadSource::FromImages) {
        ReleaseBaseImage(&source->Image);
        if (source->HasAlphaImage) ReleaseBaseImage(&source->AlphaImage);
    }
    DXFREE(source);
}

// One allocation holds the struct followed by extra bytes for a file name or image data. The count
// starts at 1 for the record that will store the pointer.
GraphLoadSource* NewSource(const GraphCreateRequest* request, std::size_t extra) {
    // Allocated cleared, so pointers such as AlphaMemory and flags such as HasAlphaImage read as
    // unset unless filled in.
    auto* source = static_cast<GraphLoadSource*>(DXCALLOC(sizeof(GraphLoadSource) + extra));
    if (source == nullptr) return nullptr;
    source->RefCount = 1;
    source->Settings = request->Load.ImageLoad;
    source->MirrorX = request->MirrorX == 1 ? 1 : 0;
    source->NoSeparateAlpha = request->Load.Create.NoSeparateAlpha;
    source->TransferTransColor = request->Load.TransferTransColor;
    return source;
}

// ---- loading tasks: the request and copies of its sources in one parameter block ----

struct PackedSources {
    // The file name made absolute when the task is queued, so the task reads it from the block
    // instead of from the caller's string.
    std::u16string FullPath;
    // The bitmaps already converted to BMP files, since the caller's bitmap pointers are not
    // carried into the block.
    std::vector<std::uint8_t> Bitmap, AlphaBitmap;
};

// Puts (or, with a null block, measures) the request and its sources. -1 when a part cannot be carried.
int PackRequest(void* block, int* offset, const GraphCreateRequest* request, const PackedSources& packed) {
    // Each optional buffer is written as a presence flag followed by its bytes. Sizes above
    // 0x7FFFFFF0 fail, because the queue's put calls take int sizes.
    auto Bytes = [&](const void* data, std::size_t size) {
        if (size > 0x7FFFFFF0u) return -1;
        ASyncLoad_PutInt(block, offset, data != nullptr ? 1 : 0);
        if (data != nullptr) ASyncLoad_PutStruct(block, offset, data, static_cast<int>(size));
        return 0;
    };
    // A base image is written as a flag, then its header, then its pixel bytes, so the task gets
    // its own pixels.
    auto Image = [&](const BASEIMAGE* image) {
        ASyncLoad_PutInt(block, offset, image != nullptr ? 1 : 0);
        if (image == nullptr) return 0;
        const std::size_t bytes = BaseImageBytes(image);
        if (bytes == 0 || bytes > 0x7FFFFFF0u || image->pixels == nullptr) return -1;
        ASyncLoad_PutStruct(block, offset, image, static_cast<int>(sizeof(BASEIMAGE)));
        ASyncLoad_PutStruct(block, offset, image->pixels, static_cast<int>(bytes));
        return 0;
    };
    // The whole request goes first. Its pointers are meaningless inside the block, and
    // UnpackRequest replaces every one of them. The write order here must match UnpackRequest's
    // read order exactly.
    ASyncLoad_PutStruct(block, offset, request, static_cast<int>(sizeof(GraphCreateRequest)));
    // A null string is written when there is no file, so the unpacked FileName is null as well.
    ASyncLoad_PutString(block, offset, request->FileName != nullptr ? packed.FullPath.c_str() : nullptr);
    if (Bytes(request->MemoryImage, request->MemorySize) < 0) return -1;
    if (Bytes(request->AlphaMemoryImage, request->AlphaMemorySize) < 0) return -1;
    if (Bytes(packed.Bitmap.empty() ? nullptr : packed.Bitmap.data(), packed.Bitmap.size()) < 0) return -1;
    if (Bytes(packed.AlphaBitmap.empty() ? nullptr : packed.AlphaBitmap.data(), packed.AlphaBitmap.size()) < 0)
        return -1;
    // An alpha image is only carried with a main image, since DecodeRequestImages only looks at
    // AlphaImage when Image is set.
    if (Image(request->Image) < 0 || Image(request->Image != nullptr ? request->AlphaImage : nullptr) < 0) return -1;
    // Divided requests carry their handle array; a null array is written as a count of 0.
    const int pieces = request->DivHandles != nullptr ? request->DivCount : 0;
    ASyncLoad_PutInt(block, offset, pieces);
    if (pieces > 0) ASyncLoad_PutStruct(block, offset, request->DivHandles, pieces * static_cast<int>(sizeof(int)));
    return 0;
}

// Unpacked views into the block: the request points at the block's copies. Base images are copied out again,
// since a mirrored load turns them in place.
struct UnpackedRequest {
    // A copy of the request whose pointers are redirected into the block or into the fields below.
    GraphCreateRequest Request;
    BASEIMAGE Image, Alpha;
    // Owns the piece handles, so DivHandles stays valid for the task's lifetime.
    std::vector<int> Handles;
};

void UnpackRequest(const void* block, UnpackedRequest* out) {
    // Reads must mirror PackRequest's write order; each Get call advances offset.
    int offset = 0;
    std::memcpy(&out->Request, ASyncLoad_GetStruct(block, &offset), sizeof(GraphCreateRequest));
    GraphCreateRequest& r = out->Request;
    r.FileName = ASyncLoad_GetString(block, &offset);
    // Reads a presence flag and then, only when it is set, the bytes; otherwise it returns null.
    auto Bytes = [&]() -> const void* { return ASyncLoad_GetInt(block, &offset) ? ASyncLoad_GetStruct(block, &offset) : nullptr; };
    r.MemoryImage = Bytes();
    r.AlphaMemoryImage = Bytes();
    const void* bitmap = Bytes();
    const void* alphaBitmap = Bytes();
    // The bitmap sources are replaced by memory-image sources, so the task takes
    // DecodeRequestImages' memory branch.
    if (bitmap != nullptr) {
        // The bitmaps travel as BMP files: they load as images in memory.
        r.MemoryImage = bitmap;
        r.MemorySize = 0;
        std::uint32_t size;
        // The length is the BMP file size written at offset 2. memcpy is used because the block
        // gives no alignment for a direct read.
        std::memcpy(&size, static_cast<const std::uint8_t*>(bitmap) + 2, 4);
        r.MemorySize = size;
        r.AlphaMemoryImage = alphaBitmap;
        if (alphaBitmap != nullptr) {
            std::memcpy(&size, static_cast<const std::uint8_t*>(alphaBitmap) + 2, 4);
            r.AlphaMemorySize = size;
        }
        // Clearing these stops the task from following the caller's bitmap pointers, which were
        // copied along with the request struct.
        r.BitmapInfo = r.AlphaBitmapInfo = nullptr;
        r.BitmapBits = r.AlphaBitmapBits = nullptr;
    }
    // The header is copied into out's storage, while the pixels stay in the block. Mirroring
    // therefore turns the block's bytes and never the caller's.
    auto Image = [&](BASEIMAGE* image) -> BASEIMAGE* {
        if (!ASyncLoad_GetInt(block, &offset)) return nullptr;
        std::memcpy(image, ASyncLoad_GetStruct(block, &offset), sizeof(BASEIMAGE));
        image->pixels = const_cast<void*>(ASyncLoad_GetStruct(block, &offset));
        return image;
    };
    r.Image = Image(&out->Image);
    r.AlphaImage = Image(&out->Alpha);
    // A count of 0 leaves DivHandles as copied from the struct; this happens only for requests
    // that had no piece handles.
    const int pieces = ASyncLoad_GetInt(block, &offset);
    if (pieces > 0) {
        out->Handles.resize(static_cast<std::size_t>(pieces));
        std::memcpy(out->Handles.data(), ASyncLoad_GetStruct(block, &offset),
                    static_cast<std::size_t>(pieces) * sizeof(int));
        r.DivHandles = out->Handles.data();
    }
}

void StoreLoadResult(int handle, int result) {
    // The handle may already have been deleted; then the result is simply not recorded.
    if (HandleHeader* header = Handle_GetRecord(handle)) header->ASyncLoadResult = result;
}

// Runs as a queued task. It loads with asyncContext 1, records the result on the handle, and then
// releases the pending count taken when the task was queued.
void AsyncTaskLoadGraph(ASyncLoadData* entry) {
    UnpackedRequest unpacked;
    UnpackRequest(entry->Data, &unpacked);
    GraphCreateRequest& r = unpacked.Request;
    const int handle = r.TargetHandle;
    const int result = LoadGraphFromRequest(&r, 1);
    StoreLoadResult(handle, result);
    // A failed new graph is deleted, while a refilled graph keeps its old contents and handle.
    if (result < 0 && !r.Refill) Handle_Delete(handle, 1, 1);
    // The count is released last, so anything waiting on the handle sees the stored result and any
    // deletion.
    Handle_DecASyncLoadCount(handle);
}

void AsyncTaskLoadDividedGraph(ASyncLoadData* entry) {
    UnpackedRequest unpacked;
    UnpackRequest(entry->Data, &unpacked);
    GraphCreateRequest& r = unpacked.Request;
    // On a new divided graph, the load builds the pieces as views of BaseHandle's image.
    const int result = LoadDividedGraphFromRequest(&r, 1);
    const int pieces = static_cast<int>(unpacked.Handles.size());
    if (!r.Refill) {
        // The base handle only carried the whole image; the pieces keep that image alive, so the
        // base is deleted whether the load succeeded or not.
        StoreLoadResult(r.BaseHandle, result);
        Handle_Delete(r.BaseHandle, 1, 1);
    }
    // Every piece gets the same result, and on failure every new piece is deleted.
    for (int i = 0; i < pieces; ++i) {
        StoreLoadResult(unpacked.Handles[static_cast<std::size_t>(i)], result);
        if (result < 0 && !r.Refill) Handle_Delete(unpacked.Handles[static_cast<std::size_t>(i)], 1, 1);
    }
    // The first piece's count was taken by the queue entry and the others by QueueRequestTask; all
    // of them, and the base's, are released here.
    for (int i = 0; i < pieces; ++i) Handle_DecASyncLoadCount(unpacked.Handles[static_cast<std::size_t>(i)]);
    if (!r.Refill) Handle_DecASyncLoadCount(r.BaseHandle);
}

// Copied into the block as raw bytes, so every field must be a plain value.
struct EmptyGraphTask {
    GraphCreateParams Params;
    int Handle, Width, Height, PaletteFlag, PaletteBits;
};

void AsyncTaskCreateEmptyGraph(ASyncLoadData* entry) {
    int offset = 0;
    EmptyGraphTask task;
    std::memcpy(&task, ASyncLoad_GetStruct(entry->Data, &offset), sizeof task);
    // Empty graphs get no compression (0) and no mip count (-1); the alpha flag comes from the
    // copied parameters.
    const int result = SetupGraphHandle(&task.Params, task.Handle, task.Width, task.Height, task.Params.AlphaChannel,
                                        task.PaletteFlag, task.PaletteBits, 0, -1, 1) < 0
                           ? -1
                           : 0;
    StoreLoadResult(task.Handle, result);
    if (result < 0) Handle_Delete(task.Handle, 1, 1);
    Handle_DecASyncLoadCount(task.Handle);
}

// Queues one task for the request: `handle` is recorded with the queue entry, `extraHandles` are pending on it
// as well. -1 (nothing queued, nothing left pending) when it cannot be queued.
int QueueRequestTask(const GraphCreateRequest* request, ASyncLoadProcessFunction function, int handle,
                     const std::vector<int>& extraHandles) {
    // Makes everything the task needs independent of the caller's memory before packing: an
    // absolute path and BMP copies of any bitmaps.
    PackedSources packed;
    if (request->FileName != nullptr) {
        // One unit beyond the limit lets a path that reaches the limit be detected as too long
        // below, instead of being cut silently.
        std::u16string full(FullPathUnits + 1, u'\0');
        File_MakeFullPath(request->FileName, full.data(), full.size() * sizeof(char16_t), nullptr);
        full.resize(std::char_traits<char16_t>::length(full.c_str()));
        if (full.empty() || full.size() >= FullPathUnits) return -1;  // a cut path would name another file
        packed.FullPath = full;
    }
    if (request->BitmapInfo != nullptr) {
        packed.Bitmap = BitmapAsFile(request->BitmapInfo, request->BitmapBits);
        // A missing or unusable alpha bitmap just gives an empty vector, which is packed as
        // absent; only the main bitmap must convert.
        if (packed.Bitmap.empty()) return -1;
        packed.AlphaBitmap = BitmapAsFile(request->AlphaBitmapInfo, request->AlphaBitmapBits);
    }
    int size = 0;
    // First pass with a null block only measures the size.
    if (PackRequest(nullptr, &size, request, packed) < 0) return -1;
    ASyncLoadData* entry = ASyncLoad_AllocData(size);
    if (entry == nullptr) return -1;
    entry->ProcessFunction = function;
    int offset = 0;
    // The second pass writes the same inputs the measuring pass accepted, so its result is not
    // checked.
    PackRequest(entry->Data, &offset, request, packed);
    // The further handles are pending before the entry can run, so its count-downs always find them counted.
    for (int h : extraHandles) Handle_IncASyncLoadCount(h, -1);
    // On failure the entry is freed and the counts added just before are released, leaving every
    // handle as it was.
    if (ASyncLoad_AddDataForHandle(entry, handle) < 0) {
        DXFREE(entry);
        for (int h : extraHandles) Handle_DecASyncLoadCount(h);
        return -1;
    }
    return 0;
}

}  // namespace

// ---- requests ----

void InitGraphCreateRequest(GraphCreateRequest* request) {
    *request = GraphCreateRequest{};
    // Loads the default load settings, so a request built from scratch behaves like the simple
    // public calls.
    InitGraphLoadParams(&request->Load);
    // -1 means no handle yet: CreateGraphWithParams adds one for any target of zero or below
    // unless Refill is set.
    request->TargetHandle = -1;
    request->BaseHandle = -1;
}

// Returns the new or given handle for a creation, 0 for a successful refill, and -1 on failure.
// When queued, the handle comes back at once while its load is still pending.
int CreateGraphWithParams(GraphCreateRequest* request, int asyncFlag, int asyncContext) {
    if (request == nullptr) return -1;
    WaitForActiveWindow(asyncContext);
    bool added = false;
    // Refills never add a handle; the target must already be a graph.
    if (request->Refill) {
        // Pending, or no such handle (inside a task the target's pending load is the task itself).
        if (asyncContext ? GetGraphRecord(request->TargetHandle, 1) == nullptr
                         : Handle_IsASyncLoading(request->TargetHandle) != 0)
            return -1;
    } else if (request->TargetHandle <= 0) {
        request->TargetHandle = AddGraphHandle(&request->Load.Create);
        if (request->TargetHandle < 0) return -1;
        // Remembers that this call made the handle, so only such a handle is deleted on failure.
        added = true;
    }
    const int handle = request->TargetHandle;
    int result;
    // Queues only when asynchronous loading is wanted and the call is not already running inside a
    // task. A task loads directly, so tasks never queue further tasks.
    if (asyncFlag && !asyncContext) {
        result = QueueRequestTask(request, AsyncTaskLoadGraph, handle, {});
    } else {
        result = LoadGraphFromRequest(request, asyncContext);
    }
    if (result >= 0) return request->Refill ? 0 : handle;
    // A caller-supplied handle is never deleted here, even when the load fails.
    if (added) {
        DeleteGraphHandle(handle, asyncContext);
        request->TargetHandle = -1;
    }
    return -1;
}

// Tries the source as a still image first. If decoding fails, a new graph made from a file or
// memory falls back to a movie, while a refill simply fails.
int LoadGraphFromRequest(GraphCreateRequest* request, int asyncContext) {
    RequestImages images;
    if (DecodeRequestImages(request, &images) == 0) {
        const int result = CreateGraphFromImages(&request->Load.Create, request->Refill, request->TargetHandle,
                                                 images.ImageUsed, images.AlphaUsed, request->FirstLoadOption,
                                                 request->Load.TransferTransColor == 0, asyncContext);
        if (result == 0) {
            if (request->Refill) {
                // The graph now shows the new image from its corner: restore must take it from there.
                GraphRecord* r = GetGraphRecord(request->TargetHandle, 1);
                r->RootOffsetX = r->RootOffsetY = 0;
                r->RootOffsetXF = r->RootOffsetYF = 0.0f;
            }
            // Stored before ReleaseRequestImages, so an image source is copied while still
            // mirrored and needs no mirroring on restore. A failure to store is ignored, and the
            // graph still counts as created.
            KeepGraphLoadSource(request->TargetHandle, request, -1);
        }
        ReleaseRequestImages(request, &images);
        return result;
    }
    if (request->Refill) return -1;
    // Only files and memory images can be opened as movies.
    if (request->FileName == nullptr && request->MemoryImage == nullptr) return -1;
    if (request->FileName != nullptr) {
        const StreamFunctions& files = request->Load.ImageLoad.streamFunctions;
        // Probes that the file exists with the request's stream functions. Without an Open
        // function the stream is 0 and the file is reported as missing.
        const StreamValue stream = files.Open != nullptr ? files.Open(request->FileName, 0, 1, 0) : 0;
        if (stream == 0) {
            Log_AddFormatUtf16(u"画像ファイル %s がありません", request->FileName);
            return -1;
        }
        files.Close(stream);
    }
    if (CreateMovieGraph(request, request->TargetHandle, request->FileName, request->MemoryImage, request->MemorySize,
                         request->FirstLoadOption, request->MovieOption, 0, asyncContext) < 0) {
        if (request->FileName != nullptr) Log_AddFormatUtf16(u"画像ファイル %s のロードに失敗しました", request->FileName);
        return -1;
    }
    // Fills the new movie graph with the values 0,0,0,0 before it is used.
    FillGraphColorInContext(request->TargetHandle, 0, 0, 0, 0, asyncContext);
    return 0;
}

// Picks the alpha, palette, compression and mip settings for a new graph from the image's pixel
// format, then sets up the handle's textures.
int CreateGraphTexturesForImages(const GraphCreateParams* params, int handle, const BASEIMAGE* image,
                                 const BASEIMAGE* alphaImage, int asyncContext) {
    const PixelFormat& f = image->format;
    // The image carries its own alpha when its format has an alpha mask or four channels.
    const bool ownAlpha = f.alphaMask != 0 || f.channelCount == 4;
    const int alpha = ownAlpha || alphaImage != nullptr ? 1 : 0;
    // A palette image has 1-byte uncompressed pixels, a palette (maxPaletteIndex above 0) and no
    // alpha mask.
    const bool paletteImage = f.compression == 0 && f.bytesPerPixel == 1 && f.maxPaletteIndex > 0 && f.alphaMask == 0;
    // A palette graph is used only without a separate alpha image, when palette graphs are not
    // turned off, and not when software rendering needs alpha. For example, an 8-bit palette image
    // plus an alpha image gives alpha 1, palette 0.
    const int palette = paletteImage && alphaImage == nullptr && !params->NoPaletteGraphs &&
                                !(!GraphicsSys.HardwareFlag && alpha)
                            ? 1
                            : 0;
    // A local copy takes the cube-map flag without changing the caller's parameters.
    GraphCreateParams p = *params;
    p.CubeMap = image->cubeFlag ? 1 : 0;
    // Compressed formats are kept only with hardware rendering; software rendering always gets
    // uncompressed textures.
    const int compression = GraphicsSys.HardwareFlag ? f.compression : 0;
    // A mip count is passed only for more than one level; otherwise -1.
    const int mips = image->mipCount > 1 ? image->mipCount : -1;
    return SetupGraphHandle(&p, handle, image->width, image->height, alpha, palette, palette ? 8 : 0, compression,
                            mips, asyncContext);
}

int CreateGraphFromImages(const GraphCreateParams* params, int refill, int handle, BASEIMAGE* image,
                          BASEIMAGE* alphaImage, int /*firstLoadOption*/, int transFlag, int asyncContext) {
    if (params == nullptr || image == nullptr) return -1;
    // Rewrites fields in the image headers; this is why callers that must not change their images
    // pass copies of the headers.
    ComputeUnusedBitsMask(&image->format);
    if (alphaImage != nullptr) ComputeUnusedBitsMask(&alphaImage->format);
    // A refill writes into the graph's existing textures, so the graph, the image and any alpha
    // image must all have exactly the same size.
    if (refill) {
        GraphRecord* r = GetGraphRecord(handle, asyncContext);
        if (r == nullptr || r->Image == nullptr) return -1;
        if (r->Width != image->width || r->Height != image->height) return -1;
        if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height))
            return -1;
    } else {
        // For a new graph, an alpha image of the wrong size is dropped and the graph is made
        // without it.
        if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height))
            alphaImage = nullptr;  // an alpha image of another size is not used
        if (CreateGraphTexturesForImages(params, handle, image, alphaImage, asyncContext) < 0) return -1;
    }
    return TransferImageToGraph(nullptr, 0, 0, handle, image, alphaImage, params->BlendGraph, transFlag, 0,
                                asyncContext) < 0
               ? -1
               : 0;
}

// ---- stored sources ----

int KeepGraphLoadSource(int handle, const GraphCreateRequest* request, int firstPiece) {
    // Looked up with asyncContext 1, because this also runs from inside loading tasks.
    GraphRecord* r = GetGraphRecord(handle, 1);
    if (r == nullptr) return -1;
    // Any earlier source is dropped first, so a refill replaces it, and a null request just clears
    // it.
    ReleaseGraphLoadSource(r);
    if (request == nullptr) return 0;
    // Later pieces of a divided graph share the first piece's source through its reference count.
    // If the first piece has none, this graph ends up with none too, which still counts as
    // success.
    if (firstPiece > 0) {
        GraphRecord* first = GetGraphRecord(firstPiece, 1);
        if (first == nullptr) return -1;
        if (first->LoadSource != nullptr) {
            AddSourceReference(static_cast<GraphLoadSource*>(first->LoadSource));
            r->LoadSource = first->LoadSource;
        }
        return 0;
    }
    GraphLoadSource* source = nullptr;
    if (request->FileName != nullptr) {
        // Twice the queue limit, as room for the absolute path; the stored copy takes only its
        // actual length plus a terminator.
        std::u16string full(FullPathUnits * 2, u'\0');
        File_MakeFullPath(request->FileName, full.data(), full.size() * sizeof(char16_t), nullptr);
        const std::size_t units = std::char_traits<char16_t>::length(full.c_str());
        source = NewSource(request, (units + 1) * sizeof(char16_t));
        if (source == nullptr) {
            Log_AddTextUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        source->Kind = GraphLoadSource::FromFile;
        // The name is stored right after the struct, in the same allocation.
        source->FileName = reinterpret_cast<char16_t*>(source + 1);
        std::memcpy(source->FileName, full.c_str(), (units + 1) * sizeof(char16_t));
    } else if (request->MemoryImage != nullptr) {
        const std::size_t alphaBytes = request->AlphaMemoryImage != nullptr ? request->AlphaMemorySize : 0;
        // The main and alpha bytes are stored back to back after the struct. The alpha bytes count
        // only when there is an alpha buffer.
        source = NewSource(request, request->MemorySize + alphaBytes);
        if (source == nullptr) {
            Log_AddTextUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        source->Kind = GraphLoadSource::FromMemory;
        auto* bytes = reinterpret_cast<std::uint8_t*>(source + 1);
        std::memcpy(bytes, request->MemoryImage, request->MemorySize);
        source->Memory = bytes;
        source->MemorySize = request->MemorySize;
        if (alphaBytes != 0) {
            std::memcpy(bytes + request->MemorySize, request->AlphaMemoryImage, alphaBytes);
            source->AlphaMemory = bytes + request->MemorySize;
            source->AlphaMemorySize = alphaBytes;
        }
    } else if (request->BitmapInfo != nullptr) {
        // Kept as the BMP file the bitmap was read from.
        const std::vector<std::uint8_t> file = BitmapAsFile(request->BitmapInfo, request->BitmapBits);
        const std::vector<std::uint8_t> alpha = BitmapAsFile(request->AlphaBitmapInfo, request->AlphaBitmapBits);
        // The alpha BMP may be empty when there is no alpha bitmap or it does not convert; then no
        // alpha is stored.
        source = NewSource(request, file.size() + alpha.size());
        if (source == nullptr) {
            Log_AddTextUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        source->Kind = GraphLoadSource::FromMemory;
        auto* bytes = reinterpret_cast<std::uint8_t*>(source + 1);
        std::memcpy(bytes, file.data(), file.size());
        source->Memory = bytes;
        source->MemorySize = file.size();
        if (!alpha.empty()) {
            std::memcpy(bytes + file.size(), alpha.data(), alpha.size());
            source->AlphaMemory = bytes + file.size();
            source->AlphaMemorySize = alpha.size();
        }
        // The stored BMP files hold the unmirrored bitmap, so restore mirrors them again while
        // decoding.
        source->MirrorX = request->MirrorX == 1 ? 1 : 0;
    } else if (request->Image != nullptr) {
        source = NewSource(request, 0);
        bool ok = source != nullptr;
        if (ok) {
            // Copies of the images as they were used (already mirrored): restore uses them directly.
            source->Kind = GraphLoadSource::FromImages;
            source->MirrorX = 0;
            ok = CopyBaseImage(request->Image, &source->Image) == 0;
            if (!ok) source->Image.pixels = nullptr;
            if (ok && request->AlphaImage != nullptr) {
                ok = CopyBaseImage(request->AlphaImage, &source->AlphaImage) == 0;
                // A failed alpha copy fails the whole store; it is not kept without alpha.
                source->HasAlphaImage = ok ? 1 : 0;
            }
        }
        if (!ok) {
            if (source != nullptr) {
                // Frees the main copy when the alpha copy failed, then the block; nothing is left
                // referenced.
                if (source->Image.pixels != nullptr) ReleaseBaseImage(&source->Image);
                DXFREE(source);
            }
            Log_AddTextUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
            return -1;
        }
    } else {
        // A request without a source leaves the graph with no stored source, and this is not an
        // error.
        return 0;
    }
    r->LoadSource = source;
    return 0;
}

// A derived graph shares its source graph's stored source, taking one more reference; this
// replaces any source it had.
int KeepDerivedGraphSource(GraphRecord* graph, const GraphRecord* source) {
    if (graph == nullptr) return -1;
    ReleaseGraphLoadSource(graph);
    if (source != nullptr && source->LoadSource != nullptr) {
        AddSourceReference(static_cast<GraphLoadSource*>(source->LoadSource));
        graph->LoadSource = source->LoadSource;
    }
    return 0;
}

void ReleaseGraphLoadSource(GraphRecord* graph) {
    if (graph == nullptr || graph->LoadSource == nullptr) return;
    DropSourceReference(static_cast<GraphLoadSource*>(graph->LoadSource));
    // Nulled after the drop, so releasing the same record again does nothing.
    graph->LoadSource = nullptr;
}

const char16_t* GetGraphLoadSourceFileName(const GraphRecord* graph) {
    if (graph == nullptr || graph->LoadSource == nullptr) return nullptr;
    const auto* source = static_cast<const GraphLoadSource*>(graph->LoadSource);
    // Only file sources have a name; memory and image sources give null.
    return source->Kind == GraphLoadSource::FromFile ? source->FileName : nullptr;
}

// Decodes a file or memory source into the caller's images, applying the stored mirror flag. Image
// sources return -1, because their stored copies are used directly.
int DecodeGraphLoadSource(const GraphLoadSource* source, BASEIMAGE* image, BASEIMAGE* alpha, int* hasAlpha) {
    *hasAlpha = 0;
    int result;
    if (source->Kind == GraphLoadSource::FromFile) {
        result = LoadBaseImagePlusAlpha(&source->Settings, source->FileName, nullptr, 0, 0, nullptr, 0, 0, image,
                                        source->NoSeparateAlpha ? nullptr : alpha, source->MirrorX, 0);
    } else if (source->Kind == GraphLoadSource::FromMemory) {
        result = LoadBaseImagePlusAlpha(&source->Settings, nullptr, source->Memory, source->MemorySize, 1,
                                        source->AlphaMemory, source->AlphaMemorySize, 1, image,
                                        source->AlphaMemory != nullptr ? alpha : nullptr, source->MirrorX, 0);
    } else {
        return -1;
    }
    if (result < 0) return -1;
    *hasAlpha = result == 0 ? 1 : 0;
    return 0;
}

// ---- public creation routines ----

int LoadGraphFromFileSimple(const char* fileName, int flag) {
    // A zero flag becomes firstLoadOption 1, and any other value becomes 0.
    return LoadGraphFromFileConv(fileName, flag == 0 ? 1 : 0, 0, 0);
}

int LoadGraphFromFileConv(const char* fileName, int firstLoadOption, int mirrorX, int movieOption) {
    if (fileName == nullptr) return -1;
    // The wide copy only has to outlive the call, because a queued load packs the absolute path
    // into its own block.
    const std::u16string wide = WideName(fileName);
    return LoadGraphFromFileWithParams(wide.c_str(), firstLoadOption, mirrorX, movieOption);
}

int LoadGraphFromFileWithParams(const char16_t* fileName, int firstLoadOption, int mirrorX, int movieOption) {
    if (fileName == nullptr) return -1;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.FileName = fileName;
    request.FirstLoadOption = firstLoadOption;
    request.MirrorX = mirrorX;
    request.MovieOption = movieOption;
    // ASyncLoad_GetUseFlag decides whether the load is queued or done now.
    return CreateGraphWithParams(&request, ASyncLoad_GetUseFlag(), 0);
}

int LoadBlendGraphFromFile(const char* fileName) {
    if (fileName == nullptr) return -1;
    const std::u16string wide = WideName(fileName);
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Load.Create.BlendGraph = 1;
    // The request points at the local wide string, which lives until CreateGraphWithParams
    // returns.
    request.FileName = wide.c_str();
    return CreateGraphWithParams(&request, ASyncLoad_GetUseFlag(), 0);
}

int CreateGraphFromMemoryImage(const void* image, std::size_t size, const void* alphaImage, std::size_t alphaSize,
                               int firstLoadOption, int mirrorX) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    return CreateGraphFromMemoryWithParams(&params, -1, image, size, alphaImage, alphaSize, firstLoadOption, mirrorX,
                                           ASyncLoad_GetUseFlag());
}

int CreateGraphFromMemoryWithParams(const GraphLoadParams* params, int handle, const void* image, std::size_t size,
                                    const void* alphaImage, std::size_t alphaSize, int firstLoadOption, int mirrorX,
                                    int asyncFlag) {
    if (params == nullptr || image == nullptr || size == 0) return -1;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Load = *params;
    // A positive handle turns the call into a refill of that graph; otherwise a new handle is
    // made.
    request.Refill = handle > 0 ? 1 : 0;
    request.TargetHandle = handle > 0 ? handle : -1;
    request.MemoryImage = image;
    request.MemorySize = size;
    request.AlphaMemoryImage = alphaImage;
    // The alpha size is zeroed when there is no alpha buffer, so a stray size is never stored or
    // packed.
    request.AlphaMemorySize = alphaImage != nullptr ? alphaSize : 0;
    request.FirstLoadOption = firstLoadOption;
    request.MirrorX = mirrorX;
    return CreateGraphWithParams(&request, asyncFlag, 0);
}

// Always synchronous, and always creates a new handle. It calls CreateGraphFromImages directly, so
// the graph gets no stored load source.
int CreateGraphFromBitmap(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int firstLoadOption, int asyncContext) {
    if (image == nullptr) return -1;
    WaitForActiveWindow(asyncContext);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    const int handle = AddGraphHandle(&params.Create);
    if (handle < 0) return -1;
    // Headers of our own: the unused-bits masks are recomputed on them, the pixels are only read.
    BASEIMAGE local = *image, localAlpha{};
    if (alphaImage != nullptr) localAlpha = *alphaImage;
    if (CreateGraphFromImages(&params.Create, 0, handle, &local, alphaImage != nullptr ? &localAlpha : nullptr,
                              firstLoadOption, params.TransferTransColor == 0, asyncContext) < 0) {
        // Only the handle this call made is deleted.
        DeleteGraphHandle(handle, asyncContext);
        return -1;
    }
    return handle;
}

int CreateGraphFromImagesWithParams(const GraphLoadParams* params, int handle, const BASEIMAGE* image,
                                    const BASEIMAGE* alphaImage, int firstLoadOption, int mirrorX, int asyncFlag) {
    if (params == nullptr || image == nullptr) return -1;
    // The request works on headers of its own, so that mirroring never turns the caller's pixels.
    BASEIMAGE local, localAlpha;
    // Copies own their pixels, so mirroring in DecodeRequestImages and packing for a queued load
    // never touch the caller's images.
    if (CopyBaseImage(image, &local) < 0) return -1;
    // If the alpha copy fails, the graph is still made, without alpha.
    const bool withAlpha = alphaImage != nullptr && CopyBaseImage(alphaImage, &localAlpha) == 0;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Load = *params;
    request.Refill = handle > 0 ? 1 : 0;
    request.TargetHandle = handle > 0 ? handle : -1;
    request.Image = &local;
    request.AlphaImage = withAlpha ? &localAlpha : nullptr;
    request.FirstLoadOption = firstLoadOption;
    request.MirrorX = mirrorX;
    // A queued load has already packed the pixels into its block, so the local copies can be freed
    // as soon as this returns.
    const int result = CreateGraphWithParams(&request, asyncFlag, 0);
    ReleaseBaseImage(&local);
    if (withAlpha) ReleaseBaseImage(&localAlpha);
    return result;
}

int CreateGraphFromImageRecord(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int firstLoadOption, int mirrorX) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    return CreateGraphFromImagesWithParams(&params, -1, image, alphaImage, firstLoadOption, mirrorX,
                                           ASyncLoad_GetUseFlag());
}

int CreateEmptyGraphWithParams(const GraphCreateParams* params, int width, int height, int /*flag*/, int paletteFlag,
                               int paletteBits, int asyncFlag, int asyncContext) {
    // Size checks come before any handle is added, so bad sizes leave nothing to clean up.
    if (params == nullptr || width <= 0 || height <= 0) return -1;
    WaitForActiveWindow(asyncContext);
    const int handle = AddGraphHandle(params);
    if (handle < 0) return -1;
    if (asyncFlag && !asyncContext) {
        // The parameters are copied by value into the task, so the caller's struct may change
        // after queueing.
        EmptyGraphTask task{*params, handle, width, height, paletteFlag, paletteBits};
        int size = 0;
        ASyncLoad_PutStruct(nullptr, &size, &task, static_cast<int>(sizeof task));
        ASyncLoadData* entry = ASyncLoad_AllocData(size);
        if (entry != nullptr) {
            entry->ProcessFunction = AsyncTaskCreateEmptyGraph;
            int offset = 0;
            ASyncLoad_PutStruct(entry->Data, &offset, &task, static_cast<int>(sizeof task));
            // Returns the handle while it is still pending; the task later stores the result or
            // deletes the handle.
            if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
            DXFREE(entry);
        }
        // If queueing failed, the handle is removed at once with asyncContext 0.
        DeleteGraphHandle(handle, 0);
        return -1;
    }
    if (SetupGraphHandle(params, handle, width, height, params->AlphaChannel, paletteFlag, paletteBits, 0, -1,
                         asyncContext) < 0) {
        DeleteGraphHandle(handle, asyncContext);
        return -1;
    }
    return handle;
}

int CreatePlainGraph(int width, int height, int flag) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    return CreateEmptyGraphWithParams(&params, width, height, flag, 0, 0, ASyncLoad_GetUseFlag(), 0);
}

int CreateDrawableGraph(int width, int height, int alphaFlag) {
    // An alpha draw target needs hardware rendering.
    if (alphaFlag && !GraphicsSys.HardwareFlag) return -1;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    // Marks the graph as one that can be drawn to; DrawTargetAlpha carries the alpha request
    // checked above.
    params.DrawTarget = 1;
    params.DrawTargetAlpha = alphaFlag;
    return CreateEmptyGraphWithParams(&params, width, height, 0, 0, 0, ASyncLoad_GetUseFlag(), 0);
}

// ---- derived graphs ----

int InitDerivedGraph(int handle, int fractional, int x, float xf, int y, float yf, int width, float widthF,
                     int height, float heightF, int sourceHandle, int asyncContext) {
    // The source must be a graph that already has an image.
    GraphRecord* s = GetGraphRecord(sourceHandle, asyncContext);
    if (s == nullptr || s->Image == nullptr) return -1;
    // Both the integer and the float origin must lie inside the source.
    if (x < 0 || y < 0 || x >= s->Width || y >= s->Height) return -1;
    if (xf < 0.0f || yf < 0.0f || xf >= s->WidthF || yf >= s->HeightF) return -1;
    // Sizes are clipped to what lies right of and below the origin. For example, source width 100,
    // x 90 and width 20 gives 10.
    width = std::min(width, s->Width - x);
    height = std::min(height, s->Height - y);
    widthF = std::min(widthF, s->WidthF - xf);
    heightF = std::min(heightF, s->HeightF - yf);
    // Only the integer sizes are checked for being positive.
    if (width <= 0 || height <= 0) return -1;
    return SetupDerivedGraphHandle(handle, sourceHandle, fractional, x, xf, y, yf, width, widthF, height, heightF,
                                   asyncContext);
}

int SetupDerivedGraphHandle(int handle, int sourceHandle, int fractional, int x, float xf, int y, float yf,
                            int width, float widthF, int height, float heightF, int asyncContext) {
    // The target is looked up with asyncContext 1, the source with the caller's context.
    GraphRecord* r = GetGraphRecord(handle, 1);
    GraphRecord* s = GetGraphRecord(sourceHandle, asyncContext);
    // The target must not already hold an image and must not be the source itself.
    if (r == nullptr || s == nullptr || s->Image == nullptr || r->Image != nullptr || r == s) return -1;
    r->Image = s->Image;
    // The image is shared, not copied, and its count keeps it alive while any graph uses it.
    ++r->Image->RefCount;
    KeepDerivedGraphSource(r, s);
    // Offsets add up along chains of derived graphs, so they stay relative to the shared image.
    // For example, a source at UseX 32 with x 8 gives 40.
    r->UseX = s->UseX + x;
    r->UseY = s->UseY + y;
    r->UseXF = s->UseXF + xf;
    r->UseYF = s->UseYF + yf;
    r->RootOffsetX = s->RootOffsetX + x;
    r->RootOffsetY = s->RootOffsetY + y;
    r->RootOffsetXF = s->RootOffsetXF + xf;
    r->RootOffsetYF = s->RootOffsetYF + yf;
    r->Width = width;
    r->Height = height;
    r->WidthF = widthF;
    r->HeightF = heightF;
    // Protection flags are inherited from the source graph.
    r->Protected = s->Protected;
    r->FontProtected = s->FontProtected;
    return BuildTextureDrawInfo(handle, fractional, asyncContext);
}

int CreateGraphFromRegionEx(float x, float y, float width, float height, int sourceHandle, int fractional,
                            int asyncContext) {
    const int handle = Handle_Add(HandleType_Graph, 0, -1);
    if (handle < 0) return -1;
    // The integer position and size are the float values truncated toward zero, while the float
    // values are passed unchanged.
    if (InitDerivedGraph(handle, fractional, static_cast<int>(x), x, static_cast<int>(y), y, static_cast<int>(width),
                         width, static_cast<int>(height), height, sourceHandle, asyncContext) < 0) {
        DeleteGraphHandle(handle, asyncContext);
        return -1;
    }
    return handle;
}

int CreateGraphFromRegion(int x, int y, int width, int height, int sourceHandle) {
    // Whole-pixel regions: the float values equal the integers, and fractional drawing is off.
    const int handle = Handle_Add(HandleType_Graph, 0, -1);
    if (handle < 0) return -1;
    if (InitDerivedGraph(handle, 0, x, static_cast<float>(x), y, static_cast<float>(y), width,
                         static_cast<float>(width), height, static_cast<float>(height), sourceHandle, 0) < 0) {
        DeleteGraphHandle(handle, 0);
        return -1;
    }
    return handle;
}

// ---- divided graphs ----

namespace {

// The size of one piece and the distance between pieces, in whole and fractional pixels.
struct DivGeometry {
    int Width, Height, StepX, StepY;
    float WidthF, HeightF, StepXF, StepYF;
};

// Zero fields fall back step by step. The float size comes from the integer size, and each step
// comes from its own fields or else from the piece size. For example, DivWidth 32 with both X
// steps 0 gives StepX 32 and StepXF 32.0.
DivGeometry GetDivGeometry(const GraphCreateRequest* r) {
    DivGeometry g;
    g.Width = r->DivWidth;
    g.Height = r->DivHeight;
    g.WidthF = r->DivWidthF != 0.0f ? r->DivWidthF : static_cast<float>(r->DivWidth);
    g.HeightF = r->DivHeightF != 0.0f ? r->DivHeightF : static_cast<float>(r->DivHeight);
    g.StepX = r->DivStepX != 0 ? r->DivStepX : g.Width;
    g.StepY = r->DivStepY != 0 ? r->DivStepY : g.Height;
    g.StepXF = r->DivStepXF != 0.0f ? r->DivStepXF : r->DivStepX != 0 ? static_cast<float>(r->DivStepX) : g.WidthF;
    g.StepYF = r->DivStepYF != 0.0f ? r->DivStepYF : r->DivStepY != 0 ? static_cast<float>(r->DivStepY) : g.HeightF;
    return g;
}

// The grid must have positive dimensions and at least DivCount cells; the product is taken in long
// long so large grids cannot overflow int.
bool DivCountFits(const GraphCreateRequest* r) {
    return r->DivAcross > 0 && r->DivDown > 0 &&
           static_cast<long long>(r->DivCount) <= static_cast<long long>(r->DivAcross) * r->DivDown;
}

}  // namespace

// Returns 0 on success (queued, for asynchronous loads) and -1 on failure. The piece handles are
// written into the caller's array.
int CreateDividedGraphs(GraphCreateRequest* request, int asyncFlag, int asyncContext) {
    if (request == nullptr || request->DivCount <= 0 || request->DivHandles == nullptr) return -1;
    WaitForActiveWindow(asyncContext);
    const int count = request->DivCount;
    int* handles = request->DivHandles;
    const bool refill = request->Refill != 0;
    // DeleteNew removes every new piece and the base graph; entries still at -1 are skipped by
    // DeleteGraphHandle.
    auto DeleteNew = [&] {
        for (int i = 0; i < count; ++i) {
            DeleteGraphHandle(handles[i], asyncContext);
            handles[i] = -1;
        }
        DeleteGraphHandle(request->BaseHandle, asyncContext);
        request->BaseHandle = -1;
    };
    // Refill pieces must exist (inside a task) or not be pending (on the caller's thread).
    if (refill) {
        for (int i = 0; i < count; ++i)
            if (asyncContext ? GetGraphRecord(handles[i], 1) == nullptr : Handle_IsASyncLoading(handles[i]) != 0)
                return -1;
    } else {
        // All entries are set to -1 first, so a failure part-way through deletes only the handles
        // actually added.
        std::fill(handles, handles + count, -1);
        request->BaseHandle = -1;
        for (int i = 0; i < count; ++i) {
            handles[i] = Handle_Add(HandleType_Graph, 0, -1);
            if (handles[i] < 0) {
                DeleteNew();
                return -1;
            }
        }
        // The base graph holds the whole image, and the pieces are views into it.
        request->BaseHandle = Handle_Add(HandleType_Graph, 0, -1);
        if (request->BaseHandle < 0) {
            DeleteNew();
            return -1;
        }
    }
    if (asyncFlag && !asyncContext) {
        // The task is recorded with the first piece; the other pieces and the base graph wait on it too.
        std::vector<int> others(handles + 1, handles + count);
        if (!refill) others.push_back(request->BaseHandle);
        // The queue entry is recorded with the first piece, and the pieces are returned while
        // still pending.
        if (QueueRequestTask(request, AsyncTaskLoadDividedGraph, handles[0], others) == 0) return 0;
        if (!refill) DeleteNew();
        return -1;
    }
    const int result = LoadDividedGraphFromRequest(request, asyncContext);
    if (!refill) {
        DeleteGraphHandle(request->BaseHandle, asyncContext);  // its image lives on in the pieces
        request->BaseHandle = -1;
        // Only new handles are deleted on failure; refilled pieces keep their handles.
        if (result < 0) DeleteNew();
    }
    return result < 0 ? -1 : 0;
}

int LoadDividedGraphFromRequest(GraphCreateRequest* request, int asyncContext) {
    RequestImages images;
    if (DecodeRequestImages(request, &images) < 0) {
        if (request->FileName != nullptr) Log_AddFormatUtf16(u"画像ファイル %s のロードに失敗しました", request->FileName);
        return -1;
    }
    int result = CreateDivGraphFromGraphImage(request, images.ImageUsed, images.AlphaUsed, asyncContext);
    if (result < 0) {
        if (request->FileName != nullptr)
            Log_AddFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました", request->FileName);
    } else {
        // The first piece stores a new source, and every other piece shares it by reference, so
        // one copy serves all pieces.
        const int first = request->DivHandles[0];
        KeepGraphLoadSource(first, request, -1);
        for (int i = 1; i < request->DivCount; ++i) KeepGraphLoadSource(request->DivHandles[i], request, first);
    }
    // Runs whether or not the pieces were made, so decoded images are always freed and borrowed
    // images are un-mirrored.
    ReleaseRequestImages(request, &images);
    return result;
}

int CreateDivGraphFromGraphImage(GraphCreateRequest* request, BASEIMAGE* image, BASEIMAGE* alphaImage,
                                 int asyncContext) {
    // Checked before anything is created, so a grid too small for the count fails without side
    // effects.
    if (!DivCountFits(request)) return -1;
    const DivGeometry g = GetDivGeometry(request);
    if (request->Refill) {
        // For a refill, the full grid of steps must fit the new image. For example, 4 across at
        // step 32 needs a width of at least 128.
        if (static_cast<long long>(g.StepX) * request->DivAcross > image->width ||
            static_cast<long long>(g.StepY) * request->DivDown > image->height)
            return -1;
        if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height))
            return -1;
        return CreateDivGraphsFromImages(request, image, alphaImage, asyncContext);
    }
    const int base = request->BaseHandle;
    // The whole image becomes the base graph, and the pieces below become views into it.
    if (CreateGraphFromImages(&request->Load.Create, 0, base, image, alphaImage, request->FirstLoadOption,
                              request->Load.TransferTransColor == 0, asyncContext) < 0)
        return -1;
    // When mirrored, columns are taken right to left. With 4 across, piece 0 uses column 3,
    // because the image itself was mirrored.
    const bool mirror = request->MirrorX == 1;
    int n = 0;
    // Pieces are numbered row by row, and the loops stop once DivCount pieces are made, even
    // inside a row.
    for (int row = 0; row < request->DivDown && n < request->DivCount; ++row) {
        for (int col = 0; col < request->DivAcross && n < request->DivCount; ++col, ++n) {
            const int column = mirror ? request->DivAcross - 1 - col : col;
            const long long x = static_cast<long long>(column) * g.StepX;
            const long long y = static_cast<long long>(row) * g.StepY;
            const float xf = static_cast<float>(column) * g.StepXF;
            const float yf = static_cast<float>(row) * g.StepYF;
            // Each piece must lie fully inside the image. For example, width 128 with step 32 and
            // piece width 32 puts column 3 at 96..128, which fits.
            if (g.Width <= 0 || g.Height <= 0 || x + g.Width > image->width || y + g.Height > image->height) {
                Log_AddTextUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in CreateDivGraphFromGraphImage\n");
                return -1;
            }
            // Each piece shares the base graph's image at its own offset.
            if (InitDerivedGraph(request->DivHandles[n], request->DivFractional, static_cast<int>(x), xf,
                                 static_cast<int>(y), yf, g.Width, g.WidthF, g.Height, g.HeightF, base,
                                 asyncContext) < 0) {
                Log_AddTextUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                return -1;
            }
        }
    }
    return 0;
}

// Refills existing pieces: it recomputes each piece's offset in the new image, then transfers the
// pixels.
int CreateDivGraphsFromImages(GraphCreateRequest* request, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                              int asyncContext) {
    if (!DivCountFits(request) || !GraphicsSys.InitializedFlag) return -1;
    const DivGeometry g = GetDivGeometry(request);
    const bool mirror = request->MirrorX == 1;
    const int transFlag = request->Load.TransferTransColor == 0;
    std::vector<GraphRecord*> pieces;
    int n = 0;
    for (int row = 0; row < request->DivDown && n < request->DivCount; ++row) {
        for (int col = 0; col < request->DivAcross && n < request->DivCount; ++col, ++n) {
            GraphRecord* r = GetGraphRecord(request->DivHandles[n], asyncContext);
            // Every piece must already have an image; a missing one fails the whole refill.
            if (r == nullptr || r->Image == nullptr) return -1;
            const int column = mirror ? request->DivAcross - 1 - col : col;
            r->RootOffsetX = column * g.StepX;
            r->RootOffsetY = row * g.StepY;
            r->RootOffsetXF = static_cast<float>(column) * g.StepXF;
            r->RootOffsetYF = static_cast<float>(row) * g.StepYF;
            pieces.push_back(r);
        }
    }
    // When all pieces view one image, as pieces made by CreateDivGraphFromGraphImage do, a single
    // whole-image transfer through the first piece fills them all.
    const bool shared = std::all_of(pieces.begin(), pieces.end(),
                                    [&](const GraphRecord* r) { return r->Image == pieces[0]->Image; });
    if (shared) {
        return TransferImageToGraph(nullptr, 0, 0, request->DivHandles[0], image, alphaImage, 0, transFlag, 1,
                                    asyncContext) < 0
                   ? -1
                   : 0;
    }
    // Pieces with separate images each receive their own rectangle of the source.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const GraphRecord* r = pieces[i];
        // The rectangle runs from the piece's offset to offset plus size, in whole pixels.
        const Win32::RECT rect{r->RootOffsetX, r->RootOffsetY, r->RootOffsetX + r->Width, r->RootOffsetY + r->Height};
        if (TransferImageToGraph(&rect, 0, 0, request->DivHandles[i], image, alphaImage, 0, transFlag, 0,
                                 asyncContext) < 0)
            return -1;
    }
    return 0;
}

int CreateDividedGraphsFromMemoryRequest(const GraphLoadParams* params, const void* image, std::size_t size,
                                         const void* alphaImage, std::size_t alphaSize, int count, int across,
                                         int down, int width, int height, int stepX, int stepY, int* handles,
                                         int refill, int firstLoadOption, int mirrorX, int asyncFlag) {
    if (params == nullptr || image == nullptr || size == 0) return -1;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Load = *params;
    // A non-zero refill writes into the handles already in the caller's array instead of making
    // new ones.
    request.Refill = refill ? 1 : 0;
    request.MemoryImage = image;
    request.MemorySize = size;
    request.AlphaMemoryImage = alphaImage;
    request.AlphaMemorySize = alphaImage != nullptr ? alphaSize : 0;
    request.DivCount = count;
    request.DivAcross = across;
    request.DivDown = down;
    request.DivWidth = width;
    request.DivHeight = height;
    request.DivStepX = stepX;
    request.DivStepY = stepY;
    request.DivHandles = handles;
    request.FirstLoadOption = firstLoadOption;
    request.MirrorX = mirrorX;
    return CreateDividedGraphs(&request, asyncFlag, 0);
}

int CreateDividedGraphsFromMemoryImage(const void* image, std::size_t size, const void* alphaImage,
                                       std::size_t alphaSize, int count, int across, int down, int width, int height,
                                       int* handles, int firstLoadOption, int mirrorX) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    // Steps of 0 make the pieces sit edge to edge, and refill is 0, so new handles are always
    // made.
    return CreateDividedGraphsFromMemoryRequest(&params, image, size, alphaImage, alphaSize, count, across, down,
                                                width, height, 0, 0, handles, 0, firstLoadOption, mirrorX,
                                                ASyncLoad_GetUseFlag());
}

// ---- refills ----

int RefillGraphFromImageFileWide(const char16_t* fileName, int handle, int mirrorX) {
    // Returns 0 or -1 only; the refilled handle itself never changes.
    if (fileName == nullptr) return -1;
    GraphCreateRequest request;
    InitGraphCreateRequest(&request);
    request.Refill = 1;
    request.TargetHandle = handle;
    request.FileName = fileName;
    request.MirrorX = mirrorX;
    // Refills reuse CreateGraphWithParams, which checks that the target exists and is not pending.
    return CreateGraphWithParams(&request, ASyncLoad_GetUseFlag(), 0) < 0 ? -1 : 0;
}

int RefillGraphFromImageFile(const char* fileName, int handle, int mirrorX) {
    if (fileName == nullptr) return -1;
    // The wide copy only needs to last for the call, because queued loads pack their own absolute
    // path.
    const std::u16string wide = WideName(fileName);
    return RefillGraphFromImageFileWide(wide.c_str(), handle, mirrorX);
}

int RefillGraphFromMemoryImage(const void* image, std::size_t size, int handle, const void* alphaImage,
                               std::size_t alphaSize, int mirrorX) {
    // A non-positive handle would make CreateGraphFromMemoryWithParams create a new graph, so it
    // is rejected here.
    if (handle <= 0) return -1;
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    return CreateGraphFromMemoryWithParams(&params, handle, image, size, alphaImage, alphaSize, 0, mirrorX,
                                           ASyncLoad_GetUseFlag()) < 0
               ? -1
               : 0;
}

}  // namespace RaZod
