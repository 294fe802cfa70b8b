// Mask screens: the mask screen and its growth, mask handles and their loading, combining mask images, and the
// software masked draw (copy in at the first begin, copy out where the mask is 0 at the last end).
#include "Library/Main/DxMask.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Library/Main/DxChar.h"
#include "Library/Main/DxFile.h"
#include "Library/Main/DxGraphicsDrawInternal.h"
#include "Library/Main/DxLog.h"
#include "Library/Main/DxSystem.h"
#include "Library/Main/RoDizOduBlit.h"
#include "Library/Main/VaDAzavIdid.h"
#include "Library/Main/VeVovori.h"
#include "Library/Main/Windows/DxWindow.h"

namespace RaZod {

MaskScreenState MaskScreen;

namespace {

// Capacity, in UTF-16 units, of the full-path buffer on the asynchronous load path. A resolved
// path that reaches this length is treated as cut and is not queued.
constexpr std::size_t FullPathUnits = 2048;

// Rounds a row width up to a multiple of four bytes, e.g. 641 becomes 644 and 640 stays 640; used
// for the pitch of the mask screen and of each mask image.
int RoundUp4(int width) { return (width + 3) & ~3; }

// Cleanup callback given to the handle manager, whose records are sizeof(MaskRecord) bytes (see
// InitMaskSystem), so the header can be treated as the whole record; it frees only the mask bytes.
int TerminateMaskHandleRecord(HandleHeader* header) {
    auto* mask = reinterpret_cast<MaskRecord*>(header);
    if (mask->Image != nullptr) DXFREE(mask->Image);
    mask->Image = nullptr;
    return 0;
}

// The rectangle clipped into the clip rectangle and into the mask screen.
Win32::RECT ClipToMask(Win32::RECT rect) {
    // First the current clip rectangle, then the mask screen bounds, so the result can always
    // index MaskScreen.Buffer.
    ClampRectIntoRect(&rect, &DrawSettings.Clip);
    const Win32::RECT screen{0, 0, MaskScreen.Width, MaskScreen.Height};
    ClampRectIntoRect(&rect, &screen);
    return rect;
}

// A rectangle with zero or negative width or height counts as empty.
bool IsEmpty(const Win32::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A copy that ignores the software draw state (mode, brightness, draw area).
void PlainBlit(MEMIMG* dest, const MEMIMG* source) {
    // The caller's blend mode, brightness and draw area are saved here and restored after the
    // blit, so the copy is exact and the software draw state is left as it was.
    const int mode = MemImgBlendMode, param = MemImgBlendParam;
    const std::uint32_t bright = MemImgDrawBright;
    const Win32::RECT area = MemImgDrawArea;
    const Win32::RECT whole{0, 0, dest->width, dest->height};
    SetMemImgBlendMode(0, 255);
    SetMemImgDrawBright(0xFFFFFF);
    SetMemImgDrawArea(&whole);
    MemImgBlit(dest, source, 0, 0, 0, nullptr);
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(bright);
    SetMemImgDrawArea(&area);
}

// Reads the handle and then the path, in the order LoadMaskImageWithParams wrote them. The result
// is stored on the handle, a failed load deletes the handle, and the pending load count is always
// decremented.
void AsyncTaskLoadMask(ASyncLoadData* entry) {
    int offset = 0;
    const int handle = ASyncLoad_GetInt(entry->Data, &offset);
    const char16_t* path = ASyncLoad_GetString(entry->Data, &offset);
    const int result = LoadMaskImageToHandle(handle, path);
    if (HandleHeader* header = Handle_GetRecord(handle)) header->ASyncLoadResult = result;
    if (result < 0) Handle_Delete(handle, 1, 1);
    Handle_DecASyncLoadCount(handle);
}

}  // namespace

// ---- life cycle ----

int InitMaskSystem() {
    MaskScreenState& m = MaskScreen;
    // A second call fails instead of registering the mask handle type again.
    if (m.Initialized) return -1;
    if (Handle_InitializeManager(HandleType_Mask, static_cast<int>(sizeof(MaskRecord)), 0x8000, nullptr,
                                 TerminateMaskHandleRecord, nullptr, u"Mask") < 0)
        return -1;
    m.Initialized = 1;
    return 0;
}

int EndMaskSystem() {
    MaskScreenState& m = MaskScreen;
    // The screen is released and the handles deleted before Initialized is cleared, because
    // DeleteAllMaskHandles returns -1 once it is 0.
    if (!m.Initialized) return -1;
    ReleaseMaskScreen();
    DeleteAllMaskHandles();
    m.Initialized = 0;
    Handle_TerminateManager(HandleType_Mask);
    return 0;
}

MaskRecord* GetMaskRecord(int handle, int noWait) {
    // Null for a negative handle, a handle of another type, or a mask manager that is not
    // initialized; otherwise any pending load is finished first, or not waited for when noWait is
    // set.
    if (handle < 0 || Handle_GetType(handle) != HandleType_Mask) return nullptr;
    if (!HandleManageArray[HandleType_Mask].InitializeFlag) return nullptr;
    return reinterpret_cast<MaskRecord*>(Handle_FinishPendingLoad(handle, noWait));
}

// ---- the mask screen ----

int CreateMaskScreenBuffers(int flag, int width, int height) {
    MaskScreenState& m = MaskScreen;
    // A zero flag creates nothing; RecreateMaskScreen passes Created here, so buffers are only
    // rebuilt for a screen that was set up.
    if (flag == 0) return 0;
    std::uint8_t* oldBuffer = nullptr;
    int oldPitch = 0, oldWidth = 0, oldHeight = 0;
    MEMIMG oldWork{};
    bool grew = false;
    if (m.Buffer != nullptr) {
        // The screen only grows: 640x480 asked for 800x400 becomes 800x480. The old buffer and
        // work image are kept aside until the new ones exist.
        width = std::max(width, m.Width);
        height = std::max(height, m.Height);
        if (width != m.Width || height != m.Height) {
            grew = true;
            oldBuffer = m.Buffer;
            oldPitch = m.Pitch;
            oldWidth = m.Width;
            oldHeight = m.Height;
            oldWork = m.WorkImage;
            m.WorkImage = MEMIMG{};
            m.WorkImageCreated = 0;
            Graphics_Hardware_SetAsideMaskSurfaces();
            m.Buffer = nullptr;
        }
    }
    m.Width = width;
    m.Height = height;
    if (m.Buffer == nullptr) {
        m.Pitch = RoundUp4(width);
        // One extra byte beyond Pitch * height is allocated.
        m.Buffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(m.Pitch) * height + 1));
        if (m.Buffer == nullptr) {
            // Keep the old screen as it was.
            if (grew) {
                // A failed allocation during growth puts every saved field back, so the old screen
                // keeps working at its old size.
                m.Buffer = oldBuffer;
                m.Pitch = oldPitch;
                m.Width = oldWidth;
                m.Height = oldHeight;
                m.WorkImage = oldWork;
                m.WorkImageCreated = IsMemImgValid(&oldWork);
            }
            return -1;
        }
    }
    int result = 0;
    if (OnHardwarePath()) {
        // On the hardware path, a failure to create the surface makes the result -1, but the byte
        // buffer is kept.
        if (Graphics_Hardware_CreateMaskScreen(width, height) < 0) result = -1;
    } else if (!IsMemImgValid(&m.WorkImage)) {
        // The screen's pixel type, so that drawing into it looks as drawing into the screen does.
        const MEMIMG& screen = GraphicsSys.MainScreenImage;
        const int type = IsMemImgValid(&screen) ? screen.base->pixelType : -1;
        if (CreateMemImg(&m.WorkImage, width, height, type) < 0) {
            Log_AddTextUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
        } else {
            m.WorkImageCreated = 1;
        }
    }
    if (grew) {
        // Row by row, because the old and new pitches differ; the old mask lands in the top-left
        // corner of the new buffer.
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(m.Buffer + static_cast<std::size_t>(m.Pitch) * y, oldBuffer + static_cast<std::size_t>(oldPitch) * y,
                        static_cast<std::size_t>(oldWidth));
        DXFREE(oldBuffer);
        if (OnHardwarePath()) {
            if (result == 0 && Graphics_Hardware_RefreshMaskScreen(oldWidth, oldHeight) < 0) result = -1;
        } else if (IsMemImgValid(&oldWork)) {
            // The old work image contents are carried over with a plain copy, then the old image
            // is released.
            if (IsMemImgValid(&m.WorkImage)) PlainBlit(&m.WorkImage, &oldWork);
            ReleaseMemImg(&oldWork);
        }
    }
    return result;
}

int SetupMaskScreen() {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized) return -1;
    WaitWhileInactive();
    // The screen size is requested; as buffers never shrink, an earlier larger screen keeps its
    // size.
    CreateMaskScreenBuffers(1, GraphicsSys.ScreenWidth, GraphicsSys.ScreenHeight);
    m.Created = 1;
    m.Effective = m.UseFlag && m.Created;
    EnableMaskScreen(1);
    return 0;
}

int ReleaseMaskScreen() {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized) return -1;
    // Masking is switched off while the buffer still exists, because EnableMaskScreen returns -1
    // once Buffer is null; this also closes any deferred masked draw.
    if (m.UseFlag) EnableMaskScreen(0);
    ReleaseMaskSurfaces();
    m.Width = m.Height = m.Pitch = 0;
    m.Created = 0;
    m.Effective = 0;
    // With Effective now 0, the software path draws into the draw target again.
    if (!OnHardwarePath()) GraphicsSys.DrawImage = SelectSoftwareDrawImage();
    return 0;
}

int ReleaseMaskSurfaces() {
    MaskScreenState& m = MaskScreen;
    if (m.Buffer != nullptr) DXFREE(m.Buffer);
    m.Buffer = nullptr;
    if (m.WorkImageCreated || IsMemImgValid(&m.WorkImage)) ReleaseMemImg(&m.WorkImage);
    m.WorkImage = MEMIMG{};
    m.WorkImageCreated = 0;
    // A draw image still pointing at the freed work image is cleared so no stale pointer remains.
    if (GraphicsSys.DrawImage == &m.WorkImage) GraphicsSys.DrawImage = nullptr;
    Graphics_Hardware_ReleaseMaskSurfaces();
    return 0;
}

int RecreateMaskScreen() {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized) return -1;
    // The draw target size is used here, not the screen size, so an enabled mask follows a larger
    // target.
    CreateMaskScreenBuffers(m.Created, DrawSettings.TargetWidth, DrawSettings.TargetHeight);
    if (m.UseFlag) EnableMaskScreen(1);
    return 0;
}

MEMIMG* SelectSoftwareDrawImage() {
    MaskScreenState& m = MaskScreen;
    // While masking is effective, software drawing goes into the work image, or nowhere (null)
    // when it could not be created.
    if (m.Effective) return m.WorkImageCreated && IsMemImgValid(&m.WorkImage) ? &m.WorkImage : nullptr;
    return GetDrawTargetMemImg();
}

int EnableMaskScreen(int flag) {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized || m.Buffer == nullptr) return -1;
    // A deferred end is closed first, so it runs under the old Effective state before UseFlag
    // changes.
    EndPendingMaskedDrawing();
    m.UseFlag = flag;
    // Masking is effective only when it is both requested and the screen was set up by
    // SetupMaskScreen.
    m.Effective = flag && m.Created ? 1 : 0;
    if (OnHardwarePath()) {
        Graphics_Hardware_EnableMaskScreen();
    } else {
        GraphicsSys.DrawImage = SelectSoftwareDrawImage();
    }
    return 0;
}

int IsMaskScreenEnabled() { return MaskScreen.UseFlag; }

int FillMaskScreenUniform(int flag) {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized || m.Buffer == nullptr) return -1;
    WaitWhileInactive();
    // Only the rows of the current draw target are filled, clamped to 0..Height; whole pitch rows
    // are written, padding included.
    const int rows = std::clamp(DrawSettings.TargetHeight, 0, m.Height);
    std::memset(m.Buffer, flag ? 0xFF : 0, static_cast<std::size_t>(m.Pitch) * rows);
    if (OnHardwarePath()) Graphics_Hardware_FillMaskScreen(flag);
    return 0;
}

// ---- mask images ----

int DrawMaskImage(int x, int y, int maskHandle, int mode) {
    MaskScreenState& m = MaskScreen;
    if (!m.Initialized) return -1;
    MaskRecord* mask = GetMaskRecord(maskHandle);
    if (mask == nullptr) return -1;
    if (m.Buffer == nullptr || mask->Image == nullptr) return 0;
    // Keeps right and bottom from overflowing: x = INT32_MAX - 10 with a width of 100 gives right
    // = INT32_MAX.
    auto saturate = [](long long v) {
        return static_cast<Win32::LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    };
    const Win32::RECT rect = ClipToMask(
        Win32::RECT{x, y, saturate(static_cast<long long>(x) + mask->Width), saturate(static_cast<long long>(y) + mask->Height)});
    if (IsEmpty(rect)) return 0;
    const int width = rect.right - rect.left;
    // Clipping only shrinks the rectangle, so rect.top - y and rect.left - x are never negative
    // and index into the mask image.
    const std::uint8_t* src = mask->Image + static_cast<std::size_t>(rect.top - y) * mask->Pitch + (rect.left - x);
    std::uint8_t* dst = m.Buffer + static_cast<std::size_t>(rect.top) * m.Pitch + rect.left;
    // Mode 0 ANDs, 1 ORs and 2 copies the mask bytes; any other mode leaves the buffer unchanged,
    // but the hardware copy is still updated.
    if (mode >= 0 && mode <= 2) {
        for (int row = rect.top; row < rect.bottom; ++row, src += mask->Pitch, dst += m.Pitch) {
            if (mode == 2) {
                std::memcpy(dst, src, static_cast<std::size_t>(width));
                continue;
            }
            int i = 0;
            // Four bytes at a time through memcpy, which needs no alignment; the remaining zero to
            // three bytes are done one by one.
            for (; i + 4 <= width; i += 4) {
                std::uint32_t a, b;
                std::memcpy(&a, dst + i, 4);
                std::memcpy(&b, src + i, 4);
                a = mode == 0 ? a & b : a | b;
                std::memcpy(dst + i, &a, 4);
            }
            for (; i < width; ++i) dst[i] = mode == 0 ? dst[i] & src[i] : dst[i] | src[i];
        }
    }
    if (OnHardwarePath()) Graphics_Hardware_UpdateMaskImage(rect);
    return 0;
}

int GetMaskImageSize(int* width, int* height, int maskHandle) {
    MaskRecord* mask = GetMaskRecord(maskHandle);
    if (mask == nullptr) return -1;
    if (width != nullptr) *width = mask->Width;
    if (height != nullptr) *height = mask->Height;
    return 0;
}

int CopyImageToMask(const BASEIMAGE* image, int x, int y, int handle) {
    MaskRecord* mask = GetMaskRecord(handle, 1);
    if (mask == nullptr || mask->Image == nullptr || image == nullptr) return -1;
    const PixelFormat& f = image->format;
    // Plain means uncompressed 24- or 32-bit integer pixels with blue in the low byte; other
    // layouts are first converted into a temporary RGB8 image.
    const bool plain = f.compression == 0 && !f.isFloat && (f.bitsPerPixel == 24 || f.bitsPerPixel == 32) &&
                       f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    BASEIMAGE converted{};
    const BASEIMAGE* source = image;
    if (!plain) {
        if (AllocBaseImageRGB8(image->width, image->height, &converted) < 0) return -1;
        if (BltWholeBaseImage(0, 0, const_cast<BASEIMAGE*>(image), &converted) < 0) {
            ReleaseBaseImage(&converted);
            return -1;
        }
        source = &converted;
    }
    const int step = source->format.bytesPerPixel;
    // Only the part of the mask that the image covers is read.
    const int width = std::min(mask->Width, source->width - x), height = std::min(mask->Height, source->height - y);
    for (int row = 0; row < height; ++row) {
        const auto* in = static_cast<const std::uint8_t*>(source->pixels) +
                         static_cast<std::size_t>(row + y) * source->pitch + static_cast<std::size_t>(x) * step;
        std::uint8_t* out = mask->Image + static_cast<std::size_t>(row) * mask->Pitch;
        // Only the first byte of each pixel becomes the mask value.
        for (int col = 0; col < width; ++col) out[col] = in[static_cast<std::size_t>(col) * step];
    }
    if (!plain) ReleaseBaseImage(&converted);
    return 0;
}

int LoadMaskImageToHandle(int handle, const char16_t* fileName) {
    MaskRecord* mask = GetMaskRecord(handle, 1);
    if (mask == nullptr) return -1;
    BASEIMAGE image{};
    if (LoadBaseImageOrDIBDefault(fileName, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
    if (image.format.compression != 0 && DecodeCompressedBaseImage(&image, 1) < 0) {
        ReleaseBaseImage(&image);
        return -1;
    }
    const int pitch = RoundUp4(image.width);
    // The old mask bytes are replaced only after the new buffer is allocated, so a failed load
    // leaves the handle's previous image intact.
    auto* buffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(pitch) * image.height + 1));
    if (buffer == nullptr) {
        ReleaseBaseImage(&image);
        return -1;
    }
    if (mask->Image != nullptr) DXFREE(mask->Image);
    mask->Image = buffer;
    mask->Pitch = pitch;
    mask->Allocated = 1;
    mask->Width = image.width;
    mask->Height = image.height;
    CopyImageToMask(&image, 0, 0, handle);
    ReleaseBaseImage(&image);
    // Success returns the handle itself; the result of CopyImageToMask is not checked.
    return handle;
}

int LoadMaskImageWithParams(const char16_t* fileName, int asyncFlag) {
    if (!MaskScreen.Initialized || fileName == nullptr) return -1;
    WaitWhileInactive();
    const int handle = Handle_Add(HandleType_Mask, 0, -1);
    if (handle < 0) return -1;
    if (asyncFlag) {
        // The path is made absolute now, because the queued task opens it later. The buffer is
        // then cut back to the length of its terminated string.
        std::u16string full(FullPathUnits + 1, u'\0');
        File_MakeFullPath(fileName, full.data(), full.size() * sizeof(char16_t), nullptr);
        full.resize(std::char_traits<char16_t>::length(full.c_str()));
        // A cut path would name another file.
        if (!full.empty() && full.size() < FullPathUnits) {
            int size = 0;
            // A first pass with a null buffer only measures the size the entry needs; the second
            // pass writes the same fields into it.
            ASyncLoad_PutInt(nullptr, &size, handle);
            ASyncLoad_PutString(nullptr, &size, full.c_str());
            if (ASyncLoadData* entry = ASyncLoad_AllocData(size)) {
                entry->ProcessFunction = AsyncTaskLoadMask;
                int offset = 0;
                ASyncLoad_PutInt(entry->Data, &offset, handle);
                ASyncLoad_PutString(entry->Data, &offset, full.c_str());
                // On success the handle is returned at once and the load finishes in
                // AsyncTaskLoadMask.
                if (ASyncLoad_AddDataForHandle(entry, handle) == 0) return handle;
                DXFREE(entry);
            }
        }
    } else if (LoadMaskImageToHandle(handle, fileName) >= 0) {
        return handle;
    }
    // Any failure on either path deletes the new handle.
    Handle_Delete(handle, 0, 0);
    return -1;
}

int LoadMaskImage(const char* fileName) {
    if (fileName == nullptr) return -1;
    const std::u16string name = Char_NarrowToWide(fileName);
    if (name.empty()) return -1;
    // Loads asynchronously whenever the global asynchronous load flag is set; an empty conversion
    // is refused.
    return LoadMaskImageWithParams(name.c_str(), ASyncLoad_GetUseFlag());
}

int DeleteAllMaskHandles() {
    if (!MaskScreen.Initialized) return -1;
    return Handle_DeleteAll(HandleType_Mask, nullptr);
}

// ---- masked drawing ----

void EndPendingMaskedDrawing() {
    MaskScreenState& m = MaskScreen;
    if (!m.PendingEnd) return;
    // The flag is cleared before closing, so the deferred end runs only once.
    m.PendingEnd = 0;
    if (m.Effective) {
        // The deferred end closes with the current clip rectangle.
        EndMaskedDrawing(DrawSettings.Clip);
    } else if (m.Nesting > 0) {
        // Masking went off meanwhile: the open draw still has to be closed, or no later draw is outermost.
        --m.Nesting;
    }
}

int BeginMaskedDrawing(Win32::RECT rect) {
    MaskScreenState& m = MaskScreen;
    EndPendingMaskedDrawing();
    // Only the outermost begin does work; inner begins only raise Nesting.
    if (++m.Nesting != 1) return 0;
    rect = ClipToMask(rect);
    if (OnHardwarePath()) return Graphics_Hardware_BeginMaskedDrawing(rect), 0;
    if (!m.Effective || IsEmpty(rect) || m.Buffer == nullptr || !IsMemImgValid(&m.WorkImage)) return 0;
    const MEMIMG* target = GetDrawTargetMemImg();
    // The target's pixels under the rectangle are copied into the work image, so drawing starts
    // from what is already on screen.
    if (target != nullptr) CopyMemImgRect(&m.WorkImage, target, &rect, rect.left, rect.top);
    return 0;
}

int EndMaskedDrawing(Win32::RECT rect) {
    MaskScreenState& m = MaskScreen;
    // An end without a matching begin is ignored, so Nesting never goes below zero.
    if (m.Nesting <= 0) return 0;  // no open draw to close
    if (--m.Nesting != 0) return 0;
    rect = ClipToMask(rect);
    if (IsEmpty(rect)) return 0;
    // The hardware path also counts nesting here, but hands the copy-back to the hardware layer.
    if (OnHardwarePath()) return Graphics_Hardware_EndMaskedDrawing(rect), 0;
    if (!m.Effective || m.Buffer == nullptr || !IsMemImgValid(&m.WorkImage)) return 0;
    MEMIMG* target = GetDrawTargetMemImg();
    if (target == nullptr || target->base == nullptr) return 0;
    const MemImgBase* tb = target->base;
    const MemImgBase* wb = m.WorkImage.base;
    const int bytes = GetMemImgBytesPerPixel(tb);
    // Only targets with 2 or 4 bytes per pixel are written back.
    if (bytes != 2 && bytes != 4) return 0;
    // The target may be smaller than the mask screen.
    const Win32::RECT bound{0, 0, target->width, target->height};
    ClampRectIntoRect(&rect, &bound);
    // With the same pixel type, no alpha and the same size, each run is a raw memcpy; otherwise
    // CopyMemImgRect converts it one run at a time.
    const bool samePixels = tb->pixelType == wb->pixelType && !tb->hasAlpha && !wb->hasAlpha &&
                            GetMemImgBytesPerPixel(wb) == bytes;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint8_t* mask = m.Buffer + static_cast<std::size_t>(y) * m.Pitch;
        std::uint8_t* out = target->pixels + static_cast<std::size_t>(y) * tb->pitch;
        const std::uint8_t* in = m.WorkImage.pixels + static_cast<std::size_t>(y) * wb->pitch;
        int x = rect.left;
        // Pixels are copied back only where the mask byte is 0, in runs: a row 1,0,0,0,1 copies x
        // = 1 to 3 in one call.
        while (x < rect.right) {
            if (mask[x] != 0) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < rect.right && mask[end] == 0) ++end;
            if (samePixels) {
                std::memcpy(out + static_cast<std::size_t>(x) * bytes, in + static_cast<std::size_t>(x) * bytes,
                            static_cast<std::size_t>(end - x) * bytes);
            } else {
                const Win32::RECT run{x, y, end, y + 1};
                CopyMemImgRect(target, &m.WorkImage, &run, x, y);
            }
            x = end;
        }
    }
    return 0;
}

}  // namespace RaZod
